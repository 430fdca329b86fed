#pragma once
// An in-process camera driver for the pipeline tests: a CDeviceDriver record whose exports are
// functions of this file, driven by a shared script (good pictures, failures, garbage, stalls).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/DeviceDriver.h"

namespace fakecam {

enum class Mode { Good, Fail, Garbage, Truncated, Huge };

struct Script {
    std::mutex mu;
    Mode mode = Mode::Good;
    std::vector<std::vector<uint8_t>> frames;  // returned in turn
    int stallMs = 0;                           // each GetImage2 waits this long first
    std::atomic<int> fetches{0};
    std::atomic<int> failedFetches{0};  // answered with no picture
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> triggers{0};
    size_t next = 0;
    std::function<void()> onOpen;  // runs inside each OpenConnection call
    // Runs first in each GetImage2 call; true answers that call with no picture (as a fetch does
    // when a stop closes the connection under it).
    std::function<bool()> onFetch;
};

Script& TheScript();
void Reset();
// A record with the required exports and TriggerOutput.
CDeviceDriver MakeDriver();
// A JPEG of w x h with a bright square at (x, y).
std::vector<uint8_t> MakeJpeg(int w, int h, int x, int y);

}  // namespace fakecam
