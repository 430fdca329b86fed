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

void ImageStore::StopFlusher() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopFlusher_ = true;
    }
    flushCv_.notify_all();
    if (flusher_.joinable()) flusher_.join();  // a commit under way ends first
}

// Commits nothing: Release's commit is the close's only one, so what it reports (failure, losses)
// is all that happened to the images. Open's failures delete handles that never were the writer.
ImageStore::~ImageStore() {
    StopFlusher();
    reports_.Closing(path_);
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
            ImageStoreReports().Once(ImageStoreReports::Scope::Process, {ImageStoreReports::Finding::NotARegularFile, p},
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
    bool opened;
    {
        std::lock_guard<std::mutex> lock(store->dbMu_);
        opened = store->OpenIndex(makeIndex, create != 0, memory, status);
    }
    // An open that may write (a new camera's index made, tables a crash left out) says why it
    // failed, once until an open of it works again (the caller tries again every second while the
    // disk is full, each time with a new handle), and leaves the system's error in errno (ENOSPC:
    // a full disk) once the handle is gone.
    const ImageStoreReports::Key notWritable{ImageStoreReports::Finding::NotWritable, store->path_};
    if (opened) {
        ImageStoreReports::EndedInProcess(notWritable);
        *status = kStoreOk;
        return store.release();
    }
    if (!create) return nullptr;
    const std::string why = store->notWritableWhy_.empty() ? std::string("the index cannot be opened") : store->notWritableWhy_;
    const int error = store->notWritableErrno_ ? store->notWritableErrno_ : EIO;
    store->reports_.Once(ImageStoreReports::Scope::Process, notWritable,
                         store->path_ + ": cannot be written to: " + why + "; the database is not opened");
    store.reset();
    errno = error;
    return nullptr;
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

bool ImageStore::OpenIndex(bool create, bool writable, bool memory, uint32_t* status) {
    notWritableWhy_.clear();
    notWritableErrno_ = 0;
    // A connection that may write keeps this process's readers of the index off until it has
    // mapped the index's "-shm" (its first read, below): SQLite maps it once per process, and a
    // reader's read-only mapping would be this connection's too.
    struct ReadersOff {
        ImageStore* store;
        ~ReadersOff() {
            if (store) store->EndWritableOpen();
        }
    } readersOff{nullptr};
    if (writable && !memory) {
        readersOff.store = this;
        if (!BeginWritableOpenLocked()) {
            notWritableWhy_ = "a reader of this process kept the index open";
            *status = kStoreBusy;
            return false;
        }
    }
    bool opened;
    if (create || memory) {
        opened = sqlite3_open_v2(memory ? ":memory:" : path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
        connection_ = memory ? Connection::Memory : Connection::Writable;
    } else {
        opened = OpenConnectionLocked(writable);
    }
    if (!opened) {
        if (writable) {
            notWritableErrno_ = db_ ? sqlite3_system_errno(db_) : errno;
            notWritableWhy_ = std::string("the index could not be opened for writing: ") +
                              (db_ ? sqlite3_errmsg(db_) : "out of memory") +
                              (notWritableErrno_ ? std::string(" (") + std::strerror(notWritableErrno_) + ")" : "");
        }
        CloseIndexLocked();
        *status = kStoreIndexError;
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    // A reader's connection never writes; it opens again to write (ReopenIndexLocked). Nothing is
    // read before its first query (below), whose waits for a lock are bounded with its tries.
    const bool reads = !writable && !memory;
    // Every commit through any handle is durable when it returns (the WAL is synced in it):
    // bytes of records it dropped are punched out, and files it emptied unlinked, only after it,
    // and a power cut must not roll it back over them.
    if (!reads) Exec("PRAGMA synchronous=FULL");
    if (!create && !memory && writable) {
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
            if (writable) {
                const int rc = sqlite3_extended_errcode(db_);
                notWritableErrno_ = (rc & 0xff) == SQLITE_FULL ? ENOSPC : sqlite3_system_errno(db_);
                notWritableWhy_ = std::string("the index could not be made: ") + sqlite3_errstr(rc) +
                                  (notWritableErrno_ ? std::string(" (") + std::strerror(notWritableErrno_) + ")" : "");
            }
            CloseIndexLocked();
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
    bool fixedView = false;
    // Only a reader falls back to the files as they lie: a connection that may write and cannot
    // read the index through its shared memory fails, and says why.
    if (!loaded && reads && ReopenAsFixedViewLocked(failedRc_)) {
        failedRc_ = SQLITE_OK;
        loaded = load(&loadStatus);
        fixedView = true;
    }
    // The "-shm" mapping is the process's: one made read-only before this connection's first read
    // (by a reader of this process that waited longer than it may, or over a "-shm" this user may
    // not write) is this connection's too. It then reads from memory of its own and would fail
    // only at its first commit, with adds reported stored. The write lock, taken and given back at
    // once, tells.
    if (loaded && writable && !memory && !(Exec("BEGIN IMMEDIATE") && Exec("ROLLBACK"))) {
        failedRc_ = sqlite3_extended_errcode(db_);
        failedNotOurs_ = false;
        loaded = false;
    }
    if (!loaded) {
        if (writable && !memory) {
            notWritableErrno_ = db_ ? sqlite3_system_errno(db_) : 0;
            const std::string system = notWritableErrno_ ? std::string(" (") + std::strerror(notWritableErrno_) + ")" : "";
            notWritableWhy_ = WantsSharedMemory(failedRc_)
                                  ? "SQLite could not make or map the index's shared memory \"-shm\"" + system
                                  : std::string("the index could not be read for writing: ") + sqlite3_errstr(failedRc_) + system;
            if ((failedRc_ & 0xff) == SQLITE_FULL) notWritableErrno_ = ENOSPC;
        }
        // Tell a damaged index from one that is only locked or unreadable: only the first
        // calls for a rebuild.
        *status = FailureStatusLocked();
        CloseIndexLocked();
        return false;
    }
    // What the open made of the handle: a claimant keeps its claim on its connection that writes.
    const Role was = role_.load();
    const Role now = memory     ? Role::MemoryIndex
                     : writable ? (was == Role::Claimant ? Role::Claimant : Role::Creator)
                     : fixedView ? Role::FixedView
                                 : Role::Reader;
    if (now != was && !StepRoleLocked(now)) {
        CloseIndexLocked();
        *status = kStoreIndexError;
        return false;
    }
    // A reader never writes: what an interrupted write left unindexed is found again at every
    // open and kept in memory; the writer mends the index when it takes over. An index built
    // in memory holds every image file already.
    if (memory) {
        RecoverLocked(false);
        recoveryFindings_.clear();
    } else if (now != Role::FixedView && !WriterActive()) {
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
    const DatabaseWriterClaim::Result r = claimHolder_ && claimHolder_->Held() ? claim_.Share(*claimHolder_)
                                                                               : claim_.Take(lockPath, true, wait ? 500 : 0);
    if (r == DatabaseWriterClaim::Result::Refused)
        reports_.Once(ImageStoreReports::Scope::Process, {ImageStoreReports::Finding::NotARegularFile, lockPath},
                      lockPath + " is not a regular file; nothing is written to this database");
    return r == DatabaseWriterClaim::Result::Taken;
}

bool ImageStore::WriterActive() const { return WriterClaimHeld(WriterLockPath(dir_, key_)); }

// ---------------------------------------------------------------------------------------------
// The handle's role

namespace {
const char* RoleName(ImageStore::Role role) {
    switch (role) {
    case ImageStore::Role::Opening: return "opening";
    case ImageStore::Role::Reader: return "reader";
    case ImageStore::Role::FixedView: return "fixed view";
    case ImageStore::Role::MemoryIndex: return "index in memory";
    case ImageStore::Role::Creator: return "creator";
    case ImageStore::Role::Claimant: return "claimant";
    case ImageStore::Role::Writer: return "writer";
    }
    return "?";
}
}  // namespace

bool ImageStore::RoleStepAllowed(Role from, Role to) {
    switch (from) {
    case Role::Opening:
        return to == Role::Reader || to == Role::FixedView || to == Role::MemoryIndex || to == Role::Creator;
    case Role::Reader:
    case Role::FixedView:
    case Role::MemoryIndex:
    case Role::Creator:
        return to == Role::Claimant;
    case Role::Claimant:
        return to == Role::Writer || to == Role::Reader || to == Role::FixedView || to == Role::MemoryIndex ||
               to == Role::Creator;
    case Role::Writer:
        return false;
    }
    return false;
}

// The connection modes each role may have: only a claimant, the writer and a handle that creates
// hold a connection that may write; a reader's mode follows its files (none while it opens again).
bool ImageStore::ConnectionFits(Role role) const {
    switch (role) {
    case Role::Opening:
    case Role::Claimant:  // it opens the index again for writing under the claim
        return true;
    case Role::Reader:
        return connection_ != Connection::Writable && connection_ != Connection::Memory;
    case Role::FixedView:
        return connection_ == Connection::None || FixedView();
    case Role::MemoryIndex:
        return connection_ == Connection::Memory;
    case Role::Creator:
    case Role::Writer:
        return connection_ == Connection::Writable;
    }
    return false;
}

// The one place the role changes. The writer's claim is held exactly by a claimant and the
// writer; the connection fits the role.
bool ImageStore::StepRoleLocked(Role to) {
    const Role from = role_.load();
    const bool claimFits = claim_.Held() == (to == Role::Claimant || to == Role::Writer);
    if (RoleStepAllowed(from, to) && claimFits && ConnectionFits(to)) {
        role_.store(to);
        return true;
    }
    reports_.Once(ImageStoreReports::Scope::Handle, {ImageStoreReports::Finding::RoleRefused, path_, uint64_t(to)},
                  path_ + ": a handle that is a " + RoleName(from) + " was not made a " + RoleName(to) +
                      " (not a step a handle may take here); the operation fails");
    return false;
}

// The writer's claim, and the index opened for writing under it. A handle that cannot open the
// index for writing (no room for its shared memory, a reader of this process holding it) gives
// the claim back, reads as before, and says why, once until it can write again.
bool ImageStore::TakeClaimLocked(uint32_t* status) {
    const Role was = role_.load();
    if (!TryLockWriter(true)) {
        *status = kStoreBusy;
        return false;
    }
    if (!StepRoleLocked(Role::Claimant)) {
        claim_.Release();
        *status = kStoreIndexError;
        return false;
    }
    if (connection_ == Connection::Writable) return true;  // a handle that creates writes already
    // Image files without an index were indexed in memory for reading; the claimant makes the
    // index on the disk (unless another writer made it meanwhile) and indexes them there.
    if (ReopenIndexLocked(true, status)) return true;
    // Why, and the system's error for the caller (ENOSPC: the recorder asks for its cut).
    const std::string why = notWritableWhy_.empty() ? std::string("the index cannot be opened") : notWritableWhy_;
    const int error = notWritableErrno_ ? notWritableErrno_ : EIO;
    if (*status != kStoreDamaged) *status = kStoreIoError;
    EndClaimLocked(was);
    reports_.Once(ImageStoreReports::Scope::Handle, {ImageStoreReports::Finding::NotWritable, path_},
                  path_ + ": cannot be written to: " + why + "; nothing is stored until it can be, and the next store tries again");
    errno = error;
    return false;
}

void ImageStore::EndClaimLocked(Role was) {
    // Closed while the claim is held: SQLite may fold the log in as the last connection closes.
    if (was != Role::Creator) CloseIndexLocked();
    claim_.Release();
    if (was == Role::Creator && db_) {
        StepRoleLocked(Role::Creator);
        return;
    }
    // Read as before (a handle that read the files as they lie tries the usual way first); image
    // files without an index are indexed in memory again.
    uint32_t st = 0;
    if (ReopenIndexLocked(false, &st)) return;
    if (was == Role::MemoryIndex && OpenIndex(false, false, true, &st)) return;
    StepRoleLocked(Role::Reader);  // without a connection: it opens again at its next call
}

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
    if (IsWriter()) CommitPending(&commitStatus);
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
    if (IsWriter()) CommitPending(&commitStatus);  // as in GetInfo
    // No commit runs meanwhile: pending rows may be dropped below (in CommitPending's order).
    std::lock_guard<std::mutex> commit(commitMu_);
    std::lock_guard<std::mutex> db(dbMu_);
    if (!EnsureIndexLocked(status)) return 0;
    // Image files without an index: storing limits makes the index, which only the writer may.
    if (role_.load() == Role::MemoryIndex && !BecomeWriterLocked(status)) return 0;
    // Only the writer changes the database: a handle that is not the writer holds the writer's
    // claim for this one change (its connection opened for writing meanwhile), and the new
    // limits take effect at once, in the transaction that stores them.
    const Role was = role_.load();
    if (was != Role::Writer && !TakeClaimLocked(status)) return 0;
    const bool stored = StoreLimitsLocked(*info);
    if (was != Role::Writer) EndClaimLocked(was);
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
    const int ok = IsWriter() ? CommitPending(status) : 1;
    if (lossesToAnswer_.exchange(0) > 0) {
        *status = kStoreIoError;
        return 0;
    }
    return ok;
}

int ImageStore::Release(ImageStore* store, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!store) {
        *status = kStoreBadRequest;
        return 0;
    }
    // The close's own commit: the flusher's commit under way ends first (its loss is the close's
    // too), then what is still pending is committed here, the close's only commit (rows a failed
    // commit leaves pending are to the next writer what a crash leaves). Images a failed sync lost
    // and no Flush returned -- in this commit, the flusher's, or one a read made -- make the close
    // fail: the caller learns that they are gone (the log says it once).
    store->StopFlusher();
    const int ok = store->IsWriter() ? store->CommitPending(status) : 1;
    const bool lost = store->lossesToAnswer_.exchange(0) > 0;
    delete store;
    if (lost) {
        *status = kStoreIoError;
        return 0;
    }
    if (ok) *status = kStoreOk;
    return ok;
}

}  // namespace vg
