// The storage engine's handle: open and close, the SQLite index, the information record and the
// writer lock. Adding and committing, recovery, limits and reading have files of their own.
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

void imagestore::ReportNotRegularFile(const std::string& text) {
    static std::mutex mu;
    static std::vector<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (std::find(reported.begin(), reported.end(), text) != reported.end()) return;
        if (reported.size() < 256) reported.push_back(text);
    }
    if (const auto& report = ImageDbEnv::Current().report) report(text);
}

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

void ImageStore::ReportOnce(const std::string& text) {
    if (std::find(reported_.begin(), reported_.end(), text) != reported_.end()) return;
    if (reported_.size() < 64) reported_.push_back(text);
    if (const auto& report = ImageDbEnv::Current().report) report(text);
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

// Readers of this process whose connection maps the index's "-shm" read-only. SQLite shares one
// mapping of a "-shm" among the connections of a process: a connection that may write, opened
// while such a reader is open, would get the read-only mapping and could not write. Before one
// opens, these readers let go of their connections and open again at their next call.
namespace {
struct ReadOnlyShmReaders {
    std::mutex mu;
    std::vector<std::pair<std::pair<dev_t, ino_t>, ImageStore*>> list;
};
ReadOnlyShmReaders& ShmReaders() {
    static ReadOnlyShmReaders readers;
    return readers;
}
}  // namespace

void ImageStore::CloseConnectionLocked() {
    for (sqlite3_stmt*& s : stmts_)
        if (s) {
            sqlite3_finalize(s);
            s = nullptr;
        }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    readOnlyShm_ = false;
    closedIndex_ = false;
}

void ImageStore::CloseIndexLocked() {
    if (readOnlyShm_) {
        ReadOnlyShmReaders& r = ShmReaders();
        std::lock_guard<std::mutex> lock(r.mu);
        std::erase_if(r.list, [this](const auto& e) { return e.second == this; });
    }
    CloseConnectionLocked();
    reopen_ = false;
}

// Called holding this handle's dbMu_ only. The other handles' locks are only tried, never
// waited for while the list is locked (a reader that is busy is tried again 5 ms later), so
// neither order can deadlock.
bool ImageStore::ReleaseReadOnlyShmLocked() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return true;
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    ReadOnlyShmReaders& r = ShmReaders();
    for (int attempt = 0; attempt < 100; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(r.mu);
            std::vector<ImageStore*> others;
            for (const auto& e : r.list)
                if (e.first == id && e.second != this) others.push_back(e.second);
            if (others.empty()) return true;
            std::vector<ImageStore*> held;
            for (ImageStore* o : others) {
                if (!o->dbMu_.try_lock()) break;
                held.push_back(o);
            }
            if (held.size() == others.size()) {
                // All of them at once: one left open keeps the read-only mapping alive.
                for (ImageStore* o : held) {
                    o->CloseConnectionLocked();
                    o->reopen_ = true;
                }
                std::erase_if(r.list, [&](const auto& e) { return e.first == id && e.second != this; });
            }
            for (ImageStore* o : held) o->dbMu_.unlock();
            if (held.size() == others.size()) return true;
        }
        ::usleep(5000);
    }
    return false;
}

