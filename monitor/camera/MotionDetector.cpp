/*
 * Counts the pixels whose summed absolute B, G, R difference from a reference frame reaches three
 * times the noise sensitivity, over the whole frame or row by row over each grid region, and
 * paints them in the motion colour when asked. It handles both 24-bit bottom-up frames and 32-bit
 * top-down view frames, with region rows mapped so that either form tests the same pixels.
 * Counting without painting goes through a function pointer picked once from the processor's
 * features during static initialisation. Painting uses a plain loop, and the vectorised forms hand
 * their leftover pixels to the scalar loop.
 */
#include "monitor/camera/MotionDetector.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set only on x86 builds; elsewhere every counter is the scalar loop and the instruction-set
// accessors return null.
#define VG_MOTION_X86 1
#endif

namespace vg {
namespace {

// Counts the pixels of a run of `pixels` consecutive pixels whose summed absolute difference is
// at least threshold (1 .. 765). No painting.
using CountFn = uint32_t (*)(const uint8_t* w, const uint8_t* r, size_t pixels, int threshold);

// Each pixel is three bytes, and the comparison result (0 or 1) is added straight to the count.
// Example: (10,20,30) against (13,18,30) differs by 3+2+0 = 5, so it counts for threshold 5 but
// not for 6.
uint32_t CountScalar(const uint8_t* w, const uint8_t* r, size_t pixels, int threshold) {
    uint32_t count = 0;
    for (size_t i = 0; i < pixels; ++i, w += 3, r += 3) {
        const int sad = std::abs(int(w[0]) - int(r[0])) + std::abs(int(w[1]) - int(r[1])) + std::abs(int(w[2]) - int(r[2]));
        count += sad >= threshold;
    }
    return count;
}

#ifdef VG_MOTION_X86
// Byte shuffles that gather the first, second and third byte of 16 pixels (48 bytes held in three
// registers a, b, c) into one register each, pixel k at position k.
#define VG_X -1
// VG_X becomes byte 0x80 after the char cast, which makes the shuffle write zero, so each register
// fills only its own slots and OR merges them. For the first byte, a0 takes bytes 0..15 step 3 of
// the first register (pixels 0..5), b0 takes bytes 2..14 of the second (16+2 = 18 = pixel 6 x 3,
// so pixels 6..10) and c0 takes bytes 1..13 of the third (32+1 = 33, so pixels 11..15).
#define VG_SHUFFLES(set)                                                                                      \
    const auto a0 = set(0, 3, 6, 9, 12, 15, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X);     \
    const auto b0 = set(VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, 2, 5, 8, 11, 14, VG_X, VG_X, VG_X, VG_X, VG_X);   \
    const auto c0 = set(VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, 1, 4, 7, 10, 13);   \
    const auto a1 = set(1, 4, 7, 10, 13, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X);   \
    const auto b1 = set(VG_X, VG_X, VG_X, VG_X, VG_X, 0, 3, 6, 9, 12, 15, VG_X, VG_X, VG_X, VG_X, VG_X);      \
    const auto c1 = set(VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, 2, 5, 8, 11, 14);   \
    const auto a2 = set(2, 5, 8, 11, 14, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X);   \
    const auto b2 = set(VG_X, VG_X, VG_X, VG_X, VG_X, 1, 4, 7, 10, 13, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X);   \
    const auto c2 = set(VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, VG_X, 0, 3, 6, 9, 12, 15)

// Takes ints so the tables can be written with -1; each value is cut to a byte in element order
// (setr puts e0 in byte 0).
inline __m128i Set16(int e0, int e1, int e2, int e3, int e4, int e5, int e6, int e7, int e8, int e9, int e10,
                     int e11, int e12, int e13, int e14, int e15) {
    return _mm_setr_epi8(char(e0), char(e1), char(e2), char(e3), char(e4), char(e5), char(e6), char(e7), char(e8),
                         char(e9), char(e10), char(e11), char(e12), char(e13), char(e14), char(e15));
}

// Copies the same 16-byte pattern into both 128-bit lanes, because the 256-bit byte shuffle works
// within each lane.
#define VG_SET32(...) _mm256_broadcastsi128_si256(Set16(__VA_ARGS__))

// 32 pixels a step: each 128-bit lane holds 16 pixels (48 bytes in three registers), so the
// in-lane byte shuffles gather them as in the 16-pixel form.
__attribute__((target("avx2"))) uint32_t CountAvx2(const uint8_t* w, const uint8_t* r, size_t pixels,
                                                   int threshold) {
    VG_SHUFFLES(VG_SET32);
    const __m256i zero = _mm256_setzero_si256();
    // Thresholds up to 255 fit a byte, so the sum can stay in saturating bytes; 256 .. 765 need
    // the 16-bit path, which tests sum > threshold - 1, the same as sum >= threshold.
    const bool small = threshold <= 255;
    const __m256i thr8 = _mm256_set1_epi8(char(small ? threshold : 255));
    const __m256i thr16 = _mm256_set1_epi16(short(threshold - 1));
    uint64_t total = 0;
    __m256i acc = zero;  // per-byte counters, emptied before they can wrap
    // Steps since acc was emptied: a step adds at most 1 to each byte, so 255 steps is the most a
    // byte counter can hold.
    int inAcc = 0;
    size_t i = 0;
// The low lane gets the 16 bytes at 16k and the high lane the 16 bytes 48 further on. The low lane
// thus carries pixels 0..15 and the high lane pixels 16..31 of the block, each in the layout the
// 16-pixel shuffles expect.
#define VG_LOAD2(p, k)                                                                              \
    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>((p) + 16 * (k)))), \
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>((p) + 48 + 16 * (k))), 1)
    // Whole 32-pixel (96-byte) blocks only; with 100 pixels three steps cover 96 and the last 4 go
    // to the scalar loop.
    for (; i + 32 <= pixels; i += 32, w += 96, r += 96) {
        __m256i d[3];
        for (int k = 0; k < 3; ++k) {
            const __m256i x = VG_LOAD2(w, k), y = VG_LOAD2(r, k);
            // Absolute byte difference without widening: one of the two saturating subtractions is
            // zero and the other is |x - y|.
            d[k] = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
        }
        // p0, p1 and p2 hold the first, second and third byte differences of the lane's 16 pixels,
        // pixel k in byte k.
        const __m256i p0 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(d[0], a0), _mm256_shuffle_epi8(d[1], b0)),
                                           _mm256_shuffle_epi8(d[2], c0));
        const __m256i p1 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(d[0], a1), _mm256_shuffle_epi8(d[1], b1)),
                                           _mm256_shuffle_epi8(d[2], c1));
        const __m256i p2 = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(d[0], a2), _mm256_shuffle_epi8(d[1], b2)),
                                           _mm256_shuffle_epi8(d[2], c2));
        __m256i changed;
        if (small) {
            // A saturated byte sum reaches the threshold exactly when the true sum does.
            const __m256i s = _mm256_adds_epu8(_mm256_adds_epu8(p0, p1), p2);
            // Changed bytes become 0xff (-1), the rest 0. Example: threshold 30, differences 200,
            // 100, 0 saturate to 255, and max(255, 30) equals s, so the pixel counts.
            changed = _mm256_cmpeq_epi8(_mm256_max_epu8(s, thr8), s);
        } else {
            // Widens each byte to 16 bits so sums up to 765 are exact; unpacklo takes pixels 0..7
            // of each lane and unpackhi pixels 8..15.
            const __m256i lo = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpacklo_epi8(p0, zero), _mm256_unpacklo_epi8(p1, zero)),
                                                _mm256_unpacklo_epi8(p2, zero));
            const __m256i hi = _mm256_add_epi16(_mm256_add_epi16(_mm256_unpackhi_epi8(p0, zero), _mm256_unpackhi_epi8(p1, zero)),
                                                _mm256_unpackhi_epi8(p2, zero));
            // The 16-bit masks (-1 or 0) pack to bytes unchanged under signed saturation, giving
            // the same 0xff/0 form as the byte path. Example: threshold 300, differences 200, 100,
            // 0 sum to 300 > 299.
            changed = _mm256_packs_epi16(_mm256_cmpgt_epi16(lo, thr16), _mm256_cmpgt_epi16(hi, thr16));
        }
        // Subtracting the -1 mask adds one to each changed pixel's byte counter.
        acc = _mm256_sub_epi8(acc, changed);
        if (++inAcc == 255) {
            // Sums each group of eight byte counters into a 64-bit value, four per register, so
            // every counter is drained into total.
            const __m256i sums = _mm256_sad_epu8(acc, zero);
            total += uint64_t(_mm256_extract_epi64(sums, 0)) + uint64_t(_mm256_extract_epi64(sums, 1)) +
                     uint64_t(_mm256_extract_epi64(sums, 2)) + uint64_t(_mm256_extract_epi64(sums, 3));
            acc = zero;
            inAcc = 0;
        }
    }
    // Drains what the last, partial run of steps left in acc.
    const __m256i sums = _mm256_sad_epu8(acc, zero);
    total += uint64_t(_mm256_extract_epi64(sums, 0)) + uint64_t(_mm256_extract_epi64(sums, 1)) +
             uint64_t(_mm256_extract_epi64(sums, 2)) + uint64_t(_mm256_extract_epi64(sums, 3));
    // w and r were advanced past the blocks, so the scalar loop takes up the remainder (below 32)
    // at pixel i.
    return uint32_t(total) + CountScalar(w, r, pixels - i, threshold);
}

