#include "monitor/core/PtzCallback.h"

#include <chrono>
#include <thread>

#include "monitor/core/CommandThread.h"

namespace vg {
namespace {
std::atomic<PtzCallbackContext*> g_context{nullptr};
}
void SetPtzCallbackContext(PtzCallbackContext* context) { g_context.store(context); }
}  // namespace vg

extern "C" int PtzCallback(int mode, int x, int y, int z) {
    vg::PtzCallbackContext* context = vg::g_context.load();
    if (!context || !context->commands || !context->ptzMode.load()) return 0;
    CCameraChannel* channel = context->selectedChannel ? context->selectedChannel() : nullptr;
    if (!channel) return 0;
    context->commands->PostPanTilt(channel, x, y);
    if (mode == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(context->zoomDelayMs));
        context->commands->PostZoom(channel, z);
    }
    return 0;
}
