#pragma once
// The G.726 decoding step, shared by the decoder and its tests. The step is a template over two
// details where implementations of the recommendation are known to differ (the MIX block that
// mixes the fast and slow quantizer scale factors, and the leak of the zero predictor
// coefficients), so that tests can run the very same step with another reference's choices and
// compare every other block bit for bit.
#include <algorithm>
#include <cstdlib>

#include "common/audio/AudioCodec.h"

namespace vg {

namespace g726 {

struct G726Rate {
    int bits;
    const int16_t* dqln;  // inverse quantizer: log2 of the difference magnitude, by code
    const int16_t* w;     // scale factor multiplier W(I), by code
    const uint8_t* f;     // speed control F(I), by code
};

inline constexpr int16_t kDqln16[4] = {116, 365, 365, 116};
inline constexpr int16_t kW16[4] = {-22, 439, 439, -22};
inline constexpr uint8_t kF16[4] = {0, 7, 7, 0};

inline constexpr int16_t kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
inline constexpr int16_t kW24[8] = {-4, 30, 137, 582, 582, 137, 30, -4};
inline constexpr uint8_t kF24[8] = {0, 1, 2, 7, 7, 2, 1, 0};

inline constexpr int16_t kDqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                 425, 373, 323, 273, 213, 135, 4, -2048};
inline constexpr int16_t kW32[16] = {-12, 18, 41, 64, 112, 198, 355, 1122,
                              1122, 355, 198, 112, 64, 41, 18, -12};
inline constexpr uint8_t kF32[16] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};

inline constexpr int16_t kDqln40[32] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429,
                                 459, 488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                 395, 358, 318, 274, 224, 169, 104, 28, -66, -2048};
inline constexpr int16_t kW40[32] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219,
                              280, 358, 440, 529, 696, 696, 529, 440, 358, 280, 219,
                              179, 141, 100, 58, 41, 40, 39, 24, 14, 14};
inline constexpr uint8_t kF40[32] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6,
                              6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

inline const G726Rate& RateFor(int bits) {
    static const G726Rate kRates[4] = {
        {2, kDqln16, kW16, kF16},
        {3, kDqln24, kW24, kF24},
        {4, kDqln32, kW32, kF32},
        {5, kDqln40, kW40, kF40},
    };
    return kRates[std::clamp(bits, 2, 5) - 2];
}

// Number of significant bits of a non-negative value (0 for 0).
inline int BitLength(int v) { return v > 0 ? 32 - __builtin_clz(static_cast<unsigned>(v)) : 0; }

// The recommendation's 11-bit floating format: sign (bit 10), 4-bit exponent, 6-bit mantissa.
inline int ToFloat(bool negative, int magnitude) {
    const int exp = BitLength(magnitude);
    const int mant = magnitude == 0 ? 32 : (magnitude << 6) >> exp;
    return (negative ? 0x400 : 0) | (exp << 6) | mant;
}

// FMULT: a predictor coefficient (already scaled, 16-bit two's complement) times a history
// value in floating format.
inline int FloatMultiply(int an, int srn) {
    const bool anNegative = an < 0;
    const int anMag = anNegative ? (-an) & 0x1FFF : an;
    const int anExp = BitLength(anMag);
    const int anMant = anMag == 0 ? 32 : (anMag << 6) >> anExp;
    const bool srNegative = (srn >> 10) & 1;
    const int srExp = (srn >> 6) & 15;
    const int srMant = srn & 63;
    const int prodMant = (anMant * srMant + 48) >> 4;
    const int shift = anExp + srExp - 19;
    const int prodMag = shift >= 0 ? (prodMant << shift) & 0x7FFF : prodMant >> -shift;
    return (anNegative != srNegative) ? -prodMag : prodMag;
}

// The recommendation's choices: MIX takes Y = YL/64 + AL * (YU - YL/64) / 64 with the product
// formed on the magnitude (rounded toward zero) and then signed; the zero predictor
// coefficients leak by 2^-8, at 40 kbit/s by 2^-9.
struct Recommendation {
    static int StepSize(const G726State& s) {
        const int al = s.ap >= 256 ? 64 : s.ap >> 2;
        int y = s.yl >> 6;
        const int dif = s.yu - y;
        const int prod = (std::abs(dif) * al) >> 6;
        y += dif < 0 ? -prod : prod;
        return y;
    }
    static int ZeroLeakShift(int bits) { return bits == 5 ? 9 : 8; }
};

}  // namespace g726