// The AVX2 scheme on 16 pixels (48 bytes) a step, with the masks used as built and a remainder
// below 16 left to the scalar loop.
__attribute__((target("ssse3"))) uint32_t CountSsse3(const uint8_t* w, const uint8_t* r, size_t pixels,
                                                     int threshold) {
    VG_SHUFFLES(Set16);
    const __m128i zero = _mm_setzero_si128();
    const bool small = threshold <= 255;
    const __m128i thr8 = _mm_set1_epi8(char(small ? threshold : 255));
    const __m128i thr16 = _mm_set1_epi16(short(threshold - 1));
    uint64_t total = 0;
    __m128i acc = zero;
    int inAcc = 0;
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16, w += 48, r += 48) {
        __m128i d[3];
        for (int k = 0; k < 3; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16 * k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16 * k));
            d[k] = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        }
        const __m128i p0 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(d[0], a0), _mm_shuffle_epi8(d[1], b0)),
                                        _mm_shuffle_epi8(d[2], c0));
        const __m128i p1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(d[0], a1), _mm_shuffle_epi8(d[1], b1)),
                                        _mm_shuffle_epi8(d[2], c1));
        const __m128i p2 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(d[0], a2), _mm_shuffle_epi8(d[1], b2)),
                                        _mm_shuffle_epi8(d[2], c2));
        __m128i changed;
        if (small) {
            const __m128i s = _mm_adds_epu8(_mm_adds_epu8(p0, p1), p2);
            changed = _mm_cmpeq_epi8(_mm_max_epu8(s, thr8), s);
        } else {
            const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(p0, zero), _mm_unpacklo_epi8(p1, zero)),
                                             _mm_unpacklo_epi8(p2, zero));
            const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(p1, zero)),
                                             _mm_unpackhi_epi8(p2, zero));
            changed = _mm_packs_epi16(_mm_cmpgt_epi16(lo, thr16), _mm_cmpgt_epi16(hi, thr16));
        }
        acc = _mm_sub_epi8(acc, changed);
        if (++inAcc == 255) {
            const __m128i sums = _mm_sad_epu8(acc, zero);
            // Adds the two 64-bit halves of the sum; the high half is moved down first so
            // _mm_cvtsi128_si64 can read it.
            total += uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
            acc = zero;
            inAcc = 0;
        }
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    total += uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return uint32_t(total) + CountScalar(w, r, pixels - i, threshold);
}
#undef VG_SHUFFLES
#undef VG_SET32
#undef VG_LOAD2
#undef VG_X
#endif

