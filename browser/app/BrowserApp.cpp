#include "browser/app/BrowserApp.h"

#include <cstdlib>

#include "browser/export/AviExport.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/repair/ArchiveTools.h"
#include "browser/ui/BrowserIds.h"
#include "common/ui/MessageBoxes.h"
#include "platform/DynamicLibrary.h"
#include "platform/PendingFile.h"


CBrowserApp& CBrowserApp::Instance() {
    static CBrowserApp app;
    return app;
}

CBrowserApp::~CBrowserApp() {
    // Runs when the process ends (the library stays mapped): a window still open then belongs
    // to an application that may already be gone, so it is left alone.
}

bool CBrowserApp::InitInstance() {
    if (state_ != 0) return state_ > 0;
    // Qt keeps pointers into a library that made widgets (class data, thread-local decoders)
    // until the process ends, so once a host calls in, the library stays mapped even when the
    // host unloads it.
    vg::KeepModuleLoaded(reinterpret_cast<const void*>(&CBrowserApp::Instance));
    // Message boxes go through the host's presenter (one per process).
    programFolder_ = vg::ModuleFolder(reinterpret_cast<const void*>(&CBrowserApp::Instance));
    if (!programFolder_.empty() && programFolder_.back() != '/') programFolder_ += '/';
    if (!language_.Load(programFolder_ + vg::browser::kLanguageLibraryFile)) {
        vg::ShowBuiltInMessage("Error loading Browserl.dll", vg::MessageButtons::Error);
        state_ = -1;
        return false;
    }
    vg::LanguageLibrary::SetCurrent(&language_);
    // Temporaries that a killed writer left in the program folder go (one being written stays).
    vg::SweepStalePendingFiles(programFolder_);
    vg::browser::InstallExportHooks();
    vg::browser::InstallArchiveTools();
    state_ = 1;
    return true;
}

CBrowserDlg* CBrowserApp::CreateWindow(CBrowserDlg* dialog) {
    window_ = dialog;
    dialog->onDestroyed = [this](CBrowserDlg* closing) {
        if (window_ == closing) window_ = nullptr;
        DeleteClosed();
        closed_ = closing;
        // Deleted once control is back in the event loop, or by the next export.
        closing->deleteLater();
    };
    if (!dialog->Create()) {
        window_ = nullptr;
        delete dialog;
        return nullptr;
    }
    return dialog;
}

void CBrowserApp::DeleteClosed() {
    if (closed_.isNull()) return;
    // A pending deleteLater of an object that is deleted now is dropped by Qt.
    CBrowserDlg* closed = closed_.data();
    closed_.clear();
    closed->onDestroyed = nullptr;
    delete closed;
}
