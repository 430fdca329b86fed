#pragma once
// The image-database engine.
//
// A database "<dir>/<key>.pqz" is an SQLite index (WAL mode) over append-only image files
// "<dir>/<key>_NNNNN.pic" that hold the JPEGs back to back as 16-byte header + JPEG (records cut
// by a limit become holes, so the offsets of the others never move). The writer
// is whichever handle adds first (or calls BecomeWriter); it holds the writer's claim, an flock on
// "<dir>/<key>.chk" (DatabaseWriterLock.h), until it closes, so there is one writer per database
// across processes while any number of handles read, read-only to SQLite.
// Storage invariants (write order, recovery, commit cadence) are in docs/architecture.md. The
// class is split by concern: the handle, the index's tables and the information record
// (ImageStore.cpp), how the index is opened and the one path every query of it takes
// (ImageStoreConnection.cpp), adding and the one commit path (ImageStoreCommit.cpp), recovery
// (ImageStoreRecovery.cpp), limits and cuts (ImageStoreLimits.cpp) and reading
// (ImageStoreRead.cpp); ImageFileSync owns the image files whose bytes are not yet durable and
// ImageStoreReports says what the engine finds, each finding once.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DatabaseWriterLock.h"
#include "ImageFileSync.h"
#include "ImageRow.h"
#include "ImageRecords.h"
#include "ImageStoreReports.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vg {

// Status words the engine reports through its last argument.
enum ImageStoreStatus : uint32_t {
    kStoreOk = 0,
    kStoreNotFound = 1,    // no record matches / no such database
    kStoreBadRequest = 2,  // unknown opcode, bad length, null data
    kStoreIoError = 3,     // reading or writing an image file failed
    kStoreIndexError = 4,  // the index failed (damaged, locked too long)
    kStoreBusy = 5,        // another handle is the writer
    kStoreTooSmall = 6,    // the caller's buffer cannot hold the image
    kStoreDamaged = 7,     // the index is not a database of ours, or bytes do not match their row
};

struct ImageStoreOptions {
    uint64_t maxFileBytes = 16ull << 20;  // an image file is closed once it reaches this size
    uint32_t commitIntervalMs = 1000;     // index rows are committed at most this long after an add
    uint32_t maxImageBytes = 16u << 20;   // larger images are refused
};

// The clock the age limit is measured against (local time as a file-time count); tests set
// their own. Null restores the system clock.
void SetImageStoreClock(std::function<uint64_t()> clock);

class ImageStore {
public:
    // What a handle is: one value, changed only by StepRoleLocked, which refuses every step not
    // listed here (RoleStepAllowed) and every step to a role the handle's state does not fit.
    //   Opening     -> Reader, FixedView, MemoryIndex, Creator: what the open made of it.
    //   Reader, FixedView, MemoryIndex, Creator -> Claimant: it takes the writer's claim.
    //   Claimant    -> Writer: the index opened for writing and recovered under the claim;
    //               -> Reader, FixedView, MemoryIndex, Creator: the claim given back (a limit
    //                  stored, or the index could not be opened for writing), read as before.
    //   Writer      -> nothing: it writes until it closes.
    enum class Role : uint8_t {
        Opening,      // being opened: no connection yet
        Reader,       // reads the index as its files call for (SharedReadOnly, ClosedIndex, PrivateLog)
        FixedView,    // reads the index only as its files lie (no room or no way to make its "-shm")
        MemoryIndex,  // no index on the disk: the image files indexed in memory
        Creator,      // opened to make the index (or the tables a crash left out): its connection may write
        Claimant,     // holds the writer's claim, becoming the writer or storing one limit
        Writer,       // holds the writer's claim and a connection that writes, until it closes
    };
    static bool RoleStepAllowed(Role from, Role to);

    // Process-wide defaults used by Open (tests and benchmarks change them).
    static void SetDefaultOptions(const ImageStoreOptions& options);
    static ImageStoreOptions DefaultOptions();

    // (0,0) opens an existing database; (1,0) also accepts a folder that holds image files of
    // the key but no index (indexImagesWithoutIndex), and indexes them in memory; (0,1) creates
    // the database when it is missing (create). Returns null on failure; an open that may write
    // (create) then says why (once) and leaves the system's error in errno (ENOSPC: no room).
    static ImageStore* Open(const char* path, int indexImagesWithoutIndex, int create, uint32_t* status);
    // Commits, syncs and closes. Non-zero on success; the handle is gone either way. 0 (status
    // I/O error) when images of the handle were lost to a failed sync that no Flush returned.
    static int Release(ImageStore* store, uint32_t* status);

