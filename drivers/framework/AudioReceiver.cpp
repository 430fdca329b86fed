/*
 * Runs one reader thread per receiver that pulls the device's audio stream over HTTP, cuts it into
 * fixed-size blocks and hands each block to the sink given by SetSink, reconnecting after a pause
 * when a block cannot be read. Start launches the reader and waits on cv_ until the reader reports
 * its first connection attempt through started_ and running_. Stop raises stop_, wakes any waiter
 * and joins the thread. The registry maps address and channel to a receiver and marks the key busy
 * between FindOrCreate and Release, so a second concurrent StartStep or StopStep on that session
 * gets 0 at once instead of waiting.
 */
#include "drivers/framework/AudioReceiver.h"

#include <chrono>

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/HttpStream.h"

namespace vg::drv {

namespace {
// For address "cam" and channel 2 the key is "cam-2".
std::string SessionKey(const std::string& address, int channel) { return address + "-" + std::to_string(channel); }
}  // namespace

CAudioReceiver::CAudioReceiver(std::string address, int channel) : address_(std::move(address)), channel_(channel) {
    DeviceAddress where = ParseDeviceAddress(address_.c_str());
    url_ = "http://" + where.host + ":" + std::to_string(where.httpPort) + "/kivo-cgi/audio/receive.cgi";
}

// Joining here keeps the reader, which captures this, from running past the object's lifetime.
CAudioReceiver::~CAudioReceiver() { Stop(); }

void CAudioReceiver::SetCredentials(const std::string& user, const std::string& password) {
    // The reader takes them whenever it reconnects, on its own thread.
    std::lock_guard<std::mutex> lock(mu_);
    user_ = user;
    password_ = password;
}

void CAudioReceiver::Open() {
    DeviceAddress where = ParseDeviceAddress(address_.c_str());
    // With an unparsable address nothing is sent, but Start may still be called and try the stream
    // URL built in the constructor.
    if (!where.valid()) return;
    auto easy = NewEasy();
    TransferOptions options;
    {
        std::lock_guard<std::mutex> lock(mu_);
        options.user = user_;
        options.password = password_;
    }
    // The reply is not examined, so it is capped at 1024 bytes and cut off rather than failing on
    // a longer body.
    options.timeoutMs = 5000;
    options.maxBytes = 1024;
    options.truncate = true;
    Perform(easy.get(),
            "http://" + where.host + ":" + std::to_string(where.httpPort) +
                "/kivo-cgi/admin/setparam.cgi?Audiod.duplexMode=get&Audiod.maxNumberOfClients=10&"
                "Audiod.forwardOnPost=no&Audiod.buttonMode=toggle",
            options, nullptr);
}

bool CAudioReceiver::Running() {
    std::lock_guard<std::mutex> lock(mu_);
    return running_;
}

int CAudioReceiver::Start() {
    // The format is announced on every Start, before the reader can put its first block.
    if (const VgAudioSink* sink = sink_.load(); sink && sink->setFormat)
        sink->setFormat(sink->context, kCodecG726, kChunkSize);
    {
        std::unique_lock<std::mutex> lock(mu_);
        if (thread_.joinable()) {
            // A joinable thread that is running, or has not yet reported, is a live reader, so no
            // second one is started. A joinable thread with started_ set and running_ false has
            // ended and falls through to be joined.
            if (running_ || !started_) {
                // A reader that is starting or running: wait for its first answer.
                cv_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs), [&] { return started_; });
                return running_ ? 1 : 0;
            }
        }
    }
    Stop();  // a reader that ended by itself is joined before a new one starts
    {
        std::lock_guard<std::mutex> lock(mu_);
        started_ = false;
        running_ = false;
        // Stop above left stop_ true; it must be cleared before the new reader checks it.
        stop_.store(false);
        thread_ = std::thread([this] { Reader(); });
    }
    std::unique_lock<std::mutex> lock(mu_);
    // A reader that gives no answer within kStartTimeoutMs is told to stop and joined, and the
    // call reports 0.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs), [&] { return started_; })) {
        lock.unlock();
        Stop();
        return 0;
    }
    return running_ ? 1 : 0;
}

int CAudioReceiver::Stop() {
    stop_.store(true);
    cv_.notify_all();
    // The join happens without holding mu_, because the reader takes mu_ as it finishes.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
    return 1;
}

bool CAudioReceiver::WaitStop(uint32_t ms) {
    std::unique_lock<std::mutex> lock(mu_);
    // True when a stop is requested within ms; false when the pause simply runs out.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load(); });
}

