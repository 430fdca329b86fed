#pragma once
// The audio player of the recorder and the playback library: 16-bit mono PCM at 8000 Hz, either
// as a continuous stream fed from an audio queue (live listening) or as one buffer filled in
// advance (recorded audio, any prepared samples). It also turns archived ".adt" files into
// samples. (The class keeps its historic name; it plays through the ALSA sound output.)
//
// The stream is a ring of six segments of the queue's chunk size (2000 bytes = 125 ms for the
// main window's queue). The sound output reads the ring in order; whenever its read position
// enters a segment it signals the stream thread, which refills the segment three ahead from the
// queue, so 375 ms of lead cover the queue's jitter. A segment with nothing to refill it is
// silent (it never replays old sound), also when the output read several segments before the
// stream thread woke (AudioStreamRing).
//
// Locks: the player lock serialises the operations of the callers' threads (start, stop, mute,
// release). The stream thread takes only the ring lock and, inside it, the queue's own lock; the
// sound output's writer takes only its source lock and, inside it, the ring lock. Nothing waits
// for the player lock while holding another, so StopStream may hold the player lock while it
// joins the stream thread and the writer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/audio/AudioCodec.h"
#include "common/audio/AudioIndex.h"
#include "common/audio/AudioStreamRing.h"
#include "common/audio/CAudioQueue.h"
#include "platform/Event.h"
#include "platform/sound/SoundOutput.h"

namespace vg {

class CDirectSoundPlayer {
public:
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr int kSegments = 6;
    static constexpr int kLeadSegments = 3;
    // File-time units (100 ns).
    static constexpr uint64_t kMillisecond = 10000;
    static constexpr uint64_t kSecond = 10000000;
    // PlayFromArchive: files further apart end the range; a range never spans more.
    static constexpr uint64_t kArchiveGap = 300 * kMillisecond;
    static constexpr uint64_t kArchiveSpan = 6000 * kSecond;
    static constexpr int kArchiveFiles = 21;

    CDirectSoundPlayer();
    virtual ~CDirectSoundPlayer();
    CDirectSoundPlayer(const CDirectSoundPlayer&) = delete;
    CDirectSoundPlayer& operator=(const CDirectSoundPlayer&) = delete;

    // The ALSA device (a setting; "default" when empty) and where the one line about a missing
    // device goes. Before Init.
    void SetDevice(const std::string& device) { output_.SetDevice(device); }
    void SetReport(SoundOutput::Report report) { output_.SetReport(std::move(report)); }

    // 1 when the device opens; 0 means sound is off and every other operation does nothing.
    int Init();
    bool HasDevice() const { return device_.load(); }

    // Streams the queue's chunks (see the file comment); unmuted. Nothing without a device or
    // with a chunk size below one sample.
    void StartStream(CAudioQueue* queue);
    // Ends the stream (or a buffer playing) and releases it; at once when nothing plays.
    void StopStream();
    // Silence (the stream goes on) while a buffer exists; nothing otherwise.
    void Mute();
    void Unmute();
    bool IsMuted() const { return muted_.load(); }
    bool IsStreaming() const { return streamThread_.joinable(); }

    // Plays prepared 16-bit samples once (or looping), after ending what plays.
    void PlayBuffer(const SoundFormat& format, const void* data, uint32_t bytes, bool loop);
    // Stops everything and forgets the device (Init finds it again).
    void ReleaseDevice();

    // Plays recorded audio from the time on: the file that holds the time and the files that
    // follow it with gaps of at most 300 ms, at most 21 files and 6000 s. Nothing when no file
    // holds the time or that file itself spans 6000 s or more. true when sound started playing;
    // deviceFailed (when given) tells whether the sound device was what kept it silent.
    bool PlayFromArchive(AudioIndex* index, uint64_t time, bool* deviceFailed = nullptr);
    // End of the last range PlayFromArchive played (0 before).
    uint64_t LastArchiveEnd() const { return lastArchiveEnd_.load(); }

    // The samples of the files from the one holding `from` on, in index order, up to the first
    // file whose end is at or after `to`, stopping before a file that starts more than
    // `tolerance` after the previous file's end. Returns the byte count (samples x 2), -1 when
    // no file holds `from`.
    static int64_t ReadArchiveAudio(AudioIndex* index, std::vector<int16_t>* out, uint64_t from, uint64_t to,
                                    uint64_t tolerance);
    // Decodes one ".adt" file with its own codec, at most its first maxBytes coded bytes (a
    // reader that needs only the start of a file decodes no more); the samples stay in the
    // decoder. Returns their byte count, 0 when the file cannot be read or its codec is unknown.
    // *unreadable (when given) tells a file whose audio could not be read as far as asked (not
    // there, not a regular file, an unknown codec, or a read error part way, the samples then
    // being those before it) from one that holds less audio or none.
    static uint32_t DecodeAdtFile(CAudioDecoder* decoder, const std::string& path, uint32_t maxBytes = UINT32_MAX,
                                  bool* unreadable = nullptr);

    // The sound output (tests and benchmarks look at what it wrote).
    SoundOutput& Output() { return output_; }

private:
    void StopStreamLocked();
    void StreamThread(std::shared_ptr<AudioStreamRing> ring, CAudioQueue* queue);

    std::mutex mu_;
    SoundOutput output_;
    std::atomic<bool> device_{false};
    std::atomic<bool> bufferExists_{false};
    std::atomic<bool> muted_{true};
    std::atomic<bool> stop_{false};
    Event notify_{false, false};  // auto-reset: the read position entered a segment
    std::thread streamThread_;
    CAudioQueue* queue_ = nullptr;
    AudioIndex* lastIndex_ = nullptr;
    std::atomic<uint64_t> lastArchiveEnd_{0};
    uint64_t askedTime_ = 0;
};

}  // namespace vg
