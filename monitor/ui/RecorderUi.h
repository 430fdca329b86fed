#pragma once
// The Qt side of the recorder's start-up: message boxes, the screen's DPI, the splash and the
// main window.
#include "monitor/core/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"

namespace vg {

class QtMessagePresenter : public MessagePresenter {
public:
    MessageAnswer Present(unsigned id, const std::string& text, MessageButtons buttons) override;
};

class QtStartupUi : public StartupUi {
public:
    int LogicalDpiX() override;
    std::unique_ptr<SplashWindow> CreateSplash() override;
    void RunMainWindow(CMonitorApp& app) override;
};

}  // namespace vg
