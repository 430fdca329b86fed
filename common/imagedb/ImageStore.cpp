// The storage engine's handle: open and close, the index's tables, the information record and the
// writer lock. How the index is opened, adding and committing, recovery, limits and reading have
// files of their own.
#include "ImageStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "DatabaseFileNames.h"
#include "DatabaseWriterLock.h"
#include "ImageDbEnv.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

namespace {

std::mutex gOptionsMu;
ImageStoreOptions gOptions;

std::string FolderOfIndex(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

void ImageStore::SetDefaultOptions(const ImageStoreOptions& options) {
    std::lock_guard<std::mutex> lock(gOptionsMu);
    gOptions = options;
}

ImageStoreOptions ImageStore::DefaultOptions() {
    std::lock_guard<std::mutex> lock(gOptionsMu);
    return gOptions;
}

ImageStore::ImageStore(std::string path, const ImageStoreOptions& options)
    : path_(std::move(path)), dir_(FolderOfIndex(path_)), options_(options), sync_(dir_) {
    const size_t slash = path_.rfind('/');
    std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    size_t dot = name.rfind('.');
    key_ = dot == std::string::npos ? name : name.substr(0, dot);
    stmts_.assign(kSlotCount, nullptr);
}

std::string ImageStore::PicPath(uint32_t number) const {
    char num[16];
    std::snprintf(num, sizeof num, "_%05u.pic", number);
    return dir_ + "/" + key_ + num;
}

ImageStore::~ImageStore() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopFlusher_ = true;
    }
    flushCv_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    uint32_t st = 0;
    if (writer_) CommitPending(&st);
    std::lock_guard<std::mutex> db(dbMu_);
    std::lock_guard<std::mutex> lock(mu_);
    if (picFd_ >= 0) ::close(picFd_);
    sync_.CloseAll();
    if (readFd_ >= 0) ::close(readFd_);
    CloseIndexLocked();
    claim_.Release();
}

sqlite3_stmt* ImageStore::Prepare(int slot, const char* sql) {
    sqlite3_stmt*& s = stmts_[slot];
    if (!s) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            s = nullptr;
            return nullptr;
        }
    } else {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    return s;
}

bool ImageStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

ImageStore* ImageStore::Open(const char* path, int indexImagesWithoutIndex, int create, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    *status = kStoreBadRequest;
    if (!path || !*path) return nullptr;
    std::unique_ptr<ImageStore> store(new ImageStore(path, DefaultOptions()));
    // SQLite follows a symlink and blocks on a FIFO: anything but a regular file (or nothing)
    // where the index or its side files belong is refused before SQLite sees it.
    const PathKind kind = KindOfPath(path);
    for (const std::string& p : {store->path_, store->path_ + "-wal", store->path_ + "-shm"}) {
        const PathKind k = p == store->path_ ? kind : KindOfPath(p);
        if (k != PathKind::Missing && k != PathKind::Regular) {
            ImageStoreReports().Once(ImageStoreReports::Scope::Process,
                                     p + " is not a regular file; the database is not opened");
            *status = kStoreIoError;
            return nullptr;
        }
    }
    bool makeIndex = false, memory = false;
    if (kind != PathKind::Regular) {
        bool picsOnly = false;
        if (indexImagesWithoutIndex && !create) {
            // The second way of opening: an index lost beside image files that are still there.
            // Only this key's own image files count: "Cam_1_1_00001.pic" belongs to "Cam_1_1".
            if (DIR* d = ::opendir(store->dir_.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (ClassifyDatabaseFile(e->d_name, store->key_) == DatabaseFileKind::Image) {
                        picsOnly = true;
                        break;
                    }
                }
                ::closedir(d);
            }
        }
        if (!create && !picsOnly) {
            *status = kStoreNotFound;
            return nullptr;
        }
        // A reader indexes the files in memory; the index on the disk is made by the writer.
        memory = picsOnly;
        makeIndex = !picsOnly;
    }
    std::lock_guard<std::mutex> lock(store->dbMu_);
    if (!store->OpenIndex(makeIndex, create != 0, memory, status)) return nullptr;
    *status = kStoreOk;
    return store.release();
}