template <class Rules>
int16_t DecodeStep(G726State* s, int code) {
    const g726::G726Rate& rate = g726::RateFor(s->bitsPerCode);
    code &= (1 << rate.bits) - 1;
    const bool negative = (code >> (rate.bits - 1)) & 1;

    // Signal estimate from the zero and pole predictors.
    int sezi = 0;
    for (int i = 0; i < 6; ++i) sezi += g726::FloatMultiply(s->b[i] >> 2, s->dq[i]);
    const int sez = sezi >> 1;
    const int sei = sezi + g726::FloatMultiply(s->a[1] >> 2, s->sr[1]) + g726::FloatMultiply(s->a[0] >> 2, s->sr[0]);
    const int se = sei >> 1;

    // Inverse adaptive quantizer.
    const int y = Rules::StepSize(*s);
    const int dql = rate.dqln[code] + (y >> 2);
    int dqMag = 0;
    if (dql >= 0) {
        const int dex = (dql >> 7) & 15;
        const int dqt = 128 + (dql & 127);
        dqMag = (dqt << 7) >> (14 - dex);
    }
    const int dq = negative ? -dqMag : dqMag;

    // Reconstructed signal (16-bit two's complement) and the partial one for the poles.
    const int sr = static_cast<int16_t>(se + dq);
    const int dqsez = static_cast<int16_t>(dq + sez);

    // Transition (tone) detector.
    const int ylint = s->yl >> 15;
    const int ylfrac = (s->yl >> 10) & 0x1F;
    const int thr2 = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = s->td != 0 && dqMag > dqthr;

    // Quantizer scale factor adaptation.
    const int wi = rate.w[code] * 32;
    s->yu = std::clamp(y + ((wi - y) >> 5), 544, 5120);
    s->yl += s->yu + ((-s->yl) >> 6);

    // Adaptive predictor coefficients.
    const int pk0 = dqsez < 0 ? 1 : 0;
    int a2p = s->a[1] - (s->a[1] >> 7);
    if (dqsez != 0) {
        const bool pks1 = pk0 != s->pk[0];
        const bool pks2 = pk0 != s->pk[1];
        const int fa1 = pks1 ? s->a[0] : -s->a[0];
        if (fa1 < -8191)
            a2p -= 256;
        else if (fa1 > 8191)
            a2p += 255;
        else
            a2p += fa1 >> 5;
        a2p += pks2 ? -128 : 128;
    }
    a2p = std::clamp(a2p, -12288, 12288);
    if (tr) {
        s->a[0] = s->a[1] = 0;
        std::fill(std::begin(s->b), std::end(s->b), 0);
    } else {
        s->a[1] = a2p;
        s->a[0] -= s->a[0] >> 8;
        if (dqsez != 0) s->a[0] += (pk0 != s->pk[0]) ? -192 : 192;
        const int a1ul = 15360 - a2p;
        s->a[0] = std::clamp(s->a[0], -a1ul, a1ul);
        for (int i = 0; i < 6; ++i) {
            s->b[i] -= s->b[i] >> Rules::ZeroLeakShift(rate.bits);
            if (dqMag != 0) {
                const bool histNegative = (s->dq[i] >> 10) & 1;
                s->b[i] += (histNegative == negative) ? 128 : -128;
            }
        }
    }

    // Histories.
    for (int i = 5; i > 0; --i) s->dq[i] = s->dq[i - 1];
    s->dq[0] = g726::ToFloat(negative, dqMag);
    s->sr[1] = s->sr[0];
    s->sr[0] = g726::ToFloat(sr < 0, sr < 0 ? (-sr) & 0x7FFF : sr);
    s->pk[1] = s->pk[0];
    s->pk[0] = pk0;

    // Tone detector and adaptation speed control.
    s->td = tr ? 0 : (a2p < -11776 ? 1 : 0);
    const int fi = rate.f[code] << 9;
    s->dms += (fi - s->dms) >> 5;
    s->dml += ((fi << 2) - s->dml) >> 7;
    if (tr)
        s->ap = 256;
    else if (y < 1536 || s->td || std::abs((s->dms << 2) - s->dml) >= (s->dml >> 3))
        s->ap += (0x200 - s->ap) >> 4;
    else
        s->ap += (-s->ap) >> 4;

    // Linear output: the reconstructed signal shifted left by 2, kept within 16 bits.
    return static_cast<int16_t>(std::clamp(sr * 4, -32768, 32767));
}

}  // namespace vg
