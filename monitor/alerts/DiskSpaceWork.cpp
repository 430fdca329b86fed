#include "monitor/alerts/DiskSpaceWork.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "common/base/CLogFile.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/camera/CameraChannel.h"
#include "platform/LanguageLibrary.h"

namespace upkeep {

namespace fs = std::filesystem;

namespace {
constexpr unsigned kStrLowDisk = 156;
constexpr unsigned kStrPurged = 211;
constexpr unsigned kStrShrunk = 212;
constexpr int kKindDisk = 8;

// The text of a string with its "%s" and then its "%d" replaced (never used as a format).
std::string FormatNameNumber(unsigned id, const std::string& name, int number) {
    std::string text = alerts::FormatRes(id, name);
    const size_t at = text.find("%d");
    if (at == std::string::npos) return text + " " + std::to_string(number);
    return text.replace(at, 2, std::to_string(number));
}
}  // namespace

FreeSpaceQuery SystemFreeSpace() {
    return [](const std::string& path) -> std::optional<DriveSpace> {
        struct stat st{};
        struct statvfs vfs{};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
        return DriveSpace{uint64_t(st.st_dev), double(vfs.f_bavail) * double(vfs.f_frsize)};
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
        std::error_code sizeError;
        const uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        if (!sizeError) bytes += size;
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
std::string ChannelDiskCamera::DatabasePath() const { return channel_.Settings().databasePath; }
double ChannelDiskCamera::DatabaseMiB() {
    // A camera's index and image files live in "<database path><key>/".
    std::string folder = DatabasePath();
    if (folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    return DatabaseFilesMiB(folder + Key() + "/", Key());
}
bool ChannelDiskCamera::PurgeArchives() { return channel_.PurgeArchives() != 0; }
int ChannelDiskCamera::ShrinkDatabase() {
    channel_.ShrinkDatabase();
    return channel_.Settings().dbLimitCount;
}
void ChannelDiskCamera::ShowShortOfDisk() {
    channel_.SetStatusText(kStrLowDisk);
    if (repaint_) repaint_();
}

// --- The work ------------------------------------------------------------------------------------

CDiskSpaceWork::CDiskSpaceWork(Hooks hooks) : h_(std::move(hooks)) {
    if (!h_.freeSpace) h_.freeSpace = SystemFreeSpace();
}

bool CDiskSpaceWork::IsMarked(const std::string& key) const {
    auto it = marked_.find(key);
    return it != marked_.end() && it->second;
}

void CDiskSpaceWork::Run(const std::vector<DiskCamera*>& cameras) {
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
        const std::optional<DriveSpace> space = h_.freeSpace(camera->DatabasePath());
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
        const double n = double(drive.cameras.size());
        const bool low = drive.space.freeBytes < kLowBase + n * kLowPerCamera || total > kDatabaseTotalMiB;
        if (!low) {
            if (drive.space.freeBytes > kRegainedBase + n * kRegainedPerCamera)
                for (DiskCamera* camera : drive.cameras) marked_[camera->Key()] = false;
            continue;
        }
        if (!released) {
            if (h_.release) h_.release();
            released = true;
        }
        bool purged = false;
        for (DiskCamera* camera : drive.cameras)
            if (camera->PurgeArchives()) {
                purged = true;
                if (h_.log) h_.log->Write(kKindDisk, camera->Name(), alerts::FormatRes(kStrPurged, camera->Name()));
            }
        if (!purged)
            for (DiskCamera* camera : drive.cameras) {
                const int limit = camera->ShrinkDatabase();
                if (h_.log) h_.log->Write(kKindDisk, camera->Name(), FormatNameNumber(kStrShrunk, camera->Name(), limit));
            }
        std::vector<std::string> listed;
        for (DiskCamera* camera : drive.cameras) {
            if (IsMarked(camera->Key())) continue;
            listed.push_back(camera->Name());
            camera->ShowShortOfDisk();
            marked_[camera->Key()] = true;
            if (h_.log) h_.log->WriteById(kKindDisk, camera->Name(), kStrLowDisk);
        }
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
