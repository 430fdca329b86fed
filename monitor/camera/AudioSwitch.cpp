/*
 * Runs each camera's StartAudio or StopAudio on one worker thread, in the order they were posted.
 * The worker is started by the first Post, takes requests from the queue under the mutex and marks
 * itself busy while a call runs, so that Drain can wait for an empty and idle state.
 */
#include "monitor/camera/AudioSwitch.h"

#include <pthread.h>

#include "monitor/camera/CameraChannel.h"

void CAudioSwitch::Post(CCameraChannel* channel, bool start) {
    if (!channel) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    queue_.push_back({channel, start});
    // The worker is created lazily, at the first post.
    if (!worker_.joinable()) worker_ = std::thread(&CAudioSwitch::Run, this);
    cv_.notify_all();
}

void CAudioSwitch::Run() {
    pthread_setname_np(pthread_self(), "vg-audioswitch");
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        cv_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        Request r = queue_.front();
        queue_.pop_front();
        busy_ = true;
        // The device call runs unlocked, so Post is not blocked while a device is slow.
        lock.unlock();
        if (r.start) r.channel->StartAudio();
        else r.channel->StopAudio();
        lock.lock();
        busy_ = false;
        // Wakes Drain, which waits for busy_ to be false.
        cv_.notify_all();
    }
}

void CAudioSwitch::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopped_ = true;
        queue_.clear();
        cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
}

void CAudioSwitch::Drain() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return stopped_ || (queue_.empty() && !busy_); });
}
