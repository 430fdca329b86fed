#pragma once
// The one sound output of every program: 16-bit signed PCM (8000 Hz mono unless a caller asks
// for another rate or two channels) written to an ALSA PCM by a writer thread of its own.
//
// The writer pulls its samples from a SoundSource: a prepared buffer played once or looping
// (SoundBufferSource: the alarm sound, recorded audio) or a source of the caller's own (the
// live stream ring of the audio player). Muting writes silence and keeps the device running.
//
// The device name comes from the caller (a setting; "default" unless one says otherwise).
// A device that cannot be opened only turns sound off: it is reported once per output through
// the report function (never a message box), and Play returns false.
//
// Underruns and suspends are recovered (snd_pcm_recover) and playing goes on. A device that
// takes samples faster than real time (ALSA's "null" and "file" plugins, which tests use) is
// paced by the monotonic clock, so a source sees the same pace on every device.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vg {

struct SoundFormat {
    uint32_t rate = 8000;
    uint32_t channels = 1;  // 1 or 2; samples are 16-bit signed, interleaved
    bool operator==(const SoundFormat&) const = default;
};

// What the writer thread plays. Read runs on the writer thread while the output holds its
// source lock: it must not block, and must not call back into the output.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    // Fills up to `frames` frames; returns the number filled. The rest of the period is
    // written as silence.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    // True once the source will give nothing more (a one-shot buffer at its end): the writer
    // then lets the device play out what it holds and closes it.
    virtual bool Finished() const { return false; }
};

// A prepared buffer, played once or looping.
class SoundBufferSource : public SoundSource {
public:
    SoundBufferSource(std::vector<int16_t> samples, uint32_t channels, bool loop);
    size_t Read(int16_t* out, size_t frames) override;
    bool Finished() const override;

private:
    std::vector<int16_t> samples_;
    uint32_t channels_;
    bool loop_;
    size_t pos_ = 0;  // in samples
};

class SoundOutput {
public:
    static constexpr const char* kDefaultDevice = "default";
    // Frames the writer hands to the device per write (25 ms at 8000 Hz) and the device
    // latency it asks for.
    static constexpr uint32_t kPeriodMs = 25;
    static constexpr uint32_t kLatencyMs = 120;

    using Report = std::function<void(const std::string& text)>;

    explicit SoundOutput(std::string device = kDefaultDevice);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // The ALSA device name; an empty name means "default". Takes effect at the next open.
    void SetDevice(const std::string& device);
    std::string Device() const;
    // Where the one line about a missing device goes (by default: standard error).
    void SetReport(Report report);

    // Whether the device opens for playback in the format (opened and closed at once).
    // A failure is reported once per output.
    bool Probe(const SoundFormat& format = {});

    // Plays a source, replacing whatever plays. Opens the device and starts the writer when
    // none runs (or the format differs). Unmutes. false when the device cannot be opened
    // (reported once; the source is dropped).
    bool Play(std::shared_ptr<SoundSource> source, const SoundFormat& format = {});
    // Convenience: a copy of the samples as a SoundBufferSource.
    bool PlayBuffer(const int16_t* samples, size_t count, const SoundFormat& format, bool loop);
    // Ends playing at once: writer joined, device closed, source dropped. Never call it from
    // a source's Read.
    void Stop();

    // Silence instead of the source's samples; the source is still read at the device's pace.
    void SetMuted(bool muted) { muted_.store(muted); }
    bool Muted() const { return muted_.load(); }

    // A writer thread runs (false once a finished source has played out, or after Stop).
    bool IsPlaying() const;
    // Waits up to timeoutMs until no writer runs; true when none does.
    bool WaitIdle(uint32_t timeoutMs);
    // Frames handed to the device since the last Play that opened it (tests, benchmarks).
    uint64_t FramesWritten() const { return written_.load(); }
    // Underruns recovered since construction.
    uint64_t Underruns() const { return underruns_.load(); }

private:
    struct Pcm;
    void WriterLoop(SoundFormat format, std::unique_ptr<Pcm> pcm, std::string device);
    void StopLocked(std::unique_lock<std::mutex>& control);
    std::unique_ptr<Pcm> OpenPcm(const SoundFormat& format);
    void ReportOnce(const std::string& text);

    mutable std::mutex control_;  // Play/Stop/Probe and the writer's thread object
    std::string device_;
    std::mutex reportMu_;  // never held while waiting for anything
    Report report_;
    bool reported_ = false;
    std::thread writer_;
    SoundFormat format_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::condition_variable idle_;
    std::mutex idleMu_;

    std::mutex sourceMu_;  // the writer reads the source under it; Play swaps under it
    std::shared_ptr<SoundSource> source_;

    std::atomic<bool> muted_{false};
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> underruns_{0};
};

}  // namespace vg
