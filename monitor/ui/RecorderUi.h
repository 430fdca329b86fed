#pragma once
// The Qt side of the recorder's start-up: the screen's DPI, the splash and the main window.
#include "common/ui/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"

namespace vg {

class QtStartupUi : public StartupUi {
public:
    int LogicalDpiX() override;
    std::unique_ptr<SplashWindow> CreateSplash() override;
    void RunMainWindow(CMonitorApp& app) override;
};

}  // namespace vg
