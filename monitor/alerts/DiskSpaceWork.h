#pragma once
// The periodic disk-space work: for every file system that holds camera databases, free space
// is compared with a limit that grows with the cameras on it (and the databases together with a
// fixed total); a low file system gets the outside programs released, its cameras' oldest
// archives deleted (or, with none to delete, their databases cut), its cameras marked
// short of disk space once per shortage, and the operator told by e-mail and SMS. A file system
// that has regained space clears its cameras' marks.
//
// A drive is the file system a camera's database lives on: that of its own folder
// "<database path><key>/" (statvfs, grouped by st_dev), which may be a file system of its own
// mounted there. A path that does not exist (an unmounted disk) is skipped, never taken for the
// file system below it. The databases' size figure is MiB of their index and image files.
//
// A camera whose store failed for want of space does not wait for the next round: the window's
// tick cuts its database at once (CutWhereStoresFail). Each cut is sized for the whole file
// system (DiskCutSizing.h): what all its cameras need until the next round, less the free space
// already there.
//
// A cut holds the camera's limit at the cut's count beside the administrator's setting, never in
// its place (DiskCamera::LiftHold); the hold ends where the marks are cleared, when the drive has
// regained space, and the log says when a limit is held and when it is lifted. A cut whose room
// another program took (no store of the camera has worked since, and its stores still fail for
// want of space) is not repeated until a store works again: the history would drain for room
// that the other program takes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitor/alerts/DiskCutSizing.h"

class CCameraChannel;

namespace vg {
class CLogFile;
}

namespace upkeep {

struct DriveSpace {
    uint64_t device = 0;  // st_dev of the path
    double freeBytes = 0;
    double totalBytes = 0;  // the file system's size; 0: not known
};
using FreeSpaceQuery = std::function<std::optional<DriveSpace>(const std::string& path)>;
// statvfs/stat of the path itself; nullopt when it does not exist or cannot be asked.
FreeSpaceQuery SystemFreeSpace();

// One camera as the disk-space work sees it.
class DiskCamera {
public:
    virtual ~DiskCamera() = default;
    virtual bool Configured() const = 0;  // a camera is set on the tile (its address is not empty)
    virtual std::string Key() const = 0;  // unique per camera (its database's key)
    virtual std::string Name() const = 0;  // the log name
    // The folder the camera's database lives in, "<database path><key>/" (before the camera has
    // made it, the database path it will be made in): free space is asked of its file system.
    virtual std::string DatabaseFolder() const = 0;
    // The folder of the camera's archives: deleting one frees room only on its file system.
    virtual std::string ArchiveFolder() const { return DatabaseFolder(); }
    virtual double DatabaseMiB() = 0;
    virtual bool PurgeArchives() = 0;      // true when an archive was deleted
    // Cuts the database so that it frees room.storeBytes, or room.limitBytes where that is more
    // but for those at most 5 % of its images.
    struct Cut {
        bool done = false;     // false: the database could not be opened or its limit not set
        bool tooFew = false;   // nothing to cut: no image at all, or one, or no database yet
        int limit = 0;         // the new limit count
        uint32_t removed = 0;  // images the cut removed
        bool holdStarted = false;  // the camera's limit was not held before
    };
    virtual Cut ShrinkDatabase(const CutRoom& room) = 0;
    // Bytes a second the camera has lately tried to store (0: it does not record).
    virtual double WriteBytesPerSecond() { return 0; }
    // Bytes of one of the images it has lately tried to store (0: none lately).
    virtual double BytesPerImage() { return 0; }
    virtual void ShowShortOfDisk() = 0;    // stopped for disk, repaint
    virtual void ClearShortOfDisk() = 0;   // the drive has regained space
    // Ends the hold the cuts put on the camera's limit: the administrator's limit applies again.
    // False when there was no hold.
    virtual bool LiftHold() { return false; }
    // How many stores of the camera have worked so far (it only ever grows).
    virtual uint64_t StoresWorked() { return 0; }
    // Whether a store failed for want of space since the last call (the request is taken).
    virtual bool TakeCutRequest() { return false; }
    // How the camera's last store went: it worked (or none was made), it failed for want of
    // space, or it failed for another reason (a sync that lost images, a write error).
    enum class LastStore { kWorked, kNoSpace, kFailed };
    virtual LastStore LastStoreResult() { return LastStore::kWorked; }
};

// MiB of the files of the database with this key in folder: the index and its journal files and
// the image files, as much of each as takes disk space (the holes of records cut from an image
// file take none).
double DatabaseFilesMiB(const std::string& folder, const std::string& key);

// A camera channel with its tile's repaint.
class ChannelDiskCamera : public DiskCamera {
public:
    ChannelDiskCamera(CCameraChannel& channel, std::function<void()> repaint);
    bool Configured() const override;
    std::string Key() const override;
    std::string Name() const override;
    std::string DatabaseFolder() const override;
    std::string ArchiveFolder() const override;
    double DatabaseMiB() override;
    bool PurgeArchives() override;
    Cut ShrinkDatabase(const CutRoom& room) override;
    double WriteBytesPerSecond() override;
    double BytesPerImage() override;
    void ShowShortOfDisk() override;
    void ClearShortOfDisk() override;
    bool LiftHold() override;
    uint64_t StoresWorked() override;
    bool TakeCutRequest() override;
    LastStore LastStoreResult() override;

private:
    CCameraChannel& channel_;
    std::function<void()> repaint_;
};

class CDiskSpaceWork {
public:
    static constexpr double kLowBase = 150000000, kLowPerCamera = 20000000;
    static constexpr double kRegainedBase = 180000000, kRegainedPerCamera = 30000000;
    // The two limits of a file system with n cameras. One smaller than the regained limit could
    // never have it free, nor ever leave the low one: its limits are these shares of its size,
    // or its cameras' limits would stay held and the tiles marked for good.
    static constexpr double kSmallLowShare = 1.0 / 3, kSmallRegainedShare = 0.5;
    struct Limits {
        double low = 0, regained = 0;
    };
    static Limits DriveLimits(size_t cameras, double totalBytes);
    static constexpr double kDatabaseTotalMiB = 163840;
    // The share of that total under which a shortage it caused is over.
    static constexpr double kTotalRegained = 0.9;
    static constexpr size_t kSmsPartLength = 130;
    // The periodic round comes every 51 ticks of the window's one-second timer.
    static constexpr double kRoundSeconds = 51;
    // A camera whose stores keep failing is cut at once at most this often.
    static constexpr double kCutSpacingSeconds = 5;
    // The room a recording camera needs besides the images its count limit drops: what it
    // writes in this long (the engine commits, and so drops the oldest images, every second;
    // half a second more for a commit that comes late).
    static constexpr double kHeadroomSeconds = 1.5;

