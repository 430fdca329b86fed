#include "monitor/ui/RecorderUi.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <cmath>

#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/SplashDlg.h"

namespace vg {

MessageAnswer QtMessagePresenter::Present(unsigned, const std::string& text, MessageButtons buttons) {
    const QString title = QString::fromUtf8(kApplicationName);
    if (buttons == MessageButtons::YesNo) {
        auto answer = QMessageBox::question(nullptr, title, QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No);
        return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    QMessageBox::information(nullptr, title, QString::fromStdString(text));
    return MessageAnswer::Ok;
}

int QtStartupUi::LogicalDpiX() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 0;
}

std::unique_ptr<SplashWindow> QtStartupUi::CreateSplash() { return std::make_unique<CSplashDlg>(); }

void QtStartupUi::RunMainWindow(CMonitorApp& app) {
    CMonitorDlg dialog(app);
    dialog.DoModal();
}

}  // namespace vg
