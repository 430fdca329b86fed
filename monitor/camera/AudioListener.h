#pragma once
// The recorder's audio listening: one thread drains every camera's audio queue into the
// camera's audio archive and decodes the selected camera's audio into the playback queue,
// which the player streams. The window thread only sets the selection and the two switches
// (mute box, listening paused); the thread reads them without a lock.
//
// Waits: the stop event first, then the data event of each camera with audio (at most 63), so
// a camera without audio never holds the thread up and with none it waits for the stop only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/AudioCodec.h"
#include "common/audio/CAudioQueue.h"
#include "common/audio/CDirectSoundPlayer.h"
#include "platform/Event.h"

class CCameraChannel;

class CAudioListener {
public:
    static constexpr size_t kMaxCameras = 63;
    // The playback queue of the main window: decoded samples, 125 ms a chunk.
    static constexpr uint32_t kPlaybackMaxBlocks = 10;
    static constexpr uint32_t kPlaybackChunk = 2000;
    static constexpr uint32_t kPlaybackHighMark = 2000;

    CAudioListener();
    ~CAudioListener();
    CAudioListener(const CAudioListener&) = delete;
    CAudioListener& operator=(const CAudioListener&) = delete;

    // Initialises the player on its device (set on Player() first), builds the wait list from
    // the channels that can carry audio, starts the muted stream and the thread. Once.
    void Start(const std::vector<CCameraChannel*>& channels);
    // Stops the thread (it ends after the chunk it works on), then the stream. The channels'
    // queues and archives may go afterwards.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    // Channels in the wait list, in their order.
    std::vector<CCameraChannel*> Channels() const;

    // The camera whose audio is played (null: none); set on the window thread.
    void SetSelected(CCameraChannel* channel) { selected_.store(channel); }
    CCameraChannel* Selected() const { return selected_.load(); }
    // Check box 1032 (audio off) and the listening-paused flag.
    void SetMuteBox(bool on) { muteBox_.store(on); }
    bool MuteBox() const { return muteBox_.load(); }
    void SetPaused(bool paused) { paused_.store(paused); }
    bool Paused() const { return paused_.load(); }

    vg::CDirectSoundPlayer& Player() { return player_; }
    vg::CAudioQueue& PlaybackQueue() { return playback_; }

    // Chunks written to archives and chunks decoded for playing (tests, benchmarks).
    uint64_t ChunksArchived() const { return archived_.load(); }
    uint64_t ChunksPlayed() const { return played_.load(); }

private:
    struct Source {
        CCameraChannel* channel = nullptr;
        vg::CAudioDecoder decoder;
        bool codecSet = false;
    };
    void Run();
    void TakeChunk(Source& source, std::vector<uint8_t>& chunk);

    std::vector<std::unique_ptr<Source>> sources_;
    vg::Event stop_{true, false};
    std::thread thread_;
    std::atomic<CCameraChannel*> selected_{nullptr};
    std::atomic<bool> muteBox_{false};
    std::atomic<bool> paused_{false};
    std::atomic<uint64_t> archived_{0};
    std::atomic<uint64_t> played_{0};
    vg::CAudioQueue playback_;
    vg::CDirectSoundPlayer player_;
};
