/*
 * Turns mu-law or G.726 coded bytes into 16-bit samples. The front CAudioDecoder owns an inner
 * decoder that SetCodec chooses, forwards Decode to it, and reads that decoder's output_ and
 * outputCount_ back. The G.726 decoder keeps its predictor state between calls and holds
 * unfinished blocks in carry_, so a block split across two Decode calls still decodes whole and in
 * order.
 */
#include "common/audio/AudioCodec.h"

#include "common/audio/G726Step.h"

#include <algorithm>
#include <cstring>

namespace vg {

// ---------------------------------------------------------------------------------------------
// G.711 mu-law
// ---------------------------------------------------------------------------------------------

int16_t MuLawToLinear(uint8_t code) {
    static constexpr int kBias[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};
    // The code byte is stored inverted: bit 7 is the sign, bits 4-6 the exponent and bits 0-3 the
    // mantissa. For example, code 0x80 gives c = 0x7F, exponent 7 and mantissa 15, so the
    // magnitude is (15 << 10) + 16764 = 32124, positive.
    const uint8_t c = static_cast<uint8_t>(~code);
    const int exponent = (c >> 4) & 7;
    const int mantissa = c & 15;
    const int magnitude = (mantissa << (exponent + 3)) + kBias[exponent];
    return static_cast<int16_t>((c & 0x80) ? -magnitude : magnitude);
}

// ---------------------------------------------------------------------------------------------
// G.726: the decoder blocks of the recommendation, in integer arithmetic as it prescribes
// ---------------------------------------------------------------------------------------------

int G726InitState(G726State* state, int bits) {
    if (!state || bits < 2 || bits > 5) return 1;
    *state = G726State{};
    state->bitsPerCode = bits;
    state->codesPerBlock = 120;
    // 120 codes always fill whole bytes at every accepted rate: 30, 45, 60 or 75 bytes per block.
    state->bytesPerBlock = 120 * bits / 8;
    return 0;
}

int16_t G726DecodeStep(G726State* s, int code) { return DecodeStep<g726::Recommendation>(s, code); }

// ---------------------------------------------------------------------------------------------
// Decoder front and kinds
// ---------------------------------------------------------------------------------------------

CAudioDecoder::~CAudioDecoder() = default;

int CAudioDecoder::Decode(const uint8_t* bytes, int n) {
    if (!inner_) return -1;
    return inner_->Decode(bytes, n);
}

int CAudioDecoder::Init() { return 0; }

int CAudioDecoder::SetCodec(uint32_t type) {
    inner_.reset();
    std::unique_ptr<CAudioDecoder> d;
    if (type == kCodecMuLaw)
        d = std::make_unique<CMuLawDecoder>();
    else if (type == kCodecG726)
        d = std::make_unique<CG726Decoder>();
    // An unknown type leaves no inner decoder and returns 0, as does a decoder whose Init fails.
    if (!d || d->Init() == 0) return 0;
    inner_ = std::move(d);
    return 1;
}

const int16_t* CAudioDecoder::GetOutput() const {
    if (!inner_) return nullptr;
    // An inner decoder with no samples yet also gives null, not an empty buffer.
    return inner_->outputCount_ > 0 ? inner_->output_.data() : nullptr;
}

int CAudioDecoder::GetOutputSize() const { return inner_ ? inner_->outputCount_ : -1; }

void CAudioDecoder::FreeOutput() {
    // With no inner decoder, the front's own buffer is cleared instead.
    CAudioDecoder* d = inner_ ? inner_.get() : this;
    d->output_.clear();
    d->output_.shrink_to_fit();
    d->outputCount_ = 0;
}

void CAudioDecoder::DeleteCodec() { inner_.reset(); }

int CMuLawDecoder::Decode(const uint8_t* bytes, int n) {
    if (n < 0 || (n > 0 && !bytes)) return -1;
    output_.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) output_[static_cast<size_t>(i)] = MuLawToLinear(bytes[i]);
    outputCount_ = n;
    return n;
}

int CG726Decoder::Init() { return InitRate(4) ? 1 : 0; }

int CG726Decoder::InitRate(int bits) {
    if (G726InitState(&state_, bits) != 0) return 0;
    carry_.clear();
    return 1;
}

void CG726Decoder::DecodeBlock(const uint8_t* block, int16_t* out) {
    // Codes are packed least significant bits first: the first code sits in the lowest bits
    // of the first byte.
    const int bits = state_.bitsPerCode;
    uint32_t acc = 0;
    int have = 0;
    const uint8_t* p = block;
    for (int i = 0; i < state_.codesPerBlock; ++i) {
        // One byte is added whenever fewer than bits bits remain. At 3 bits, the first byte yields
        // two codes, and the next byte then lands above the 2 bits left over. So a block reads
        // exactly bytesPerBlock bytes.
        if (have < bits) {
            acc |= static_cast<uint32_t>(*p++) << have;
            have += 8;
        }
        out[i] = G726DecodeStep(&state_, static_cast<int>(acc & ((1u << bits) - 1)));
        acc >>= bits;
        have -= bits;
    }
}

int CG726Decoder::Decode(const uint8_t* bytes, int n) {
    output_.clear();
    outputCount_ = 0;
    if (n < 0 || (n > 0 && !bytes)) return -1;
    const size_t blockBytes = static_cast<size_t>(state_.bytesPerBlock);
    const size_t total = carry_.size() + static_cast<size_t>(n);
    // For example, at 4 bits with 20 carried bytes and n = 100, total is 120, giving 2 blocks. The
    // first block is the 20 carried bytes plus 40 new ones, and the second starts at bytes + 40.
    const size_t blocks = total / blockBytes;
    output_.resize(blocks * static_cast<size_t>(state_.codesPerBlock));

    size_t used = 0;  // input bytes consumed
    std::vector<uint8_t> first;
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* block;
        if (b == 0 && !carry_.empty()) {
            first = carry_;
            // take never exceeds n here, because blocks > 0 means carry plus n holds at least one
            // whole block.
            const size_t take = blockBytes - carry_.size();
            first.insert(first.end(), bytes, bytes + take);
            used = take;
            block = first.data();
        } else {
            block = bytes + used;
            used += blockBytes;
        }
        DecodeBlock(block, output_.data() + b * static_cast<size_t>(state_.codesPerBlock));
    }
    if (blocks == 0) {
        // Not a whole block yet: everything waits in the carry.
        if (n > 0) carry_.insert(carry_.end(), bytes, bytes + n);
    } else {
        // The bytes after the last whole block become the new carry, replacing the old carry,
        // which was consumed by the first block.
        carry_.assign(bytes + used, bytes + n);
    }
    outputCount_ = static_cast<int>(output_.size());
    return outputCount_;
}

}  // namespace vg
