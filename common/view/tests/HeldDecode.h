#pragma once
// A picture decode that waits until the test lets it go, for tests of what goes on while a
// picture decodes. It records the first byte of every picture it began; let go, it decodes as
// `then` does (by default a 1 x 1 picture of that first byte, none for a first byte 0).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/view/PictureDecoder.h"

namespace vg::test {

struct HeldDecode {
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    std::vector<int> begun;
    PictureDecoder::Decode then = [](const uint8_t* jpeg, size_t, ViewFrame& into) {
        if (jpeg[0] == 0) return false;
        into.Resize(1, 1);
        into.Pixels()[0] = jpeg[0];
        return true;
    };

    PictureDecoder::Decode Fn() {
        return [this](const uint8_t* jpeg, size_t size, ViewFrame& into) {
            {
                std::unique_lock<std::mutex> l(lock);
                begun.push_back(jpeg[0]);
                changed.notify_all();
                changed.wait(l, [&] { return !held; });
            }
            return then(jpeg, size, into);
        };
    }
    void WaitBegun(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(5), [&] { return begun.size() >= n; })) << begun.size();
    }
    void Hold(bool on) {
        std::lock_guard<std::mutex> l(lock);
        held = on;
        changed.notify_all();
    }
    std::vector<int> Begun() {
        std::lock_guard<std::mutex> l(lock);
        return begun;
    }
};

}  // namespace vg::test
