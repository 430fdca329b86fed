#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "monitor/camera/MotionDetector.h"

using namespace vg;

// The vectorised count must equal the plain per-pixel rule for every threshold, frame width
// (tails shorter than a vector) and region layout.
TEST(MotionVector, SameCountAsThePixelRule) {
    std::mt19937 rng(7);
    for (uint32_t w : {1u, 15u, 16u, 17u, 33u, 64u, 641u}) {
        const uint32_t h = 9;
        std::vector<uint8_t> work(size_t(w) * h * 3), ref(work.size());
        for (size_t i = 0; i < work.size(); ++i) {
            ref[i] = uint8_t(rng());
            // Mostly small differences, some large, some byte extremes.
            const int kind = int(rng() % 4);
            work[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(ref[i] ^ 0xFF) : uint8_t(ref[i] + int(rng() % 9) - 4);
        }
        for (int noise : {1, 2, 5, 40, 85, 86, 100, 200, 255, 256}) {
            MotionSettings s;
            s.noiseSensitivity = noise;
            const uint32_t expected = CountChangedPixelsScalar(work.data(), ref.data(), size_t(w) * h, 3 * noise);
            EXPECT_EQ(CountChangedPixels(work.data(), ref.data(), w, h, s), expected) << "w " << w << " noise " << noise;
        }
    }
}

TEST(MotionVector, RegionsCountedOncePerRegionAndHugeNoiseCountsNothing) {
    const uint32_t w = 320, h = 240;
    std::vector<uint8_t> work(size_t(w) * h * 3, 200), ref(work.size(), 0);
    MotionSettings s;
    s.wholeFrame = false;
    s.noiseSensitivity = 10;
    s.regions = {{0, 0, 16, 16}, {8, 8, 24, 24}};
    // Two 160 x 120 rectangles.
    EXPECT_EQ(CountChangedPixels(work.data(), ref.data(), w, h, s), 2u * 160 * 120);
    s.noiseSensitivity = 1 << 30;  // 3 x this does not fit an int: no pixel reaches it
    EXPECT_EQ(CountChangedPixels(work.data(), ref.data(), w, h, s), 0u);
}

// Each vectorised form on its own (the processor picks only one of them): runs of every length
// around the vector widths, the thresholds at the byte/word switch and the largest sum, and a
// run long enough to empty the per-byte counters several times.
TEST(MotionVector, EachInstructionSetMatchesThePixelRule) {
    const std::pair<const char*, ChangedPixelCounter> forms[] = {{"ssse3", ChangedPixelCounterSsse3()},
                                                                 {"avx2", ChangedPixelCounterAvx2()}};
    if (!forms[0].second && !forms[1].second) GTEST_SKIP() << "no vector instructions here";
    std::mt19937 rng(11);
    const size_t longest = 32 * 255 * 3 + 77;
    std::vector<uint8_t> work(longest * 3), ref(work.size());
    for (size_t i = 0; i < work.size(); ++i) {
        ref[i] = uint8_t(rng());
        const int kind = int(rng() % 3);
        work[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(ref[i] ^ 0xFF) : uint8_t(ref[i] + int(rng() % 5) - 2);
    }
    for (const auto& [name, count] : forms) {
        if (!count) continue;
        for (size_t pixels = 0; pixels <= 70; ++pixels)
            for (int threshold : {1, 2, 7, 255, 256, 500, 765})
                EXPECT_EQ(count(work.data(), ref.data(), pixels, threshold),
                          CountChangedPixelsScalar(work.data(), ref.data(), pixels, threshold))
                    << name << " pixels " << pixels << " threshold " << threshold;
        for (int threshold : {1, 300})
            EXPECT_EQ(count(work.data(), ref.data(), longest, threshold),
                      CountChangedPixelsScalar(work.data(), ref.data(), longest, threshold))
                << name << " long run, threshold " << threshold;
        std::vector<uint8_t> bright(longest * 3, 255), dark(longest * 3, 0);  // every pixel changed
        EXPECT_EQ(count(bright.data(), dark.data(), longest, 765), uint32_t(longest)) << name;
    }
}

namespace {

// The same picture as view pixels (0xffRRGGBB, rows top to bottom) of bottom-up 24-bit rows.
std::vector<uint32_t> ToView(const std::vector<uint8_t>& rows, uint32_t w, uint32_t h) {
    std::vector<uint32_t> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &rows[(size_t(h - 1 - y) * w + x) * 3];
            out[size_t(y) * w + x] = 0xff000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        }
    return out;
}

}  // namespace

// Motion counted on view pixels: the same count and the same painted pixels as on 24-bit rows,
// for the whole frame and for regions (the grid counts rows from the bottom of the picture),
// every threshold class and odd sizes.
TEST(MotionVector, ViewPixelsCountAndPaintAsTheRows) {
    std::mt19937 rng(5);
    const std::vector<std::vector<MotionRegion>> layouts = {
        {}, {{0, 0, 16, 32}, {16, 0, 32, 16}, {16, 16, 32, 32}}, {{3, 5, 9, 31}, {4, 6, 8, 7}}, {{0, 30, 32, 32}},
        {{5, 5, 5, 9}, {-1, 0, 4, 4}, {0, 0, 33, 4}}};
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{64, 48}, {97, 33}, {5, 40}}) {
        std::vector<uint8_t> work(size_t(w) * h * 3), ref(work.size());
        for (size_t i = 0; i < work.size(); ++i) {
            ref[i] = uint8_t(rng());
            const int kind = int(rng() % 4);
            work[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t(ref[i] ^ 0xFF) : uint8_t(ref[i] + int(rng() % 9) - 4);
        }
        for (const auto& regions : layouts)
            for (int noise : {-3, 0, 1, 2, 40, 86, 200, 255, 256})
                for (bool paint : {false, true}) {
                    MotionSettings s;
                    s.wholeFrame = regions.empty();
                    s.regions = regions;
                    s.noiseSensitivity = noise;
                    s.showMotion = paint;
                    s.motionColor = 0x00123456;
                    auto rows = work;
                    auto view = ToView(work, w, h);
                    const auto viewRef = ToView(ref, w, h);
                    const uint32_t expected = CountChangedPixels(rows.data(), ref.data(), w, h, s);
                    EXPECT_EQ(CountChangedViewPixels(view.data(), viewRef.data(), w, h, s), expected)
                        << w << "x" << h << " regions " << regions.size() << " noise " << noise << " paint " << paint;
                    EXPECT_TRUE(view == ToView(rows, w, h)) << w << "x" << h << " noise " << noise;
                }
    }
}

