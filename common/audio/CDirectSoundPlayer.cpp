/*
 * StartStream builds an AudioStreamRing over the queue's chunk size, hands it to the sound output
 * and starts a thread that refills the ring whenever the output signals. PlayBuffer and
 * PlayFromArchive instead give the output a finished SoundBufferSource. Each of these first ends
 * what plays through StopStreamLocked under mu_. The archive half reads the ".adt" files an
 * AudioIndex lists, decodes each with its own codec and joins the samples of consecutive files
 * while gaps stay small.
 */
#include "common/audio/CDirectSoundPlayer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vg {

CDirectSoundPlayer::CDirectSoundPlayer() = default;

CDirectSoundPlayer::~CDirectSoundPlayer() {
    std::lock_guard<std::mutex> lock(mu_);
    // The stream thread is joined and the output stopped before the members go away.
    StopStreamLocked();
}

int CDirectSoundPlayer::Init() {
    std::lock_guard<std::mutex> lock(mu_);
    // The device is probed at 8000 Hz mono, and device_ records whether it opened.
    device_.store(output_.Probe(SoundFormat{kSampleRate, 1}));
    return device_.load() ? 1 : 0;
}

void CDirectSoundPlayer::StartStream(CAudioQueue* queue) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_ = queue;
    muted_.store(false);
    if (!device_.load()) return;
    // The old stream is joined before stop_ is cleared and notify_ reset, so the old thread cannot
    // see the new values.
    StopStreamLocked();
    const uint32_t chunk = queue ? queue->ChunkSize() : 0;
    // A 2000-byte chunk gives 1000 samples per segment, which is 125 ms at 8000 Hz. A 1-byte chunk
    // gives 0 samples, and nothing starts.
    const size_t segmentSamples = chunk / sizeof(int16_t);
    if (segmentSamples == 0) return;  // no buffer of that size
    stop_.store(false);
    // The reset drops a leftover signal, such as the one StopStreamLocked sets to wake the old
    // thread.
    notify_.Reset();
    // The output and the stream thread both hold the ring, so it lives until the later of the two
    // lets go.
    auto ring = std::make_shared<AudioStreamRing>(segmentSamples, kSegments, kLeadSegments, &notify_);
    // When Play fails no thread starts and bufferExists_ stays false, so Mute and Unmute do
    // nothing.
    if (!output_.Play(ring, SoundFormat{kSampleRate, 1})) return;
    bufferExists_.store(true);
    streamThread_ = std::thread(&CDirectSoundPlayer::StreamThread, this, ring, queue);
}

void CDirectSoundPlayer::StreamThread(std::shared_ptr<AudioStreamRing> ring, CAudioQueue* queue) {
    pthread_setname_np(pthread_self(), "vg-stream");
    // The stop flag is tested before any lock is taken, and this thread never takes the player
    // lock, so a StopStream holding it can always join.
    notify_.Wait();
    while (!stop_.load()) {
        // One Refill catches up on every segment still pending, so wakes that merge into one lose
        // nothing.
        ring->Refill(queue);
        notify_.Wait();
    }
}

void CDirectSoundPlayer::StopStream() {
    std::lock_guard<std::mutex> lock(mu_);
    StopStreamLocked();
}

void CDirectSoundPlayer::StopStreamLocked() {
    // stop_ is set before the wake, so the woken thread leaves its loop instead of refilling.
    stop_.store(true);
    if (streamThread_.joinable()) {
        notify_.Set();
        streamThread_.join();
    }
    // The output is stopped even without a thread, which also ends a playing buffer.
    output_.Stop();
    bufferExists_.store(false);
}

void CDirectSoundPlayer::Mute() {
    std::lock_guard<std::mutex> lock(mu_);
    // Without a buffer there is nothing to silence, and muted_ keeps its value.
    if (!bufferExists_.load()) return;
    muted_.store(true);
    output_.SetMuted(true);
}

void CDirectSoundPlayer::Unmute() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!bufferExists_.load()) return;
    output_.SetMuted(false);
    muted_.store(false);
}

void CDirectSoundPlayer::PlayBuffer(const SoundFormat& format, const void* data, uint32_t bytes, bool loop) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!device_.load()) return;
    StopStreamLocked();
    // What played is ended even when the new data is unusable. An odd trailing byte is dropped, so
    // 3 bytes give 1 sample.
    if (!data || bytes < sizeof(int16_t)) return;
    std::vector<int16_t> samples(bytes / sizeof(int16_t));
    std::memcpy(samples.data(), data, samples.size() * sizeof(int16_t));
    auto source = std::make_shared<SoundBufferSource>(std::move(samples), format.channels, loop);
    if (!output_.Play(source, format)) return;
    bufferExists_.store(true);
    muted_.store(false);
}

void CDirectSoundPlayer::ReleaseDevice() {
    std::lock_guard<std::mutex> lock(mu_);
    StopStreamLocked();
    // With device_ false every other operation returns early until Init succeeds again.
    device_.store(false);
}

// ---------------------------------------------------------------------------------------------
// Archive
// ---------------------------------------------------------------------------------------------

