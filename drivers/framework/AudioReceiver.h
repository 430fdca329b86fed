#pragma once
// The audio receiver of the video-server drivers: one session per device address and channel
// pulls the device's audio stream ("kivo-cgi/audio/receive.cgi": parts of a short text header
// ending in an empty line, 200 bytes of G.726 audio and CR LF) and puts each block into the
// recorder's audio sink, reconnecting every 5000 ms after a failure until it is stopped.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/driverapi/DriverApi.h"

namespace vg::drv {

class CAudioReceiver {
public:
    static constexpr int kBlockSize = 200;
    static constexpr int kChunkSize = 200;
    static constexpr int kCodecG726 = 1;
    static constexpr uint32_t kStartTimeoutMs = 10000;
    static constexpr uint32_t kReceiveTimeoutMs = 5000;
    static constexpr uint32_t kReconnectDelayMs = 5000;

    CAudioReceiver(std::string address, int channel);
    ~CAudioReceiver();

    void SetSink(const VgAudioSink* sink) { sink_.store(sink); }
    void SetCredentials(const std::string& user, const std::string& password);
    // Programs the device's audio service (the reply is not examined).
    void Open();
    // 1 when the reader runs (also when it already ran), 0 when the device's audio could not be
    // opened within kStartTimeoutMs.
    int Start();
    int Stop();
    bool Running();

    // Test hook: a shorter reconnect delay.
    void SetReconnectDelayMs(uint32_t ms) { reconnectDelayMs_ = ms; }

private:
    void Reader();
    bool WaitStop(uint32_t ms);

    std::string address_;
    int channel_;
    std::string user_, password_;
    std::string url_;
    std::atomic<const VgAudioSink*> sink_{nullptr};
    uint32_t reconnectDelayMs_ = kReconnectDelayMs;

    std::mutex mu_;
    std::condition_variable cv_;
    bool started_ = false;   // the reader reported its first connection attempt
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One per driver library: sessions by "%s-%d" of address and channel, with a busy mark that keeps
// two export calls from working on one session at once.
class CAudioSessionRegistry {
public:
    static constexpr int kReceiverKind = 10;
    ~CAudioSessionRegistry();

    void SetKind(int kind) { kind_.store(kind); }
    int StartStep(const VgAudioSink* sink, const char* address, int channel, const std::string& user,
                  const std::string& password);
    int StopStep(const char* address, int channel);

private:
    CAudioReceiver* FindOrCreate(const std::string& address, int channel, int kind);
    void Release(CAudioReceiver* session, const std::string& address, int channel);

    std::mutex mu_;
    std::map<std::string, std::unique_ptr<CAudioReceiver>> sessions_;
    std::set<std::string> busy_;
    std::atomic<int> kind_{-1};
};

}  // namespace vg::drv
