#include "monitor/core/PtzCallback.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "monitor/core/CommandThread.h"

namespace vg {
namespace {
// Guards the context pointer and every use of it: once SetPtzCallbackContext(nullptr) has
// returned, no callback (not even one waiting for its zoom) touches the window's context,
// its command worker or the selected tile's channel again.
std::mutex g_lock;
PtzCallbackContext* g_context = nullptr;
}  // namespace
void SetPtzCallbackContext(PtzCallbackContext* context) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_context = context;
}
}  // namespace vg

extern "C" int PtzCallback(int mode, int x, int y, int z) {
    vg::PtzCallbackContext* context = nullptr;
    CCameraChannel* channel = nullptr;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(vg::g_lock);
        context = vg::g_context;
        if (!context || !context->commands || !context->ptzMode.load()) return 0;
        channel = context->selectedChannel ? context->selectedChannel() : nullptr;
        if (!channel) return 0;
        context->commands->PostPanTilt(channel, x, y);
        if (mode != 1) return 0;
        delayMs = context->zoomDelayMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::lock_guard<std::mutex> lock(vg::g_lock);
    // The window may have shut down during the wait: its worker and the channel are gone.
    if (vg::g_context != context) return 0;
    context->commands->PostZoom(channel, z);
    return 0;
}