// --- View pixels (4 bytes each) -----------------------------------------------------------------

using ViewCountFn = uint32_t (*)(const uint32_t* w, const uint32_t* r, size_t pixels, int threshold);

// Only the low three bytes are compared, so whatever the fourth byte holds leaves the result
// alone.
inline int ViewSad(uint32_t a, uint32_t b) {
    return std::abs(int(a & 0xff) - int(b & 0xff)) + std::abs(int((a >> 8) & 0xff) - int((b >> 8) & 0xff)) +
           std::abs(int((a >> 16) & 0xff) - int((b >> 16) & 0xff));
}

uint32_t ViewCountScalar(const uint32_t* w, const uint32_t* r, size_t pixels, int threshold) {
    uint32_t count = 0;
    for (size_t i = 0; i < pixels; ++i) count += ViewSad(w[i], r[i]) >= threshold;
    return count;
}

#ifdef VG_MOTION_X86
// Four pixels a step: the absolute byte differences are summed per pixel (two multiply-adds
// with ones), so the fourth byte must be equal in both buffers (it is 0xff in view pixels).
// The per-pixel sums (0 .. 765) are compared as 32-bit numbers: exact for every threshold.
__attribute__((target("sse4.1"))) uint32_t ViewCountSse41(const uint32_t* w, const uint32_t* r, size_t pixels,
                                                         int threshold) {
    // maddubs multiplies each difference byte by 1 and adds neighbouring pairs into 16 bits (at
    // most 510, so no saturation); madd with 16-bit ones then adds those pairs into one 32-bit sum
    // per pixel.
    const __m128i ones8 = _mm_set1_epi8(1), ones16 = _mm_set1_epi16(1);
    // For integers, sum > threshold - 1 is the same test as sum >= threshold.
    const __m128i limit = _mm_set1_epi32(threshold - 1);
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
        const __m128i sums = _mm_madd_epi16(_mm_maddubs_epi16(d, ones8), ones16);
        acc = _mm_sub_epi32(acc, _mm_cmpgt_epi32(sums, limit));
    }
    // Adding the swapped 64-bit halves, then the swapped neighbouring 32-bit values, leaves the
    // total in every lane, and the lowest one is read.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(acc)) + ViewCountScalar(w + i, r + i, pixels - i, threshold);
}

