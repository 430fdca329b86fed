#pragma once
// Base of every long-lived worker thread: owns the thread, a wake event, a stop event and a
// wake time-out. A derived class supplies InitThread, DoWork and ExitThread.
//
// The thread loop waits on {stop, wake} with the wake time-out and calls DoWork on every wake
// and every time-out; a finite time-out also runs DoWork once right after InitThread.
// There is no forced termination: Stop sets the stop flag, signals the stop event and joins,
// so DoWork must return within a bounded time (every blocking call it makes has a time-out).
//
// Suspension is cooperative: a suspended worker parks before its next InitThread/DoWork/wait
// until Resume (or Stop) releases it; work already running finishes first.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Event.h"

namespace vg {

// Names the calling thread for debuggers and tools (at most 15 characters are kept).
void SetThreadName(const char* name);

class WorkerThread {
public:
    // Flag bit for Start: create the thread and hold it suspended until Resume.
    static constexpr uint32_t kCreateSuspended = 4;
    static constexpr size_t kNameSize = 10;  // 9 characters and a terminating 0

    // At most 9 characters of name are kept; null or empty gives an empty name.
    explicit WorkerThread(const char* name = nullptr);
    // A worker still running here is stopped and joined (derived parts are already gone, so
    // owners should Stop before deleting, as the callers of this class do).
    virtual ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Stores timeoutMs as the wake time-out (even when it then refuses), refuses (0) when the
    // thread runs, else starts it (held suspended with kCreateSuspended) and returns 1.
    int Start(uint32_t flags = 0, uint32_t timeoutMs = kInfinite);
    // From the worker itself: sets the stop flag and signals the stop event, returns at once.
    // From another thread: the same, releases a suspended worker, then joins it.
    void Stop();
    // Signals the wake event when the thread runs.
    void Wake();
    // 0 when not running; 1 when already suspended; else marks the worker suspended and
    // returns the previous suspend count (0).
    uint32_t Suspend();
    // 0 when not running or not suspended; else releases the worker and returns the previous
    // suspend count (1).
    uint32_t Resume();

    bool IsRunning() const;
    bool IsSuspended() const { return suspended_.load(); }
    uint32_t GetTimeout() const { return timeout_.load(); }
    void SetTimeout(uint32_t ms) { timeout_.store(ms); }
    const char* GetName() const { return name_; }
    // The worker's kernel thread id, written by the thread when it starts (0 before).
    uint32_t GetThreadId() const { return threadId_.load(); }
    // The exit code of the last thread run: 1 after a failed InitThread, else ExitThread's result.
    uint32_t GetExitCode() const { return exitCode_.load(); }

protected:
    // Called first on the new thread; 0 ends the thread at once with exit code 1.
    virtual int InitThread() { return 1; }
    // Called on the thread when it leaves its loop; its result is the exit code.
    virtual int ExitThread() { return 0; }
    // One unit of work.
    virtual void DoWork() {}

    Event wakeEvent_{false, false};
    Event stopEvent_{false, false};

private:
    static uint32_t ThreadProc(WorkerThread* self);
    void Run();
    void WaitWhileSuspended();
    void JoinEnded();

    std::atomic<uint32_t> timeout_{kInfinite};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> threadId_{0};
    std::atomic<uint32_t> exitCode_{0};
    char name_[kNameSize] = {};

    std::thread thread_;
    std::mutex suspendMu_;
    std::condition_variable suspendCv_;
};

}  // namespace vg