    struct Hooks {
        std::function<void()> release;    // outside programs release the databases (once per run)
        std::function<void()> reconnect;  // and reconnect after the run
        std::function<void(const std::string&)> mail;
        std::function<void(const std::string&)> sms;
        vg::CLogFile* log = nullptr;
        FreeSpaceQuery freeSpace;          // empty: the system's
        std::function<double()> seconds;   // a monotonic clock in seconds; empty: the system's
    };

    explicit CDiskSpaceWork(Hooks hooks);
    // The periodic round.
    void Run(const std::vector<DiskCamera*>& cameras);
    // At every tick: cuts the database of each camera whose store failed for want of space,
    // and marks it short of disk space (once per shortage). No e-mail: the round tells.
    void CutWhereStoresFail(const std::vector<DiskCamera*>& cameras);
    bool IsMarked(const std::string& key) const;

private:
    // Cuts the cameras marked in `cut` among the cameras of one file system with freeBytes free;
    // keepFreeBytes as in DriveNeed. Those marked in `storeFailed` (none when it is empty) free
    // at least one of their images.
    void CutDrive(const std::vector<DiskCamera*>& cameras, const std::vector<bool>& cut, double freeBytes,
                  double keepFreeBytes, const std::vector<bool>& storeFailed = {});
    void CutAndLog(DiskCamera& camera, const CutRoom& room, double beforeMiB);
    // The camera's last cut freed room that another program took: no store of it has worked
    // since, and its last one failed for want of space. Said once per cut.
    bool RoomTaken(DiskCamera& camera);
    // What the camera's database is expected to grow by until the next round: what it grew by
    // since its last cut, as a rate over a round at least (its journal refilling in the seconds
    // after a cut is no rate to reckon a whole round with), less its headroom.
    double GrowthUntilNextRound(DiskCamera& camera, double mib, double headroomBytes, double now) const;
    void Mark(DiskCamera& camera, std::vector<std::string>* listed);
    // A cut that failed, or that found too few images, is said once per episode of the camera
    // (each of the two once, however they take turns): until a cut of it works, a store of it
    // works again after failing for want of space (room came back), or its drive has regained
    // space. While another program keeps the disk full, the cut that every failed store asks
    // for would otherwise say it at every tick.
    enum class CutProblem : unsigned { kFailed = 1, kTooFew = 2 };
    // True when this problem of the camera's cut is new, and so to be said.
    bool NewCutProblem(DiskCamera& camera, CutProblem problem);
    // Ends the episodes of the cameras whose stores work again.
    void EndCutEpisodes(const std::vector<DiskCamera*>& cameras);

    Hooks h_;
    struct LastCut {
        double at = 0;   // seconds of the work's clock
        double mib = 0;  // the database's files right after the cut
        bool freed = false;    // it removed images
        uint64_t stores = 0;   // the camera's stores that had worked by then
        bool takenSaid = false;  // the log said that its room was taken
    };
    std::map<std::string, bool> marked_;     // disk-full marks, by camera key, across runs
    std::map<std::string, LastCut> lastCut_;  // each camera's last cut, by camera key
    struct CutReport {
        unsigned said = 0;             // the CutProblems said in this episode
        bool whileStoresFail = false;  // said while the camera's stores failed for want of space
    };
    std::map<std::string, CutReport> cutReported_;  // what was said of each camera's cut, by camera key
    std::optional<double> lastRound_;          // when the last periodic round ran
};

}  // namespace upkeep
