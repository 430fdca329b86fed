#include "platform/Event.h"

#include <algorithm>
#include <map>

#include "platform/ProcessState.h"

namespace vg {

// One blocked WaitAny call. Every event it waits on holds a pointer to it and flags it when set;
// the caller then re-checks the events in list order.
struct Event::Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool flagged = false;

    void Flag() {
        {
            std::lock_guard<std::mutex> lock(mu);
            flagged = true;
        }
        cv.notify_all();
    }
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineFor(uint32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

void Event::Set() {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = true;
    // Every waiter re-checks: an auto-reset event lets only the first one through, the rest
    // find the state cleared and wait on.
    cv_.notify_all();
    for (Waiter* w : waiters_) w->Flag();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mu_);
    return state_;
}

bool Event::TryConsumeLocked() {
    if (!state_) return false;
    if (!manual_) state_ = false;
    return true;
}

WaitResult Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mu_);
    auto ready = [this] { return state_; };
    if (timeoutMs == kInfinite) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_until(lock, DeadlineFor(timeoutMs), ready)) {
        return WaitResult::Timeout;
    }
    TryConsumeLocked();
    return WaitResult::Signaled;
}

void Event::AddWaiter(Waiter* w) {
    std::lock_guard<std::mutex> lock(mu_);
    waiters_.push_back(w);
}

void Event::RemoveWaiter(Waiter* w) {
    std::lock_guard<std::mutex> lock(mu_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

int Event::WaitAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
    auto firstSet = [&events]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            Event* e = events[i];
            if (e == nullptr) continue;
            std::lock_guard<std::mutex> lock(e->mu_);
            if (e->TryConsumeLocked()) return static_cast<int>(i);
        }
        return -1;
    };

    int hit = firstSet();
    if (hit >= 0 || timeoutMs == 0) return hit;
    // Nothing to wait on would wait for ever.
    if (std::all_of(events.begin(), events.end(), [](Event* e) { return e == nullptr; })) return -1;

    // Register before the next check, so that a Set between the check and the wait is not lost.
    Waiter waiter;
    for (Event* e : events)
        if (e != nullptr) e->AddWaiter(&waiter);
    const Clock::time_point deadline = DeadlineFor(timeoutMs == kInfinite ? 0 : timeoutMs);
    for (;;) {
        hit = firstSet();
        if (hit >= 0) break;
        std::unique_lock<std::mutex> lock(waiter.mu);
        if (timeoutMs == kInfinite) {
            waiter.cv.wait(lock, [&] { return waiter.flagged; });
        } else if (!waiter.cv.wait_until(lock, deadline, [&] { return waiter.flagged; })) {
            lock.unlock();
            hit = firstSet();  // one last look: a Set may have raced the time-out
            break;
        }
        waiter.flagged = false;
    }
    for (Event* e : events)
        if (e != nullptr) e->RemoveWaiter(&waiter);
    return hit;
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<Event> NamedEvents::Create(const std::string& name, bool manualReset, bool initialState,
                                           bool* alreadyExisted) {
    ProcessState& state = ProcessState::Get();
    std::lock_guard<std::mutex> lock(state.eventsMutex);
    auto& slot = state.events[name];
    if (std::shared_ptr<Event> existing = slot.lock()) {
        if (alreadyExisted) *alreadyExisted = true;
        return existing;  // like an existing named event: the flags of the first creator hold
    }
    auto created = std::make_shared<Event>(manualReset, initialState);
    slot = created;
    if (alreadyExisted) *alreadyExisted = false;
    // Drop names whose events are gone, so the registry does not grow with one-off names.
    for (auto it = state.events.begin(); it != state.events.end();) {
        if (it->second.expired()) it = state.events.erase(it);
        else ++it;
    }
    return created;
}

std::shared_ptr<Event> NamedEvents::Open(const std::string& name) {
    ProcessState& state = ProcessState::Get();
    std::lock_guard<std::mutex> lock(state.eventsMutex);
    auto it = state.events.find(name);
    if (it == state.events.end()) return nullptr;
    return it->second.lock();
}

}  // namespace vg