uint32_t CDirectSoundPlayer::DecodeAdtFile(CAudioDecoder* decoder, const std::string& path, uint32_t maxBytes,
                                           bool* unreadable) {
    // The flag stays set until the file's bytes have been read as far as asked.
    if (unreadable) *unreadable = true;  // until its bytes were read as far as asked
    if (!decoder || path.empty()) return 0;
    AudioIndexEntry header;
    // The header gives the codec, and the decoder is switched to it before the payload is read.
    if (!AudioIndex::ReadAdtHeader(path, &header) || !decoder->SetCodec(header.codec)) return 0;
    // O_NOFOLLOW refuses a symbolic link and O_NONBLOCK keeps the open from waiting on a FIFO,
    // which S_ISREG then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    std::vector<uint8_t> bytes;
    // The payload must fit an int because Decode takes its length as int.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= AudioIndex::kHeaderSize &&
              st.st_size - AudioIndex::kHeaderSize <= INT32_MAX;
    bool readError = false;
    if (ok) {
        // For example, a 5000-byte payload with maxBytes 1000 reads only its first 1000 bytes.
        bytes.resize(std::min<size_t>(size_t(st.st_size) - AudioIndex::kHeaderSize, maxBytes));
        size_t done = 0;
        while (done < bytes.size()) {
            // pread reads at absolute offsets past the header, and short reads loop until the
            // requested size or end of file.
            const ssize_t r = pread(fd, bytes.data() + done, bytes.size() - done, off_t(AudioIndex::kHeaderSize + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // A return of 0 is the end of a file that was cut and not an error; only a
                // negative result marks a read error.
                readError = r < 0;
                break;
            }
            done += size_t(r);
        }
        bytes.resize(done);  // a file cut meanwhile gives what it still holds
    }
    ::close(fd);
    // A short or empty payload read without error leaves the flag false.
    if (unreadable) *unreadable = !ok || readError;
    if (!ok || bytes.empty()) return 0;
    const int samples = decoder->Decode(bytes.data(), int(bytes.size()));
    // Decode returns a sample count, which is doubled to bytes.
    return samples > 0 ? uint32_t(samples) * sizeof(int16_t) : 0;
}

int64_t CDirectSoundPlayer::ReadArchiveAudio(AudioIndex* index, std::vector<int16_t>* out, uint64_t from,
                                             uint64_t to, uint64_t tolerance) {
    if (!index || !out) return -1;
    const int first = index->FindEntryAt(from);
    if (first < 0) return -1;
    std::vector<int16_t> samples;
    uint64_t previousEnd = 0;
    AudioIndexEntry e;
    for (uint32_t n = uint32_t(first); index->GetEntry(n, &e); ++n) {
        // Overlapping or touching files always join. With a tolerance of 3000000 (300 ms), a file
        // starting 3000100 units after the previous end stops the range.
        if (n != uint32_t(first) && e.start > previousEnd && e.start - previousEnd > tolerance) break;
        CAudioDecoder decoder;
        // A file that cannot be decoded adds no samples, but previousEnd still moves past it.
        if (DecodeAdtFile(&decoder, index->EntryPath(e)) > 0)
            samples.insert(samples.end(), decoder.GetOutput(), decoder.GetOutput() + decoder.GetOutputSize());
        previousEnd = e.end;
        if (e.end >= to) break;
    }
    *out = std::move(samples);
    // The result may be 0 when every file in the range failed to decode.
    return int64_t(out->size() * sizeof(int16_t));
}

bool CDirectSoundPlayer::PlayFromArchive(AudioIndex* index, uint64_t time, bool* deviceFailed) {
    // At this point the flag only tells whether a device is present; a later Play failure also
    // sets it.
    if (deviceFailed) *deviceFailed = !device_.load();
    if (!device_.load() || !index) return false;
    lastIndex_ = index;
    askedTime_ = time;
    const int first = index->FindEntryAt(time);
    if (first < 0) return false;
    AudioIndexEntry e;
    // An entry ending before it starts, or spanning 6000 s or more, plays nothing.
    if (!index->GetEntry(uint32_t(first), &e) || e.end < e.start || e.end - e.start >= kArchiveSpan) return false;

    const uint64_t firstStart = e.start;
    uint64_t previousEnd = 0;
    std::vector<int16_t> samples;
    int files = 0;
    // The count includes the first file, so at most 21 files are read.
    for (uint32_t n = uint32_t(first); files < kArchiveFiles && index->GetEntry(n, &e); ++n, ++files) {
        if (n != uint32_t(first) && e.start > previousEnd && e.start - previousEnd > kArchiveGap) break;
        CAudioDecoder decoder;
        if (DecodeAdtFile(&decoder, index->EntryPath(e)) > 0)
            samples.insert(samples.end(), decoder.GetOutput(), decoder.GetOutput() + decoder.GetOutputSize());
        previousEnd = e.end;
        // For example, with the first file starting at T, the file ending at T + 6000 s or later
        // is included and ends the range.
        if (e.end >= firstStart && e.end - firstStart >= kArchiveSpan) break;
    }
    // The end is stored even when nothing decoded or the output later refuses to play.
    lastArchiveEnd_.store(previousEnd);

    // Decoding runs before the player lock, so slow file reads do not hold up the other
    // operations, and the current sound plays until here.
    std::lock_guard<std::mutex> lock(mu_);
    StopStreamLocked();
    // What was playing has been ended even when no samples were decoded.
    if (samples.empty()) return false;
    auto source = std::make_shared<SoundBufferSource>(std::move(samples), 1, false);
    if (!output_.Play(source, SoundFormat{kSampleRate, 1})) {
        if (deviceFailed) *deviceFailed = true;
        return false;
    }
    bufferExists_.store(true);
    muted_.store(false);
    return true;
}

}  // namespace vg
