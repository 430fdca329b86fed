/*
 * Gives StartupUi its Qt parts: the primary screen's horizontal logical DPI, a CSplashDlg as the
 * splash, and a main dialog run modally until it closes.
 */
#include "monitor/ui/RecorderUi.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/SplashDlg.h"

namespace vg {

int QtStartupUi::LogicalDpiX() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the DPI is 0; otherwise it is rounded to the nearest whole number, so
    // 95.6 gives 96.
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 0;
}

std::unique_ptr<SplashWindow> QtStartupUi::CreateSplash() { return std::make_unique<CSplashDlg>(); }

void QtStartupUi::RunMainWindow(CMonitorApp& app) {
    CMonitorDlg dialog(app);
    dialog.DoModal();
}

}  // namespace vg
