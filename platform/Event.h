#pragma once
// Synchronisation events with the semantics the recorder's threads rely on:
// auto-reset (one waiter released, then the event clears) or manual-reset
// (stays set until Reset), waits with a time-out and waits on several events.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vg {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult { Signaled, Timeout };

class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits up to timeoutMs (kInfinite: no limit). An auto-reset event is cleared by a successful wait.
    WaitResult Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;
    bool IsManualReset() const { return manual_; }

    // Waits until one of the events is set; returns its index, or -1 on time-out.
    // The first set event in the list wins; an auto-reset winner is cleared.
    static int WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs = kInfinite);

private:
    struct Waiter;
    friend struct EventWaitAnyAccess;
    bool TryConsumeLocked();
    void AddWaiter(Waiter* w);
    void RemoveWaiter(Waiter* w);

    const bool manual_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool state_;
    std::vector<Waiter*> waiters_;  // WaitAny callers blocked on this event
};

// Process-wide registry of named events, so that two modules of one process (the recorder and
// a library it loads) can open the same event by name.
class NamedEvents {
public:
    // Returns the event of that name, creating it when absent. alreadyExisted tells which.
    static std::shared_ptr<Event> Create(const std::string& name, bool manualReset, bool initialState,
                                         bool* alreadyExisted = nullptr);
    // Returns the event of that name, or null when nobody created it.
    static std::shared_ptr<Event> Open(const std::string& name);
};

}  // namespace vg
