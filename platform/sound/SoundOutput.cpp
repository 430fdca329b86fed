/*
 * Plays 16-bit PCM through ALSA on a writer thread of its own. Play opens the device through
 * OpenPcm while holding the control lock, then hands the open handle, the format and the device
 * name to WriterLoop. WriterLoop pulls one period at a time from the current source under
 * sourceMu_, pads it with silence and writes it. It is paced either by the device's reported delay
 * or by the steady clock. While a writer runs, Play with an unchanged format only swaps the
 * source; otherwise the old writer is joined first. When the writer ends, it clears running_ under
 * idleMu_ and notifies idle_, which wakes WaitIdle.
 */
#include "platform/sound/SoundOutput.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vg {

namespace {

using Clock = std::chrono::steady_clock;

// ALSA prints its own diagnostics to standard error (a missing card gives half a dozen lines);
// the output reports one line of its own instead.
void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// snd_lib_error_set_handler affects the whole process, so call_once installs it on the first open
// only, whichever thread gets there first.
void SilenceAlsaOnce() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsaErrors); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SoundBufferSource::SoundBufferSource(std::vector<int16_t> samples, uint32_t channels, bool loop)
    : samples_(std::move(samples)), channels_(channels == 0 ? 1 : channels), loop_(loop) {
    // Only whole frames play.
    samples_.resize(samples_.size() - samples_.size() % channels_);
}

// Copies samples, not frames: wanted is frames times channels_. The constructor trims the buffer
// to whole frames, so done stays a multiple of channels_. Example, stereo, looping, 3 frames asked
// with 4 samples left: 4 samples are copied, pos_ wraps to 0, 2 more are copied, and 6 / 2 = 3
// frames are returned.
size_t SoundBufferSource::Read(int16_t* out, size_t frames) {
    size_t wanted = frames * channels_;
    size_t done = 0;
    // Without the empty check, a looping empty buffer would wrap pos_ to 0 and copy nothing,
    // forever.
    while (done < wanted && !samples_.empty()) {
        if (pos_ >= samples_.size()) {
            if (!loop_) break;
            pos_ = 0;
        }
        size_t n = std::min(wanted - done, samples_.size() - pos_);
        std::memcpy(out + done, samples_.data() + pos_, n * sizeof(int16_t));
        pos_ += n;
        done += n;
    }
    return done / channels_;
}

// An empty buffer counts as finished even when looping, so the writer drains and stops rather than
// writing silence without end.
bool SoundBufferSource::Finished() const {
    return samples_.empty() || (!loop_ && pos_ >= samples_.size());
}

// ---------------------------------------------------------------------------------------------

struct SoundOutput::Pcm {
    // Owns the handle. Closing it in the destructor releases the device on every early return in
    // OpenPcm and on each reset in WriterLoop.
    snd_pcm_t* handle = nullptr;
    ~Pcm() {
        if (handle) snd_pcm_close(handle);
    }
};

SoundOutput::SoundOutput(std::string device) : device_(std::move(device)) {
    if (device_.empty()) device_ = kDefaultDevice;
}

SoundOutput::~SoundOutput() { Stop(); }

// Clearing reported_ lets a failure of the new device be reported again. control_ is taken before
// reportMu_, the same order OpenPcm uses when it reports under the control lock.
void SoundOutput::SetDevice(const std::string& device) {
    std::lock_guard<std::mutex> lock(control_);
    device_ = device.empty() ? kDefaultDevice : device;
    std::lock_guard<std::mutex> report(reportMu_);
    reported_ = false;
}

std::string SoundOutput::Device() const {
    std::lock_guard<std::mutex> lock(control_);
    return device_;
}

void SoundOutput::SetReport(Report report) {
    std::lock_guard<std::mutex> lock(reportMu_);
    report_ = std::move(report);
}

