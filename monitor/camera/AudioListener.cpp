/*
 * Gathers the audio-capable channels into sources, starts a muted player stream, and runs one
 * thread that waits on the stop event plus each source's data event. Every whole chunk is written
 * to its camera's audio archive, and only the selected camera's chunks are decoded into the
 * playback queue. Start must come before any chunk is taken, and Stop joins the thread before the
 * stream ends.
 */
#include "monitor/camera/AudioListener.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

#include "monitor/camera/CameraChannel.h"

CAudioListener::CAudioListener() {
    playback_.SetMaxBlocks(kPlaybackMaxBlocks);
    playback_.SetChunkSize(kPlaybackChunk);
    playback_.SetHighMark(kPlaybackHighMark);
}

CAudioListener::~CAudioListener() { Stop(); }

std::vector<CCameraChannel*> CAudioListener::Channels() const {
    std::vector<CCameraChannel*> channels;
    for (const auto& s : sources_) channels.push_back(s->channel);
    return channels;
}

void CAudioListener::Start(const std::vector<CCameraChannel*>& channels) {
    if (IsRunning()) return;
    // The stream is started only when Init returns nonzero; the thread runs either way, so
    // archiving goes on without a device.
    const bool device = player_.Init() != 0;
    sources_.clear();
    for (CCameraChannel* channel : channels) {
        if (!channel || !channel->IsAudioAvailable()) continue;
        // The stop event plus at most 63 data events keeps the wait list at 64.
        if (sources_.size() == kMaxCameras) break;
        auto source = std::make_unique<Source>();
        source->channel = channel;
        sources_.push_back(std::move(source));
    }
    if (device) {
        player_.StartStream(&playback_);
        player_.Mute();
    }
    // Cleared so that a Set from an earlier Stop does not end the new thread at once.
    stop_.Reset();
    thread_ = std::thread(&CAudioListener::Run, this);
}

void CAudioListener::Stop() {
    if (thread_.joinable()) {
        stop_.Set();
        thread_.join();
    }
    player_.StopStream();
}

void CAudioListener::Run() {
    pthread_setname_np(pthread_self(), "vg-listen");
    std::vector<vg::Event*> waits{&stop_};
    // Pushed in the order of sources_, so wait index k maps to sources_[k - 1].
    for (const auto& s : sources_) waits.push_back(&s->channel->AudioQueue().DataEvent());
    std::vector<uint8_t> chunk;
    for (;;) {
        const int k = vg::Event::WaitAny(waits);
        if (k <= 0) return;  // the stop event (or a failed wait)
        TakeChunk(*sources_[size_t(k - 1)], chunk);
    }
}

void CAudioListener::TakeChunk(Source& source, std::vector<uint8_t>& chunk) {
    CCameraChannel* channel = source.channel;
    vg::CAudioQueue& queue = channel->AudioQueue();
    // The codec is taken from the queue at a source's first chunk and kept after that, for both
    // the decoder and the archive.
    if (!source.codecSet) {
        source.decoder.SetCodec(queue.CodecId());
        channel->AudioArchive().SetCodecId(queue.CodecId());
        source.codecSet = true;
    }
    const uint32_t size = queue.ChunkSize();
    chunk.resize(size);
    if (size == 0 || queue.Get(chunk.data(), size) == 0) {
        // The data event is up but no whole chunk is queued (a producer with a chunk larger
        // than the queue's mark): wait a little instead of waking again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    channel->AudioArchive().Write(chunk.data(), size);
    archived_.fetch_add(1);
    // Every chunk is archived, while muting, pausing or choosing another camera only stop
    // playback.
    if (muteBox_.load() || paused_.load() || selected_.load() != channel) return;
    const int samples = source.decoder.Decode(chunk.data(), int(size));
    if (samples > 0) {
        // Samples are 16-bit, so 1000 decoded samples put 2000 bytes, one playback chunk.
        playback_.Put(source.decoder.GetOutput(), uint32_t(samples) * sizeof(int16_t));
        played_.fetch_add(1);
    }
}
