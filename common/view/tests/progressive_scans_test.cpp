// A camera's progressive picture with thousands of scans: every scan is another pass over the
// whole picture, so decoding one can hold the window thread that shows it. The view decodes
// through the system's one decoder and refuses such a picture; one with as many scans as a
// camera might write still shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "common/base/JpegImage.h"
#include "common/view/ViewFrame.h"

namespace {

// A 64 x 48 colour picture, progressive, written with a scan script: the DC scan, then for every
// component and every AC coefficient a first scan at point transform `shift` and one refinement
// scan per bit below it: 1 + 3 * 63 * (shift + 1) scans in all.
std::vector<uint8_t> ProgressiveJpeg(int shift, int* scans) {
    constexpr int kWidth = 64, kHeight = 48;
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    dc.component_index[0] = 0, dc.component_index[1] = 1, dc.component_index[2] = 2;
    script.push_back(dc);
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k < 64; ++k)
            for (int bit = shift; bit >= 0; --bit) {
                jpeg_scan_info s{};
                s.comps_in_scan = 1;
                s.component_index[0] = c;
                s.Ss = s.Se = k;
                s.Ah = bit == shift ? 0 : bit + 1;
                s.Al = bit;
                script.push_back(s);
            }
    *scans = int(script.size());

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.scan_info = script.data();
    cinfo.num_scans = int(script.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[x * 3] = uint8_t(x * 4), row[x * 3 + 1] = uint8_t(y * 5), row[x * 3 + 2] = uint8_t((x ^ y) * 3);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

TEST(ViewFrame, RefusesAProgressivePictureWithThousandsOfScans) {
    struct Case {
        int shift;
        bool shown;
    } cases[] = {{0, true} /* 190 scans */, {9, false} /* 1891 scans */};
    for (const Case& c : cases) {
        int scans = 0;
        const std::vector<uint8_t> jpeg = ProgressiveJpeg(c.shift, &scans);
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
