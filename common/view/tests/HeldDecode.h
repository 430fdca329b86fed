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
    int inside = 0;  // decodes in Fn
    std::vector<int> begun;
    PictureDecoder::Decode then = [](const uint8_t* jpeg, size_t, ViewFrame& into) {
        if (jpeg[0] == 0) return false;
        into.Resize(1, 1);
        into.Pixels()[0] = jpeg[0];
        return true;
    };

    // Lets a decode still held go and waits (bounded) until it has left: a test that ended early
    // neither leaves the decoder's thread waiting for good nor on an object that is gone.
    ~HeldDecode() {
        std::unique_lock<std::mutex> l(lock);
        held = false;
        changed.notify_all();
        changed.wait_for(l, std::chrono::seconds(10), [&] { return inside == 0; });
    }

    PictureDecoder::Decode Fn() {
        return [this](const uint8_t* jpeg, size_t size, ViewFrame& into) {
            PictureDecoder::Decode next;
            {
                std::unique_lock<std::mutex> l(lock);
                ++inside;
                begun.push_back(jpeg[0]);
                changed.notify_all();
                if (!changed.wait_for(l, std::chrono::seconds(10), [&] { return !held; }))
                    ADD_FAILURE() << "a held decode was never let go";
                next = then;
            }
            const bool decoded = next(jpeg, size, into);
            std::lock_guard<std::mutex> l(lock);
            --inside;
            changed.notify_all();
            return decoded;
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
