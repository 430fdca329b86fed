#pragma once
// The command queue of the recorder's command worker: camera moves and output pulses are queued
// from any thread and carried out one after another, in order, by one worker thread, so that no
// slow device request runs on the window thread or a capture thread.
//
// This holds the queue and its typed queueing operations; the worker that drains it is built
// with the camera channel it calls.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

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

class CCommandThread {
public:
    CCommandThread() = default;
    virtual ~CCommandThread() = default;
    CCommandThread(const CCommandThread&) = delete;
    CCommandThread& operator=(const CCommandThread&) = delete;

    void PostPanTilt(CCameraChannel* channel, int x, int y);
    void PostZoom(CCameraChannel* channel, int zoom);
    void PostGotoPreset(CCameraChannel* channel, const std::string& name);
    // Appends a command made by the caller; null is ignored.
    void Post(std::unique_ptr<CCameraCommand> command);

    // The oldest queued command, or null when the queue is empty (the worker's side).
    std::unique_ptr<CCameraCommand> Take();
    size_t Pending() const;

protected:
    // Called after a command was appended; the worker wakes itself here.
    virtual void OnQueued() {}

private:
    mutable std::mutex queueLock;
    std::deque<std::unique_ptr<CCameraCommand>> queue;
};