__attribute__((target("avx2"))) uint32_t ViewCountAvx2(const uint32_t* w, const uint32_t* r, size_t pixels,
                                                      int threshold) {
    const __m256i ones8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
    const __m256i limit = _mm256_set1_epi32(threshold - 1);
    __m256i acc = _mm256_setzero_si256();
    size_t i = 0;
    // Eight pixels (32 bytes) a step; no lane crossing is needed because each pixel's four bytes
    // are summed in place.
    for (; i + 8 <= pixels; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(x, y), _mm256_subs_epu8(y, x));
        const __m256i sums = _mm256_madd_epi16(_mm256_maddubs_epi16(d, ones8), ones16);
        acc = _mm256_sub_epi32(acc, _mm256_cmpgt_epi32(sums, limit));
    }
    // Folds the two 128-bit halves together, then sums as the SSE4.1 form does.
    __m128i a = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_add_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(a)) + ViewCountScalar(w + i, r + i, pixels - i, threshold);
}
#endif

// AVX2 is preferred, then SSE4.1; without either, or off x86, the scalar loop is used.
ViewCountFn PickViewCount() {
#ifdef VG_MOTION_X86
    // Picked while statics are made: the processor's feature table may not be filled in yet.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ViewCountAvx2;
    if (__builtin_cpu_supports("sse4.1")) return ViewCountSse41;
#endif
    return ViewCountScalar;
}

