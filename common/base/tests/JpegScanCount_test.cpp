// The scan count walks the markers as the decoder reads them: what the decoder takes for a scan
// counts, nothing else does, and nothing a decoder reads past hides a scan from the count.
#include "common/base/JpegScanCount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vg {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A segment: the marker, its length (the two length bytes included) and the payload.
Bytes Segment(uint8_t marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    return Cat({{0xFF, marker, uint8_t(length >> 8), uint8_t(length)}, payload});
}

const Bytes kStart{0xFF, 0xD8};
const Bytes kEnd{0xFF, 0xD9};
// A scan header of one component and its coded data.
const Bytes kScan2 = Cat({Segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}), {0x12, 0x34}});
// The same with stuffed FFs and restart markers in the coded data.
const Bytes kScan = Cat({Segment(0xDA, {0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}),
                         {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0x00, 0xFF, 0xD7, 0x78}});

TEST(JpegScanCount, CountsTheScansTheDecoderMeets) {
    const Bytes sos{0xFF, 0xDA, 0xFF, 0xDA, 0xFF, 0xDA};
    struct Case {
        const char* what;
        Bytes jpeg;
        int scans;
    } cases[] = {
        {"two scans", Cat({kStart, kScan2, kScan2, kEnd}), 2},
        {"stuffing and restarts in the coded data", Cat({kStart, kScan, kScan, kEnd}), 2},
        {"fill bytes before the markers", Cat({kStart, {0xFF, 0xFF}, kScan2, {0xFF, 0xFF, 0xFF}, kScan2, {0xFF}, kEnd}), 2},
        {"start-of-scan bytes in a comment and an application segment",
         Cat({kStart, Segment(0xFE, sos), Segment(0xE1, sos), kScan2, kEnd}), 1},
        {"a number of lines after the first scan", Cat({kStart, kScan2, Segment(0xDC, {0x00, 0x10}), kScan2, kEnd}), 2},
        {"an empty application segment", Cat({kStart, Segment(0xE1, {}), kScan2, kEnd}), 1},
        // The decoder reads the two length bytes of a segment whose length is below 2 and looks
        // for the next marker after them: the scans behind it are decoded, so they count.
        {"a comment of length 0", Cat({kStart, {0xFF, 0xFE, 0x00, 0x00}, kScan2, kScan2, kScan2, kEnd}), 3},
        {"an application segment of length 1", Cat({kStart, {0xFF, 0xE0, 0x00, 0x01}, kScan2, kScan2, kEnd}), 2},
        {"stray bytes between the segments", Cat({kStart, {0x00, 0x11}, kScan2, {0x22, 0xFF, 0x00}, kScan2, kEnd}), 2},
        {"scans after the end of the picture", Cat({kStart, kScan2, kEnd, kScan2, kScan2}), 1},
        {"no end of picture", Cat({kStart, kScan2, kScan2}), 2},
        {"cut off inside a segment", Cat({kStart, kScan2, {0xFF, 0xDA, 0x00, 0x40, 0x01}}), 1},
        {"cut off after a marker", Cat({kStart, kScan2, {0xFF}}), 1},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CountJpegScans(c.jpeg.data(), c.jpeg.size(), 100), c.scans) << c.what;
    // The walk stops once the count is over the limit.
    Bytes many = kStart;
    for (int i = 0; i < 10; ++i) many = Cat({many, kScan2});
    EXPECT_EQ(CountJpegScans(many.data(), many.size(), 4), 5);
}

}  // namespace
}  // namespace vg
