/*
 * Starts the administration program. It loads the language library beside the program and makes it
 * the current string source, then opens the user profile and shows a startup dialog. Next it takes
 * a single-instance guard and, holding it, runs the main dialog modally. The destructor clears the
 * current language library only while it still points at this object's member.
 */
#include "steward/app/StewardApp.h"

#include "common/config/RegistryProfile.h"
#include "common/ui/MessageBoxes.h"
#include "platform/DynamicLibrary.h"
#include "steward/app/AboutDlg.h"
#include "steward/app/MainDlg.h"
#include "steward/app/StewardStrings.h"

namespace steward {

CStewardApp::CStewardApp() : log_(vg::CLogFile::KindTable::Steward) {}

CStewardApp::~CStewardApp() {
    // Clears the global only when it still refers to language_, which dies with this object; a
    // library made current elsewhere stays set.
    if (vg::LanguageLibrary::Current() == &language_) vg::LanguageLibrary::SetCurrent(nullptr);
}

void CStewardApp::InitInstance() {
    // The language library beside the program; without it there is no string table, so the
    // one built-in text is shown and nothing else happens.
    if (!language_.Load(vg::ProgramFolder() + kLanguageLibraryFile)) {
        vg::ShowBuiltInMessage("Error loading Stewardl.dll", vg::MessageButtons::Error);
        return;
    }
    vg::LanguageLibrary::SetCurrent(&language_);
    programFolder_ = vg::ProgramFolder();
    profile_ = std::make_unique<vg::UserProfile>(vg::config::OpenUserProfile());

    // Shown before the instance check so it is visible at once; if the guard fails it is deleted
    // here, otherwise it goes to the main dialog.
    auto* startup = new CStartupDlg;
    startup->show();

    auto guard = std::make_unique<vg::SingleInstance>(kSingleInstanceName);
    if (!guard->Acquired()) {
        delete startup;
        // Failed() picks the text: the guard could not be created, or another copy already holds
        // it.
        vg::ShowMessageId(guard->Failed() ? str::kCannotCreateInstance : str::kAlreadyRunning, vg::MessageButtons::Error);
        return;
    }
    instance_ = std::move(guard);

    {
        CMainDlg dlg(programFolder_, profile_.get(), &log_, startup);
        // The modal loop runs only when OnInitDialog reports success.
        if (dlg.OnInitDialog()) dlg.DoModal();
    }
    // Released only after the block above has destroyed the main dialog.
    instance_.reset();
}

}  // namespace steward
