/*
 * Carries out pan/tilt/zoom jobs on one worker thread. Post appends a job under mu_ and wakes Run,
 * which takes the oldest job, marks it busy, runs it without the lock, then counts it in done_ and
 * wakes every waiter. WaitIdle and WaitDone sleep on the same condition variable. Stop drops the
 * queued jobs and joins after the running one ends.
 */
#include "steward/ptz/PtzCommandThread.h"

#include <chrono>

#include "common/base/WorkerThread.h"
#include "common/config/DeviceRecord.h"

namespace steward {

void CPtzCommandThread::Start() {
    std::lock_guard<std::mutex> lock(mu_);
    if (thread_.joinable()) return;
    // stop_ is reset here so a worker started again after Stop runs instead of exiting at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void CPtzCommandThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool CPtzCommandThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(mu_);
    return thread_.joinable() && !stop_;
}

void CPtzCommandThread::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // A job posted while no worker runs is dropped and not counted by Posted.
        if (stop_ || !thread_.joinable()) return;
        queue_.push_back(std::move(job));
    }
    cv_.notify_all();
}

int CPtzCommandThread::Posted() const {
    std::lock_guard<std::mutex> lock(mu_);
    // For example, 3 done, 2 queued and 1 running gives 6, so WaitDone(6) waits for all of them.
    return done_ + int(queue_.size()) + (busy_ ? 1 : 0);
}

int CPtzCommandThread::Done() const {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
}

bool CPtzCommandThread::WaitIdle(int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return queue_.empty() && !busy_; });
}

bool CPtzCommandThread::WaitDone(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mu_);
    // True also once the worker stops, so a caller looping on a false result ends instead of
    // waiting forever.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return done_ >= count || stop_ || !thread_.joinable(); });
}

void CPtzCommandThread::Run() {
    vg::SetThreadName("PvThrdLt");
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        Execute(job);  // outside the lock: the device may take seconds
        lock.lock();
        busy_ = false;
        ++done_;
        cv_.notify_all();
    }
    // After the loop busy_ is cleared and waiters are woken so that WaitDone sees stop_.
    busy_ = false;
    cv_.notify_all();
}

void CPtzCommandThread::Execute(const Job& job) {
    // A job without a record does nothing but still counts as done in Run.
    if (!job.record) return;
    switch (job.kind) {
    case Kind::Relative: job.record->MoveCamera(job.camera, job.a); break;
    case Kind::Absolute: job.record->PtzCamera(job.camera, job.a, job.b, job.c); break;
    case Kind::Point: job.record->PanTiltCamera(job.camera, job.a, job.b); break;
    // Only preset jobs pass camera + 1 to the record; the other kinds pass camera unchanged.
    case Kind::Preset: job.record->MoveToPresetPosition(job.camera + 1, job.name); break;
    case Kind::SetDriver: job.record->SetPanTiltDriver(); break;
    }
}

}  // namespace steward
