/*
 * Converts between rows of packed three-byte pixels (blue, green, red) and the view's 32-bit
 * pixels with an opaque top byte, and keeps the pixel buffer of a ViewFrame. Row conversion
 * chooses an SSSE3 path once, at first use, when the processor has it, and the scalar loop
 * finishes the pixels that are left over. A frame's buffer only grows: Resize and Clear change
 * only the width and height, so a frame reused for pictures of one size allocates once. DecodeJpeg
 * reads the size from the header, sizes the frame, then decodes straight into its buffer.
 */
#include "common/view/ViewFrame.h"

#include <cstring>

#include "common/base/JpegImage.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VG_VIEW_X86 1
#endif

namespace vg {

namespace {

// Byte 0 lands in the low byte: the bytes 0x0a, 0x14, 0x1e become 0xff1e140a.
void ConvertRowScalar(const uint8_t* s, int width, uint32_t* d) {
    for (int x = 0; x < width; ++x, s += 3)
        d[x] = 0xff000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | uint32_t(s[0]);
}

#ifdef VG_VIEW_X86
// Sixteen pixels a step: three 16-byte loads spread into four 16-byte stores with one shuffle
// each (blue, green, red stay in place, the fourth byte becomes 0xff).
__attribute__((target("ssse3"))) void ConvertRowSsse3(const uint8_t* s, int width, uint32_t* d) {
    // Each three source bytes fill the low three bytes of a 32-bit lane; the -1 entries zero the
    // fourth byte, which the OR with opaque then sets to 0xff.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    // Sixteen pixels are 48 bytes, exactly the three loads, so a step never reads past the row.
    for (; x + 16 <= width; x += 16, s += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i* out = reinterpret_cast<__m128i*>(d + x);
        _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque));
        // Bytes 12 to 27 of the 48, where pixels 4 to 7 begin.
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque));
        // Bytes 24 to 39, which hold pixels 8 to 11.
        _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque));
        // Bytes 36 to 47, pixels 12 to 15.
        _mm_storeu_si128(out + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque));
    }
    // A row of 20 pixels takes one vector step and 4 scalar pixels; a row under 16 is all scalar.
    ConvertRowScalar(s, width - x, d + x);
}
#endif

using RowConverter = void (*)(const uint8_t*, int, uint32_t*);

RowConverter PickRowConverter() {
#ifdef VG_VIEW_X86
    if (__builtin_cpu_supports("ssse3")) return ConvertRowSsse3;
#endif
    return ConvertRowScalar;
}

void ConvertRow(const uint8_t* s, int width, uint32_t* d) {
    // A function-local static: the choice is made once, and its initialization is safe across
    // threads.
    static const RowConverter convert = PickRowConverter();
    convert(s, width, d);
}

}  // namespace

void ConvertBgr24ToViewScalar(const uint8_t* src, int width, int height, bool bottomUp, uint32_t* dst) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        // When bottomUp, output row y reads source row height-1-y: with height 3, rows 2, 1, 0.
        const int from = bottomUp ? height - 1 - y : y;
        ConvertRowScalar(src + size_t(from) * rowBytes, width, dst + size_t(y) * size_t(width));
    }
}

void ConvertBgr24ToView(const uint8_t* src, int width, int height, bool bottomUp, uint32_t* dst) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        const int from = bottomUp ? height - 1 - y : y;
        ConvertRow(src + size_t(from) * rowBytes, width, dst + size_t(y) * size_t(width));
    }
}

void ConvertViewToBgr24(const ViewImage& image, bool bottomUp, uint8_t* dst) {
    if (image.IsEmpty() || !dst) return;
    const size_t rowBytes = size_t(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        // Source rows advance by stride, while destination rows are packed at width*3 bytes.
        const uint32_t* s = image.bits + size_t(y) * size_t(image.stride);
        uint8_t* d = dst + size_t(bottomUp ? image.height - 1 - y : y) * rowBytes;
        for (int x = 0; x < image.width; ++x, d += 3) {
            d[0] = uint8_t(s[x]);
            d[1] = uint8_t(s[x] >> 8);
            d[2] = uint8_t(s[x] >> 16);
        }
    }
}

bool ViewFrame::Resize(int width, int height) {
    // The product is taken in 64 bits, so it cannot overflow before the kMaxPixels test.
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPixels) {
        Clear();
        return false;
    }
    const size_t n = size_t(width) * size_t(height);
    // The buffer never shrinks; a smaller picture reuses it, and pixels past width*height keep old
    // contents.
    if (pixels_.size() < n) pixels_.resize(n);
    width_ = width;
    height_ = height;
    return true;
}

void ViewFrame::Clear() {
    width_ = height_ = 0;
}

bool ViewFrame::AssignBgr24(const uint8_t* src, int width, int height, bool bottomUp) {
    if (!src || !Resize(width, height)) return false;
    ConvertBgr24ToView(src, width, height, bottomUp, pixels_.data());
    return true;
}

// Through the system's one JPEG decoder, with its guards: a truncated or damaged picture is
// refused rather than shown half grey, and so is a progressive one with more scans than any
// camera writes (each scan is a pass over the whole picture; thousands would hold the thread
// that shows it).
bool ViewFrame::DecodeJpeg(const uint8_t* data, size_t size, std::string* error, const JpegImage::DecodeStop& stop) {
    auto fail = [&](const char* why) {
        Clear();
        if (error) *error = why;
        return false;
    };
    // The length must fit the 32-bit length JpegImage takes.
    if (!data || size == 0 || size > 0xffffffffu) return fail("No JPEG data.");
    const auto length = static_cast<uint32_t>(size);
    int w = 0, h = 0;
    if (!JpegImage::ReadSize(data, length, &w, &h)) return fail("The JPEG header cannot be read.");
    if (!Resize(w, h)) return fail("The picture is too large.");
    if (!JpegImage::DecodeToBgra(data, length, pixels_.data(), w, h, stop))
        return fail(stop && stop() ? "The decode was given up: the picture is no longer wanted." : "The JPEG data is damaged.");
    return true;
}

ViewImage ViewFrame::Image() const {
    if (IsEmpty()) return {};
    // The frame is packed, so its stride equals its width.
    return {pixels_.data(), width_, height_, width_};
}

}  // namespace vg