    // Record operation: add (opcode 1) or read (2, 4, 5, each optionally + 0x10).
    int Record(ImageRequest* request, uint32_t* status);
    // Read with the caller's buffer: data points at the buffer, length is its size.
    int RecordInto(ImageRequest* request, uint32_t* status);
    int GetInfo(ImageInfo* info, uint32_t* status);
    int SetInfo(const ImageInfo* info, uint32_t* status);
    // The number of images (the information record's count); 0 when it cannot be read.
    uint32_t ImageCount();
    // Images added but not yet committed to the index.
    uint32_t PendingCount();
    // The times in [first, last] that hold a record, readable or not: what a walk of the range
    // visits (one record per time) and the records it passes over because it cannot read them.
    // 0 on failure.
    int CountRange(uint64_t first, uint64_t last, uint64_t* count, uint32_t* status);

    // Commits every pending row now, after syncing the image bytes they point at. 0 (status
    // I/O error) when a sync failed: the images written since that file's last good sync are lost.
    // A loss of an earlier commit whose result no caller saw (one made by a read such as
    // GetInfo or ImageCount, or by the flusher) is returned here too, once.
    int Flush(uint32_t* status);
    // How many syncs of this handle failed and lost written images (never committed). The
    // recorder marks a store failure when it rises, although the adds themselves succeeded.
    uint32_t SyncLosses() const { return syncLosses_.load(); }
    // The room a writer keeps free on its database's file system for the commits of a cut, for
    // an index of pageSize pages: an add that would take it is refused as on a full disk.
    static uint64_t RoomKeptFree(int64_t pageSize = 4096);
    // Takes the writer's claim now (as the first add would) and keeps it until the handle closes.
    // False when another handle holds it (status busy), or when the index cannot be opened for
    // writing (status I/O error, errno ENOSPC when there is no room; reported with why): the
    // handle stays a reader and its next add tries again.
    bool BecomeWriter(uint32_t* status);
    bool IsWriter() const { return role_.load() == Role::Writer; }
    // This handle writes under a claim that a job holds for its whole run (the rebuild): taking
    // the claim shares the job's hold instead of waiting for it. Set before the first write; the
    // job's claim outlives the handle.
    void WriteUnderClaim(const DatabaseWriterClaim* holder) { claimHolder_ = holder; }

    const std::string& Path() const { return path_; }
    // The title of the database file without extension ("Lobby_2").
    const std::string& Key() const { return key_; }
    std::string PicPath(uint32_t number) const;

private:
    // A handle closes through Release, whose commit is the close's only one.
    ~ImageStore();
    friend struct std::default_delete<ImageStore>;

    using Row = ImageRow;
    struct Stmt;

    ImageStore(std::string path, const ImageStoreOptions& options);

    // --- The index's tables and the information record (ImageStore.cpp); callers hold dbMu_.
    // create: make the index (it is missing); writable: the connection may write (a handle that
    // creates, or the claimant); memory: index the image files in memory. Steps the role to what
    // the open made of the handle.
    bool OpenIndex(bool create, bool writable, bool memory, uint32_t* status);
    bool CreateTablesLocked();
    sqlite3_stmt* Prepare(int slot, const char* sql);
    bool Exec(const char* sql);
    bool LoadInfoLocked(ImageInfo* info);
    bool LoadRunStateLocked();  // the writer's sequence state and next id, from the index
    bool TryLockWriter(bool wait);
    bool StepRoleLocked(Role to);  // false (reported) when the step is refused
    // Takes the writer's claim and opens the index for writing (Claimant). On failure the handle
    // is what it was before, and why it cannot write is reported (once until it can).
    bool TakeClaimLocked(uint32_t* status);
    // Gives the claim back: the handle is again what it was before (was), read as before.
    void EndClaimLocked(Role was);
    void StopFlusher();
    bool WriterActive() const;  // another handle holds the writer lock (never creates the lock file)

