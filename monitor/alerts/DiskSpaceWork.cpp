#include "monitor/alerts/DiskSpaceWork.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/base/CLogFile.h"
#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageStore.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/camera/CameraChannel.h"
#include "platform/LanguageLibrary.h"

namespace upkeep {

namespace fs = std::filesystem;

namespace {
constexpr unsigned kStrLowDisk = 156;
constexpr unsigned kStrPurged = 211;
constexpr unsigned kStrShrunk = 212;
constexpr unsigned kStrCutDetail = 220;
constexpr unsigned kStrCutFailed = 221;
constexpr unsigned kStrNothingToCut = 222;
constexpr unsigned kStrLimitHeld = 4163;
constexpr unsigned kStrLimitLifted = 4164;
constexpr unsigned kStrRoomTaken = 4165;
constexpr int kKindDisk = 8;

// The text of a string with its "%s" and "%d" replaced in order by args (never used as a format).
std::string FormatArgs(unsigned id, const std::vector<std::string>& args) {
    std::string text = vg::LoadResString(id);
    size_t from = 0;
    for (const std::string& arg : args) {
        const size_t s = text.find("%s", from), d = text.find("%d", from);
        const size_t at = std::min(s, d);
        if (at == std::string::npos) {
            text += " " + arg;
            from = text.size();
            continue;
        }
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

std::string Megabytes(double mib) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", mib * 1048576.0 / 1e6);
    return buf;
}
}  // namespace

FreeSpaceQuery SystemFreeSpace() {
    return [](const std::string& path) -> std::optional<DriveSpace> {
        struct stat st{};
        struct statvfs vfs{};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
        return DriveSpace{uint64_t(st.st_dev), double(vfs.f_bavail) * double(vfs.f_frsize),
                          double(vfs.f_blocks) * double(vfs.f_frsize)};
    };
}

double DatabaseFilesMiB(const std::string& folder, const std::string& key) {
    if (folder.empty() || key.empty()) return 0;
    std::error_code ec;
    uintmax_t bytes = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The index with its SQLite files, and the image files (no other database's).
        const vg::DatabaseFileKind kind = vg::ClassifyDatabaseFile(name, key);
        if (kind != vg::DatabaseFileKind::Index && kind != vg::DatabaseFileKind::IndexSide &&
            kind != vg::DatabaseFileKind::Image)
            continue;
        // What the file takes on the disk: a record cut from an image file leaves a hole.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += std::min<uintmax_t>(uintmax_t(st.st_size), uintmax_t(st.st_blocks) * 512);
    }
    return double(bytes) / (1024.0 * 1024.0);
}

// --- The channel as a disk camera ---------------------------------------------------------------

ChannelDiskCamera::ChannelDiskCamera(CCameraChannel& channel, std::function<void()> repaint)
    : channel_(channel), repaint_(std::move(repaint)) {}

bool ChannelDiskCamera::Configured() const { return !channel_.Settings().host.empty(); }
std::string ChannelDiskCamera::Key() const {
    return channel_.GetSection() + "_" + std::to_string(channel_.GetCameraNumber());
}
std::string ChannelDiskCamera::Name() const { return channel_.GetLogPrefix(); }
namespace {
// The camera's folders, or nullopt without a database path.
std::optional<vg::CameraFolders> FoldersOf(const CCameraChannel& channel, const std::string& key) {
    const std::string& root = channel.Settings().databasePath;
    if (root.empty()) return std::nullopt;
    return vg::FoldersOfCamera(root, key);
}
}  // namespace

std::string ChannelDiskCamera::DatabaseFolder() const {
    // The folder may be a file system of its own mounted there: its free space is the one the
    // database's stores run out of, not that of the database path.
    const auto folders = FoldersOf(channel_, Key());
    const std::string folder = folders ? folders->Database() : std::string();
    struct stat st {};
    if (folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return folder;
    return channel_.Settings().databasePath;  // not made yet: it will be made there
}
std::string ChannelDiskCamera::ArchiveFolder() const {
    const auto folders = FoldersOf(channel_, Key());
    return folders ? folders->Archives() : std::string();
}
double ChannelDiskCamera::DatabaseMiB() {
    // A camera's index and image files live in its database folder.
    const auto folders = FoldersOf(channel_, Key());
    return folders ? DatabaseFilesMiB(folders->Database(), Key()) : 0;
}
bool ChannelDiskCamera::PurgeArchives() { return channel_.PurgeArchives() != 0; }
DiskCamera::Cut ChannelDiskCamera::ShrinkDatabase(const CutRoom& room) {
    const CCameraChannel::ShrinkResult r = channel_.ShrinkDatabase(room.storeBytes, room.limitBytes);
    return Cut{r.done, r.tooFew, r.limit, r.removed, r.holdStarted};
}
bool ChannelDiskCamera::LiftHold() { return channel_.LiftDiskHold(); }
uint64_t ChannelDiskCamera::StoresWorked() { return channel_.StoresWorked(); }
double ChannelDiskCamera::WriteBytesPerSecond() {
    // A camera that is not recording needs no room for its stores.
    if (!channel_.IsDatabaseOpen()) return 0;
    return channel_.RecentWriteRate().bytesPerSecond;
}
double ChannelDiskCamera::BytesPerImage() {
    // The failed tries are in the rate too: the image that could not be stored sizes it.
    const CCameraChannel::WriteRate rate = channel_.RecentWriteRate();
    return rate.imagesPerSecond > 0 ? rate.bytesPerSecond / rate.imagesPerSecond : 0;
}
void ChannelDiskCamera::ShowShortOfDisk() {
    // The tile's text follows the channel's state: "Disk space is low" while storing works, the
    // store's failure while it does not.
    channel_.stoppedForDisk = true;
    if (repaint_) repaint_();
}
bool ChannelDiskCamera::TakeCutRequest() { return channel_.cutWanted.exchange(false); }
DiskCamera::LastStore ChannelDiskCamera::LastStoreResult() {
    switch (channel_.LastStoreFault()) {
        case CCameraChannel::StoreFault::kNone: return LastStore::kWorked;
        case CCameraChannel::StoreFault::kDiskFull: return LastStore::kNoSpace;
        default: return LastStore::kFailed;
    }
}
void ChannelDiskCamera::ClearShortOfDisk() {
    if (!channel_.stoppedForDisk.exchange(false)) return;
    if (repaint_) repaint_();
}

// --- The work ------------------------------------------------------------------------------------

CDiskSpaceWork::Limits CDiskSpaceWork::DriveLimits(size_t cameras, double totalBytes) {
    const double n = double(cameras);
    const Limits limits{kLowBase + n * kLowPerCamera, kRegainedBase + n * kRegainedPerCamera};
    if (totalBytes <= 0 || totalBytes >= limits.regained) return limits;
    return Limits{totalBytes * kSmallLowShare, totalBytes * kSmallRegainedShare};
}

CDiskSpaceWork::CDiskSpaceWork(Hooks hooks) : h_(std::move(hooks)) {
    if (!h_.freeSpace) h_.freeSpace = SystemFreeSpace();
    if (!h_.seconds)
        h_.seconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

double CDiskSpaceWork::GrowthUntilNextRound(DiskCamera& camera, double mib, double headroomBytes, double now) const {
    auto last = lastCut_.find(camera.Key());
    if (last == lastCut_.end()) return 0;  // never cut: nothing to measure from
    const double ahead = lastRound_ ? std::clamp(*lastRound_ + kRoundSeconds - now, 0.0, kRoundSeconds) : kRoundSeconds;
    const double since = now - last->second.at;
    // Right after a cut the database is at its smallest: the images stored until the next
    // commit drops as many old ones are the headroom, which is counted already.
    const double grown = std::max(0.0, (mib - last->second.mib) * 1048576.0 - headroomBytes);
    return grown * ahead / std::max(since, kRoundSeconds);
}

void CDiskSpaceWork::CutDrive(const std::vector<DiskCamera*>& cameras, const std::vector<bool>& cut,
                              double freeBytes, double keepFreeBytes, const std::vector<bool>& storeFailed) {
    const double now = h_.seconds();
    std::vector<CutCamera> sizing;
    for (size_t i = 0; i < cameras.size(); ++i) {
        DiskCamera& camera = *cameras[i];
        const double mib = camera.DatabaseMiB();
        const double headroom = camera.WriteBytesPerSecond() * kHeadroomSeconds;
        const bool failed = i < storeFailed.size() && storeFailed[i];
        sizing.push_back(CutCamera{mib * 1048576.0, headroom, GrowthUntilNextRound(camera, mib, headroom, now), cut[i],
                                   failed ? camera.BytesPerImage() : 0});
    }
    const std::vector<CutRoom> rooms = SizeCuts(DriveNeed{freeBytes, keepFreeBytes}, sizing);
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cut[i]) CutAndLog(*cameras[i], rooms[i], sizing[i].databaseBytes / 1048576.0);
}

void CDiskSpaceWork::CutAndLog(DiskCamera& camera, const CutRoom& room, double before) {
    const double now = h_.seconds();
    const uint64_t stores = camera.StoresWorked();
    const DiskCamera::Cut cut = camera.ShrinkDatabase(room);
    const double after = camera.DatabaseMiB();
    if (cut.done) {
        lastCut_[camera.Key()] = LastCut{now, after, cut.removed > 0, stores};
        cutReported_.erase(camera.Key());
    }
    // What the cut really did: the limit it set, the images it removed and the disk space
    // their files no longer take; that there was nothing to cut; or that it failed (those two
    // once per episode).
    if (!cut.done) {
        const CutProblem problem = cut.tooFew ? CutProblem::kTooFew : CutProblem::kFailed;
        if (NewCutProblem(camera, problem) && h_.log)
            h_.log->Write(kKindDisk, camera.Name(),
                          FormatArgs(cut.tooFew ? kStrNothingToCut : kStrCutFailed, {camera.Name()}));
        return;
    }
    if (!h_.log) return;
    // The administrator's limit is held from the first cut until the drive has regained space.
    if (cut.holdStarted)
        h_.log->Write(kKindDisk, camera.Name(), FormatArgs(kStrLimitHeld, {camera.Name(), std::to_string(cut.limit)}));
    // A cut that removed nothing (the free space was enough) only held the count: nothing more to say.
    if (cut.removed == 0) return;
    const double freed = std::max(0.0, before - after);
    h_.log->Write(kKindDisk, camera.Name(),
                  FormatArgs(kStrShrunk, {camera.Name(), std::to_string(cut.limit)}) + " (" +
                      FormatArgs(kStrCutDetail, {std::to_string(cut.removed), Megabytes(freed)}) + ")");
}

bool CDiskSpaceWork::RoomTaken(DiskCamera& camera) {
    auto last = lastCut_.find(camera.Key());
    if (last == lastCut_.end() || !last->second.freed || camera.StoresWorked() != last->second.stores ||
        camera.LastStoreResult() != DiskCamera::LastStore::kNoSpace)
        return false;
    if (!last->second.takenSaid && h_.log)
        h_.log->Write(kKindDisk, camera.Name(), FormatArgs(kStrRoomTaken, {camera.Name()}));
    last->second.takenSaid = true;
    return true;
}

bool CDiskSpaceWork::NewCutProblem(DiskCamera& camera, CutProblem problem) {
    CutReport& report = cutReported_[camera.Key()];
    report.whileStoresFail = report.whileStoresFail || camera.LastStoreResult() == DiskCamera::LastStore::kNoSpace;
    const unsigned bit = static_cast<unsigned>(problem);
    if (report.said & bit) return false;
    report.said |= bit;
    return true;
}

void CDiskSpaceWork::EndCutEpisodes(const std::vector<DiskCamera*>& cameras) {
    if (cutReported_.empty()) return;
    for (DiskCamera* camera : cameras) {
        if (!camera) continue;
        auto it = cutReported_.find(camera->Key());
        // Said while the stores failed for want of space, and one has worked since: room came
        // back. A store that fails for another reason meanwhile (a sync that lost images on the
        // full disk) is no end of it.
        if (it != cutReported_.end() && it->second.whileStoresFail &&
            camera->LastStoreResult() == DiskCamera::LastStore::kWorked)
            cutReported_.erase(it);
    }
}

void CDiskSpaceWork::Mark(DiskCamera& camera, std::vector<std::string>* listed) {
    if (IsMarked(camera.Key())) return;
    if (listed) listed->push_back(camera.Name());
    camera.ShowShortOfDisk();
    marked_[camera.Key()] = true;
    if (h_.log) h_.log->WriteById(kKindDisk, camera.Name(), kStrLowDisk);
}

void CDiskSpaceWork::CutWhereStoresFail(const std::vector<DiskCamera*>& cameras) {
    // A camera whose stores go on failing right after its cut (another program filling the
    // disk) is not cut at every tick; its next failed store asks again.
    auto cutLately = [&](DiskCamera* camera) {
        auto last = lastCut_.find(camera->Key());
        return last != lastCut_.end() && h_.seconds() - last->second.at < kCutSpacingSeconds;
    };
    EndCutEpisodes(cameras);
    std::vector<DiskCamera*> asking;
    for (DiskCamera* camera : cameras) {
        if (!camera || !camera->Configured() || !camera->TakeCutRequest()) continue;
        // The room its last cut freed went to another program: another cut would only drain the
        // history for it. A store that works again (room came back) ends that.
        if (!cutLately(camera) && !RoomTaken(*camera)) asking.push_back(camera);
    }
    if (asking.empty()) return;
    // The room is reckoned for each file system with a camera asking, over all its cameras: the
    // others go on taking room until the next round too. Every camera on it that records is cut
    // with the one asking, so they share the cut by the size of their databases rather than the
    // first to fail giving all of it.
    std::vector<uint64_t> done;
    for (DiskCamera* first : asking) {
        const std::optional<DriveSpace> space = h_.freeSpace(first->DatabaseFolder());
        std::vector<DiskCamera*> onDrive;
        std::vector<bool> cut, failed;
        if (!space) {
            onDrive = {first};  // no file system to reckon with: the camera's own cut
            cut = failed = {true};
        } else {
            if (std::find(done.begin(), done.end(), space->device) != done.end()) continue;
            done.push_back(space->device);
            for (DiskCamera* camera : cameras) {
                if (!camera || !camera->Configured()) continue;
                const std::optional<DriveSpace> s = camera == first ? space : h_.freeSpace(camera->DatabaseFolder());
                if (!s || s->device != space->device) continue;
                onDrive.push_back(camera);
                const bool asked = std::find(asking.begin(), asking.end(), camera) != asking.end();
                failed.push_back(asked);
                // Those that record go along, unless one asking a moment ago took them along, or
                // the room of their last cut was taken.
                cut.push_back(asked || (camera->WriteBytesPerSecond() > 0 && !cutLately(camera) && !RoomTaken(*camera)));
            }
        }
        // The image database keeps room free for the commits of its cuts and refuses a store
        // that would take it: that room is not free for the stores. Less free than that room (the
        // disk filled by another program) is room the cut must give back as well, or the store is
        // refused again after it.
        const double usable = space ? space->freeBytes - double(vg::ImageStore::RoomKeptFree()) : 0;
        CutDrive(onDrive, cut, usable, 0, failed);
        for (size_t i = 0; i < onDrive.size(); ++i)
            if (cut[i]) Mark(*onDrive[i], nullptr);
    }
}

bool CDiskSpaceWork::IsMarked(const std::string& key) const {
    auto it = marked_.find(key);
    return it != marked_.end() && it->second;
}

void CDiskSpaceWork::Run(const std::vector<DiskCamera*>& cameras) {
    lastRound_ = h_.seconds();
    EndCutEpisodes(cameras);
    // 1. The databases together, in MiB of their files.
    double total = 0;
    for (DiskCamera* camera : cameras)
        if (camera && camera->Configured()) total += camera->DatabaseMiB();

    // 2. Drives: the file systems of the database paths, in the order first met.
    struct Drive {
        DriveSpace space;
        std::vector<DiskCamera*> cameras;
    };
    std::vector<Drive> drives;
    for (DiskCamera* camera : cameras) {
        if (!camera || !camera->Configured()) continue;
        const std::optional<DriveSpace> space = h_.freeSpace(camera->DatabaseFolder());
        if (!space) continue;  // an unmounted disk is no drive to judge
        auto it = std::find_if(drives.begin(), drives.end(),
                               [&](const Drive& d) { return d.space.device == space->device; });
        if (it == drives.end()) {
            drives.push_back({*space, {}});
            it = drives.end() - 1;
        }
        it->cameras.push_back(camera);
    }

    bool released = false;
    const std::string lowText = vg::LoadResString(kStrLowDisk);
    for (Drive& drive : drives) {
        const Limits limits = DriveLimits(drive.cameras.size(), drive.space.totalBytes);
        const bool low = drive.space.freeBytes < limits.low || total > kDatabaseTotalMiB;
        if (!low) {
            // A cut made for the databases' total leaves them just under it: lifting the hold
            // then would let them grow past it again by the next round, and every round after
            // would purge, cut and warn anew. The shortage ends only once the total is well under.
            if (drive.space.freeBytes > limits.regained && total < kDatabaseTotalMiB * kTotalRegained)
                for (DiskCamera* camera : drive.cameras) {
                    marked_[camera->Key()] = false;
                    cutReported_.erase(camera->Key());
                    // A store that failed before the room came back (a camera that has not
                    // recorded since) does not spare it the cuts of a later shortage.
                    if (auto last = lastCut_.find(camera->Key()); last != lastCut_.end()) last->second.freed = false;
                    camera->ClearShortOfDisk();
                    // The cuts' hold ends with the shortage: the camera keeps as much history
                    // as it is set to again.
                    if (camera->LiftHold() && h_.log)
                        h_.log->Write(kKindDisk, camera->Name(), FormatArgs(kStrLimitLifted, {camera->Name()}));
                }
            continue;
        }
        if (!released) {
            if (h_.release) h_.release();
            released = true;
        }
        // Only archives on this file system free room on it.
        bool purged = false;
        for (DiskCamera* camera : drive.cameras) {
            const std::optional<DriveSpace> archives = h_.freeSpace(camera->ArchiveFolder());
            if (!archives || archives->device != drive.space.device) continue;
            if (camera->PurgeArchives()) {
                purged = true;
                if (h_.log) h_.log->Write(kKindDisk, camera->Name(), alerts::FormatRes(kStrPurged, camera->Name()));
            }
        }
        if (!purged) {
            // The free space the round keeps: the low-space limit, or as much more as the
            // databases together are over their total.
            double keepFree = limits.low;
            if (total > kDatabaseTotalMiB)
                keepFree = std::max(keepFree, drive.space.freeBytes + (total - kDatabaseTotalMiB) * 1048576.0);
            // Not those whose last cut's room another program took.
            std::vector<bool> cut;
            for (DiskCamera* camera : drive.cameras) cut.push_back(!RoomTaken(*camera));
            CutDrive(drive.cameras, cut, drive.space.freeBytes, keepFree);
        }
        std::vector<std::string> listed;
        for (DiskCamera* camera : drive.cameras) Mark(*camera, &listed);
        // Told on every low run, also with nobody newly listed.
        std::string mail = lowText + "\n";
        for (const std::string& name : listed) mail += name + "\n";
        if (h_.mail) h_.mail(mail);
        std::string sms = lowText;
        bool justSent = false;
        for (const std::string& name : listed) {
            sms += name + ",";
            justSent = false;
            if (sms.size() > kSmsPartLength) {
                if (h_.sms) h_.sms(sms);
                sms = lowText;
                justSent = true;
            }
        }
        if (!justSent && h_.sms) h_.sms(sms);
    }
    if (released && h_.reconnect) h_.reconnect();
}

}  // namespace upkeep
