#pragma once
// Progressive pictures with a scan script of their own, written through libjpeg: every scan is
// another pass over the whole picture, so a large one of many scans takes seconds to decode.
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace vg::test {

// A width x height colour picture (a gradient, darker at the top), progressive: the DC scan,
// then for every component and every AC coefficient a first scan at point transform `shift` and
// one refinement scan per bit below it: 1 + 3 * 63 * (shift + 1) scans in all (*scans).
inline std::vector<uint8_t> ProgressiveJpeg(int width, int height, int shift, int* scans = nullptr) {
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
    if (scans) *scans = int(script.size());

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.scan_info = script.data();
    cinfo.num_scans = int(script.size());
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = uint8_t(x * 256 / width);
            row[size_t(x) * 3 + 1] = uint8_t(y * 256 / height);
            row[size_t(x) * 3 + 2] = uint8_t((x ^ y) * 3);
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

}  // namespace vg::test
