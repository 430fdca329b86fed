#pragma once
// Motion detection: the number of pixels of the current frame that differ from the previous
// frame by at least the noise threshold, inside the camera's motion regions (a 32 x 32 grid) or
// over the whole frame. Frames are 24-bit B,G,R, rows bottom-up, no padding.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vg {

struct MotionRegion {
    int32_t x1, y1, x2, y2;  // grid cells, as stored in the regions file
};

struct MotionSettings {
    bool wholeFrame = true;              // no regions configured, or a region covering the grid
    std::vector<MotionRegion> regions;   // used when wholeFrame is false
    int noiseSensitivity = 0;            // a pixel changed when the sum of |diff| >= 3 x this
                                         // (compared without sign: a negative value counts none)
    bool showMotion = false;             // paint changed pixels in the current frame
    uint32_t motionColor = 0x000000FF;   // 0x00BBGGRR
};

// Counts changed pixels; paints them in work when showMotion is set (reference is never
// painted). A pixel inside two regions is counted (and painted) once per region.
uint32_t CountChangedPixels(uint8_t* work, const uint8_t* reference, uint32_t width, uint32_t height,
                            const MotionSettings& settings);

// The same count on view pixels (vg::ViewImage form: 32-bit 0xffRRGGBB, rows top to bottom, no
// padding), as the capture thread decodes them: the same pixels are tested by the same rule, so
// a frame gives the same count in either form. Changed pixels are painted opaque in the colour.
uint32_t CountChangedViewPixels(uint32_t* work, const uint32_t* reference, uint32_t width, uint32_t height,
                                const MotionSettings& settings);

// Motion is present when the count is strictly greater than the sensitivity.
inline bool IsMotion(uint32_t count, int motionSensitivity) {
    return motionSensitivity < 0 || count > static_cast<uint32_t>(motionSensitivity);
}

}  // namespace vg

namespace vg {
// The plain per-pixel loop over `pixels` consecutive pixels (threshold 1 .. 765), kept as the
// reference the vectorised forms are checked against.
uint32_t CountChangedPixelsScalar(const uint8_t* work, const uint8_t* reference, size_t pixels, int threshold);

// The vectorised forms by instruction set, so the tests reach each one whichever the processor
// would pick; null when this processor (or build) lacks the instructions.
using ChangedPixelCounter = uint32_t (*)(const uint8_t* work, const uint8_t* reference, size_t pixels, int threshold);
ChangedPixelCounter ChangedPixelCounterSsse3();
ChangedPixelCounter ChangedPixelCounterAvx2();

// The same for runs of view pixels (the fourth byte of each pixel is 0xff in both buffers).
using ChangedViewPixelCounter = uint32_t (*)(const uint32_t* work, const uint32_t* reference, size_t pixels,
                                             int threshold);
uint32_t CountChangedViewPixelsScalar(const uint32_t* work, const uint32_t* reference, size_t pixels, int threshold);
ChangedViewPixelCounter ChangedViewPixelCounterSse41();
ChangedViewPixelCounter ChangedViewPixelCounterAvx2();
}  // namespace vg
