#pragma once
// What the busy stand-in driver reports to the test that loaded it: a record the test program
// exports as vg_test_DriverProbe(), found by the driver when it is loaded. Plain C layout.
#include <atomic>

struct VgTestDriverProbe {
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<int> calls{0};
    std::atomic<int> callsAfterUnload{0};
    std::atomic<int> images{0};
    std::atomic<int> audioStarts{0};
    std::atomic<int> audioStops{0};
    std::atomic<int> audioBlocks{0};
    std::atomic<int> audioRunningAtUnload{0};
    // While set, an image fetch does not return (a device call that never ends, whatever
    // is closed meanwhile); fetches started while it is set are counted in heldImages.
    std::atomic<int> holdImages{0};
    std::atomic<int> heldImages{0};
    const unsigned char* jpeg = nullptr;
    int jpegSize = 0;
};

extern "C" VgTestDriverProbe* vg_test_DriverProbe();
