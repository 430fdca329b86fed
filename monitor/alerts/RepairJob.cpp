#include "monitor/alerts/RepairJob.h"

#include "common/base/CLogFile.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/ImageStore.h"
#include "common/imagedb/RebuildProblemText.h"
#include "monitor/core/DatabaseCheck.h"
#include "platform/Event.h"

namespace upkeep {

namespace {
constexpr unsigned kStrRepairStarted = 215;
constexpr unsigned kStrRepairFailed = 216;
constexpr unsigned kStrRepairCancelled = 217;
constexpr int kKindRepair = 1;
}  // namespace

CRepairJob::CRepairJob(std::vector<std::string> databasePaths, vg::CLogFile* log)
    : paths_(std::move(databasePaths)), log_(log) {}

void CRepairJob::Log(const std::string& path, unsigned id) {
    if (log_) log_->WriteById(kKindRepair, path, id);
}

// A database whose repair did not finish opens for reading where it cannot be repaired (a
// read-only folder): that is not one the camera can record into, and it cannot be moved aside
// either.
bool CRepairJob::Opens(const std::string& path) {
    vg::ImageDatabase db;
    db.SetFilePath(path);
    return db.Open(0, 0) != 0 && !db.Incomplete();
}

bool CRepairJob::OpenOrSetAside(const std::string& path) {
    vg::ImageDatabase db;
    db.SetFilePath(path);
    if (db.Open(0, 0)) return !db.Incomplete();
    // Only a damaged database goes aside: its index is damaged, or gone while its images wait
    // beside it (a rebuild stopped between the two). One that another program holds locked, or
    // that cannot be read for now, is not damaged and stays, as the start-up check leaves it:
    // moving it would take its files from under that program and mark a sound database damaged.
    const uint32_t status = db.GetOpenStatus();
    if (status == vg::kStoreNotFound && !vg::HasImageFilesOf(path)) return true;  // nothing left: made afresh
    if (status != vg::kStoreDamaged && status != vg::kStoreNotFound) return false;
    // The camera must be able to record afresh, but the images are the operator's: the damaged
    // database moves into the camera's archives (marked corrupt) instead of being deleted.
    // "<root><device>_<camera>/<device>_<camera>.pqz" names the camera.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    if (title.size() > 4 && title.ends_with(".pqz")) title.resize(title.size() - 4);
    const size_t underscore = title.rfind('_');
    int camera = 0;
    if (underscore != std::string::npos && underscore + 1 < title.size()) {
        camera = 0;
        for (size_t i = underscore + 1; i < title.size() && camera >= 0; ++i)
            camera = (title[i] >= '0' && title[i] <= '9' && camera < 1000) ? camera * 10 + (title[i] - '0') : -1;
    }
    if (folder.empty() || camera <= 0) return false;
    // A camera's database lives in "<root><key>/"; its archives go to "<root>Archives/<key>/".
    std::string root = folder;
    if (root.size() > title.size() + 1 && root.compare(root.size() - title.size() - 1, title.size(), title) == 0)
        root.resize(root.size() - title.size() - 1);
    vg::ImageDatabase aside;
    aside.SetPath(root, camera, title.substr(0, underscore));
    aside.SetDamaged(1);
    if (!aside.Archive()) return false;
    if (log_ && !aside.GetArchiveFolder().empty())
        log_->Write(kKindRepair, path, vg::DatabaseSetAsideText(aside.GetArchiveFolder()));
    return true;
}

void CRepairJob::Run(const std::function<void(const std::string&)>& progress) {
    struct Progress : vg::RebuildProgress {
        const std::function<void(const std::string&)>* to;
        void SetText(const std::string& text) override {
            if (*to) (*to)(text);
        }
    } sink;
    sink.to = &progress;
    size_t next = 0;
    std::string interrupted;
    for (; next < paths_.size() && !cancelled_.load(); ++next) {
        const std::string& path = paths_[next];
        vg::ImageDatabase db;
        db.SetFilePath(path);
        db.SetCancelEventName(kStopEventName);
        Log(path, kStrRepairStarted);
        const bool rebuilt = db.Rebuild(&sink) != 0;
        // A rebuild stopped by the cancel is not a failure, but it may have stopped before it
        // touched anything: the damaged index is still there, and the camera could not record.
        if (cancelled_.load()) {
            interrupted = path;
            ++next;
            break;
        }
        // A rebuild that found no image file of the database changed nothing: the damaged index
        // is still there. Whatever does not open after its rebuild failed.
        if (!rebuilt || !Opens(path)) {
            failed_.push_back(path);
            Log(path, kStrRepairFailed);
            // The engine's log line has said why; the dialog says it too, in the operator's words.
            const std::string why = rebuilt ? std::string() : vg::RebuildProblemText(db.LastRebuildProblem());
            if (!why.empty()) whyNot_.push_back(path + ": " + why);
        }
    }
    // The interrupted one is opened like the rest: a rebuild stopped while it was still reading
    // the files left the damaged index, one stopped later left the database marked as not
    // finished; either does not open and is set aside whole, working files and all.
    if (!interrupted.empty() && !OpenOrSetAside(interrupted)) Log(interrupted, kStrRepairFailed);
    if (cancelled_.load())
        for (size_t i = next; i < paths_.size(); ++i) {
            Log(paths_[i], kStrRepairCancelled);
            if (!OpenOrSetAside(paths_[i])) Log(paths_[i], kStrRepairFailed);
        }
    for (const std::string& path : failed_)
        if (!OpenOrSetAside(path)) Log(path, kStrRepairFailed);
}

void CRepairJob::Cancel() {
    cancelled_.store(true);
    // The rebuild in progress holds the named event; signalling it stops the rebuild.
    if (auto stop = vg::NamedEvents::Create(kStopEventName, false, false)) stop->Set();
}

}  // namespace upkeep
