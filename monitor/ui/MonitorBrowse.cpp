// The main window's side of the browse window: the browse button opens it full-screen on the
// selected camera, and "Orn Doduduv Closing" gives the tiles their drawing back.
#include <QAbstractButton>

#include "monitor/core/MonitorApp.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"

void CMonitorDlg::OnBrowse() {
    if (!screen_.dualScreenSupport && !browsing_) {
        // The tiles stop drawing while the browse window covers the screen. A second press
        // while it is open keeps the value saved by the first, so the close restores it.
        browsing_ = true;
        disableScreenUpdateSaved_ = general_.disableScreenUpdate;
        general_.disableScreenUpdate = 1;
#ifdef VG_HAVE_DRIVERS
        cameras_.SetScreenUpdatesDisabled(true);
#endif
    }
#ifdef VG_HAVE_DRIVERS
    audio_.MuteAll();  // listening resumes when the browse window closes
#endif
    if (!browser_.simpleBrowser) return;
    std::string name;
#ifdef VG_HAVE_DRIVERS
    if (CCameraView* view = app_.GetSelectedView(); view && view->Channel()) name = view->Channel()->GetLogPrefix();
#endif
    std::lock_guard<std::mutex> lock(browser_.Lock());
    browser_.simpleBrowser(name.c_str());
}

void CMonitorDlg::OnBrowserClosing() {
    if (!browsing_) return;  // a window the browse button did not open (dual screen)
    browsing_ = false;
    // The live tiles are in front again, and the keyboard is theirs.
    activateWindow();
    general_.disableScreenUpdate = disableScreenUpdateSaved_;
#ifdef VG_HAVE_DRIVERS
    cameras_.SetScreenUpdatesDisabled(general_.disableScreenUpdate != 0);
#endif
}
