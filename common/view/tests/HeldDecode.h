#pragma once
// Picture decodes that wait until the test lets them go, for tests of what goes on while a
// picture decodes. HeldDecode waits before it begins; it records the first byte of every picture
// it began and what each decode returned; let go, it decodes as `then` does (by default a 1 x 1
// picture of that first byte, none for a first byte 0). HeldInsideDecode is the real decode,
// held in the middle of a picture.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/view/PictureDecoder.h"

namespace vg::test {

struct HeldDecode {
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    int inside = 0;  // decodes in Fn
    std::vector<int> begun;
    std::vector<bool> decoded;  // what each decode returned, in the order they ended
    PictureDecoder::Decode then = [](const uint8_t* jpeg, size_t, ViewFrame& into, const JpegImage::DecodeStop&) {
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
        return [this](const uint8_t* jpeg, size_t size, ViewFrame& into, const JpegImage::DecodeStop& stop) {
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
            const bool result = next(jpeg, size, into, stop);
            std::lock_guard<std::mutex> l(lock);
            decoded.push_back(result);
            --inside;
            changed.notify_all();
            return result;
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
    std::vector<bool> Decoded() {
        std::lock_guard<std::mutex> l(lock);
        return decoded;
    }
};

// The real decode, held deep inside a picture (at its tenth question whether to go on, in the
// middle of its scans) until the test lets it go; how each decode ended is recorded. Pictures
// that ask fewer than ten times (small ones) are not held.
struct HeldInsideDecode {
    struct End {
        int width;
        bool decoded;
        bool givenUp;  // it ended because it was told to stop
    };
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    bool inside = false;
    int running = 0;  // decodes in Fn
    std::vector<End> ends;

    // Lets a held decode go and waits (bounded) until every decode has left Fn.
    ~HeldInsideDecode() {
        std::unique_lock<std::mutex> l(lock);
        held = false;
        changed.notify_all();
        changed.wait_for(l, std::chrono::seconds(10), [&] { return running == 0; });
    }
    PictureDecoder::Decode Fn() {
        return [this](const uint8_t* jpeg, size_t size, ViewFrame& into, const JpegImage::DecodeStop& stop) {
            {
                std::lock_guard<std::mutex> l(lock);
                ++running;
            }
            int asked = 0;
            bool stopped = false;
            const JpegImage::DecodeStop spy = [&] {
                if (++asked == 10) {
                    std::unique_lock<std::mutex> l(lock);
                    inside = true;
                    changed.notify_all();
                    changed.wait_for(l, std::chrono::seconds(10), [&] { return !held; });
                }
                return stopped = stop();
            };
            int width = 0;
            JpegImage::ReadSize(jpeg, uint32_t(size), &width, nullptr);
            const bool decoded = into.DecodeJpeg(jpeg, size, nullptr, spy);
            std::lock_guard<std::mutex> l(lock);
            ends.push_back({width, decoded, stopped && !decoded});
            --running;
            changed.notify_all();
            return decoded;
        };
    }
    bool WaitInside() {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), [&] { return inside; });
    }
    bool WaitEnds(size_t n) {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(10), [&] { return ends.size() >= n; });
    }
    void Hold(bool on) {
        std::lock_guard<std::mutex> l(lock);
        held = on;
        changed.notify_all();
    }
};

}  // namespace vg::test