    // --- How the index is opened, and the one path of every query (ImageStoreConnection.cpp);
    // callers hold dbMu_. The modes a role may have: ConnectionFits.
    enum class Connection {
        None,
        Writable,        // the writer, a handle that creates or stores limits
        Memory,          // image files without an index, indexed in memory
        SharedReadOnly,  // a reader mapping a writer's "-shm" read-only: sees its commits
        ClosedIndex,     // a reader of an index nobody has open (no "-wal", no "-shm"): immutable
        PrivateLog,      // a reader of an index and "-wal" without "-shm": the log read into its own memory
    };
    bool OpenConnectionLocked(bool writable);
    bool OpenFixedViewLocked();  // ClosedIndex or PrivateLog, as the files lie
    bool ReopenAsFixedViewLocked(int rc);  // rc: SQLite's code of the usual open's failure
    bool ReopenIndexLocked(bool writable, uint32_t* status);
    void CloseConnectionLocked();  // the connection only (CloseIndexLocked also leaves the readers' list)
    void CloseIndexLocked();
    // A connection that may write is about to open: this process's readers of the index close
    // and none opens again until EndWritableOpen (the writer has mapped the "-shm" by then).
    // False when a reader could not be closed.
    bool BeginWritableOpenLocked();
    void EndWritableOpen();
    bool ReleaseSameProcessReadersLocked(dev_t dev, ino_t ino);
    // Joins this process's readers of the index, once no connection that may write is opening.
    void RegisterReader(dev_t dev, ino_t ino);
    bool WritableOpenPendingLocked() const;  // for the index this reader joined
    bool EnsureIndexLocked(uint32_t* status);
    // A connection that takes no lock and keeps what it read (ClosedIndex, PrivateLog).
    bool FixedView() const { return connection_ == Connection::ClosedIndex || connection_ == Connection::PrivateLog; }
    bool ConnectionFits(Role role) const;
    bool FixedViewChangedLocked() const;
    // Whether the index, read through this connection, holds tables but not the tables, columns
    // and information row of ours. A read that fails, or an index without tables, proves nothing.
    bool SchemaNotOursLocked();
    uint32_t FailureStatusLocked() const;  // what failedRc_ means (IndexFailureStatus)
    // Runs query (true: answered; false: *status set, SQLite's code noted by IndexFailedLocked)
    // with the checks every query of the index needs; reports the failure it ends with unless the
    // caller does (report false: an open, which says it through its status).
    bool QueryIndexLocked(const std::function<bool(uint32_t* status)>& query, uint32_t* status, bool report = true);
    bool IndexFailedLocked(int rc, uint32_t* status);  // always false
    std::string IndexUri(const char* query) const;

    // --- Becoming the writer, adding and the one commit path (ImageStoreCommit.cpp).
    bool BecomeWriterLocked(uint32_t* status);  // dbMu_ and mu_ held
    int AddLocked(ImageRequest* request, uint32_t* status);  // mu_ held
    bool RoomForRecordLocked(uint64_t bytes);  // mu_ held
    bool IndexGrowthFitsLocked(int64_t pageSize);  // dbMu_ held
    bool OpenNextFileLocked();  // mu_ held
    // Syncs the image bytes of the rows pending now, then commits exactly those rows. The only
    // place that syncs image files or commits added rows; takes commitMu_, never holds mu_
    // across a sync, so adds go on meanwhile.
    int CommitPending(uint32_t* status);
    bool CommitRowsLocked(std::vector<Row>& rows, uint64_t newest, bool haveNewest, uint64_t* removed);
    bool WriteImageCountLocked(uint64_t images);
    bool WriteRunStateLocked(uint32_t seq, uint32_t marked, uint64_t nextId);
    void LoseLocked(const ImageFileSync::Loss& loss, std::vector<Row>* rows);  // dbMu_ and mu_ held
    // Bytes [from, end) of an image file that a failed sync lost: cut off the file, else the
    // file's indexed end moves past them. dbMu_ held, no transaction open.
    enum class LostBytes { Cut, LeftOutOfIndex, Left };
    LostBytes LoseBytesLocked(uint32_t number, int fd, uint64_t from);
    void ReportLoss(const ImageFileSync::Loss& loss, uint64_t images, LostBytes fate, const char* then);
    bool MarkIndexedEndLocked(uint32_t number, uint64_t end);  // dbMu_ held
    bool SetIndexedEndLocked(uint32_t number, uint64_t end);   // dbMu_ held, in a transaction
    void FlusherLoop();

