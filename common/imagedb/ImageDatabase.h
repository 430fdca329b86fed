#pragma once
// Access to one camera's image database: add, seek by time, step, limits, archiving and the
// rebuild from image files. Each user (capture thread, view, playback) has its own object; the
// object has no lock of its own. Every operation but the path setters fails with 0 when closed.
#include <cstdint>
#include <memory>
#include <string>

#include "DatabaseFileNames.h"
#include "ImageRecords.h"
#include "RebuildProblem.h"
#include "common/base/SysTime.h"

namespace vg {

class Event;
class ImageStore;

// Receives the rebuild's progress texts (a window's text in the repair dialogs).
class RebuildProgress {
public:
    virtual ~RebuildProgress() = default;
    virtual void SetText(const std::string& text) = 0;
};

// Description of a run of records that share one sequence number.
struct ImageRun {
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    uint32_t count = 0;
    uint32_t sequence = 0;
    uint32_t marked = 0;
    uint32_t reserved[3] = {};
};
static_assert(sizeof(ImageRun) == 40, "a run description is 40 bytes");

class ImageDatabase {
public:
    ImageDatabase();
    virtual ~ImageDatabase();
    ImageDatabase(const ImageDatabase&) = delete;
    ImageDatabase& operator=(const ImageDatabase&) = delete;

    // Paths. The root always ends in "/" once set.
    void SetPath(const std::string& root, int cameraNumber, const std::string& cameraName);
    void SetOldPath(const std::string& root, int cameraNumber);
    void SetFilePath(const std::string& path);
    const std::string& GetFilePath() const { return filePath_; }
    const std::string& GetRoot() const { return root_; }
    const std::string& GetCameraName() const { return cameraName_; }
    int GetCameraNumber() const { return cameraNumber_; }

    // A database whose rebuild began and has not ended (its mark "<key>.rebuilding" lies beside
    // the index: RebuildMarkPath) opens for nobody but the rebuild that finishes it: to every other
    // open it is damaged (status kStoreDamaged), so that the recorder's start-up check and playback
    // offer its repair again, and nothing records into an index that lacks images its working
    // files still hold. Where it cannot be repaired (its folder cannot be written: a read-only
    // medium or share), an open that makes nothing (create 0: a reader) opens it for reading
    // with the images its index holds (Incomplete() then says so): a reader never writes, and the
    // images it has are not kept from it for a repair that cannot run there. Every open that met
    // the mark leaves in UnrepairableHere() why the database cannot be repaired where it lies.
    int Open(int tryAlternative, int create);
    // Opened for reading although its rebuild has not ended: the index lacks images that its
    // working files hold. Such a handle never changes the database, nor becomes its writer.
    bool Incomplete() const { return incomplete_; }
    // After an Open that found the database's rebuild unfinished: the system's error for which its
    // folder cannot be written, so it cannot be repaired there (EROFS, EACCES); 0 when it can, or
    // when no rebuild was unfinished.
    int UnrepairableHere() const { return unrepairableHere_; }
    // The engine's status word of the last Open (an ImageStoreStatus): lets a caller repair
    // only a database that is damaged (kStoreDamaged), not one that is merely locked or missing.
    uint32_t GetOpenStatus() const { return openStatus_; }
    // Commits what is pending and closes. 0 when that commit failed: a failed sync lost added
    // images meanwhile (the engine's log says which), or their rows could not be committed; the
    // handle is closed either way.
    int Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Makes this handle the database's writer now rather than at its first add: a handle opened
    // to record into holds the writer's claim while it is open, recording or not, so nobody
    // moves or deletes the files under it. False when another handle is the writer (status busy),
    // or when the index cannot be opened for writing now (status I/O error, reported with why):
    // the handle then reads, and its next add tries to become the writer again.
    bool HoldWriterClaim(uint32_t* status = nullptr);

