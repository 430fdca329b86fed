#pragma once
// The playback library's application object: its language library "Browserl.dll" (every text
// of the browse window comes from it by number), the program folder (the library's own folder)
// and the one browse window of the process.
#include <memory>
#include <string>

#include "monitor/core/MessageBoxes.h"
#include "platform/LanguageLibrary.h"

class CBrowserDlg;

class CBrowserApp {
public:
    static CBrowserApp& Instance();

    // Runs once, at the first export a host calls (a library cannot show a message while the
    // loader opens it): loads the language library beside the library's file. Without it the
    // built-in message "Error loading Browserl.dll" is shown and every export does nothing.
    bool InitInstance();
    std::string GetProgramFolder() const { return programFolder_; }

    // The one browse window, null while none exists.
    CBrowserDlg* Window() const { return window_; }
    // Makes and shows the window (no parent); null when it could not be made.
    CBrowserDlg* CreateWindow(CBrowserDlg* dialog);
    // Deletes a window that closed itself (its own button): called by every export and when
    // the library is unloaded, so no window outlives the library's code.
    void DeleteClosed();

    ~CBrowserApp();

private:
    CBrowserApp() = default;
    int state_ = 0;  // 0 not started, 1 ready, -1 no language library
    vg::LanguageLibrary language_;
    std::string programFolder_;
    std::unique_ptr<vg::MessagePresenter> presenter_;
    CBrowserDlg* window_ = nullptr;
    CBrowserDlg* closed_ = nullptr;
};
