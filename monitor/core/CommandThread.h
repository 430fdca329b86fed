#pragma once
// The recorder's command worker "PvThrdLt": camera moves and output pulses are queued from any
// thread and carried out one after another, in queue order across all cameras, by one worker
// thread, so that no slow device request runs on the window thread or a capture thread.
//
// The queue knows no camera classes: what a command does is the executor's business (the camera
// layer supplies it). Without an executor commands only queue up (tests read them with Take).
//
// The queue is bounded: an unreachable device makes each command wait for its time-out, and
// the queue must not grow for ever meanwhile. Beyond kMaxQueued the oldest pan/tilt/zoom
// command is dropped (the operator's newest wish counts); only a queue of nothing but output
// pulses drops its oldest pulse. Commands still queued when the worker closes never run.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/base/WorkerThread.h"

class CCameraChannel;
class COutputAction;

struct CCameraCommand {
    enum Kind : int32_t { Move = 0, GotoPosition = 1, PanTilt = 2, Zoom = 3, GotoPreset = 4, TriggerOutput = 10 };
    virtual ~CCameraCommand() = default;

    CCameraChannel* channel = nullptr;  // not owned; null for TriggerOutput
    int32_t kind = 0;
    int32_t direction = 0;
    int32_t x = 0, y = 0;
    int32_t zoom = 0;
    int32_t presetIndex = 0;
    std::string presetName;
    COutputAction* output = nullptr;    // not owned
};

// Carries out commands on the worker thread.
class CCommandExecutor {
public:
    virtual ~CCommandExecutor() = default;
    virtual void Execute(const CCameraCommand& command) = 0;
    // A move that goes at once on the caller's thread instead of the queue (a camera shown
    // through the immersive-view library); true when it was taken.
    virtual bool MoveAtOnce(CCameraChannel* /*channel*/, int /*direction*/) { return false; }
};

class CCommandThread : private vg::WorkerThread {
public:
    static constexpr size_t kMaxQueued = 64;
    // The worker looks at its queue this often (and at once when a command is queued).
    static constexpr uint32_t kPollMs = 50;

    CCommandThread();
    ~CCommandThread() override;
    CCommandThread(const CCommandThread&) = delete;
    CCommandThread& operator=(const CCommandThread&) = delete;

    // Not owned; set before the first command. Null: commands only queue.
    void SetExecutor(CCommandExecutor* executor);

    void PostMove(CCameraChannel* channel, int direction);
    void PostPtz(CCameraChannel* channel, int presetIndex);
    void PostPanTilt(CCameraChannel* channel, int x, int y);
    void PostZoom(CCameraChannel* channel, int zoom);
    void PostGotoPreset(CCameraChannel* channel, const std::string& name);
    void PostTriggerOutput(COutputAction* output);
    // Appends a command made by the caller; null, an unknown kind and anything after Close
    // are ignored.
    void Post(std::unique_ptr<CCameraCommand> command);

    // Stops the worker after the command in progress; what is still queued is discarded and
    // later commands are ignored. The owner closes the worker before channels, outputs or
    // drivers go.
    void Close();

    // The oldest queued command, or null when the queue is empty.
    std::unique_ptr<CCameraCommand> Take();
    size_t Pending() const;
    // Commands dropped because the queue was full.
    uint64_t Dropped() const { return dropped_.load(); }
    bool IsWorkerRunning() const { return IsRunning(); }

private:
    void DoWork() override;
    void EnsureStarted();

    mutable std::mutex queueLock;
    std::deque<std::unique_ptr<CCameraCommand>> queue;
    std::atomic<CCommandExecutor*> executor_{nullptr};
    std::atomic<bool> closed_{false};
    std::atomic<uint64_t> dropped_{0};
    std::mutex startLock_;
};