    // Stores a JPEG as fetched. time null: the current local time, made later by one tick (100 ns)
    // than this object's previous stamp when that fell in the same millisecond, so that no two
    // images it stamps share a time (a step by time would never reach the second).
    int AddImage(const uint8_t* jpeg, uint32_t length, const SysTime* time, uint32_t value, signed char marked);
    // The same with the exact file-time count (the rebuild keeps stamps to 100 ns).
    int AddImageAt(const uint8_t* jpeg, uint32_t length, uint64_t fileTime, uint32_t value, signed char marked);

    // Limits and options (read the information record, change it, write it back).
    int SetLimitCount(uint32_t count);
    int SetLimitAge(const SysTimeSpan& span);
    int SetLimitAgeAndCount(const SysTimeSpan& span, uint32_t count);
    // The save mode (1 keep every image, 0 unmarked images only within the pre-alarm span before
    // a marked one) and that span in seconds: option words A and B.
    int SetInfoFlags(uint32_t saveMode, uint32_t preAlarmSeconds);
    uint32_t GetImageCount();
    int GetLimitCount(uint32_t* count);
    int GetLimitAge(SysTimeSpan* span);
    // The engine's query: the number of committed images (with what a reader's recovery found),
    // as the information record counts them; 0 when closed or unreadable.
    uint32_t QueryOrdinal20();
    // Images added through this handle that the index does not hold yet (their commit is due,
    // or failed on a full disk).
    uint32_t GetPendingCount();
    // The whole information record as last read (tests and tools).
    int ReadInfo(ImageInfo* info);

    // Navigation: on success the reply becomes the current record and the result is 1.
    int MoveFirst(bool withImage = true);
    int MoveLast(bool withImage = true);
    int MoveNext(bool withImage = true);
    int MovePrev(bool withImage = true);
    int MoveToTime(const SysTime& time, bool withImage = true);
    int MoveToTime(uint64_t fileTime, bool withImage = true);
    const uint8_t* GetImage();
    int MoveNextMarked();
    int MovePrevMarked();
    int MoveNextSequence(ImageRun* out);
    int MovePrevSequence(ImageRun* out);
    int DescribeRun(ImageRun* out);
    int ReadLastInto(uint8_t* buffer, uint32_t size);
    // The records with first <= time <= last, those that cannot be read included: the steps
    // above pass over such a record, so a walk of the range counts its records here and knows
    // how many it could not read. A step visits one record per time, so records that share a
    // time count once. 1 with *count set, 0 when the index cannot be read.
    int CountImages(uint64_t first, uint64_t last, uint32_t* count);

    // The current record.
    uint32_t GetImageSize() const { return imageLength_; }
    uint64_t GetTime() const { return currentTime_; }
    uint32_t GetUserValue() const { return userValue_; }
    uint32_t GetSequence() const { return sequence_; }
    bool IsMarked() const { return marked_ != 0; }
    const uint8_t* GetImageData() const { return imageData_; }

    int SetArchiveMaxAge(int days) {
        archiveMaxAge_ = days;
        return 1;
    }
    int GetArchiveMaxAge() const { return archiveMaxAge_; }
    void SetDamaged(int damaged) { damaged_ = damaged; }
    int IsDamaged() const { return damaged_; }

    // Writes "db.txt" in the current folder: one line per record, headers only.
    int DumpToText();
    // "year:month:day-hour:minute:second:milliseconds" of a file-time count.
    static std::string FormatSpan(uint64_t fileTime);

    // Archiving and file utilities. Archive moves every file of the camera's folder but the
    // writer's claim file (which never moves) into a dated archive folder, holding the writer's
    // claim throughout and with the index's log folded in first; it is refused (0, reported
    // with why) while another handle writes. A journal in the folder lets the next claim finish
    // an archive that a kill stopped.
    int Archive();
    // The folder (ending in "/") into which the last Archive moved the database's files, an
    // earlier archive that a kill stopped and this one finished included; empty when it moved none.
    const std::string& GetArchiveFolder() const { return archiveFolder_; }
    // Finishes an archive of this camera's database that a kill stopped, before anything writes
    // into its folder again. 1 when there was none or it is finished now; 0 (reported) when not.
    int FinishArchive();
    // The archive folder ("<root>Archives/<key>/<name>/") that an archive of this camera's
    // database is filling now, or that one a kill stopped will be finished into: the one its
    // journal names. Empty when there is none.
    std::string ArchiveUnderWay() const;
    // Removes the database's files (by file path: every file of its folder) but its claim file,
    // unless another handle writes to it (reported, nothing removed).
    void DeleteFiles();