// The first report after construction or SetDevice goes out; later ones are dropped until the flag
// is cleared again.
void SoundOutput::ReportOnce(const std::string& text) {
    std::lock_guard<std::mutex> lock(reportMu_);
    if (reported_) return;
    reported_ = true;
    if (report_) report_(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// Opens non-blocking, so a full device buffer makes writes return -EAGAIN, which WriterLoop waits
// on. The open is tried before the format check, so a missing device is reported with its name
// even when the format is bad. Returning nullptr destroys pcm and closes any open handle.
std::unique_ptr<SoundOutput::Pcm> SoundOutput::OpenPcm(const SoundFormat& format) {
    SilenceAlsaOnce();
    auto pcm = std::make_unique<Pcm>();
    int err = snd_pcm_open(&pcm->handle, device_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        // Cleared so that the destructor never closes it.
        pcm->handle = nullptr;
        ReportOnce("Sound is off: the sound device \"" + device_ + "\" cannot be opened (" +
                   snd_strerror(err) + ")");
        return nullptr;
    }
    if (format.channels < 1 || format.channels > 2 || format.rate < 1000 || format.rate > 192000) {
        ReportOnce("Sound is off: unsupported sound format");
        return nullptr;
    }
    // Lets ALSA resample, and asks for kLatencyMs * 1000 microseconds of latency (120000).
    err = snd_pcm_set_params(pcm->handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                             format.channels, format.rate, 1 /* resample */, kLatencyMs * 1000);
    if (err < 0) {
        ReportOnce("Sound is off: the sound device \"" + device_ + "\" refuses " +
                   std::to_string(format.rate) + " Hz, " + std::to_string(format.channels) +
                   " channel(s), 16 bits (" + snd_strerror(err) + ")");
        return nullptr;
    }
    return pcm;
}

bool SoundOutput::Probe(const SoundFormat& format) {
    std::lock_guard<std::mutex> lock(control_);
    // While a writer runs, the device is already proven to open and is not opened a second time.
    // Otherwise the returned handle is a temporary, so the device closes at once.
    if (running_.load()) return true;
    return OpenPcm(format) != nullptr;
}

bool SoundOutput::Play(std::shared_ptr<SoundSource> source, const SoundFormat& format) {
    std::unique_lock<std::mutex> lock(control_);
    // Same format while running: only the source is swapped, under sourceMu_, so the writer's next
    // Read uses it. The device stays open and FramesWritten keeps counting.
    if (running_.load() && format_ == format) {
        std::lock_guard<std::mutex> src(sourceMu_);
        source_ = std::move(source);
        muted_.store(false);
        return true;
    }
    // The old writer must be joined before writer_ is assigned again, since assigning to a
    // joinable std::thread terminates the program.
    StopLocked(lock);
    std::unique_ptr<Pcm> pcm = OpenPcm(format);
    if (!pcm) return false;
    {
        std::lock_guard<std::mutex> src(sourceMu_);
        source_ = std::move(source);
    }
    format_ = format;
    muted_.store(false);
    written_.store(0);
    stop_.store(false);
    // Set before the thread starts, so IsPlaying is already true when Play returns.
    running_.store(true);
    // The writer gets copies of the format and the device name and takes ownership of pcm, so it
    // reads no field guarded by control_.
    writer_ = std::thread(&SoundOutput::WriterLoop, this, format, std::move(pcm), device_);
    return true;
}

bool SoundOutput::PlayBuffer(const int16_t* samples, size_t count, const SoundFormat& format, bool loop) {
    // Copied, so the caller's buffer may go away once this returns.
    std::vector<int16_t> copy(samples, samples + count);
    return Play(std::make_shared<SoundBufferSource>(std::move(copy), format.channels, loop), format);
}

void SoundOutput::Stop() {
    std::unique_lock<std::mutex> lock(control_);
    StopLocked(lock);
}

void SoundOutput::StopLocked(std::unique_lock<std::mutex>&) {
    // The writer checks stop_ at every step, so join returns within about one write or a 20 ms
    // sleep slice. stop_ stays true until the next Play that opens the device.
    stop_.store(true);
    // The writer never takes the control lock, so joining under it cannot deadlock.
    if (writer_.joinable()) writer_.join();
    std::lock_guard<std::mutex> src(sourceMu_);
    source_.reset();
}

bool SoundOutput::IsPlaying() const { return running_.load(); }

bool SoundOutput::WaitIdle(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(idleMu_);
    // The writer stores false under idleMu_ before notifying, so the wakeup cannot fall between
    // the predicate check and the wait.
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !running_.load(); });
}

