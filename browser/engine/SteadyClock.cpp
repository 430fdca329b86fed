/*
 * Supplies the process-wide clock from std::chrono::steady_clock as one shared instance, with its
 * milliseconds since the clock's epoch cut down to 32 bits.
 */
#include "browser/engine/SteadyClock.h"

#include <chrono>

namespace vg::browser {

namespace {
class SystemClock : public SteadyClock {
public:
    uint32_t TickCount() override {
        using namespace std::chrono;
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};
}  // namespace

SteadyClock& SystemSteadyClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace vg::browser
