// A camera's progressive picture with thousands of scans: every scan is another pass over the
// whole picture, so decoding one can hold the window thread that shows it. The view decodes
// through the system's one decoder and refuses such a picture; one with as many scans as a
// camera might write still shows.
#include <gtest/gtest.h>

#include <vector>

#include "common/base/JpegImage.h"
#include "common/view/ViewFrame.h"
#include "common/view/tests/ProgressiveJpeg.h"

namespace {

TEST(ViewFrame, RefusesAProgressivePictureWithThousandsOfScans) {
    struct Case {
        int shift;
        bool shown;
    } cases[] = {{0, true} /* 190 scans */, {9, false} /* 1891 scans */};
    for (const Case& c : cases) {
        int scans = 0;
        const std::vector<uint8_t> jpeg = vg::test::ProgressiveJpeg(64, 48, c.shift, &scans);
        vg::ViewFrame frame;
        std::string error;
        EXPECT_EQ(frame.DecodeJpeg(jpeg.data(), jpeg.size(), &error), c.shown) << scans << " scans: " << error;
        EXPECT_EQ(frame.IsEmpty(), !c.shown) << scans;
        // The same rule as every other decode of a camera picture.
        vg::JpegImage image;
        EXPECT_EQ(image.DecodeMemory(jpeg.data(), uint32_t(jpeg.size())) == 1, c.shown) << scans;
        if (c.shown) {
            EXPECT_EQ(frame.Width(), 64);
            EXPECT_EQ(frame.Height(), 48);
            // Upright: the first row is the picture's top (green 0), the last its bottom.
            const uint32_t top = frame.Pixels()[0], bottom = frame.Pixels()[47 * 64];
            EXPECT_LT((top >> 8) & 0xff, 20u);
            EXPECT_GT((bottom >> 8) & 0xff, 200u);
        }
    }
}

}  // namespace
