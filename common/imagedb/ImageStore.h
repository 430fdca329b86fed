#pragma once
// The image-database engine.
//
// A database "<dir>/<key>.pqz" is an SQLite index (WAL mode) over append-only image files
// "<dir>/<key>_NNNNN.pic" that hold the JPEGs back to back as 16-byte header + JPEG (records cut
// by a limit become holes, so the offsets of the others never move). The writer
// is whichever handle adds first; it holds an flock on "<dir>/<key>.chk" until it closes, so
// there is one writer per database across processes while any number of handles read.
// Storage invariants (write order, recovery, commit cadence) are in docs/architecture.md.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImageRecords.h"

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
    // Process-wide defaults used by Open (tests and benchmarks change them).
    static void SetDefaultOptions(const ImageStoreOptions& options);
    static ImageStoreOptions DefaultOptions();

    // (0,0) opens an existing database; (1,0) also accepts a folder that holds image files of
    // the key but no index, and indexes them; (0,1) creates the database when it is missing.
    // Returns null on failure.
    static ImageStore* Open(const char* path, int flagA, int flagB, uint32_t* status);
    // Commits, syncs and closes. Non-zero on success; the handle is gone either way.
    static int Release(ImageStore* store, uint32_t* status);

    // Record operation: add (opcode 1) or read (2, 4, 5, each optionally + 0x10).
    int Record(ImageRequest* request, uint32_t* status);
    // Read with the caller's buffer: data points at the buffer, length is its size.
    int RecordInto(ImageRequest* request, uint32_t* status);
    int GetInfo(ImageInfo* info, uint32_t* status);
    int SetInfo(const ImageInfo* info, uint32_t* status);
    // The number of images (the information record's count).
    uint32_t Query();
    // Images added but not yet committed to the index.
    uint32_t PendingCount();

    // Commits every pending row now, after syncing the image bytes they point at.
    int Flush(uint32_t* status);

    const std::string& Path() const { return path_; }
    // The title of the database file without extension ("Lobby_2").
    const std::string& Key() const { return key_; }
    std::string PicPath(uint32_t number) const;

    ~ImageStore();

private:
    struct Row {
        uint64_t time;
        uint64_t id;
        uint32_t seq;
        uint32_t marked;
        uint32_t value;
        uint32_t file;
        uint64_t offset;
        uint32_t length;
        uint32_t keep;
    };
    struct Stmt;

    ImageStore(std::string path, const ImageStoreOptions& options);
    bool OpenIndex(bool create, bool mayCreate, uint32_t* status);
    sqlite3_stmt* Prepare(int slot, const char* sql);
    bool Exec(const char* sql);
    bool LoadInfoLocked(ImageInfo* info);
    bool ReopenAsSnapshotLocked();

    bool BecomeWriterLocked(uint32_t* status);
    bool TryLockWriter(bool wait);
    bool RecoverLocked(bool full);  // needs the writer lock
    bool IndexFileTailLocked(uint32_t number, uint64_t from, uint64_t size, uint64_t end, bool known,
                             uint64_t* inserted, bool* changed);
    void ReportLosses(bool settled);
    bool DropRowsPastEndLocked(uint32_t number, uint64_t size, uint64_t* newEnd, uint64_t* dropped);
    bool DeleteEmptyFilesLocked(bool unlinkNow);
    bool PunchDroppedLocked();
    bool DropPendingBeyondLocked(const ImageInfo& limits);

    int AddLocked(ImageRequest* request, uint32_t* status);
    int ReadLocked(ImageRequest* request, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status);
    int RowFileLocked(const Row& row, uint32_t* status);
    bool ReadImageBytes(int fd, const Row& row, uint8_t* out, uint32_t* status);
    bool RowIsHoleLocked(const Row& row);
    int FlushLocked(uint32_t* status);
    int CommitLocked(size_t rows, uint32_t* status);
    bool ApplyLimitsLocked(uint64_t newestTime, uint64_t* removed);
    bool WriteInfoStateLocked(uint64_t images);
    bool DropRowsLocked(const char* where, uint64_t a, uint64_t b, uint64_t* removed);
    void FlusherLoop();
    int ReadFd(uint32_t number);

    const std::string path_;
    std::string dir_;
    std::string key_;
    const ImageStoreOptions options_;

    std::mutex mu_;
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> stmts_;
    bool snapshot_ = false;  // opened read-only as the index lies on the disk (no room to share it)

    // Byte ranges of records dropped in the transaction under way, freed just before its commit.
    struct Range {
        uint32_t file;
        uint64_t begin;
        uint64_t end;
    };
    std::vector<Range> dropped_;
    // Damage and losses recovery found, reported once its transaction is settled.
    std::vector<std::string> lossReports_;
    // Scans of image files read through a window of this size, however large the file.
    static constexpr size_t kScanWindowBytes = 1u << 20;

    // Writer state (valid while writer_ is set).
    bool writer_ = false;
    int lockFd_ = -1;
    int picFd_ = -1;
    uint32_t picNumber_ = 0;
    uint64_t picSize_ = 0;
    std::vector<Row> pending_;
    uint64_t committedTotal_ = 0;  // rows committed by this handle, so the flusher knows what it synced
    std::vector<int> unsyncedFds_;  // closed-over files that need a sync before the next commit
    uint64_t nextId_ = 1;
    uint32_t lastSeq_ = 0;
    uint32_t lastMarked_ = 0;
    uint64_t newestAdded_ = 0;
    bool haveNewest_ = false;
    std::thread flusher_;
    std::condition_variable flushCv_;
    bool stopFlusher_ = false;

    // Reader state. Rows fetched ahead for steps in one direction; they are trusted for a short
    // while only, so other handles' commits show up within kCacheMaxAgeMs.
    static constexpr int kCacheRows = 256;
    static constexpr int kCacheMaxAgeMs = 100;
    bool FindInCacheLocked(uint32_t op, uint64_t time, Row* out);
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
