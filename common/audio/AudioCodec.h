#pragma once
// Audio decoders: coded camera audio (G.711 mu-law, G.726 ADPCM) to 16-bit linear samples at
// 8000 Hz. CAudioDecoder is both the base of the decoders and the front the callers hold: the
// front's SetCodec picks an inner decoder by the codec identifier that the audio queue or an
// ".adt" header carries, and its Decode forwards to it.
#include <cstdint>
#include <memory>
#include <vector>

namespace vg {

// Codec identifiers as they travel in the audio queue and in ".adt" headers.
constexpr uint32_t kCodecMuLaw = 0;
constexpr uint32_t kCodecG726 = 1;

// G.711 mu-law expansion of one code byte.
int16_t MuLawToLinear(uint8_t code);

// The decoder state of the G.726 recommendation plus the geometry of the selected rate.
struct G726State {
    // Quantizer scale factors: slow (yl) and fast (yu) and the mixed one of the current step.
    int32_t yl = 34816;
    int32_t yu = 544;
    // Short- and long-term averages of F(I) and the speed control parameter.
    int32_t dms = 0;
    int32_t dml = 0;
    int32_t ap = 0;
    // Pole (a) and zero (b) predictor coefficients.
    int32_t a[2] = {0, 0};
    int32_t b[6] = {0, 0, 0, 0, 0, 0};
    // Signs of the last two partial reconstructed signals (1 = negative).
    int32_t pk[2] = {0, 0};
    // Histories in the recommendation's 11-bit floating format: difference signal (6) and
    // reconstructed signal (2); 32 is the reset value.
    int32_t dq[6] = {32, 32, 32, 32, 32, 32};
    int32_t sr[2] = {32, 32};
    // Tone detector.
    int32_t td = 0;

    int bitsPerCode = 4;
    int bytesPerBlock = 60;
    int codesPerBlock = 120;
};

// Resets the state and selects the rate: 0 for 2, 3, 4 or 5 bits per code, 1 for any other
// value (the state is then left as it was).
int G726InitState(G726State* state, int bits);
// One decoding step: a code of state->bitsPerCode bits to a 16-bit sample (the reconstructed
// signal shifted left by 2).
int16_t G726DecodeStep(G726State* state, int code);

class CAudioDecoder {
public:
    CAudioDecoder() = default;
    virtual ~CAudioDecoder();
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    // Decodes n coded bytes; returns the number of samples now in the output (-1 without a
    // decoder, or for bad arguments). The samples stay until the next Decode or FreeOutput.
    virtual int Decode(const uint8_t* bytes, int n);
    // 1 when ready; the front itself is never ready.
    virtual int Init();

    // Replaces the inner decoder: 0 mu-law, 1 G.726, anything else none. 1 when one is selected.
    int SetCodec(uint32_t type);
    // The inner decoder's samples (null without one) and their count (-1 without one).
    const int16_t* GetOutput() const;
    int GetOutputSize() const;
    // Frees the inner decoder's samples.
    void FreeOutput();
    void DeleteCodec();

protected:
    // The selected inner decoder (front only).
    std::unique_ptr<CAudioDecoder> inner_;
    // Decoded samples (inner decoders).
    std::vector<int16_t> output_;
    int outputCount_ = 0;

};

class CMuLawDecoder : public CAudioDecoder {
public:
    int Decode(const uint8_t* bytes, int n) override;
    int Init() override { return 1; }
};

class CG726Decoder : public CAudioDecoder {
public:
    int Decode(const uint8_t* bytes, int n) override;
    // Selects 4 bits per code (32 kbit/s, 60-byte blocks); returns 1.
    int Init() override;
    // Any other rate (2..5 bits per code); 1 when accepted. Drops a pending carry.
    int InitRate(int bits);

    // Input bytes held back because they did not complete a block (for tests and callers
    // that want to know how much is pending).
    size_t CarryLength() const { return carry_.size(); }
    const G726State& State() const { return state_; }

private:
    void DecodeBlock(const uint8_t* block, int16_t* out);

    G726State state_;
    std::vector<uint8_t> carry_;
};

}  // namespace vg