TEST(MotionVector, EachViewPixelFormMatchesTheRule) {
    const std::pair<const char*, ChangedViewPixelCounter> forms[] = {{"sse4.1", ChangedViewPixelCounterSse41()},
                                                                     {"avx2", ChangedViewPixelCounterAvx2()}};
    if (!forms[0].second && !forms[1].second) GTEST_SKIP() << "no vector instructions here";
    std::mt19937 rng(13);
    const size_t longest = 5000;
    std::vector<uint32_t> work(longest), ref(longest);
    for (size_t i = 0; i < longest; ++i) {
        ref[i] = 0xff000000u | (rng() & 0xffffff);
        const uint32_t kind = rng() % 3;
        work[i] = kind == 0 ? 0xff000000u | (rng() & 0xffffff) : kind == 1 ? ref[i] ^ 0x00ffffffu : ref[i] ^ (rng() & 0x030303);
    }
    for (const auto& [name, count] : forms) {
        if (!count) continue;
        for (size_t pixels = 0; pixels <= 20; ++pixels)
            for (int threshold : {1, 2, 7, 255, 256, 500, 765})
                EXPECT_EQ(count(work.data(), ref.data(), pixels, threshold),
                          CountChangedViewPixelsScalar(work.data(), ref.data(), pixels, threshold))
                    << name << " pixels " << pixels << " threshold " << threshold;
        EXPECT_EQ(count(work.data(), ref.data(), longest, 300),
                  CountChangedViewPixelsScalar(work.data(), ref.data(), longest, 300)) << name;
        std::vector<uint32_t> bright(longest, 0xffffffffu), dark(longest, 0xff000000u);
        EXPECT_EQ(count(bright.data(), dark.data(), longest, 765), uint32_t(longest)) << name;
    }
}

// At the threshold itself: pixels whose summed difference is just below, at and just above it
// (spread over the channels differently, either sign), in runs of every length around the vector
// widths, counted by each form as by the 24-bit rule.
TEST(MotionVector, ViewPixelFormsAtTheThresholdCountAsTheRows) {
    std::vector<std::pair<const char*, ChangedViewPixelCounter>> forms = {{"scalar", CountChangedViewPixelsScalar}};
    if (auto f = ChangedViewPixelCounterSse41()) forms.push_back({"sse4.1", f});
    if (auto f = ChangedViewPixelCounterAvx2()) forms.push_back({"avx2", f});
    std::mt19937 rng(21);
    for (int threshold : {1, 2, 3, 254, 255, 256, 257, 383, 510, 511, 764, 765}) {
        std::vector<uint8_t> work, ref;
        for (int i = 0; i < 70; ++i) {
            const int sad = std::clamp(threshold + int(i % 3) - 1, 0, 765);
            // Split sad into three channel differences of at most 255 each.
            int left = sad, d[3];
            for (int k = 0; k < 3; ++k) {
                const int most = std::min(left, 255), least = std::max(0, left - 255 * (2 - k));
                d[k] = k == 2 ? left : least + int(rng() % uint32_t(most - least + 1));
                left -= d[k];
            }
            for (int k = 0; k < 3; ++k) {
                const bool up = rng() % 2;
                const int base = up ? int(rng() % uint32_t(256 - d[k])) : d[k] + int(rng() % uint32_t(256 - d[k]));
                ref.push_back(uint8_t(base));
                work.push_back(uint8_t(up ? base + d[k] : base - d[k]));
            }
        }
        const uint32_t total = uint32_t(work.size() / 3);
        const auto viewWork = ToView(work, total, 1), viewRef = ToView(ref, total, 1);
        for (uint32_t pixels : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 70u}) {
            const uint32_t expected = CountChangedPixelsScalar(work.data(), ref.data(), pixels, threshold);
            for (const auto& [name, count] : forms)
                EXPECT_EQ(count(viewWork.data(), viewRef.data(), pixels, threshold), expected)
                    << name << " threshold " << threshold << " pixels " << pixels;
        }
    }
}
