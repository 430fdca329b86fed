#pragma once
// Starts and stops the cameras' device audio off the window thread: a driver's StartAudio
// programs the device and waits for its stream (seconds when the device is slow or gone), so
// the window only queues the request and one worker carries the requests out in order.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class CCameraChannel;

class CAudioSwitch {
public:
    CAudioSwitch() = default;
    ~CAudioSwitch() { Stop(); }
    CAudioSwitch(const CAudioSwitch&) = delete;
    CAudioSwitch& operator=(const CAudioSwitch&) = delete;

    // Queues the start (or stop) of the channel's device audio; never blocks on a device.
    void Post(CCameraChannel* channel, bool start);
    // Drops what is still queued and waits for the request in progress (shutdown). Later
    // posts are ignored.
    void Stop();
    // Waits until nothing is queued or in progress (tests).
    void Drain();

private:
    struct Request {
        CCameraChannel* channel;
        bool start;
    };
    void Run();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Request> queue_;
    bool busy_ = false;
    bool stopped_ = false;
    std::thread worker_;
};
