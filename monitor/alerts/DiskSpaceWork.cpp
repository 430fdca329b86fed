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

namespace {
// MiB of the regular files in folder (not below it) whose names `take` accepts, as much of each
// as takes disk space: a record cut from an image file leaves a hole.
double FilesMiBIn(const std::string& folder, const std::function<bool(const std::string&)>& take) {
    std::error_code ec;
    uintmax_t bytes = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!take(it->path().filename().string())) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            bytes += std::min<uintmax_t>(uintmax_t(st.st_size), uintmax_t(st.st_blocks) * 512);
    }
    return double(bytes) / (1024.0 * 1024.0);
}
}  // namespace

double DatabaseFilesMiB(const std::string& folder, const std::string& key) {
    if (folder.empty() || key.empty()) return 0;
    // The index with its SQLite files, and the image files (no other database's).
    return FilesMiBIn(folder, [&](const std::string& name) {
        const vg::DatabaseFileKind kind = vg::ClassifyDatabaseFile(name, key);
        return kind == vg::DatabaseFileKind::Index || kind == vg::DatabaseFileKind::IndexSide ||
               kind == vg::DatabaseFileKind::Image;
    });
}

double FolderFilesMiB(const std::string& folder) {
    return folder.empty() ? 0 : FilesMiBIn(folder, [](const std::string&) { return true; });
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
std::optional<double> ChannelDiskCamera::SettingGrowthBytes() { return channel_.SettingGrowthBytes(); }
uint64_t ChannelDiskCamera::StoredBytes() { return channel_.StoredBytes(); }
double ChannelDiskCamera::FilesMiB() {
    // The camera's audio lives in its database folder too.
    const auto folders = FoldersOf(channel_, Key());
    return folders ? FolderFilesMiB(folders->Database()) : 0;
}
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
                              const DriveNeed& need, unsigned causes, const DriveSpace* space,
                              const std::vector<bool>& storeFailed) {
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
    const std::vector<CutRoom> rooms = SizeCuts(need, sizing);
    bool done = false;
    double freed = 0;
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (!cut[i]) continue;
        const std::optional<double> gave = CutAndLog(*cameras[i], rooms[i], sizing[i].databaseBytes / 1048576.0, causes);
        done = done || gave.has_value();
        freed += gave.value_or(0);
    }
    if (!space || !done) return;
    // What later falls of the free space are held against: the free space the cuts left, and
    // what the recorder has on the file system now.
    AfterCut after;
    after.freeBytes = space->freeBytes + freed;
    for (DiskCamera* camera : cameras) {
        after.filesMiB[camera->Key()] = camera->FilesMiB();
        after.stored[camera->Key()] = camera->StoredBytes();
    }
    afterCut_[space->device] = std::move(after);
}

std::optional<double> CDiskSpaceWork::CutAndLog(DiskCamera& camera, const CutRoom& room, double before,
                                                unsigned causes) {
    const double now = h_.seconds();
    const DiskCamera::Cut cut = camera.ShrinkDatabase(room);
    const double after = camera.DatabaseMiB();
    if (cut.done) {
        lastCut_[camera.Key()] = LastCut{now, after};
        cutReported_.erase(camera.Key());
        shortages_[camera.Key()].held |= causes;
    }
    // What the cut really did: the limit it set, the images it removed and the disk space
    // their files no longer take; that there was nothing to cut; or that it failed (those two
    // once per episode).
    if (!cut.done) {
        const CutProblem problem = cut.tooFew ? CutProblem::kTooFew : CutProblem::kFailed;
        if (NewCutProblem(camera, problem) && h_.log)
            h_.log->Write(kKindDisk, camera.Name(),
                          FormatArgs(cut.tooFew ? kStrNothingToCut : kStrCutFailed, {camera.Name()}));
        return std::nullopt;
    }
    const double freed = std::max(0.0, before - after);
    if (!h_.log) return freed * 1048576.0;
    // The administrator's limit is held from the first cut until the shortage is over.
    if (cut.holdStarted)
        h_.log->Write(kKindDisk, camera.Name(), FormatArgs(kStrLimitHeld, {camera.Name(), std::to_string(cut.limit)}));
    // A cut that removed nothing (the free space was enough) only held the count: nothing more to say.
    if (cut.removed == 0) return freed * 1048576.0;
    h_.log->Write(kKindDisk, camera.Name(),
                  FormatArgs(kStrShrunk, {camera.Name(), std::to_string(cut.limit)}) + " (" +
                      FormatArgs(kStrCutDetail, {std::to_string(cut.removed), Megabytes(freed)}) + ")");
    return freed * 1048576.0;
}

