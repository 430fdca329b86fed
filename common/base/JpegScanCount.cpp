#include "common/base/JpegScanCount.h"

#include <cstring>

namespace vg {

// Walks the markers as the decoder reads them. After a scan's header comes its coded data, in
// which FF is followed by 00 (a stuffed FF) or a restart marker; any other marker ends the data.
// Bytes where a marker belongs are stepped over up to the next FF, as the decoder does (cameras
// write them).
int CountJpegScans(const uint8_t* bytes, size_t size, int limit) {
    const uint8_t* const end = bytes + size;
    const uint8_t* p = bytes;
    int scans = 0;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (!p) break;
        while (p < end && *p == 0xFF) ++p;  // fill bytes before a marker
        if (p >= end) break;
        const uint8_t marker = *p++;
        if (marker == 0xD9) break;  // end of the picture: the decoder reads no further
        // Markers without a segment: start of picture, TEM, restarts (and a stray FF 00).
        if (marker == 0xD8 || marker == 0x01 || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (end - p < 2) break;
        const size_t length = (size_t(p[0]) << 8) | p[1];
        // A length below 2 is no segment to the decoder: it reads the two length bytes and
        // looks for the next marker after them (a segment it must understand fails the decode).
        if (length < 2) {
            p += 2;
            continue;
        }
        if (length > size_t(end - p)) break;  // cut off: the decode says so
        p += length;
        if (marker != 0xDA) continue;
        if (++scans > limit) return scans;
        // The scan's coded data, up to the first marker that is neither stuffing nor a restart.
        for (;;) {
            p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
            if (!p || end - p < 2) return scans;
            const uint8_t next = p[1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                p += 2;
                continue;
            }
            break;  // FF (fill before the marker) or the next marker: the walk goes on from here
        }
    }
    return scans;
}

}  // namespace vg