void CAudioReceiver::Reader() {
    HttpStream stream;
    std::string buffer;
    auto connect = [&]() -> bool {
        buffer.clear();
        std::string user, password;
        {
            std::lock_guard<std::mutex> lock(mu_);
            user = user_;
            password = password_;
        }
        if (!stream.Open(url_, user, password, kReceiveTimeoutMs)) return false;
        // The first bytes prove the device accepted the request (HTTP 200).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
        return stream.Pull(&buffer, deadline, &stop_) == HttpStream::Result::Data;
    };
    // Fills buffer to at least n bytes.
    auto need = [&](size_t n) -> bool {
        // One deadline covers every pull in the loop, so all the bytes asked for must arrive
        // within kReceiveTimeoutMs together.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
        while (buffer.size() < n) {
            if (stream.Pull(&buffer, deadline, &stop_) != HttpStream::Result::Data) return false;
        }
        return true;
    };
    // One part: a header of at most 56 bytes ending in an empty line within the first 60 bytes,
    // kBlockSize bytes of audio, CR LF.
    auto readBlock = [&](std::string* block) -> bool {
        if (!need(60)) return false;
        size_t marker = buffer.find("\r\n\r\n");
        // Example: an empty line found at offset 50 gives start 54, so 54 + 200 + 2 = 256 bytes
        // are needed and 256 are erased. A marker at 57 or later fails, because the header did not
        // end within 60 bytes.
        if (marker == std::string::npos || marker + 4 > 60) return false;
        const size_t start = marker + 4;
        if (!need(start + kBlockSize + 2)) return false;
        block->assign(buffer, start, kBlockSize);
        buffer.erase(0, start + kBlockSize + 2);
        return true;
    };

    // started_ is set even when the connection fails, so Start's wait ends at once and returns 0.
    bool ok = connect();
    {
        std::lock_guard<std::mutex> lock(mu_);
        running_ = ok;
        started_ = true;
    }
    cv_.notify_all();
    if (!ok) return;

    std::string block;
    while (!stop_.load()) {
        if (readBlock(&block)) {
            const VgAudioSink* sink = sink_.load();
            if (sink && sink->put)  // a refused block is dropped
                sink->put(sink->context, reinterpret_cast<const unsigned char*>(block.data()), kBlockSize);
            continue;
        }
        if (stop_.load()) break;
        // The part is lost; reconnect after a pause, for as long as the session is not stopped.
        stream.Close();
        if (WaitStop(reconnectDelayMs_)) break;
        // The result is ignored: a failed connection makes the next readBlock fail, which brings
        // another pause.
        connect();
    }
    stream.Close();
    std::lock_guard<std::mutex> lock(mu_);
    running_ = false;
}

CAudioSessionRegistry::~CAudioSessionRegistry() {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& entry : sessions_) entry.second->Stop();
    sessions_.clear();
}

CAudioReceiver* CAudioSessionRegistry::FindOrCreate(const std::string& address, int channel, int kind) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string key = SessionKey(address, channel);
    if (busy_.count(key)) return nullptr;
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        // Only a new session depends on kind. Until SetKind stores kReceiverKind (kind_ starts at
        // -1), no session is created.
        if (kind != kReceiverKind) return nullptr;
        it = sessions_.emplace(key, std::make_unique<CAudioReceiver>(address, channel)).first;
    }
    busy_.insert(key);
    return it->second.get();
}

void CAudioSessionRegistry::Release(CAudioReceiver* session, const std::string& address, int channel) {
    std::lock_guard<std::mutex> lock(mu_);
    const std::string key = SessionKey(address, channel);
    auto it = sessions_.find(key);
    // The busy mark is cleared only while the key still maps to this very receiver.
    if (it != sessions_.end() && it->second.get() == session) busy_.erase(key);
}

int CAudioSessionRegistry::StartStep(const VgAudioSink* sink, const char* address, int channel,
                                     const std::string& user, const std::string& password) {
    if (address == nullptr) return 0;
    CAudioReceiver* session = FindOrCreate(address, channel, kind_.load());
    if (session == nullptr) return 0;
    session->SetSink(sink);
    session->SetCredentials(user, password);
    session->Open();
    int result = session->Start();
    // The session stays busy through Start's wait, which can last up to kStartTimeoutMs, so a
    // StopStep made meanwhile returns 0.
    Release(session, address, channel);
    return result;
}

int CAudioSessionRegistry::StopStep(const char* address, int channel) {
    if (address == nullptr) return 0;
    // With a matching kind, a receiver that does not exist yet is created here only to be stopped.
    CAudioReceiver* session = FindOrCreate(address, channel, kind_.load());
    if (session == nullptr) return 0;
    int result = session->Stop();
    Release(session, address, channel);
    return result;
}

}  // namespace vg::drv
