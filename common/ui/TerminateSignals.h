#pragma once
// SIGTERM and SIGINT close every window of the program the way their close boxes do, so a
// program stopped by a script or a service manager still shuts down in order (and writes what
// it writes on close). Call once, after the QApplication exists.
namespace vg::ui {

void CloseWindowsOnTerminate();

}  // namespace vg::ui
