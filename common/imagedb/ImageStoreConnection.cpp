// How the index is opened (the connection modes), the readers of this process that let go of
// their connections before a writer of this process opens, and the one path every query of the
// index takes.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

// Readers of this process whose connection must close before a connection that may write opens.
// SQLite shares one mapping of a "-shm" among the connections of a process: a writable
// connection opened while a reader maps it read-only would get the read-only mapping and could
// not write. A reader of the log in its own memory closes too: it would find its files changed at
// its next call anyway.
// While such a connection opens (until its first read has mapped the "-shm"), no reader of this
// process joins: one that opened again between the close of the readers and that first read
// would map the "-shm" read-only for the whole process.
namespace {
using FileId = std::pair<dev_t, ino_t>;
struct SameProcessReaders {
    std::mutex mu;
    std::condition_variable writableOpened;
    std::vector<std::pair<FileId, ImageStore*>> list;
    std::vector<FileId> writableOpening;  // indexes a connection that may write is opening
};
// How long a reader that opens waits for a writable open of its index in this process (a few
// milliseconds, unless the index is slow to read); past it, it opens, and the writer's open fails
// as a writer and is tried again.
constexpr auto kWaitForWritableOpen = std::chrono::seconds(2);
SameProcessReaders& Readers() {
    static SameProcessReaders readers;
    return readers;
}

// A file's identity, size and times; all -1 for a file that is not there.
void StampOf(const std::string& path, int64_t* out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        std::fill(out, out + 7, -1);
        return;
    }
    const int64_t v[7] = {int64_t(st.st_dev),        int64_t(st.st_ino),         int64_t(st.st_size),
                          int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec),
                          int64_t(st.st_ctim.tv_nsec)};
    std::copy(v, v + 7, out);
}

// The index, its "-wal" and its "-shm" as a fixed view opened them. Not the side files' change
// times: SQLite running as root gives a log or a "-shm" it opens its owner again (fchown), which
// changes that time at every open. A writer that touches them changes their size or their
// modification time; one that appears beside a fixed view makes a "-shm" where there was none.
std::array<int64_t, 21> FilesStamp(const std::string& index) {
    std::array<int64_t, 21> stamp{};
    StampOf(index, stamp.data());
    StampOf(index + "-wal", stamp.data() + 7);
    StampOf(index + "-shm", stamp.data() + 14);
    stamp[12] = stamp[13] = stamp[19] = stamp[20] = 0;
    return stamp;
}

// SQLite's own file layer, read-only: a reader's connection opens every file read-only and makes
// none. SQLite itself would make an empty "-wal" for a reader that finds a "-shm" but no log (a
// writer closed between the look and the read), and a reader never makes a file.
constexpr const char* kReadOnlyVfs = "vg-readonly";
// The same without its locks, for a connection that reads an index and its "-wal" as they lie
// (PrivateLog). SQLite's lock-free layer "unix-none" closes its file descriptors at once, and POSIX
// drops every lock a process holds on a file when any one of its descriptors of that file closes:
// this process's other readers and its writer would lose their shared lock on the index without
// knowing it, and another process's writer, closing, would then fold the log in and delete it
// under them (they read on from a deleted log for good). SQLite's own close keeps the descriptor
// open while another connection of this process holds a lock on the file.
constexpr const char* kUnlockedVfs = "vg-unlocked-readonly";
sqlite3_vfs* gUnixVfs = nullptr;
std::mutex gUnlockedMu;
const sqlite3_io_methods* gUnixMethods = nullptr;  // under gUnlockedMu
sqlite3_io_methods gUnlockedMethods;                // made once, under gUnlockedMu

int ReadOnlyOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE);
    flags |= SQLITE_OPEN_READONLY;
    return gUnixVfs->xOpen(gUnixVfs, name, file, flags, outFlags);
}

int UnlockedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = ReadOnlyOpen(vfs, name, file, flags, outFlags);
    // The unix layer locks no file but the index itself (the log's methods are lock-free).
    if (rc != SQLITE_OK || !file->pMethods || !(flags & SQLITE_OPEN_MAIN_DB)) return rc;
    std::lock_guard<std::mutex> lock(gUnlockedMu);
    if (!gUnixMethods) {  // every index the unix layer opens here shares its methods
        gUnixMethods = file->pMethods;
        gUnlockedMethods = *gUnixMethods;
        gUnlockedMethods.iVersion = 1;  // no shared memory: the log is read in exclusive mode only
        gUnlockedMethods.xLock = [](sqlite3_file*, int) { return SQLITE_OK; };
        gUnlockedMethods.xUnlock = [](sqlite3_file*, int) { return SQLITE_OK; };
        gUnlockedMethods.xCheckReservedLock = [](sqlite3_file*, int* reserved) {
            *reserved = 0;
            return SQLITE_OK;
        };
    } else if (file->pMethods != gUnixMethods) {  // a file of a kind this layer was not made for
        file->pMethods->xClose(file);
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    file->pMethods = &gUnlockedMethods;
    return SQLITE_OK;
}

