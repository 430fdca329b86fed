/*
 * Read, called by the sound output, copies samples out of the segments in order and signals the
 * stream thread on each segment entry. Refill, called by that thread, fills the segments ahead of
 * the reader. Both work under one mutex, and holds_ lets Read blank a slot that Refill has not
 * reached this round.
 */
#include "common/audio/AudioStreamRing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vg {

namespace {
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
}

AudioStreamRing::AudioStreamRing(size_t segmentSamples, int segments, int lead, Event* notify)
    : segment_(segmentSamples),
      segments_(uint64_t(std::max(segments, 2))),
      // The segment being read is never filled underneath the reader.
      lead_(uint64_t(std::clamp(lead, 1, std::max(segments, 2) - 1))),
      ring_(segmentSamples * segments_, 0),
      holds_(segments_, kNone),
      nextFill_(lead_),
      notify_(notify) {}

size_t AudioStreamRing::Read(int16_t* out, size_t frames) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t done = 0;
    while (done < frames && segment_ > 0) {
        const size_t slot = size_t(reading_ % segments_);
        int16_t* segment = ring_.data() + slot * segment_;
        if (offset_ == 0) {
            // The slot still holds an older segment because Refill came late, so it is blanked
            // rather than replayed.
            if (holds_[slot] != reading_) {
                std::fill(segment, segment + segment_, int16_t(0));
                holds_[slot] = reading_;
            }
            if (notify_) notify_->Set();
        }
        const size_t n = std::min(frames - done, segment_ - offset_);
        std::memcpy(out + done, segment + offset_, n * sizeof(int16_t));
        done += n;
        offset_ += n;
        if (offset_ == segment_) {
            offset_ = 0;
            ++reading_;
        }
    }
    return done;
}

void AudioStreamRing::Refill(CAudioQueue* queue) {
    std::lock_guard<std::mutex> lock(mu_);
    // A segment the reader has not entered yet may still be filled.
    const uint64_t first = offset_ == 0 ? reading_ : reading_ + 1;
    const uint64_t last = reading_ + lead_;
    for (uint64_t n = std::max(nextFill_, first); n <= last; ++n) {
        int16_t* segment = ring_.data() + size_t(n % segments_) * segment_;
        // A segment takes a chunk only while the data event is set and a whole chunk is queued;
        // otherwise it is silent.
        const bool filled = queue && queue->DataEvent().IsSet() &&
                            queue->Get(segment, uint32_t(segment_ * sizeof(int16_t))) == 1;
        if (!filled) std::fill(segment, segment + segment_, int16_t(0));
        holds_[size_t(n % segments_)] = n;
    }
    // With reading_ 4 and lead 3, segments up to 7 are filled and nextFill_ becomes 8, so a second
    // call before the reader moves fills nothing.
    nextFill_ = std::max(nextFill_, last + 1);
}

}  // namespace vg
