#pragma once
// The rebuild of one damaged database on a thread of its own, without widgets: the window that
// starts it gets the progress texts and the end through callbacks that run on the worker, and
// posts them on to its own thread.
//
// The stop event is named after the database ("Pyjsbe_Elhmca_naqj!" and the file path), so a
// cancel reaches only a rebuild of this database, never another program's rebuild of another one.
// The files of a database whose rebuild failed or was cancelled are never deleted: the image
// files stay where the next rebuild finds them.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vg {
class Event;
}

namespace vg::browser {

inline constexpr const char* kRebuildStopEventName = "Pyjsbe_Elhmca_naqj!";

// The stop event's name for one database.
std::string RebuildStopEventName(const std::string& databasePath);

class RepairWorker {
public:
    using Progress = std::function<void(const std::string& text)>;
    using Finished = std::function<void()>;

    // progress and finished are called on the worker thread; finished is not called after Cancel.
    RepairWorker(std::string databasePath, Progress progress, Finished finished);
    ~RepairWorker();  // cancels and joins a worker still running
    RepairWorker(const RepairWorker&) = delete;
    RepairWorker& operator=(const RepairWorker&) = delete;

    void Start();
    // Signals the stop event and waits for the worker to end.
    void Cancel();
    // Waits for the worker to end (after finished was called).
    void Join();

    bool Running() const { return thread_.joinable() && !done_.load(); }
    bool Cancelled() const { return cancelled_.load(); }
    // The rebuild ran to its end and the database opens; false while running and after a cancel.
    bool Succeeded() const { return done_.load() && succeeded_.load() && !cancelled_.load(); }
    // Why the rebuild did not make the database whole, in the operator's words; empty while
    // running, after a success or a cancel, and when the rebuild ran whole but the database does
    // not open. Read after Join.
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& StopEventName() const { return stopEventName_; }

private:
    void Run();

    std::string databasePath_;
    std::string stopEventName_;
    Progress progress_;
    Finished finished_;
    // Held for the worker's whole life, so a cancel signalled before the rebuild opens the event
    // by its name still reaches it.
    std::shared_ptr<Event> stopEvent_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> succeeded_{false};
    std::atomic<bool> done_{false};
    std::string whyNot_;  // written by the worker before done_
    std::thread thread_;
};

}  // namespace vg::browser