// The layer's name (locked: kReadOnlyVfs, else kUnlockedVfs), both registered on the first use;
// null when SQLite has no "unix" layer.
const char* ReaderVfs(bool locked) {
    static const bool registered = [] {
        gUnixVfs = sqlite3_vfs_find("unix");
        if (!gUnixVfs) return false;
        static sqlite3_vfs readOnly = *gUnixVfs, unlocked = *gUnixVfs;
        readOnly.zName = kReadOnlyVfs;
        readOnly.pNext = nullptr;
        readOnly.xOpen = ReadOnlyOpen;
        unlocked.zName = kUnlockedVfs;
        unlocked.pNext = nullptr;
        unlocked.xOpen = UnlockedOpen;
        return sqlite3_vfs_register(&readOnly, 0) == SQLITE_OK && sqlite3_vfs_register(&unlocked, 0) == SQLITE_OK;
    }();
    return !registered ? nullptr : locked ? kReadOnlyVfs : kUnlockedVfs;
}

constexpr int kQueryAttempts = 10;
// How long one query may wait in all, SQLite's waits for a lock included: reads run on the window
// thread of the playback library and the recorder.
constexpr auto kQueryWait = std::chrono::seconds(5);
}  // namespace

void ImageStore::CloseConnectionLocked() {
    for (sqlite3_stmt*& s : stmts_)
        if (s) {
            sqlite3_finalize(s);
            s = nullptr;
        }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    connection_ = Connection::None;
}

void ImageStore::CloseIndexLocked() {
    {
        SameProcessReaders& r = Readers();
        std::lock_guard<std::mutex> lock(r.mu);
        std::erase_if(r.list, [this](const auto& e) { return e.second == this; });
    }
    registered_ = false;
    CloseConnectionLocked();
}

bool ImageStore::BeginWritableOpenLocked() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return true;  // no index yet: nobody reads it
    {
        SameProcessReaders& r = Readers();
        std::lock_guard<std::mutex> lock(r.mu);
        r.writableOpening.push_back({st.st_dev, st.st_ino});
    }
    holdsReadersOff_ = true;
    openingDev_ = st.st_dev;
    openingIno_ = st.st_ino;
    return ReleaseSameProcessReadersLocked(st.st_dev, st.st_ino);
}

void ImageStore::EndWritableOpen() {
    if (!holdsReadersOff_) return;
    holdsReadersOff_ = false;
    SameProcessReaders& r = Readers();
    {
        std::lock_guard<std::mutex> lock(r.mu);
        const auto it = std::find(r.writableOpening.begin(), r.writableOpening.end(), FileId{openingDev_, openingIno_});
        if (it != r.writableOpening.end()) r.writableOpening.erase(it);
    }
    r.writableOpened.notify_all();
}

void ImageStore::RegisterReader(dev_t dev, ino_t ino) {
    SameProcessReaders& r = Readers();
    std::unique_lock<std::mutex> lock(r.mu);
    const FileId id{dev, ino};
    r.writableOpened.wait_for(lock, kWaitForWritableOpen, [&] {
        return std::find(r.writableOpening.begin(), r.writableOpening.end(), id) == r.writableOpening.end();
    });
    r.list.push_back({id, this});
    registered_ = true;
    readerDev_ = dev;
    readerIno_ = ino;
}

bool ImageStore::WritableOpenPendingLocked() const {
    if (!registered_) return false;
    SameProcessReaders& r = Readers();
    std::lock_guard<std::mutex> lock(r.mu);
    return std::find(r.writableOpening.begin(), r.writableOpening.end(), FileId{readerDev_, readerIno_}) !=
           r.writableOpening.end();
}