bool ImageStore::CreateTablesLocked() {
    return Exec("BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS info(id INTEGER PRIMARY KEY CHECK(id=1), w0 INTEGER, w1 INTEGER,"
                " kind INTEGER, count_limit INTEGER, age_limit INTEGER, opt_a INTEGER, opt_b INTEGER,"
                " images INTEGER, w9 INTEGER, last_seq INTEGER, last_marked INTEGER, next_id INTEGER);"
                "INSERT OR IGNORE INTO info VALUES(1,0,0,1,0,0,1,0,0,0,0,0,1);"
                "CREATE TABLE IF NOT EXISTS images(t INTEGER NOT NULL, id INTEGER NOT NULL, seq INTEGER,"
                " marked INTEGER, value INTEGER, file INTEGER, off INTEGER, len INTEGER, keep INTEGER,"
                " PRIMARY KEY(t, id)) WITHOUT ROWID;"
                "CREATE INDEX IF NOT EXISTS tentative ON images(t) WHERE keep=0;"
                "CREATE TABLE IF NOT EXISTS files(num INTEGER PRIMARY KEY, rows INTEGER NOT NULL,"
                " indexed_end INTEGER NOT NULL);"
                "COMMIT;");
}

bool ImageStore::OpenIndex(bool create, bool mayCreate, bool memory, uint32_t* status) {
    // Only a handle that creates the index (or may: open flag B) or becomes the writer opens it
    // for writing; every other handle reads.
    writable_ = create || mayCreate || memory;
    bool opened;
    if (create || memory) {
        if (!memory) ReleaseSameProcessReadersLocked();
        opened = sqlite3_open_v2(memory ? ":memory:" : path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
        connection_ = memory ? Connection::Memory : Connection::Writable;
    } else {
        opened = OpenConnectionLocked(writable_);
    }
    if (!opened) {
        CloseIndexLocked();
        *status = kStoreIndexError;
        return false;
    }
    memoryIndex_ = memory;
    sqlite3_busy_timeout(db_, 5000);
    // A reader's connection never writes; it opens again to write (ReopenIndexLocked). Nothing is
    // read before its first query (below), whose waits for a lock are bounded with its tries.
    const bool reads = connection_ != Connection::Writable && connection_ != Connection::Memory;
    // Every commit through any handle is durable when it returns (the WAL is synced in it):
    // bytes of records it dropped are punched out, and files it emptied unlinked, only after it,
    // and a power cut must not roll it back over them.
    if (!reads) Exec("PRAGMA synchronous=FULL");
    if (!create && !memory && mayCreate) {
        // A crash while the index was being created leaves a file without tables: nothing is
        // lost by creating them now.
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == 0)
            create = true;
        sqlite3_finalize(q);
    }
    if (create || memory) {
        if (!(memory || Exec("PRAGMA journal_mode=WAL")) || !CreateTablesLocked()) {
            *status = kStoreIndexError;
            return false;
        }
    }
    ImageInfo info;
    const auto load = [&](uint32_t* st) { return LoadInfoLocked(&info) || IndexFailedLocked(sqlite3_errcode(db_), st); };
    uint32_t loadStatus = kStoreOk;
    failedRc_ = SQLITE_OK;
    // A reader's first read is a query like any other: a writer it meets halfway is read again.
    bool loaded = reads ? QueryIndexLocked(load, &loadStatus, false) : load(&loadStatus);
    if (!loaded && !create && !memory && ReopenAsFixedViewLocked(failedRc_)) {
        failedRc_ = SQLITE_OK;
        loaded = load(&loadStatus);
    }
    if (!loaded) {
        // Tell a damaged index from one that is only locked or unreadable: only the first
        // calls for a rebuild.
        switch (failedRc_ & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            *status = kStoreBusy;
            break;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_ERROR:  // no tables of ours
            *status = kStoreDamaged;
            break;
        default:
            *status = kStoreIndexError;
        }
        return false;
    }
    // A reader never writes: what an interrupted write left unindexed is found again at every
    // open and kept in memory; the writer mends the index when it takes over. An index built
    // in memory holds every image file already.
    if (memory) {
        RecoverLocked(false);
        recoveryFindings_.clear();
    } else if (!neverWrites_ && !WriterActive()) {
        RecoverInMemoryLocked();
    }
    return true;
}

bool ImageStore::LoadInfoLocked(ImageInfo* info) {
    static const std::string sql = std::string("SELECT ") + kInfoColumns + " FROM info WHERE id=1";
    sqlite3_stmt* s = Prepare(kSelInfo, sql.c_str());
    if (!s) return false;
    const bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) ReadInfoColumns(s, info);
    sqlite3_reset(s);
    return ok;
}

// The run state that adds and recovery continue from. Called before this handle adds (as the
// writer) and by a reader's recovery, never while adds go on.
bool ImageStore::LoadRunStateLocked() {
    sqlite3_stmt* s = Prepare(kSelRunState, "SELECT last_seq, last_marked, next_id FROM info WHERE id=1");
    if (!s) return false;
    const bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
        std::lock_guard<std::mutex> lock(mu_);
        lastSeq_ = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
        lastMarked_ = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
        nextId_ = static_cast<uint64_t>(sqlite3_column_int64(s, 2));
    }
    sqlite3_reset(s);
    return ok;
}

