// The exports the recorder binds by name from "Doduduv.dll". All are called on the recorder's
// window thread, the thread that owns the browse window.
#include <QGuiApplication>
#include <QScreen>

#include "browser/app/BrowserApp.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "common/ui/ModalDialogs.h"
#include "platform/MessageBus.h"
#include "platform/Export.h"

namespace {

struct ScreenArea {
    int left, top, right, bottom;
};
using PtzFn = int (*)(int mode, int x, int y, int z);

// Common start of every export but SetPTZ: the library's own start, and the deletion of a
// window that closed itself since the last call.
bool Enter() {
    CBrowserApp& app = CBrowserApp::Instance();
    if (!app.InitInstance()) return false;
    app.DeleteClosed();
    return true;
}

}  // namespace

VG_EXPORT void SimpleBrowser(const char* caption) {
    // The recorder stops drawing its tiles and mutes its audio before this call and takes them
    // back on the closing message: a window that cannot open still sends it, or the recorder
    // would wait for a window that never comes.
    if (!Enter()) {
        vg::BusPost(vg::browser::kRecorderWindowTitle, vg::browser::kClosingMessage, 0, 0);
        return;
    }
    if (CBrowserDlg* open = CBrowserApp::Instance().Window()) {
        // Already open (the browse button pressed again): it comes to the front, or the
        // operator would be left with still tiles and no browse window in sight.
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new CBrowserDlg(CBrowserApp::Instance().GetProgramFolder());
    dialog->openMode = 0;
    dialog->fullScreen = true;
    dialog->presetCaption = caption ? caption : "";
    if (CBrowserDlg* shown = CBrowserApp::Instance().CreateWindow(dialog)) {
        // It covers the screen: the keyboard goes to it too. It opens as the recorder's window
        // in front (the full-screen main window) own: a window manager that keeps a full-screen
        // window in front with the keyboard against other windows (fluxbox) would leave it
        // behind the main window, mapped but never seen.
        vg::ui::OpenInFrontOf(*shown);
        shown->show();
        shown->raise();
        shown->activateWindow();
    } else {
        vg::BusPost(vg::browser::kRecorderWindowTitle, vg::browser::kClosingMessage, 0, 0);
    }
}

VG_EXPORT int OpenBrowser(int mode, const ScreenArea* area) {
    if (!Enter()) return 0;
    if (CBrowserApp::Instance().Window()) return 1;
    auto* dialog = new CBrowserDlg(CBrowserApp::Instance().GetProgramFolder());
    dialog->openMode = mode;
    dialog->fullScreen = false;
    const ScreenArea a = area ? *area : ScreenArea{0, 0, 800, 600};
    dialog->requestedWidth = a.right - a.left;
    dialog->requestedHeight = a.bottom - a.top;
    CBrowserDlg* shown = CBrowserApp::Instance().CreateWindow(dialog);
    if (!shown) return 0;
    shown->setGeometry(a.left, a.top, dialog->requestedWidth, dialog->requestedHeight);
    shown->show();
    shown->raise();
    return 1;
}

VG_EXPORT int CloseBrowser() {
    if (!Enter()) return 1;
    CBrowserDlg* window = CBrowserApp::Instance().Window();
    if (!window) return 1;
    if (window->IsBusy()) return 0;
    window->CloseBrowser();
    // The window is gone before the host goes on (it may unload the library next).
    CBrowserApp::Instance().DeleteClosed();
    return 1;
}

VG_EXPORT void UpdateHotSpotWnd(const unsigned char* pixels, int width, int height, int extra) {
    if (!Enter()) return;
    if (CBrowserDlg* window = CBrowserApp::Instance().Window()) window->UpdateHotSpot(pixels, width, height, extra);
}

// The caption of the camera whose pictures UpdateHotSpotWnd hands over from now on: the recorder's
// hot spot shows the camera selected in the recorder, which need not be the one chosen here. A
// recorder that never calls it leaves live pictures with the caption of the camera chosen here.
VG_EXPORT void UpdateHotSpotCamera(const char* caption) {
    if (!Enter()) return;
    if (CBrowserDlg* window = CBrowserApp::Instance().Window()) window->UpdateHotSpotCamera(caption ? caption : "");
}

VG_EXPORT void SetPTZ(PtzFn callback) {
    if (CBrowserDlg* window = CBrowserApp::Instance().Window()) window->ptzCallback = callback;
}
