#include "monitor/camera/MotionDetector.h"

#include <cstdlib>

namespace vg {
namespace {

// Tests `pixels` consecutive pixels starting at byte offset `at`.
uint32_t CountSpan(uint8_t* work, const uint8_t* ref, size_t at, size_t pixels, int threshold, bool paint,
                   const uint8_t color[3]) {
    uint8_t* w = work + at;
    const uint8_t* r = ref + at;
    if (threshold <= 0) {  // every pixel counts
        if (paint)
            for (size_t i = 0; i < pixels; ++i, w += 3) w[0] = color[0], w[1] = color[1], w[2] = color[2];
        return uint32_t(pixels);
    }
    uint32_t count = 0;
    for (size_t i = 0; i < pixels; ++i, w += 3, r += 3) {
        int sad = std::abs(int(w[0]) - int(r[0])) + std::abs(int(w[1]) - int(r[1])) + std::abs(int(w[2]) - int(r[2]));
        bool changed = sad >= threshold;
        count += changed;
        if (changed && paint) w[0] = color[0], w[1] = color[1], w[2] = color[2];
    }
    return count;
}

}  // namespace

uint32_t CountChangedPixels(uint8_t* work, const uint8_t* reference, uint32_t width, uint32_t height,
                            const MotionSettings& s) {
    const uint64_t bytes = uint64_t(width) * height * 3;
    const uint8_t color[3] = {uint8_t(s.motionColor >> 16), uint8_t(s.motionColor >> 8), uint8_t(s.motionColor)};
    const int threshold = 3 * s.noiseSensitivity;
    if (s.wholeFrame) {
        if (bytes < 3) return 0;
        return CountSpan(work, reference, 0, size_t(bytes / 3), threshold, s.showMotion, color);
    }
    uint32_t total = 0;
    const int64_t W = width, H = height;
    for (const auto& g : s.regions) {
        if (g.x1 == g.x2) continue;
        // Grid columns from the left; grid rows measured from the end of the (bottom-up) buffer.
        const int64_t cL = (W * g.x1) / 32;
        const int64_t cR = (W * g.x2) / 32 - 1;
        const int64_t rT = ((32 - int64_t(g.y1)) * H) / 32 - 1;
        const int64_t rB = ((32 - int64_t(g.y2)) * H) / 32;
        // Negative or out-of-frame columns and rows make the region count nothing.
        if (W <= 0 || cL < 0 || rB < 0 || !(cL < cR && cR < W) || !(rB < rT) || rT >= H) continue;
        const size_t spanPixels = size_t(cR - cL + 1);
        for (int64_t row = rB; row <= rT; ++row)
            total += CountSpan(work, reference, size_t((row * W + cL) * 3), spanPixels, threshold, s.showMotion, color);
    }
    return total;
}

}  // namespace vg
