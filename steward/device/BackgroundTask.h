#pragma once
// Work a dialog must not do on the window thread (pings, device requests, a command with a
// deadline): the work runs on a worker thread and hands back what the window thread does with
// its result. One task at a time per dialog; the dialog keeps itself busy (and will not close)
// while it runs, and its destruction waits for the worker.
#include <QObject>
#include <functional>
#include <thread>

namespace steward {

class BackgroundTask {
public:
    using Continuation = std::function<void()>;
    BackgroundTask() = default;
    ~BackgroundTask() { Wait(); }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    bool Busy() const { return busy_; }
    // Runs work on a worker thread; what it returns then runs on context's thread.
    void Start(QObject* context, std::function<Continuation()> work);
    void Wait();

private:
    std::thread thread_;
    bool busy_ = false;  // touched on the window thread only
};

}  // namespace steward
