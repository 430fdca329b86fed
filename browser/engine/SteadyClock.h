#pragma once
// The millisecond tick count that paces timed playback. It wraps like a 32-bit tick count; every
// use takes differences in unsigned arithmetic. Tests hand the engine a clock they move by hand,
// so pacing is checked with tables of ticks instead of sleeps.
#include <cstdint>

namespace vg::browser {

class SteadyClock {
public:
    virtual ~SteadyClock() = default;
    virtual uint32_t TickCount() = 0;
};

// The monotonic clock of the system (never the wall clock, which the operator may set).
SteadyClock& SystemSteadyClock();

}  // namespace vg::browser