    // The rebuild from the image files beside the database file.
    void SetCancelEventName(const std::string& name) { cancelEventName_ = name; }
    // 1: the database is whole (rebuilt, nothing to do, or cancelled: a cancel after the rebuild
    // changed files leaves it marked as unfinished); 0: it is not, and LastRebuildProblem says why
    // (the engine's log has said it once too).
    int Rebuild(RebuildProgress* progress);
    const RebuildProblem& LastRebuildProblem() const { return rebuildProblem_; }
    // Whether name is an image file of the database titled title (its file name without
    // ".pqz"): "<title>_NNNNN.pic", or a working file "<title>_NNNNN[-n].chk" of a rebuild that
    // stopped. Matched exactly (ClassifyDatabaseFile): beside "Cam_1" in one folder,
    // "Cam_1_1_00001.pic" belongs to the database "Cam_1_1" and never to "Cam_1".
    static bool IsImageFileOf(const std::string& name, const std::string& title);
    // The mark of a rebuild under way of the database whose index is indexPath.
    static std::string RebuildMarkPath(const std::string& indexPath);
    // Whether a rebuild of this database began and has not ended (its mark is there).
    bool RebuildUnfinished() const;

    // Commits added images to the index now (the engine otherwise does it about once a second).
    // 0 when a sync failed: images written since that file's last good sync are lost.
    int Flush();
    // How many failed syncs have lost added images since the database was opened (0 when
    // closed). Adds succeed meanwhile; a rise means recorded images are gone.
    uint32_t GetSyncLossCount() const;

protected:
    virtual void TakeRecord(const ImageRequest& reply);
    virtual int RefreshInfo();

private:
    int Read(uint32_t opcode, uint64_t time, bool withImage);
    int UpdateInfo(uint32_t kind, bool setKind, uint32_t count, bool setCount, int64_t age, bool setAge);

    std::string cancelEventName_;
    // Set on the rebuild's own handle to the new index: the one open a rebuild's mark lets through.
    bool finishesRebuild_ = false;
    bool incomplete_ = false;
    int unrepairableHere_ = 0;
    // An Incomplete handle is a reader for good: every change (an add, a limit, the save mode, the
    // writer's claim) is refused, errno the reason it could not be repaired where it lies.
    bool ChangeRefused() const;
    RebuildProblem rebuildProblem_;
    std::string archiveFolder_;
    std::shared_ptr<Event> cancelEvent_;
    int damaged_ = 0;
    ImageStore* handle_ = nullptr;
    std::string root_;
    std::string filePath_;
    std::string cameraName_;
    int cameraNumber_ = 0;
    uint64_t currentTime_ = 0;
    uint64_t lastStamp_ = 0;  // the newest time AddImage stamped itself
    uint32_t imageCount_ = 0;
    uint32_t limitKind_ = 0;
    uint32_t countLimit_ = 0;
    int64_t ageLimit_ = 0;
    const uint8_t* imageData_ = nullptr;
    uint32_t imageLength_ = 0;
    uint32_t userValue_ = 0;
    uint32_t sequence_ = 0;
    uint32_t marked_ = 0;
    int archiveMaxAge_ = 0;
    uint32_t openStatus_ = 0;
};

// Creates every missing folder of an absolute path (a relative one is taken from the current
// folder). Non-zero when the last folder exists or was created.
int CreateFolderTree(const std::string& path);
// Removes a folder and everything in it. Symbolic links are removed, never followed.
int RemoveFolderTree(const std::string& folder);

}  // namespace vg