bool CDiskSpaceWork::RoomTakenOn(uint64_t device, double freeBytes, const std::vector<DiskCamera*>& onDrive) {
    auto it = afterCut_.find(device);
    if (it == afterCut_.end()) return false;  // no cut there yet: nothing to hold the free space against
    AfterCut& after = it->second;
    uint64_t stored = 0;
    for (DiskCamera* camera : onDrive) stored += camera->StoredBytes();
    // Nothing moved since the last judgement (another program holding the disk full, every store
    // failing): it stands, without reading the folders again at every tick.
    if (after.judgedFree && *after.judgedFree == freeBytes && after.judgedStored == stored) return after.taken;
    double wrote = 0, grew = 0;
    for (DiskCamera* camera : onDrive) {
        const std::string key = camera->Key();
        if (auto s = after.stored.find(key); s != after.stored.end())
            wrote += double(camera->StoredBytes() - std::min(camera->StoredBytes(), s->second));
        if (auto f = after.filesMiB.find(key); f != after.filesMiB.end())
            grew += (camera->FilesMiB() - f->second) * 1048576.0;
    }
    // What the recorder took: its stores (over a long while, many more than its files grew by,
    // since its limits drop as much again), or its files' growth (the index and its journal,
    // the audio), whichever is more. A little more than that is the file system's own keeping;
    // a program that fills the disk also takes the room the image database keeps for its cuts,
    // which is more.
    after.taken = after.freeBytes - freeBytes - std::max(wrote, grew) > kTakenSlackBytes;
    after.judgedFree = freeBytes;
    after.judgedStored = stored;
    return after.taken;
}

bool CDiskSpaceWork::Spared(DiskCamera& camera, uint64_t device, bool takenOnDrive) {
    if (!takenOnDrive || camera.LastStoreResult() != DiskCamera::LastStore::kNoSpace) return false;
    auto after = afterCut_.find(device);
    if (after != afterCut_.end() && after->second.takenSaid.insert(camera.Key()).second && h_.log)
        h_.log->Write(kKindDisk, camera.Name(), FormatArgs(kStrRoomTaken, {camera.Name()}));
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

void CDiskSpaceWork::Mark(DiskCamera& camera, std::vector<std::string>* listed, unsigned causes) {
    Shortages& shortages = shortages_[camera.Key()];
    const bool marked = shortages.marked != 0;
    shortages.marked |= causes;  // reported once, whatever shortage comes on top
    if (marked) return;
    if (listed) listed->push_back(camera.Name());
    camera.ShowShortOfDisk();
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
        if (!cutLately(camera)) asking.push_back(camera);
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
                if (s && s->device == space->device) onDrive.push_back(camera);
            }
            // The room the last cut there freed went to another program: another cut would only
            // drain the history for it.
            const bool taken = RoomTakenOn(space->device, space->freeBytes, onDrive);
            bool anyAsked = false;
            for (DiskCamera* camera : onDrive) {
                const bool asked = std::find(asking.begin(), asking.end(), camera) != asking.end();
                failed.push_back(asked);
                cut.push_back(asked && !Spared(*camera, space->device, taken));
                anyAsked = anyAsked || cut.back();
            }
            if (!anyAsked) continue;
            // Those that record go along, unless one asking a moment ago took them along.
            for (size_t i = 0; i < onDrive.size(); ++i)
                if (!failed[i])
                    cut[i] = onDrive[i]->WriteBytesPerSecond() > 0 && !cutLately(onDrive[i]) &&
                             !Spared(*onDrive[i], space->device, taken);
        }
        // The image database keeps room free for the commits of its cuts and refuses a store
        // that would take it: that room is not free for the stores. Less free than that room (the
        // disk filled by another program) is room the cut must give back as well, or the store is
        // refused again after it.
        const double usable = space ? space->freeBytes - double(vg::ImageStore::RoomKeptFree()) : 0;
        CutDrive(onDrive, cut, DriveNeed{usable, 0}, kDriveShort, space ? &*space : nullptr, failed);
        for (size_t i = 0; i < onDrive.size(); ++i)
            if (cut[i]) Mark(*onDrive[i], nullptr, kDriveShort);
    }
}

bool CDiskSpaceWork::IsMarked(const std::string& key) const {
    auto it = shortages_.find(key);
    return it != shortages_.end() && it->second.marked != 0;
}

