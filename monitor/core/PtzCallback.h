#pragma once
// The pan/tilt/zoom callback the recorder hands to the playback library (SetPTZ): a click or
// drag in the browse window's live image moves the selected camera.
#include <atomic>
#include <functional>

class CCameraChannel;
class CCommandThread;

namespace vg {

// What the callback reads of the main window. Set by the main window while it runs.
struct PtzCallbackContext {
    // The state of the pan/tilt/zoom check box 1005 (mirrored by the window on every change,
    // so the callback can read it from any thread).
    std::atomic<bool> ptzMode{false};
    // The camera channel of the selected tile (null when none); safe from any thread.
    std::function<CCameraChannel*()> selectedChannel;
    CCommandThread* commands = nullptr;
    // The wait between the move and the zoom (500 ms); tests shorten it.
    int zoomDelayMs = 500;
};

void SetPtzCallbackContext(PtzCallbackContext* context);  // null: the callback does nothing

}  // namespace vg

// mode 0: pan/tilt to (x, y); mode 1: the same, then after the delay zoom to z, for the channel
// that was selected when the call began. The result carries no value.
extern "C" int PtzCallback(int mode, int x, int y, int z);