// Chosen once, while statics are made, so each later count costs one indirect call and no feature
// check.
const ViewCountFn g_viewCount = PickViewCount();

uint32_t ViewCountSpan(uint32_t* w, const uint32_t* r, size_t pixels, int64_t threshold, bool paint, uint32_t colour) {
    // Returns 0 and paints nothing for thresholds outside 0 .. 765; 765 = 3 x 255 is the largest
    // possible sum.
    if (threshold < 0 || threshold > 765) return 0;
    // Every sum is at least 0, so threshold 0 counts all pixels without comparing and paints them
    // all when asked.
    if (threshold == 0) {
        if (paint)
            for (size_t i = 0; i < pixels; ++i) w[i] = colour;
        return uint32_t(pixels);
    }
    // Counting alone takes the vectorised path; painting needs each pixel's result, so it stays in
    // the plain loop.
    if (!paint) return g_viewCount(w, r, pixels, int(threshold));
    uint32_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const bool changed = ViewSad(w[i], r[i]) >= threshold;
        count += changed;
        if (changed) w[i] = colour;
    }
    return count;
}

// AVX2 first, then SSSE3 (the byte shuffles need it), else the scalar loop.
CountFn PickCount() {
#ifdef VG_MOTION_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return CountAvx2;
    if (__builtin_cpu_supports("ssse3")) return CountSsse3;
#endif
    return CountScalar;
}

const CountFn g_count = PickCount();

// Tests `pixels` consecutive pixels starting at byte offset `at`.
uint32_t CountSpan(uint8_t* work, const uint8_t* ref, size_t at, size_t pixels, int64_t threshold, bool paint,
                   const uint8_t color[3]) {
    // at is a byte offset (pixel offset x 3), so w and r point at the run's first pixel.
    uint8_t* w = work + at;
    const uint8_t* r = ref + at;
    // The sum is compared with the threshold without sign: a negative threshold is out of
    // reach, like one above the largest sum.
    if (threshold < 0 || threshold > 765) return 0;
    if (threshold == 0) {  // every pixel counts
        if (paint)
            for (size_t i = 0; i < pixels; ++i, w += 3) w[0] = color[0], w[1] = color[1], w[2] = color[2];
        return uint32_t(pixels);
    }
    if (!paint) return g_count(w, r, pixels, int(threshold));
    uint32_t count = 0;
    for (size_t i = 0; i < pixels; ++i, w += 3, r += 3) {
        int sad = std::abs(int(w[0]) - int(r[0])) + std::abs(int(w[1]) - int(r[1])) + std::abs(int(w[2]) - int(r[2]));
        bool changed = sad >= threshold;
        count += changed;
        if (changed) w[0] = color[0], w[1] = color[1], w[2] = color[2];
    }
    return count;
}

}  // namespace

uint32_t CountChangedPixelsScalar(const uint8_t* work, const uint8_t* reference, size_t pixels, int threshold) {
    return CountScalar(work, reference, pixels, threshold);
}

ChangedPixelCounter ChangedPixelCounterSsse3() {
#ifdef VG_MOTION_X86
    // No __builtin_cpu_init here: these rely on the feature table that the static initialisers of
    // g_count and g_viewCount filled.
    if (__builtin_cpu_supports("ssse3")) return CountSsse3;
#endif
    return nullptr;
}

ChangedPixelCounter ChangedPixelCounterAvx2() {
#ifdef VG_MOTION_X86
    if (__builtin_cpu_supports("avx2")) return CountAvx2;
#endif
    return nullptr;
}

uint32_t CountChangedViewPixelsScalar(const uint32_t* work, const uint32_t* reference, size_t pixels, int threshold) {
    return ViewCountScalar(work, reference, pixels, threshold);
}