bool CDiskSpaceWork::RoomForSettings(const std::vector<DiskCamera*>& cameras, double freeBytes, double lowBytes,
                                     std::vector<bool>* bounded) {
    double takes = 0;
    bounded->clear();
    for (DiskCamera* camera : cameras) {
        const std::optional<double> growth = camera->SettingGrowthBytes();
        bounded->push_back(growth.has_value());
        // No limit keeps what the disk gives: such a database grows by all it writes, and the
        // cuts keep it under the low limit.
        takes += growth ? *growth : camera->WriteBytesPerSecond() * kRoundSeconds;
    }
    return RoomLacking(freeBytes, lowBytes, takes) == 0;
}

void CDiskSpaceWork::EndShortages(const DriveSpace& space, const Limits& limits,
                                  const std::vector<DiskCamera*>& cameras) {
    const bool regained = space.freeBytes > limits.regained;
    const unsigned totalOver = totalShort_ ? 0 : kTotalShort;
    // The marks keep their two limits: between them nothing changes for the drive's.
    const unsigned markEnded = (regained ? kDriveShort : 0) | totalOver;
    // The shortage of the last cut there is over: a later fall of the free space is a shortage of
    // its own, cut for before its room can be said to be taken (a program that once took more
    // than the cameras wrote since an old cut does not stop them recording).
    afterCut_.erase(space.device);
    std::optional<bool> room;  // asked once, and only of a drive with a hold of its own to end
    std::vector<bool> bounded;
    for (size_t i = 0; i < cameras.size(); ++i) {
        DiskCamera* camera = cameras[i];
        Shortages& shortages = shortages_[camera->Key()];
        if ((shortages.marked & ~markEnded) == 0 && (regained || shortages.marked != 0)) {
            shortages.marked = 0;
            cutReported_.erase(camera->Key());
            camera->ClearShortOfDisk();
        }
        // A hold ends with the shortages it belongs to; the drive's, once the drive has room for
        // what the settings keep (no limit, or more than the drive can hold, once the drive has
        // regained space). One this work did not set goes with the marks.
        const unsigned left = shortages.held & ~totalOver;
        bool lift = true;
        if (shortages.held == 0) {
            lift = regained && totalOver;
        } else if (left & kTotalShort) {
            lift = false;
        } else if ((left & kDriveShort) && !regained) {
            if (!room) room = RoomForSettings(cameras, space.freeBytes, limits.low, &bounded);
            lift = *room && bounded[i];
        }
        if (!lift) continue;
        shortages.held = 0;
        // The camera keeps as much history as it is set to again.
        if (camera->LiftHold() && h_.log)
            h_.log->Write(kKindDisk, camera->Name(), FormatArgs(kStrLimitLifted, {camera->Name()}));
    }
}

void CDiskSpaceWork::Run(const std::vector<DiskCamera*>& cameras) {
    lastRound_ = h_.seconds();
    EndCutEpisodes(cameras);
    // 1. The databases together, in MiB of their files.
    double total = 0;
    for (DiskCamera* camera : cameras)
        if (camera && camera->Configured()) total += camera->DatabaseMiB();
    // The total's shortage begins over its figure and ends only well under it: a cut made for it
    // leaves the databases just under it, and ending it there would let them grow past it again by
    // the next round, and every round after would purge, cut and warn anew. The marks and holds
    // keep their bit of it: a round on a drive that is not short ends what belongs to it alone
    // (EndShortages), whatever the drive's free space, and only there.
    if (total > kDatabaseTotalMiB)
        totalShort_ = true;
    else if (totalShort_ && total < kDatabaseTotalMiB * kTotalRegained)
        totalShort_ = false;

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
        const unsigned causes = (drive.space.freeBytes < limits.low ? kDriveShort : 0) |
                                (total > kDatabaseTotalMiB ? kTotalShort : 0);
        if (!causes) {
            EndShortages(drive.space, limits, drive.cameras);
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
            // Not those whose stores fail because another program took the room of the last cut.
            const bool taken = RoomTakenOn(drive.space.device, drive.space.freeBytes, drive.cameras);
            std::vector<bool> cut;
            for (DiskCamera* camera : drive.cameras) cut.push_back(!Spared(*camera, drive.space.device, taken));
            CutDrive(drive.cameras, cut, DriveNeed{drive.space.freeBytes, keepFree}, causes, &drive.space);
        }
        std::vector<std::string> listed;
        for (DiskCamera* camera : drive.cameras) Mark(*camera, &listed, causes);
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