bool ImageStore::TryLockWriter(bool wait) {
    // Bounded wait: a handle that is only recovering holds the claim for milliseconds, while a
    // second writer holds it until it closes.
    const std::string lockPath = WriterLockPath(dir_, key_);
    const DatabaseWriterClaim::Result r = claim_.Take(lockPath, true, wait ? 500 : 0);
    if (r == DatabaseWriterClaim::Result::Refused)
        reports_.Once(ImageStoreReports::Scope::Process, lockPath + " is not a regular file; nothing is written to this database");
    return r == DatabaseWriterClaim::Result::Taken;
}

bool ImageStore::WriterActive() const { return WriterClaimHeld(WriterLockPath(dir_, key_)); }

// ---------------------------------------------------------------------------------------------
// Information record

int ImageStore::GetInfo(ImageInfo* info, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!info) {
        *status = kStoreBadRequest;
        return 0;
    }
    // The writer's handle answers with its added images committed (the disk-space cut counts
    // on that). The commit waits for syncs in flight, never holding the lock that adds take;
    // when it fails (a full disk) the record of what is committed is still answered, so that a
    // cut can be asked for and free the space the commit needs.
    uint32_t commitStatus = 0;
    if (writer_) CommitPending(&commitStatus);
    std::lock_guard<std::mutex> db(dbMu_);
    return QueryIndexLocked(
        [&](uint32_t* st) {
            if (!LoadInfoLocked(info)) return IndexFailedLocked(sqlite3_errcode(db_), st);
            // A reader counts what its recovery found in memory, as its walks reach it.
            RefreshRecoveredLocked();
            const uint64_t count = info->imageCount + recovered_.size();
            info->imageCount =
                static_cast<uint32_t>(std::min<uint64_t>(count - std::min(count, recoveredLost_), UINT32_MAX));
            *st = kStoreOk;
            return true;
        },
        status) ? 1 : 0;
}

int ImageStore::SetInfo(const ImageInfo* info, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!info) {
        *status = kStoreBadRequest;
        return 0;
    }
    uint32_t commitStatus = 0;
    if (writer_) CommitPending(&commitStatus);  // as in GetInfo
    // No commit runs meanwhile: pending rows may be dropped below (in CommitPending's order).
    std::lock_guard<std::mutex> commit(commitMu_);
    std::lock_guard<std::mutex> db(dbMu_);
    if (neverWrites_) {  // read as its files lie: not even the writer lock file is made
        *status = kStoreIndexError;
        return 0;
    }
    if (!EnsureIndexLocked(status)) return 0;
    // Image files without an index: storing limits makes the index, which only the writer may.
    if (memoryIndex_ && !BecomeWriterLocked(status)) return 0;
    // Only the writer changes the database: a handle that is not the writer holds the writer's
    // claim for this one change (its connection opened for writing meanwhile), and the new
    // limits take effect at once, in the transaction that stores them.
    const bool tookLock = !writer_;
    const bool wasReadOnly = !writable_;
    if (tookLock) {
        if (!TryLockWriter(true)) {
            *status = kStoreBusy;
            return 0;
        }
        if (wasReadOnly && !ReopenIndexLocked(true, status)) {
            claim_.Release();
            ReopenIndexLocked(false, status);
            if (*status == kStoreOk) *status = kStoreIndexError;
            return 0;
        }
    }
    const bool stored = StoreLimitsLocked(*info);
    if (tookLock) {
        // Closed while the claim is held (SQLite may fold the log in as the last connection
        // closes), then read-only again.
        uint32_t reopenStatus = 0;
        if (wasReadOnly) CloseIndexLocked();
        claim_.Release();
        if (wasReadOnly) ReopenIndexLocked(false, &reopenStatus);
    }
    cache_.clear();
    if (!stored) {
        *status = kStoreIndexError;
        return 0;
    }
    *status = kStoreOk;
    return 1;
}

uint32_t ImageStore::PendingCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<uint32_t>(pending_.size());
}

uint32_t ImageStore::ImageCount() {
    ImageInfo info;
    uint32_t st = 0;
    return GetInfo(&info, &st) ? info.imageCount : 0;
}

int ImageStore::Flush(uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    *status = kStoreOk;
    return writer_ ? CommitPending(status) : 1;
}

int ImageStore::Release(ImageStore* store, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!store) {
        *status = kStoreBadRequest;
        return 0;
    }
    const int ok = store->writer_ ? store->CommitPending(status) : 1;
    delete store;
    if (ok) *status = kStoreOk;
    return ok;
}

}  // namespace vg
