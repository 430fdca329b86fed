#pragma once
// Messages posted to a window: the core never includes widget headers; it posts to a
// MessageTarget, which a Qt window implements as a queued custom event delivered on its own
// thread, and which tests implement with MessageQueue.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace vg {

constexpr uint32_t WM_USER = 0x0400;

struct Message {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::string text;  // texts the sender hands over with the message (owned by the message)
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Never blocks; safe from any thread.
    virtual void Post(const Message& message) = 0;
    void Post(uint32_t id, uintptr_t wParam = 0, intptr_t lParam = 0, std::string text = {}) {
        Post(Message{id, wParam, lParam, std::move(text)});
    }
};

// A plain thread-safe queue target, for tests and for non-window consumers.
class MessageQueue : public MessageTarget {
public:
    using MessageTarget::Post;
    void Post(const Message& message) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            queue_.push_back(message);
        }
        cv_.notify_all();
    }
    // Takes the oldest message, waiting up to timeout for one.
    std::optional<Message> Take(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) {
        std::unique_lock<std::mutex> lock(mu_);
        if (!cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return std::nullopt;
        Message m = std::move(queue_.front());
        queue_.pop_front();
        return m;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(mu_);
        return queue_.size();
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Message> queue_;
};

}  // namespace vg
