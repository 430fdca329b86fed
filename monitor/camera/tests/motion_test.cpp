#include <gtest/gtest.h>

#include <vector>

#include "monitor/camera/MotionDetector.h"

using namespace vg;

namespace {
struct Frames {
    Frames(uint32_t w, uint32_t h) : w(w), h(h), work(size_t(w) * h * 3, 10), ref(size_t(w) * h * 3, 10) {}
    // Changes pixel (x, buffer row y) of the current frame by delta on each byte.
    void Change(uint32_t x, uint32_t row, int delta) {
        for (int c = 0; c < 3; ++c) work[(size_t(row) * w + x) * 3 + c] = uint8_t(10 + delta);
    }
    uint32_t w, h;
    std::vector<uint8_t> work, ref;
};
}  // namespace

TEST(Motion, PixelRuleAndWholeFrame) {
    Frames f(64, 32);
    f.Change(0, 0, 5);   // sum of differences 15
    f.Change(5, 3, 4);   // 12
    MotionSettings s;
    s.noiseSensitivity = 5;  // threshold 15
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 1u);
    s.noiseSensitivity = 4;
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 2u);
    s.noiseSensitivity = 0;  // every pixel counts
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 64u * 32u);
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), 0, 0, s), 0u);
    // The threshold is compared without sign: a negative one is out of reach, in whole-frame
    // and in region mode, with and without painting.
    for (bool regions : {false, true})
        for (bool paint : {false, true}) {
            s.noiseSensitivity = -1;
            s.wholeFrame = !regions;
            s.regions = {{0, 0, 32, 16}};
            s.showMotion = paint;
            EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 0u) << regions << paint;
        }
    EXPECT_TRUE(IsMotion(1, 0));
    EXPECT_FALSE(IsMotion(5, 5));  // strictly greater
}

TEST(Motion, RegionsCountPerRegionAndIgnoreBadRectangles) {
    Frames f(64, 64);
    // Grid row 0 is the top of the picture: the last buffer rows (bottom-up frames).
    f.Change(0, 63, 10);   // top-left pixel
    f.Change(63, 0, 10);   // bottom-right pixel
    MotionSettings s;
    s.wholeFrame = false;
    s.noiseSensitivity = 1;
    s.regions = {{0, 0, 16, 16}};  // top-left quarter
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 1u);
    s.regions = {{0, 0, 16, 16}, {0, 0, 16, 16}, {16, 16, 32, 32}};  // overlap counts twice
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 3u);
    s.regions = {{5, 0, 5, 32}, {-4, 0, 8, 8}, {0, -8, 8, 8}, {0, 0, 40, 8}, {10, 10, 10, 11}};
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 0u);  // none reads past the frame
    s.regions.clear();  // region mode with no regions: never motion
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 0u);
}

TEST(Motion, ShowMotionPaintsOnlyTheCurrentFrame) {
    Frames f(8, 8);
    f.Change(2, 2, 50);
    MotionSettings s;
    s.noiseSensitivity = 1;
    s.showMotion = true;
    s.motionColor = 0x00332211;  // 0x00BBGGRR
    std::vector<uint8_t> before = f.ref;
    EXPECT_EQ(CountChangedPixels(f.work.data(), f.ref.data(), f.w, f.h, s), 1u);
    size_t at = (2 * 8 + 2) * 3;
    EXPECT_EQ(f.work[at], 0x33);      // blue first in the frame
    EXPECT_EQ(f.work[at + 1], 0x22);
    EXPECT_EQ(f.work[at + 2], 0x11);
    EXPECT_EQ(f.ref, before);
}
