#pragma once
// The thread-safe first-in first-out store of audio bytes between a producer (a driver's audio
// receiver, or the listen thread) and a consumer (the listen thread, or the sound stream).
//
// Blocks keep their bytes until a Get takes them apart; the unread tail of the last block a Get
// split waits in a fixed carry buffer, so chunks of any size are served without regrouping
// the list. The data event gives the consumer hysteresis: it rises when more than the high
// mark is queued and falls only when fewer than the low mark remain.
//
// Drivers never see this class: they get the plain C record of Sink() (AudioQueueApi.h).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/audio/AudioQueueApi.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"

namespace vg {

class CAudioQueue {
public:
    static constexpr uint32_t kCarrySize = VG_AUDIO_MAX_BLOCK;
    static constexpr const char* kStatusMessageName = "Pv_AudioQueue_Status";

    CAudioQueue();
    ~CAudioQueue();
    CAudioQueue(const CAudioQueue&) = delete;
    CAudioQueue& operator=(const CAudioQueue&) = delete;

    // Appends a copy of n bytes. 1 accepted, 0 refused (the list already holds more than the
    // maximum number of blocks). A block longer than the carry buffer is stored as several
    // pieces of at most kCarrySize bytes.
    int Put(const void* bytes, uint32_t n);
    // Copies exactly n bytes out: 1 done, 0 when fewer than n are queued (nothing changes).
    int Get(void* out, uint32_t n);

    // Bytes in the carry plus all bytes in the block list.
    uint32_t QueuedBytes() const;
    size_t BlockCount() const;
    uint32_t CarryFill() const;

    // Manual-reset event: set while the consumer has data to take (see the marks).
    Event& DataEvent() { return dataEvent_; }
    // The registered number of "Pv_AudioQueue_Status".
    uint32_t StatusMessage() const { return statusMessage_; }

    // Settings the owner (and, for codec and chunk size, the producer) changes after
    // construction; each is safe to change from any thread.
    void SetMaxBlocks(uint32_t n);
    uint32_t MaxBlocks() const;
    void SetHighMark(uint32_t bytes);
    uint32_t HighMark() const;
    void SetLowMark(uint32_t bytes);
    uint32_t LowMark() const;
    // Where the level is posted (wParam = queued bytes, lParam = 0); null: nowhere. The target
    // must outlive the queue or be reset first.
    void SetNotifyTarget(MessageTarget* target);
    void SetName(const std::string& name);
    std::string Name() const;
    void SetCodecId(uint32_t codec) { codecId_.store(codec); }
    uint32_t CodecId() const { return codecId_.load(); }
    void SetChunkSize(uint32_t bytes) { chunkSize_.store(bytes); }
    uint32_t ChunkSize() const { return chunkSize_.load(); }

    // The record a driver's StartAudio receives; valid while the queue lives.
    const VgAudioSink* Sink() const { return &sink_; }

private:
    void PostLevel(MessageTarget* target, uint32_t level);

    std::deque<std::vector<uint8_t>> blocks_;
    uint32_t queued_ = 0;
    std::unique_ptr<uint8_t[]> carry_;
    uint32_t carryFill_ = 0;
    mutable std::mutex mu_;
    uint32_t maxBlocks_ = 1000;
    uint32_t statusMessage_ = 0;
    MessageTarget* notify_ = nullptr;
    std::string name_ = "No name!";
    std::atomic<uint32_t> codecId_{0};
    std::atomic<uint32_t> chunkSize_{0};
    uint32_t highMark_ = 20480;
    uint32_t lowMark_ = 601;
    Event dataEvent_{true, false};
    VgAudioSink sink_{};
};

}  // namespace vg
