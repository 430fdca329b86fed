/*
 * Runs the rebuild of one database on its own thread and passes each progress text to the owner's
 * callback. It counts success only if the rebuilt database then opens. The constructor creates the
 * stop event under the per-database name, and the rebuild is given that name. Cancel sets the
 * cancelled_ flag and the event, then joins. Run writes its results before done_ and calls
 * finished last, and only when there was no cancel.
 */
#include "browser/repair/RepairWorker.h"

#include "common/base/WorkerThread.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/RebuildProblemText.h"
#include "platform/Event.h"

namespace vg::browser {

namespace {
class ProgressText : public RebuildProgress {
public:
    explicit ProgressText(const RepairWorker::Progress& progress) : progress_(progress) {}
    void SetText(const std::string& text) override {
        if (progress_) progress_(text);
    }

private:
    // This is a reference to the worker's own progress_. It stays valid because ProgressText lives
    // only inside Run.
    const RepairWorker::Progress& progress_;
};
}  // namespace

std::string RebuildStopEventName(const std::string& databasePath) {
    // The database path is appended to the fixed prefix, so different paths give different event
    // names.
    return std::string(kRebuildStopEventName) + databasePath;
}

RepairWorker::RepairWorker(std::string databasePath, Progress progress, Finished finished)
    : databasePath_(std::move(databasePath)),
      stopEventName_(RebuildStopEventName(databasePath_)),
      progress_(std::move(progress)),
      finished_(std::move(finished)),
      stopEvent_(NamedEvents::Create(stopEventName_, false, false)) {}

RepairWorker::~RepairWorker() {
    if (thread_.joinable()) Cancel();
}

void RepairWorker::Start() {
    // A second Start while the thread exists does nothing.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Run(); });
}

void RepairWorker::Cancel() {
    // The flag is set before the event, so a Run that has not reached the rebuild yet skips it.
    cancelled_.store(true);
    stopEvent_->Set();
    Join();
}

void RepairWorker::Join() {
    // A thread cannot join itself, so a call made from within the callbacks does not wait.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void RepairWorker::Run() {
    SetThreadName("DbRepair");
    bool ok = false;
    if (!cancelled_.load()) {
        ImageDatabase db;
        db.SetCancelEventName(stopEventName_);
        db.SetFilePath(databasePath_);
        ProgressText text(progress_);
        ok = db.Rebuild(&text) != 0;
        // whyNot_ stays empty after a cancel.
        if (!ok && !cancelled_.load()) whyNot_ = RebuildProblemText(db.LastRebuildProblem());
    }
    // A rebuild that found nothing to add reports success too: the repair counts only when the
    // database opens now. One that does not is left as it is, with every file it has.
    if (ok && !cancelled_.load()) {
        ImageDatabase check;
        check.SetFilePath(databasePath_);
        ok = check.Open(1, 0) != 0;
        check.Close();
    }
    // succeeded_ and whyNot_ are written before done_, so once Running() is false the results can
    // be read.
    succeeded_.store(ok);
    done_.store(true);
    if (!cancelled_.load() && finished_) finished_();
}

}  // namespace vg::browser
