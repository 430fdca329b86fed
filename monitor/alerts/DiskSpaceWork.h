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
// A shortage is the drive's own (its free space under the low limit, or stores failing for want
// of space) or the databases' total's (over its figure, until well under it). A camera's mark and
// the hold its cuts put on its limit belong to the shortages that set them and end when those
// end. The hold is kept beside the administrator's setting, never in its place
// (DiskCamera::LiftHold): the drive's shortage of it ends once the drive has room for what the
// settings keep with the low limit still free (RoomLacking, the one rule the cuts are sized by),
// or once the drive has regained space; a mark's, only at the regained limit. The log says when a
// limit is held and when it is lifted. A cut whose room another program took (the drive's free
// space fell by more than the recorder wrote since the cut there, and the camera's stores fail
// for want of space) is not repeated: the history would drain for room that the other program
// takes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
    // The room the database still takes under the administrator's limit (CCameraChannel::
    // SettingGrowthBytes); nullopt where nothing tells (no limit: it keeps what the disk gives).
    virtual std::optional<double> SettingGrowthBytes() { return std::nullopt; }
    // Bytes of the images its stores have written so far (it only ever grows).
    virtual uint64_t StoredBytes() { return 0; }
    // MiB the camera's own files take in its database folder: its database's and its audio's.
    virtual double FilesMiB() { return DatabaseMiB(); }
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
// MiB of every file in folder (not below it), as much of each as takes disk space.
double FolderFilesMiB(const std::string& folder);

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
    std::optional<double> SettingGrowthBytes() override;
    uint64_t StoredBytes() override;
    double FilesMiB() override;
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
    // What the file system may take for its own keeping beyond what the recorder wrote before a
    // fall of its free space counts as room another program took.
    static constexpr double kTakenSlackBytes = 64 * 1024;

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
    // The shortages a camera's mark or hold belongs to.
    static constexpr unsigned kDriveShort = 1, kTotalShort = 2;
    // Cuts the cameras marked in `cut` among the cameras of one file system, sized by need; the
    // holds they set belong to `causes`. Those marked in `storeFailed` (none when it is empty)
    // free at least one of their images. With the file system's space (as asked before the cut),
    // what the recorder has on it afterwards is what later falls of its free space are held
    // against (RoomTakenOn).
    void CutDrive(const std::vector<DiskCamera*>& cameras, const std::vector<bool>& cut, const DriveNeed& need,
                  unsigned causes, const DriveSpace* space, const std::vector<bool>& storeFailed = {});
    // The cut and its log lines; the bytes its database's files gave back (none: not done).
    std::optional<double> CutAndLog(DiskCamera& camera, const CutRoom& room, double beforeMiB, unsigned causes);
    // Whether another program took room on the file system `device` (with freeBytes free now,
    // onDrive its cameras) since the last cut there: its free space fell by more than the
    // recorder wrote since (the images its cameras stored, or what their files grew by,
    // whichever is more), by more than a little.
    bool RoomTakenOn(uint64_t device, double freeBytes, const std::vector<DiskCamera*>& onDrive);
    // Whether the camera is spared a cut because the room its file system (device) lost went to
    // another program (takenOnDrive) while its own stores fail for want of space: another cut
    // would only drain its history for that program. Said once per cut there.
    bool Spared(DiskCamera& camera, uint64_t device, bool takenOnDrive);
    // What the camera's database is expected to grow by until the next round: what it grew by
    // since its last cut, as a rate over a round at least (its journal refilling in the seconds
    // after a cut is no rate to reckon a whole round with), less its headroom.
    double GrowthUntilNextRound(DiskCamera& camera, double mib, double headroomBytes, double now) const;
    void Mark(DiskCamera& camera, std::vector<std::string>* listed, unsigned causes);
    // A drive that is not short: the marks and holds of its cameras whose shortages are over end.
    void EndShortages(const DriveSpace& space, const Limits& limits, const std::vector<DiskCamera*>& cameras);
    // Whether the drive has room for what its cameras' settings keep with freeBytes, its low
    // limit still free: each database taking what its administrator's limit keeps, and one whose
    // limit tells nothing what it writes in a round. (*bounded)[i]: camera i's limit tells.
    bool RoomForSettings(const std::vector<DiskCamera*>& cameras, double freeBytes, double lowBytes,
                         std::vector<bool>* bounded);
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
    };
    // The shortages (Shortage bits) each camera is marked for, and those its hold belongs to, by
    // camera key, across rounds.
    struct Shortages {
        unsigned marked = 0;
        unsigned held = 0;
    };
    std::map<std::string, Shortages> shortages_;
    bool totalShort_ = false;  // the databases' total went over its figure, and is not well under it yet
    std::map<std::string, LastCut> lastCut_;  // each camera's last cut, by camera key
    // What the recorder had on a file system right after the last cut there, by st_dev: the free
    // space (as asked before the cut, with what the cut gave back), and each camera's files and
    // stored bytes. The last judgement is kept while neither the free space nor the stores moved;
    // all of it, until a round finds the file system not short.
    struct AfterCut {
        double freeBytes = 0;
        std::map<std::string, double> filesMiB;
        std::map<std::string, uint64_t> stored;
        std::optional<double> judgedFree;
        uint64_t judgedStored = 0;
        bool taken = false;
        std::set<std::string> takenSaid;  // the cameras the log told that the room was taken
    };
    std::map<uint64_t, AfterCut> afterCut_;
    struct CutReport {
        unsigned said = 0;             // the CutProblems said in this episode
        bool whileStoresFail = false;  // said while the camera's stores failed for want of space
    };
    std::map<std::string, CutReport> cutReported_;  // what was said of each camera's cut, by camera key
    std::optional<double> lastRound_;          // when the last periodic round ran
};

}  // namespace upkeep