namespace {
std::array<int64_t, 7> IndexStamp(const struct stat& st) {
    return {int64_t(st.st_dev),          int64_t(st.st_ino),          int64_t(st.st_size),   int64_t(st.st_mtim.tv_sec),
            int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
}
}  // namespace

// A reader whose connection a writer of this process closed opens again (readers call this
// first, holding dbMu_).
bool ImageStore::EnsureIndexLocked(uint32_t* status) {
    if (db_ && closedIndex_ && ClosedIndexChangedLocked()) {
        // A writer opened the closed index (from now on its commits are read through the log),
        // or came and went: the pages this connection kept are not the index any more.
        CloseIndexLocked();
        reopen_ = true;
    }
    if (db_ || !reopen_) return true;
    reopen_ = false;
    if (OpenConnectionLocked(false)) {
        // What was read or found in memory through the old connection is looked at again.
        cache_.clear();
        recoveredVersion_ = INT64_MIN;
        return true;
    }
    CloseConnectionLocked();
    *status = kStoreIndexError;
    return false;
}

// An immutable connection neither locks nor looks at the index again, so the index must still be
// the closed one it opened: no writer's "-wal" or "-shm" beside it, the same file, unchanged.
bool ImageStore::ClosedIndexChangedLocked() const {
    if (KindOfPath(path_ + "-shm") != PathKind::Missing || KindOfPath(path_ + "-wal") != PathKind::Missing) return true;
    struct stat st {};
    return ::stat(path_.c_str(), &st) != 0 || IndexStamp(st) != closedIndexStamp_;
}

// A read through an immutable connection is answered again when a writer changed the index while
// it ran (a checkpoint may have written pages it read): only an answer read while the index stayed
// the closed one counts.
int ImageStore::ReadIndexLocked(ImageRequest* request, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status) {
    const ImageRequest asked = *request;
    for (int attempt = 0;; ++attempt) {
        if (!EnsureIndexLocked(status)) return 0;
        const int got = ReadLocked(request, callerBuffer, callerSize, status);
        if (!closedIndex_ || attempt == 3 || !ClosedIndexChangedLocked()) return got;
        *request = asked;
    }
}

// Opens the index again, for writing (this handle holds the writer's claim) or for reading.
bool ImageStore::ReopenIndexLocked(bool writable, uint32_t* status) {
    CloseIndexLocked();
    const PathKind kind = KindOfPath(path_);
    if (kind != PathKind::Regular && !(writable && kind == PathKind::Missing)) {
        *status = kind == PathKind::Missing ? kStoreNotFound : kStoreIndexError;
        return false;
    }
    return OpenIndex(kind == PathKind::Missing, writable, false, status);
}

// The URI of the index with the query given (SQLite's URI escapes for ?, # and %).
std::string ImageStore::IndexUri(const char* query) const {
    std::string uri = "file:";
    for (unsigned char c : path_) {
        if (c == '?' || c == '#' || c == '%' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            uri += hex;
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?" + query;
}

// A reader's connection is read-only to SQLite: it never folds the log into the index nor
// removes it. When the index's "-shm" is there (a writer is open, or was killed), it is mapped
// read-only too: SQLite then reads the log into memory of its own when nobody else keeps the
// "-shm" current, and rebuilds nothing in it, so every file stays byte for byte as it was.
// A closed index (neither "-wal" nor "-shm": nobody writes, everything is in the index) is read
// as immutable, for a read-only connection would make both files; once a writer makes them the
// reader opens again (EnsureIndexLocked), before its next read.
bool ImageStore::OpenConnectionLocked(bool writable) {
    readOnlyShm_ = false;
    closedIndex_ = false;
    if (writable) {
        ReleaseReadOnlyShmLocked();
        return sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
    }
    // The index's stamp comes first: whatever a writer does after it shows in a later stamp.
    struct stat st {};
    const bool statted = ::stat(path_.c_str(), &st) == 0;
    if (KindOfPath(path_ + "-shm") == PathKind::Regular && statted) {
        if (sqlite3_open_v2(IndexUri("readonly_shm=1").c_str(), &db_,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        readOnlyShm_ = true;
        ReadOnlyShmReaders& r = ShmReaders();
        std::lock_guard<std::mutex> lock(r.mu);
        r.list.push_back({{st.st_dev, st.st_ino}, this});
    } else if (KindOfPath(path_ + "-wal") == PathKind::Missing) {
        if (sqlite3_open_v2(IndexUri("immutable=1").c_str(), &db_,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        closedIndex_ = statted;  // without a stamp every call opens again
        closedIndexStamp_ = IndexStamp(st);
    } else if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    return true;
}

ImageStore* ImageStore::Open(const char* path, int flagA, int flagB, uint32_t* status) {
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
            ReportNotRegularFile(p + " is not a regular file; the database is not opened");
            *status = kStoreIoError;
            return nullptr;
        }
    }
    bool create = false, memory = false;
    if (kind != PathKind::Regular) {
        bool picsOnly = false;
        if (flagA && !flagB) {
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
        if (!flagB && !picsOnly) {
            *status = kStoreNotFound;
            return nullptr;
        }
        // A reader indexes the files in memory; the index on the disk is made by the writer.
        memory = picsOnly;
        create = !picsOnly;
    }
    std::lock_guard<std::mutex> lock(store->dbMu_);
    if (!store->OpenIndex(create, flagB != 0, memory, status)) return nullptr;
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
        if (!memory) ReleaseReadOnlyShmLocked();
        opened = sqlite3_open_v2(memory ? ":memory:" : path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK;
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
    // Every commit through any handle is durable when it returns (the WAL is synced in it):
    // bytes of records it dropped are punched out, and files it emptied unlinked, only after it,
    // and a power cut must not roll it back over them.
    Exec("PRAGMA synchronous=FULL");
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
    bool loaded = LoadInfoLocked(&info);
    if (!loaded && !create && !memory && ReopenAsSnapshotLocked()) loaded = LoadInfoLocked(&info);
    if (!loaded) {
        // Tell a damaged index from one that is only locked or unreadable: only the first
        // calls for a rebuild.
        switch (sqlite3_errcode(db_) & 0xff) {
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
        lossReports_.clear();
    } else if (!snapshot_ && !WriterActive()) {
        RecoverInMemoryLocked();
    }
    return true;
}

// A closed index (no "-wal" file left) on a disk with no room for SQLite's shared-memory file
// cannot be opened the usual way. Nothing is writing to it then, so it is read as it lies on the
// disk, read-only: such a handle never recovers and never becomes the writer.
bool ImageStore::ReopenAsSnapshotLocked() {
    const int code = sqlite3_errcode(db_) & 0xff;
    if (code != SQLITE_FULL && code != SQLITE_IOERR && code != SQLITE_CANTOPEN && code != SQLITE_READONLY) return false;
    struct stat st {};
    if (::stat((path_ + "-wal").c_str(), &st) == 0 && st.st_size > 0) return false;  // committed rows may be there
    CloseIndexLocked();
    if (sqlite3_open_v2(IndexUri("immutable=1").c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    snapshot_ = true;
    writable_ = false;
    return true;
}

bool ImageStore::LoadInfoLocked(ImageInfo* info) {
    sqlite3_stmt* s = Prepare(kSelInfo,
                              "SELECT w0, w1, kind, count_limit, age_limit, opt_a, opt_b, images, w9 FROM info WHERE id=1");
    if (!s) return false;
    bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
        info->engineWords[0] = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
        info->engineWords[1] = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
        info->limitKind = static_cast<uint32_t>(sqlite3_column_int64(s, 2));
        info->countLimit = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
        info->ageLimit = sqlite3_column_int64(s, 4);
        info->optionA = static_cast<uint32_t>(sqlite3_column_int64(s, 5));
        info->optionB = static_cast<uint32_t>(sqlite3_column_int64(s, 6));
        info->imageCount = static_cast<uint32_t>(sqlite3_column_int64(s, 7));
        info->engineWord = static_cast<uint32_t>(sqlite3_column_int64(s, 8));
    }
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
        ReportNotRegularFile(lockPath + " is not a regular file; nothing is written to this database");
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
    for (int attempt = 0;; ++attempt) {
        if (!EnsureIndexLocked(status)) return 0;
        if (!LoadInfoLocked(info)) {
            *status = kStoreIndexError;
            return 0;
        }
        if (!closedIndex_ || attempt == 3 || !ClosedIndexChangedLocked()) break;  // as ReadIndexLocked
    }
    // A reader counts what its recovery found in memory, as its walks reach it.
    RefreshRecoveredLocked();
    const uint64_t count = info->imageCount + recovered_.size();
    info->imageCount = static_cast<uint32_t>(std::min<uint64_t>(count - std::min(count, recoveredLost_), UINT32_MAX));
    *status = kStoreOk;
    return 1;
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
    if (snapshot_) {  // read as it lies on the disk: not even the writer lock file is made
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
    uint64_t newest = 0;
    bool haveNewest = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        newest = newestAdded_;
        haveNewest = haveNewest_;
    }
    bool stored = false;
    // On a full disk the first try may fail to commit; the oldest pending rows beyond a count
    // limit (not in the index, so nothing points at them) are then dropped and their bytes freed,
    // and the second try finds room.
    for (int attempt = 0; attempt < 2 && !stored; ++attempt) {
        if (!Exec("BEGIN IMMEDIATE")) break;
        sqlite3_stmt* u = Prepare(kUpdInfoWords,
                                  "UPDATE info SET w0=?1, w1=?2, kind=?3, count_limit=?4, age_limit=?5, opt_a=?6,"
                                  " opt_b=?7, w9=?8 WHERE id=1");
        bool ok = u != nullptr;
        if (ok) {
            sqlite3_bind_int64(u, 1, info->engineWords[0]);
            sqlite3_bind_int64(u, 2, info->engineWords[1]);
            sqlite3_bind_int64(u, 3, info->limitKind);
            sqlite3_bind_int64(u, 4, info->countLimit);
            sqlite3_bind_int64(u, 5, info->ageLimit);
            sqlite3_bind_int64(u, 6, info->optionA);
            sqlite3_bind_int64(u, 7, info->optionB);
            sqlite3_bind_int64(u, 8, info->engineWord);
            ok = sqlite3_step(u) == SQLITE_DONE;
            sqlite3_reset(u);
        }
        uint64_t removed = 0;
        if (ok) {
            ImageInfo cur;
            ok = LoadInfoLocked(&cur) && ApplyLimitsLocked(newest, haveNewest, &removed);
            if (ok && removed > 0) ok = WriteImageCountLocked(cur.imageCount >= removed ? cur.imageCount - removed : 0);
        }
        if (ok && Exec("COMMIT")) {
            stored = true;
            PunchDroppedLocked();  // the commit is durable: the records it dropped may go
            if (removed > 0) DeleteEmptyFilesLocked(true);
            break;
        }
        Exec("ROLLBACK");
        dropped_.clear();
        if (!(attempt == 0 && DropPendingBeyondLocked(*info))) break;
    }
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

// A disk that filled before any of the pending rows could be committed leaves a count limit
// nothing committed to cut: the oldest pending rows beyond the limit are dropped instead and
// their bytes freed, so that the limit and the rest can be committed. dbMu_ and commitMu_ held.
bool ImageStore::DropPendingBeyondLocked(const ImageInfo& limits) {
    if ((limits.limitKind != 1 && limits.limitKind != 3) || limits.countLimit == 0) return false;
    ImageInfo cur;
    if (!LoadInfoLocked(&cur)) return false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        const uint64_t total = uint64_t(cur.imageCount) + pending_.size();
        if (pending_.empty() || total <= limits.countLimit) return false;
        const size_t drop = size_t(std::min<uint64_t>(total - limits.countLimit, pending_.size()));
        for (size_t i = 0; i < drop; ++i) {
            const Row& r = pending_[i];
            const uint64_t end = r.offset + kPicHeaderSize + r.length;
            if (!dropped_.empty() && dropped_.back().file == r.file && dropped_.back().end == r.offset)
                dropped_.back().end = end;
            else
                dropped_.push_back({r.file, r.offset, end});
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    return PunchDroppedLocked();
}

uint32_t ImageStore::PendingCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<uint32_t>(pending_.size());
}

uint32_t ImageStore::Query() {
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
