#pragma once
// SIGTERM and SIGINT close every window of the program the way their close boxes do, so a
// program stopped by a script or a service manager still shuts down in order (and writes what
// it writes on close). Call once, after the QApplication exists. beforeClose runs on the window
// thread first (a program whose close asks a question says there that it must not ask).
#include <functional>

namespace vg::ui {

void CloseWindowsOnTerminate(std::function<void()> beforeClose = {});

}  // namespace vg::ui
