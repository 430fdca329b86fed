#pragma once
// The scans of a JPEG picture as the decoder meets them, counted in one walk over its markers
// before any decoding: every scan of a progressive picture is a pass over the whole picture, so
// the count tells a picture that would hold a thread for seconds from one that would not.
#include <cstddef>
#include <cstdint>

namespace vg {

// The number of scans in the picture, at most limit + 1 (the walk stops once the count is over
// the limit). Segments are skipped by their lengths, so the bytes of a start-of-scan marker in a
// comment, an application segment or an embedded thumbnail are no scan; nothing after the
// end-of-picture marker counts. A damaged picture counts the scans before the damage (its
// decode fails there).
int CountJpegScans(const uint8_t* bytes, size_t size, int limit);

}  // namespace vg