    // --- Recovery after an interrupted write (ImageStoreRecovery.cpp); dbMu_ held.
    struct FileState {
        uint32_t number;
        uint64_t size;
        uint64_t end;
        bool known;
        std::vector<ImageRow> found;  // whole records past the indexed end (writer: durable ones)
        uint64_t foundEnd = 0;        // the end of the last of them
        bool fenced = false;          // lost bytes that stay in the file, left out of the index
    };
    bool FilesToRecoverLocked(std::vector<FileState>* work);
    bool RecoverLocked(bool full);  // the writer: commits what it mends
    void RecoverInMemoryLocked();   // a reader: keeps found records in recovered_, writes nothing
    bool ScanTailLocked(uint32_t number, uint64_t from, uint64_t size, std::vector<Row>* rows, uint64_t* validEnd);
    bool FindTailsLocked(std::vector<FileState>* work, bool full);
    uint64_t WholeRecordsEndLocked(uint32_t number, uint64_t size);
    void ReportRecoveryFindings(bool settled);
    bool DropRowsPastEndLocked(uint32_t number, uint64_t size, uint64_t* newEnd, uint64_t* dropped);
    void RefreshRecoveredLocked();

    // --- Limits, cuts and freeing space (ImageStoreLimits.cpp); dbMu_ held.
    bool StoreLimitsLocked(const ImageInfo& info);  // commitMu_ held too; the writer's claim held
    // One step of a cut: pending holds the pending rows the cut counts (oldest first); the step
    // drops at most maxRows images, committed or pending. *inStep: how many of pending the step
    // picked, also when its transaction failed.
    bool CutStepLocked(const ImageInfo& info, uint64_t newest, bool haveNewest, uint64_t maxRows,
                       std::vector<Row>* pending, uint64_t* dropped, size_t* inStep);
    uint64_t RowsPerStepLocked(int64_t pageSize);
    int64_t PageSizeLocked();  // the index's page size (4096 when it cannot be read)
    // pending: rows added but not in the index that a count limit counts as well, oldest first
    // (a cut's; none in a commit, whose rows are in the index already). At most maxRows images are
    // dropped, the oldest first, committed (removed) or pending (*pendingCut of the first ones).
    bool ApplyLimitsLocked(uint64_t newestTime, bool haveNewest, const std::vector<Row>& pending, uint64_t maxRows,
                           uint64_t* removed, size_t* pendingCut);
    bool DropRowsLocked(const char* where, uint64_t a, uint64_t b, uint64_t* removed, uint64_t maxRows);
    bool PunchDroppedLocked();
    void DropPendingLocked(std::vector<Row>* pending, size_t n);
    bool DeleteEmptyFilesLocked(bool unlinkNow);

    // --- Reading (ImageStoreRead.cpp); dbMu_ held.
    bool CountRangeLocked(uint64_t first, uint64_t last, uint64_t* count, uint32_t* status);
    int ReadIndexLocked(ImageRequest* request, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status);
    int ReadLocked(ImageRequest* request, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status);
    bool FetchIndexedLocked(uint32_t op, uint64_t time, Row* row, uint32_t* status);
    bool BestUnindexedLocked(uint32_t op, uint64_t time, Row* row);
    int RowFileLocked(const Row& row, uint32_t* status);
    bool ReadImageBytes(int fd, const Row& row, uint8_t* out, uint32_t* status);
    bool CheckHeaderLocked(const Row& row, uint32_t* status);
    bool FindInCacheLocked(uint32_t op, uint64_t time, Row* out);
    int ReadFd(uint32_t number);
    int OpenImageFile(uint32_t number, int flags);  // refuses (and logs) anything but a regular file

    const std::string path_;
    std::string dir_;
    std::string key_;
    const ImageStoreOptions options_;

    // Lock order: commitMu_, then dbMu_, then mu_.
    std::mutex commitMu_;  // one commit at a time: a commit waits for the syncs in flight
    std::mutex dbMu_;      // the SQLite connection and everything the reads use
    std::mutex mu_;        // the writer's state below that adds change

