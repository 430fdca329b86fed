#include "monitor/core/MonitorApp.h"

#include <cstdlib>

#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/ui/MessageBoxes.h"
#include "monitor/core/RecorderSettings.h"
#include "platform/DynamicLibrary.h"
#include "platform/Profile.h"

namespace {
CMonitorApp* g_app = nullptr;
}

CMonitorApp::CMonitorApp() : log_(vg::CLogFile::KindTable::Recorder) {
    if (!g_app) g_app = this;
}

CMonitorApp::~CMonitorApp() {
    splash_.reset();
    if (vg::LanguageLibrary::Current() == &language_) vg::LanguageLibrary::SetCurrent(nullptr);
    if (g_app == this) g_app = nullptr;
}

CMonitorApp* CMonitorApp::Instance() { return g_app; }

void CMonitorApp::GetProgramFolder() { programFolder_ = vg::ProgramFolder(); }

void CMonitorApp::SetProfile() { profile_ = std::make_unique<vg::UserProfile>(vg::kCompanyKey, vg::kProfileName); }

bool CMonitorApp::IsAlreadyRunning() {
    auto guard = std::make_unique<vg::SingleInstance>(vg::kSingleInstanceName);
    if (!guard->Acquired()) {
        // Held by another recorder or by the administration program, or the lock could not be made
        // at all. The administration program may be moving a database: that, not a second
        // recorder, is then why the recorder cannot start now.
        bool held = vg::SingleInstance::IsHeld(vg::kSingleInstanceName);
        const std::vector<std::string> moving = held ? vg::DatabaseMovesUnderWay(vg::ProgramFolder()) : std::vector<std::string>{};
        if (!moving.empty()) {
            std::string keys;
            for (const std::string& key : moving) keys += (keys.empty() ? "" : ", ") + key;
            vg::ShowMessageId(vg::kStrDatabaseBeingMoved, vg::MessageButtons::Error, keys);
            return false;
        }
        vg::ShowMessageId(held ? vg::kStrAlreadyRunning : vg::kStrCannotCreateInstance, vg::MessageButtons::Error);
        return false;
    }
    instance_ = std::move(guard);
    return true;
}

int CMonitorApp::EffectiveDpi(int measured) {
    if (const char* value = std::getenv(vg::kDpiOverrideVariable)) {
        if (auto dpi = vg::ParseLeadingInt(value)) return *dpi;
    }
    return measured;
}

bool CMonitorApp::LoadLanguageLibrary() {
    // The language library lives in the program folder, next to the executable.
    if (!language_.Load(vg::ProgramFolder() + vg::kLanguageLibraryFile)) return false;
    vg::LanguageLibrary::SetCurrent(&language_);
    return true;
}

bool CMonitorApp::InitInstance(vg::StartupUi& ui) {
    if (!LoadLanguageLibrary()) {
        // The one built-in text: without the library there is no string table.
        vg::ShowBuiltInMessage("Error loading Dozadeda.dll", vg::MessageButtons::Error);
        SetStartupFailed();
        return false;
    }

    if (!IsAlreadyRunning()) {
        SetStartupFailed();
        vg::LanguageLibrary::SetCurrent(nullptr);
        return false;
    }
    GetProgramFolder();
    SetProfile();
    if (EffectiveDpi(ui.LogicalDpiX()) != 96) {
        vg::ShowMessageId(vg::kStrWrongDpi, vg::MessageButtons::Error);
        SetStartupFailed();
        instance_.reset();
        vg::LanguageLibrary::SetCurrent(nullptr);
        return false;
    }
    splash_ = ui.CreateSplash();
    selectedView_ = nullptr;
    enlargedView_ = nullptr;

    ui.RunMainWindow(*this);

    splash_.reset();
    instance_.reset();
    vg::LanguageLibrary::SetCurrent(nullptr);
    return false;
}