ChangedViewPixelCounter ChangedViewPixelCounterSse41() {
#ifdef VG_MOTION_X86
    if (__builtin_cpu_supports("sse4.1")) return ViewCountSse41;
#endif
    return nullptr;
}

ChangedViewPixelCounter ChangedViewPixelCounterAvx2() {
#ifdef VG_MOTION_X86
    if (__builtin_cpu_supports("avx2")) return ViewCountAvx2;
#endif
    return nullptr;
}

uint32_t CountChangedViewPixels(uint32_t* work, const uint32_t* reference, uint32_t width, uint32_t height,
                                const MotionSettings& s) {
    // 0x00BBGGRR as a view pixel 0xffRRGGBB.
    const uint32_t colour = 0xff000000u | ((s.motionColor & 0xff) << 16) | (s.motionColor & 0xff00) |
                            ((s.motionColor >> 16) & 0xff);
    // Computed in 64 bits so that 3 x a large int cannot overflow. Example: sensitivity 10 gives
    // 30, and any sensitivity above 255 gives a threshold above 765, which counts nothing.
    const int64_t threshold = 3 * int64_t(s.noiseSensitivity);
    const uint64_t pixels = uint64_t(width) * height;
    if (s.wholeFrame) {
        if (pixels == 0) return 0;
        return ViewCountSpan(work, reference, size_t(pixels), threshold, s.showMotion, colour);
    }
    uint32_t total = 0;
    const int64_t W = width, H = height;
    for (const auto& g : s.regions) {
        // Equal columns make a region of no width.
        if (g.x1 == g.x2) continue;
        // The grid as the 24-bit form lays it (rows counted from the bottom), the same pixels.
        const int64_t cL = (W * g.x1) / 32;
        const int64_t cR = (W * g.x2) / 32 - 1;
        // Grid row y1 counts from the top of the picture, while rT and rB are bottom-up row
        // numbers. Example: 640 x 480 with region (0, 0, 16, 16) gives cL 0, cR 319, rT 479, rB
        // 240: the upper left quarter.
        const int64_t rT = ((32 - int64_t(g.y1)) * H) / 32 - 1;
        const int64_t rB = ((32 - int64_t(g.y2)) * H) / 32;
        // A region is skipped unless its columns and rows lie inside the frame with cL < cR and rB
        // < rT; a reversed region (x2 < x1 or y2 < y1) fails these tests.
        if (W <= 0 || cL < 0 || rB < 0 || !(cL < cR && cR < W) || !(rB < rT) || rT >= H) continue;
        const size_t spanPixels = size_t(cR - cL + 1);
        for (int64_t row = rB; row <= rT; ++row) {
            // Example: with H 480, bottom-up row 479 is top-down row 0, so at is cL on the first
            // row of the buffer.
            const size_t at = size_t((H - 1 - row) * W + cL);  // the same row, counted from the top
            // The pointers are moved to the run's start because ViewCountSpan takes no offset.
            total += ViewCountSpan(work + at, reference + at, spanPixels, threshold, s.showMotion, colour);
        }
    }
    return total;
}

uint32_t CountChangedPixels(uint8_t* work, const uint8_t* reference, uint32_t width, uint32_t height,
                            const MotionSettings& s) {
    // Counted in 64 bits, since width x height x 3 can exceed 32 bits.
    const uint64_t bytes = uint64_t(width) * height * 3;
    // Frame byte order B, G, R: 0x00BBGGRR gives {BB, GG, RR}.
    const uint8_t color[3] = {uint8_t(s.motionColor >> 16), uint8_t(s.motionColor >> 8), uint8_t(s.motionColor)};
    const int64_t threshold = 3 * int64_t(s.noiseSensitivity);
    if (s.wholeFrame) {
        // Fewer bytes than one pixel means an empty frame.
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
        // These are the same grid rows as in the view form; no flip is needed, since this buffer
        // is itself bottom-up.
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
