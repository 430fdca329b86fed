#pragma once
// SIGTERM and SIGINT close every window of the program the way their close boxes do, so a
// program stopped by a script or a service manager still shuts down in order (and writes what
// it writes on close). Call once, after the QApplication exists. beforeClosing runs on the
// window thread first (the recorder ends its session there, so no question is asked).
#include <functional>

namespace vg::ui {

void CloseWindowsOnTerminate(std::function<void()> beforeClosing = {});

// True once a terminate signal is closing the program: no one is there to answer a question,
// so a close asks none and takes the answer that changes nothing.
bool TerminateRequested();

}  // namespace vg::ui