    // --- Under dbMu_.
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> stmts_;
    Connection connection_ = Connection::None;
    // What the handle is (changed under dbMu_ by StepRoleLocked only; read anywhere).
    std::atomic<Role> role_{Role::Opening};
    // Why the last open for writing failed (the report's words) and errno to tell the caller.
    std::string notWritableWhy_;
    int notWritableErrno_ = 0;
    // An add could not take the writer's claim for want of room: the next adds take it again only
    // once the file system has room for their record and the room kept for cuts, which they
    // would need as the writer anyway (ClaimHasRoomLocked). Taking it means opening the index
    // for writing and reading it again after the refusal: at every frame of a camera on a disk
    // another program keeps full that cost more than recording.
    bool claimWantsRoom_ = false;
    bool ClaimHasRoomLocked(uint64_t recordBytes) const;
    // The index (device, inode) this reader joined the readers of (registered_), and the one this
    // handle's writable open keeps this process's readers from.
    bool registered_ = false;
    dev_t readerDev_ = 0;
    ino_t readerIno_ = 0;
    bool holdsReadersOff_ = false;
    dev_t openingDev_ = 0;
    ino_t openingIno_ = 0;
    // A fixed view's files at its open: the index's, the "-wal"'s and the "-shm"'s identity, size
    // and times.
    std::array<int64_t, 21> fixedViewStamp_{};
    int failedRc_ = 0;          // SQLite's code of the query's failure (QueryIndexLocked)
    bool failedNotOurs_ = false;  // and the index it read holds tables that are not ours
    // Byte ranges of records dropped in the transaction under way, freed just before its commit.
    struct Range {
        uint32_t file;
        uint64_t begin;
        uint64_t end;
    };
    std::vector<Range> dropped_;
    // Damage and losses recovery found, reported once its transaction is settled.
    std::vector<std::pair<ImageStoreReports::Key, std::string>> recoveryFindings_;
    // A reader's recovery: records on the disk that the index does not hold yet, in memory only.
    std::vector<Row> recovered_;
    uint64_t recoveredLost_ = 0;     // indexed rows that point past the end of their file
    int64_t recoveredVersion_ = -1;  // the index's data_version they were found against
    ImageStoreReports reports_;
    // Scans of image files read through a window of this size, however large the file.
    static constexpr size_t kScanWindowBytes = 1u << 20;
    DatabaseWriterClaim claim_;  // the writer lock, "<key>.chk"
    const DatabaseWriterClaim* claimHolder_ = nullptr;  // WriteUnderClaim

    // --- The writer's state: set under mu_ before the role becomes Writer (under dbMu_), so a
    // thread that sees the role Writer and takes mu_ finds it set.
    int picFd_ = -1;
    uint32_t picNumber_ = 0;
    uint64_t picSize_ = 0;
    std::vector<Row> pending_;  // added, written, not yet committed
    ImageFileSync sync_;
    uint64_t nextId_ = 1;
    uint32_t lastSeq_ = 0;
    uint32_t lastMarked_ = 0;
    uint64_t newestAdded_ = 0;
    bool haveNewest_ = false;
    // A step of a cut drops this many images (StoreLimitsLocked) in kStepLogPages pages of the log,
    // whatever the size of the index: what the room kept free always holds. While the file system
    // has more room, a step drops as many as half of it holds (RowsPerStepLocked).
    static constexpr uint64_t kRowsPerStep = 1000;
    static constexpr uint64_t kStepLogPages = 14;
    // Room kept free on the database's file system for the commits of the cut that a full disk
    // calls for (RoomForRecordLocked): kCutLogPages frames of the log and its header; set when
    // the handle becomes the writer.
    static constexpr int kCutLogPages = 32;
    static constexpr int kWalFrameHeaderBytes = 24;  // before each page in the log
    static constexpr int kWalHeaderBytes = 32;       // at the log's start
    // Free space beyond the reserve above which the last answer is good for a second.
    static constexpr int64_t kPlentyOfRoomBytes = 64ll << 20;
    uint64_t reserveBytes_ = 0;
    int64_t roomLeft_ = 0;  // free space at the last ask, less what this handle wrote since
    std::chrono::steady_clock::time_point roomAskedAt_;
    // Failed syncs that lost images, counted for the caller (reports_ logs them per episode).
    std::atomic<uint32_t> syncLosses_{0};
    // Losses of this writer's own images not yet returned to a caller: a commit that a read or
    // the flusher made (and whose result nobody sees) leaves its loss here for the next Flush or
    // Release, which return it once.
    std::atomic<uint32_t> lossesToAnswer_{0};
    std::thread flusher_;
    std::condition_variable flushCv_;
    bool stopFlusher_ = false;

    // Reader state (under dbMu_). Rows fetched ahead for steps in one direction; they are trusted
    // for a short while only, so other handles' commits show up within kCacheMaxAgeMs.
    static constexpr int kCacheRows = 256;
    static constexpr int kCacheMaxAgeMs = 100;
    std::vector<Row> cache_;
    uint32_t cacheOp_ = 0;
    uint64_t cacheFrom_ = 0;
    size_t cacheHint_ = 0;
    std::chrono::steady_clock::time_point cacheAt_;
    int readFd_ = -1;
    uint32_t readFdNumber_ = 0;
    std::vector<uint8_t> buffer_;  // the image of the last successful read
    std::vector<uint8_t> spare_;   // where the next read goes until it succeeds
};

}  // namespace vg
