#pragma once
// The live stream's ring of segments as the sound output reads it (see CDirectSoundPlayer).
//
// Segments are numbered from the start of the stream; each slot of the ring remembers which
// segment it holds. The reader signals whenever it enters a segment; the stream thread then
// fills every segment up to the one `lead` ahead of the reader that it has not filled yet, so a
// wake that came late, or two entries that came together (the output catching up after a
// stall), still fill each segment once. A segment the reader enters before it was filled for
// this round is played as silence: the ring never replays old sound.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/audio/CAudioQueue.h"
#include "platform/Event.h"
#include "platform/sound/SoundOutput.h"

namespace vg {

class AudioStreamRing : public SoundSource {
public:
    // The first `lead` segments stay silent: the lead the queue's jitter is covered by.
    AudioStreamRing(size_t segmentSamples, int segments, int lead, Event* notify);

    size_t Read(int16_t* out, size_t frames) override;
    // Fills the segments not yet filled up to `lead` ahead of the one being read: one chunk
    // from the queue each while it has data, else silence.
    void Refill(CAudioQueue* queue);

private:
    std::mutex mu_;
    const size_t segment_;
    const uint64_t segments_;
    const uint64_t lead_;
    std::vector<int16_t> ring_;
    std::vector<uint64_t> holds_;  // per slot: the number of the segment it holds
    uint64_t reading_ = 0;         // the number of the segment being read
    size_t offset_ = 0;            // samples of it read
    uint64_t nextFill_;            // the number of the next segment to fill
    Event* notify_;
};

}  // namespace vg