// Called holding this handle's dbMu_ only. The other handles' locks are only tried, never
// waited for while the list is locked (a reader that is busy is tried again 5 ms later), so
// neither order can deadlock; a reader that reads again meanwhile lets go of its connection by
// itself (EnsureIndexLocked). A reader that stays busy for longer than its queries may take
// fails the writable open, which is tried again.
bool ImageStore::ReleaseSameProcessReadersLocked(dev_t dev, ino_t ino) {
    const FileId id{dev, ino};
    SameProcessReaders& r = Readers();
    for (int attempt = 0; attempt < 400; ++attempt) {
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
                    o->registered_ = false;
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

// A reader whose connection was closed under it (a writer of this process opened, or its fixed
// view no longer shows the files) opens again; readers call this first, holding dbMu_.
bool ImageStore::EnsureIndexLocked(uint32_t* status) {
    if (db_ && WritableOpenPendingLocked()) {
        // A connection that may write is opening in this process: this one closes now and opens
        // again once that one has mapped the "-shm" (RegisterReader waits for it).
        CloseIndexLocked();
    }
    if (db_ && FixedView() && FixedViewChangedLocked()) {
        // A writer opened the index (from now on its commits are read through its log), or came
        // and went: the pages this connection kept are not the index any more.
        CloseIndexLocked();
    }
    if (db_) return true;
    // Only a reader (or one whose first read is under way) opens again by itself: every other
    // role holds its connection until it steps.
    const Role role = role_.load();
    if (role != Role::Reader && role != Role::FixedView && role != Role::Opening) {
        *status = kStoreIndexError;
        return false;
    }
    if (role == Role::FixedView ? OpenFixedViewLocked() : OpenConnectionLocked(false)) {
        // What was read or found in memory through the old connection is looked at again.
        cache_.clear();
        recoveredVersion_ = INT64_MIN;
        return true;
    }
    CloseIndexLocked();
    *status = kStoreIndexError;
    return false;
}

// A fixed view neither locks nor looks at the files again, so they must still lie as it opened
// them: the index, the "-wal" and the "-shm" (or their absence) unchanged. A "-shm" that appears
// is a writer's: from then on its commits are read through its log.
bool ImageStore::FixedViewChangedLocked() const { return FilesStamp(path_) != fixedViewStamp_; }

bool ImageStore::IndexFailedLocked(int rc, uint32_t* status) {
    failedRc_ = rc == SQLITE_OK ? SQLITE_ERROR : rc;
    failedNotOurs_ = (failedRc_ & 0xff) == SQLITE_ERROR && db_ && SchemaNotOursLocked();
    *status = FailureStatusLocked();
    return false;
}

uint32_t ImageStore::FailureStatusLocked() const { return IndexFailureStatus(failedRc_, failedNotOurs_); }

bool ImageStore::SchemaNotOursLocked() {
    sqlite3_stmt* q = nullptr;
    int64_t tables = -1;
    if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type='table'", -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
        tables = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    if (tables <= 0) return false;
    // Each table with every column that the engine reads; the information row must be there.
    static const std::string ours[] = {"SELECT " + kInfoColumns + " FROM info WHERE id=1",
                                       "SELECT t, id, seq, marked, value, file, off, len, keep FROM images LIMIT 0",
                                       "SELECT num, rows, indexed_end FROM files LIMIT 0"};
    for (const std::string& sql : ours) {
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &q, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(q);
            return (rc & 0xff) == SQLITE_ERROR;  // no such table or column
        }
        const int step = sqlite3_step(q);
        sqlite3_finalize(q);
        if (&sql == &ours[0] && step == SQLITE_DONE) return true;  // no information row
    }
    return false;
}

// Every query of the index (reads, the information record, counts; a reader's first read at its
// open) runs here. Through a fixed view an answer counts only when the files still lie as the view
// opened them once it is read: a writer that came, or came and went, meanwhile may have written
// pages under it (a checkpoint), so it is read again through a connection opened anew. A reader
// that maps a live writer's "-shm" read-only can meet the writer halfway -- making or updating its
// "-shm", or closing and taking it away -- and SQLite then answers busy, read-only, "cannot open"
// or even "malformed" about a sound index: any failure there is read again a moment later on a
// connection opened anew (in whatever mode the files then call for). The tries are bounded in
// number and in time, SQLite's own waits for a lock included. Only a failure that stays is
// reported (once per handle, unless the caller reports it: an open); a damaged index is told apart
// from one that is only unreadable, so that the caller can offer a rebuild.
bool ImageStore::QueryIndexLocked(const std::function<bool(uint32_t* status)>& query, uint32_t* status, bool report) {
    const auto deadline = std::chrono::steady_clock::now() + kQueryWait;
    for (int attempt = 1;; ++attempt) {
        if (!EnsureIndexLocked(status)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (connection_ == Connection::SharedReadOnly) sqlite3_busy_timeout(db_, int(std::max<int64_t>(left.count(), 1)));
        failedRc_ = SQLITE_OK;
        bool answered = query(status);
        const bool moved = FixedView() && FixedViewChangedLocked();
        const bool shared = !answered && failedRc_ != SQLITE_OK && connection_ == Connection::SharedReadOnly;
        if (shared) CloseIndexLocked();  // what this connection read or mapped is not trusted again
        if (moved || shared) {
            cache_.clear();
            const auto now = std::chrono::steady_clock::now();
            if (attempt < kQueryAttempts && now < deadline) {
                if (shared)
                    std::this_thread::sleep_for(
                        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(attempt), deadline - now));
                continue;  // EnsureIndexLocked opens again
            }
            if (moved) {  // the files kept changing under every read: no answer is sure
                answered = IndexFailedLocked(SQLITE_BUSY, status);
            }
        }
        if (!answered && failedRc_ != SQLITE_OK && report) {
            // Keyed by what the failure is too: a lock said once must not hide damage found later.
            const uint32_t failure = FailureStatusLocked();
            const bool damaged = failure == kStoreDamaged;
            reports_.Once(ImageStoreReports::Scope::Handle, {ImageStoreReports::Finding::IndexFailed, path_, failure},
                          path_ + (damaged ? ": the index is damaged (" : ": the index cannot be read (") +
                              sqlite3_errstr(failedRc_) + (damaged ? "); it needs a rebuild" : ")"));
        }
        return answered;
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

// A reader's connection is read-only to SQLite and makes no file: it never folds the log into
// the index nor removes it. With the index's "-shm" there (a writer is open, or was killed) it
// maps it read-only: SQLite then reads the log into memory of its own when nobody else keeps the
// "-shm" current, and rebuilds nothing in it, so every file stays byte for byte as it was.
// Without a "-shm" it is a fixed view (OpenFixedViewLocked).
bool ImageStore::OpenConnectionLocked(bool writable) {
    connection_ = Connection::None;
    if (writable) {  // this process's readers are kept off meanwhile (BeginWritableOpenLocked)
        if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        connection_ = Connection::Writable;
        return true;
    }
    struct stat st {};
    if (KindOfPath(path_ + "-shm") != PathKind::Regular || ::stat(path_.c_str(), &st) != 0) return OpenFixedViewLocked();
    const char* vfs = ReaderVfs(true);
    if (!vfs || sqlite3_open_v2(IndexUri("readonly_shm=1").c_str(), &db_,
                                SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs) != SQLITE_OK)
        return false;
    connection_ = Connection::SharedReadOnly;
    sqlite3_busy_timeout(db_, 5000);
    RegisterReader(st.st_dev, st.st_ino);  // before its first read maps the "-shm"
    return true;
}

// An index nobody has open, read as its files lie without writing or locking anything. Without a
// "-wal" the index holds everything and is read as immutable (a read-only connection would make a
// "-wal" and a "-shm"). A "-wal" without a "-shm" (files copied, an archive on read-only media)
// holds committed rows the index does not: the log is read into this connection's own memory
// (exclusive locking mode on the unix layer without its locks, ReaderVfs), for a read-only
// connection would make the "-shm", and cannot open at all where it cannot. Neither keeps up with
// a writer, so every query checks the files still lie as they did (QueryIndexLocked), and the view
// opens again when not.
bool ImageStore::OpenFixedViewLocked() {
    connection_ = Connection::None;
    // The stamp comes first: whatever a writer does after it shows in a later stamp.
    const std::array<int64_t, 21> stamp = FilesStamp(path_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return false;
    const bool log = stamp[7] != -1;
    if (!log) {
        if (sqlite3_open_v2(IndexUri("immutable=1").c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            return false;
    } else {
        const char* vfs = ReaderVfs(false);
        if (!vfs || sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs) != SQLITE_OK)
            return false;
        // Before the first read: the log is then read into memory and no "-shm" is looked for.
        // Closing never folds the log in (a read-only connection cannot) nor removes it.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (sqlite3_exec(db_, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        RegisterReader(st.st_dev, st.st_ino);
    }
    connection_ = log ? Connection::PrivateLog : Connection::ClosedIndex;
    fixedViewStamp_ = stamp;
    return true;
}

// A reader's usual open failed for want of SQLite's shared memory (no room for it, a read-only
// folder): nothing is writing to the index then, so it is read as its files lie (FixedView). A
// connection that may write never does this: it fails as a writer (OpenIndex).
bool ImageStore::ReopenAsFixedViewLocked(int rc) {
    if (!WantsSharedMemory(rc)) return false;
    CloseIndexLocked();
    return OpenFixedViewLocked();
}

}  // namespace vg