void SoundOutput::WriterLoop(SoundFormat format, std::unique_ptr<Pcm> pcm, std::string device) {
    pthread_setname_np(pthread_self(), "vg-sound");
    const uint32_t channels = format.channels;
    // At 8000 Hz: period = 8000 * 25 / 1000 = 200 frames, lead = 8000 * 120 / 1000 = 960 frames.
    const size_t period = std::max<size_t>(1, size_t(format.rate) * kPeriodMs / 1000);
    const int64_t lead = int64_t(format.rate) * kLatencyMs / 1000;
    std::vector<int16_t> buffer(period * channels);

    // Pacing: while the device reports samples queued it blocks the writer itself; one that
    // reports none (a plugin that discards or stores at once, or a lost device) is held to the
    // clock from the last moment the device said where it was.
    Clock::time_point anchorTime = Clock::now();
    // anchorFrames is how many frames the device had played at anchorTime; total is how many
    // frames the writer has handed over.
    int64_t anchorFrames = 0;
    int64_t total = 0;
    bool drained = false;

    while (!stop_.load()) {
        size_t got = 0;
        bool finished = false;
        {
            std::lock_guard<std::mutex> src(sourceMu_);
            if (source_) {
                // min guards against a source that claims more frames than it was asked for.
                got = std::min(period, source_->Read(buffer.data(), period));
                // Only an empty read from a finished source ends the loop, so a last partial
                // period is still written, padded with silence.
                finished = got == 0 && source_->Finished();
            }
        }
        if (finished) {
            drained = true;
            break;
        }
        // The source is still read while muted, so it advances at the real pace; only zeros reach
        // the device.
        if (muted_.load()) got = 0;
        // Example, mono: got 150 of 200 frames, so samples 150 to 199 are zeroed.
        std::fill(buffer.begin() + got * channels, buffer.end(), int16_t(0));

        size_t off = 0;
        while (pcm && off < period && !stop_.load()) {
            snd_pcm_sframes_t r = snd_pcm_writei(pcm->handle, buffer.data() + off * channels, period - off);
            // The buffer is full: wait up to 50 ms for room. This blocking is what paces the
            // writer on a real device.
            if (r == -EAGAIN) {
                snd_pcm_wait(pcm->handle, 50);
                continue;
            }
            if (r < 0) {
                if (r == -EPIPE) underruns_.fetch_add(1);
                // Underruns are counted; recovery with silent set to 1 restarts the stream, and
                // the clock anchor is reset to the frames already handed over.
                if (snd_pcm_recover(pcm->handle, int(r), 1) == 0) {
                    anchorTime = Clock::now();
                    anchorFrames = total + int64_t(off);
                    continue;
                }
                // The device went away: the rest of this play is discarded at the device's
                // pace, so a source still ends when it would have.
                ReportOnce(std::string("Sound is off: the sound device \"") + device + "\" failed (" +
                           snd_strerror(int(r)) + ")");
                // With the device gone, the write loop is skipped from now on and the clock alone
                // paces the remaining periods.
                pcm.reset();
                break;
            }
            off += size_t(r);
        }
        // A whole period is counted even if the device failed or a stop came part-way through it.
        total += int64_t(period);
        written_.store(uint64_t(total));

        snd_pcm_sframes_t delay = 0;
        // A device holding samples has already blocked the writer in writei; its delay re-anchors
        // the clock and the sleep below is skipped.
        if (pcm && snd_pcm_delay(pcm->handle, &delay) == 0 && delay > 0) {
            anchorTime = Clock::now();
            anchorFrames = total - delay;
            continue;
        }
        // Held to the clock: sleep in short slices while more than the latency ahead.
        while (!stop_.load()) {
            auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - anchorTime);
            // Example at 8000 Hz: anchor 0, 100 ms elapsed: due = 800 + 960 = 1760. With total =
            // 2000, the writer is 240 frames ahead, which is 30000 µs; it sleeps 20000 µs and
            // checks again.
            int64_t due = anchorFrames + elapsed.count() * int64_t(format.rate) / 1000000 + lead;
            if (total <= due) break;
            int64_t aheadUs = (total - due) * 1000000 / int64_t(format.rate);
            std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(aheadUs, 20000)));
        }
    }

    if (pcm) {
        // Waits at most 120 * 2 + 100 = 340 ms while the device still reports queued frames.
        // snd_pcm_drop then discards whatever is left after a Stop or a timeout.
        if (drained) {
            // Let the device play out what it holds, in slices so that Stop is not held up.
            auto until = Clock::now() + std::chrono::milliseconds(kLatencyMs * 2 + 100);
            while (!stop_.load() && Clock::now() < until) {
                snd_pcm_sframes_t delay = 0;
                if (snd_pcm_delay(pcm->handle, &delay) < 0 || delay <= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        snd_pcm_drop(pcm->handle);
        pcm.reset();
    }
    {
        // Cleared under idleMu_ so WaitIdle cannot miss the change.
        std::lock_guard<std::mutex> lock(idleMu_);
        running_.store(false);
    }
    idle_.notify_all();
}

}  // namespace vg
