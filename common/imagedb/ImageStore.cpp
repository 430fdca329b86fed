#include "ImageStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "DatabaseFileNames.h"
#include "ImageDbEnv.h"
#include "ImageFileWindow.h"

namespace vg {

namespace {

std::mutex gOptionsMu;
ImageStoreOptions gOptions;

// Times are unsigned 64-bit file-time counts; SQLite integers are signed. Flipping the top bit
// maps unsigned order onto signed order, so the index compares exactly as unsigned numbers do.
inline int64_t ToKey(uint64_t t) { return static_cast<int64_t>(t ^ 0x8000000000000000ull); }
inline uint64_t FromKey(int64_t k) { return static_cast<uint64_t>(k) ^ 0x8000000000000000ull; }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetLe64(const uint8_t* p) { return uint64_t(GetLe32(p)) | uint64_t(GetLe32(p + 4)) << 32; }

bool PreadAll(int fd, uint8_t* out, size_t n, uint64_t off) {
    while (n > 0) {
        ssize_t r = ::pread(fd, out, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        out += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return true;
}

enum StmtSlot {
    kSelInfo,
    kUpdInfoWords,
    kUpdInfoState,
    kInsImage,
    kUpsFile,
    kSelAfter,
    kSelBefore,
    kSelExact,
    kSelMaxFile,
    kSelFile,
    kUpdFileRows,
    kKeepRange,
    kSlotCount
};

constexpr const char* kRowCols = "t, id, seq, marked, value, file, off, len, keep";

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
    : path_(std::move(path)), options_(options) {
    size_t slash = path_.rfind('/');
    dir_ = slash == std::string::npos ? std::string(".") : path_.substr(0, slash == 0 ? 1 : slash);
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
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (writer_) FlushLocked(&st);
        if (picFd_ >= 0) {
            ::fdatasync(picFd_);
            ::close(picFd_);
        }
        for (int fd : unsyncedFds_) ::close(fd);
        if (readFd_ >= 0) ::close(readFd_);
        for (sqlite3_stmt* s : stmts_)
            if (s) sqlite3_finalize(s);
        if (db_) sqlite3_close_v2(db_);
        if (lockFd_ >= 0) ::close(lockFd_);  // releases the writer lock
    }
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

ImageStore* ImageStore::Open(const char* path, int flagA, int flagB, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    *status = kStoreBadRequest;
    if (!path || !*path) return nullptr;
    std::unique_ptr<ImageStore> store(new ImageStore(path, DefaultOptions()));
    struct stat st {};
    bool exists = ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
    bool create = false;
    if (!exists) {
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
        create = true;
    }
    if (!store->OpenIndex(create, flagB != 0, status)) return nullptr;
    *status = kStoreOk;
    return store.release();
}

bool ImageStore::OpenIndex(bool create, bool mayCreate, uint32_t* status) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        *status = kStoreIndexError;
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    Exec("PRAGMA synchronous=NORMAL");
    if (!create && mayCreate) {
        // A crash while the index was being created leaves a file without tables: nothing is
        // lost by creating them now.
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == 0)
            create = true;
        sqlite3_finalize(q);
    }
    if (create) {
        bool ok = Exec("PRAGMA journal_mode=WAL") &&
                  Exec("BEGIN IMMEDIATE;"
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
        if (!ok) {
            *status = kStoreIndexError;
            return false;
        }
    }
    std::lock_guard<std::mutex> lock(mu_);
    ImageInfo info;
    bool loaded = LoadInfoLocked(&info);
    if (!loaded && !create && ReopenAsSnapshotLocked()) loaded = LoadInfoLocked(&info);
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
    // Recovery runs whenever no writer is active, so that a crash is mended at the next open.
    // An open never depends on it: an index that could be read above is used as it stands when
    // its mending cannot be written (a full disk, a read-only copy); the writer mends it later.
    if (!snapshot_ && TryLockWriter(false)) {
        const bool ok = RecoverLocked(false);
        ::flock(lockFd_, LOCK_UN);
        if (!ok) {
            const auto& report = ImageDbEnv::Current().report;
            if (report)
                report(path_ + ": recovery after an interrupted write could not be saved (" + sqlite3_errmsg(db_) +
                       "); the database is read as it stands");
        }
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
    uri += "?immutable=1";
    for (sqlite3_stmt*& stmt : stmts_)
        if (stmt) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return false;
    snapshot_ = true;
    return true;
}

bool ImageStore::LoadInfoLocked(ImageInfo* info) {
    sqlite3_stmt* s = Prepare(kSelInfo,
                              "SELECT w0, w1, kind, count_limit, age_limit, opt_a, opt_b, images, w9, last_seq,"
                              " last_marked, next_id FROM info WHERE id=1");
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
        if (!writer_ || pending_.empty()) {
            lastSeq_ = static_cast<uint32_t>(sqlite3_column_int64(s, 9));
            lastMarked_ = static_cast<uint32_t>(sqlite3_column_int64(s, 10));
            nextId_ = static_cast<uint64_t>(sqlite3_column_int64(s, 11));
        }
    }
    sqlite3_reset(s);
    return ok;
}

bool ImageStore::TryLockWriter(bool wait) {
    if (lockFd_ < 0) {
        std::string lockPath = dir_ + "/" + key_ + ".chk";
        lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ < 0) return false;
    }
    // Bounded wait: a handle that is only recovering holds the lock for milliseconds, while a
    // second writer holds it until it closes.
    for (int i = 0; i < (wait ? 100 : 1); ++i) {
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (wait) ::usleep(5000);
    }
    return false;
}

bool ImageStore::BecomeWriterLocked(uint32_t* status) {
    if (writer_) return true;
    if (snapshot_) {
        *status = kStoreIndexError;
        return false;
    }
    if (!TryLockWriter(true)) {
        *status = kStoreBusy;
        return false;
    }
    if (!RecoverLocked(true)) {
        ::flock(lockFd_, LOCK_UN);
        *status = kStoreIndexError;
        return false;
    }
    ImageInfo info;
    LoadInfoLocked(&info);
    // Append to the newest image file unless it is full.
    sqlite3_stmt* s = Prepare(kSelMaxFile, "SELECT max(num) FROM files");
    uint32_t active = 0;
    if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        active = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    if (s) sqlite3_reset(s);
    picNumber_ = active;
    picFd_ = -1;
    uint64_t indexedEnd = 0;
    if (active > 0) {
        sqlite3_stmt* f = Prepare(kSelFile, "SELECT rows, indexed_end FROM files WHERE num=?1");
        sqlite3_bind_int64(f, 1, active);
        if (f && sqlite3_step(f) == SQLITE_ROW) indexedEnd = static_cast<uint64_t>(sqlite3_column_int64(f, 1));
        if (f) sqlite3_reset(f);
    }
    if (active > 0) {
        // Appending goes on only right after the last indexed record: bytes past it that hold no
        // whole record stay as they are, and new records go to a new file.
        int fd = ::open(PicPath(active).c_str(), O_WRONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < options_.maxFileBytes &&
            static_cast<uint64_t>(st.st_size) == indexedEnd) {
            picFd_ = fd;
            picSize_ = static_cast<uint64_t>(st.st_size);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    // A commit is durable when it returns (one WAL sync a second): files that limits emptied
    // are unlinked only after the commit that dropped their rows, which must not roll back.
    Exec("PRAGMA synchronous=FULL");
    // The journal is checkpointed every 128 pages and cut back after that: at SQLite's defaults
    // it grows to about 4 MB per camera and keeps that size, which on a full disk takes the room
    // every cut frees.
    Exec("PRAGMA wal_autocheckpoint=128");
    Exec("PRAGMA journal_size_limit=524288");
    writer_ = true;
    stopFlusher_ = false;
    flusher_ = std::thread([this] { FlusherLoop(); });
    return true;
}

void ImageStore::FlusherLoop() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopFlusher_) {
        flushCv_.wait_for(lock, std::chrono::milliseconds(options_.commitIntervalMs));
        if (stopFlusher_) break;
        if (pending_.empty()) continue;
        // Sync the image bytes of the rows pending now without holding the lock, so that adds
        // go on meanwhile; then commit exactly those rows.
        const uint64_t target = committedTotal_ + pending_.size();
        std::vector<int> fds = std::move(unsyncedFds_);
        unsyncedFds_.clear();
        int active = picFd_ >= 0 ? ::dup(picFd_) : -1;
        lock.unlock();
        if (active >= 0) {
            ::fdatasync(active);
            ::close(active);
        }
        for (int fd : fds) {
            ::fdatasync(fd);
            ::close(fd);
        }
        lock.lock();
        // Another call may have committed meanwhile; only rows synced above are committed here.
        uint32_t st = 0;
        if (target > committedTotal_) CommitLocked(static_cast<size_t>(target - committedTotal_), &st);
    }
}

// ---------------------------------------------------------------------------------------------
// Recovery: runs with the writer lock held and nobody else writing.

bool ImageStore::DropRowsPastEndLocked(uint32_t number, uint64_t size, uint64_t* newEnd, uint64_t* dropped) {
    sqlite3_stmt* c = nullptr;
    std::string where = " WHERE file=?1 AND off + 16 + len > ?2";
    if (sqlite3_prepare_v2(db_, ("SELECT count(*), min(off) FROM images" + where).c_str(), -1, &c, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(c, 1, number);
    sqlite3_bind_int64(c, 2, static_cast<int64_t>(size));
    uint64_t n = 0, firstLost = 0;
    if (sqlite3_step(c) == SQLITE_ROW) {
        n = static_cast<uint64_t>(sqlite3_column_int64(c, 0));
        firstLost = static_cast<uint64_t>(sqlite3_column_int64(c, 1));
    }
    sqlite3_finalize(c);
    if (n > 0) {
        sqlite3_stmt* d = nullptr;
        if (sqlite3_prepare_v2(db_, ("DELETE FROM images" + where).c_str(), -1, &d, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_int64(d, 1, number);
        sqlite3_bind_int64(d, 2, static_cast<int64_t>(size));
        const bool deleted = sqlite3_step(d) == SQLITE_DONE;
        sqlite3_finalize(d);
        if (!deleted) return false;
    }
    // The file now ends inside a record: what is indexed ends with the last whole record that
    // stays, so the writer starts a new file rather than append after the torn bytes (a rebuild
    // could take a torn record and the next one for one image).
    uint64_t end = size;
    sqlite3_stmt* m = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT max(off + 16 + len) FROM images WHERE file=?1", -1, &m, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(m, 1, number);
    if (sqlite3_step(m) == SQLITE_ROW && sqlite3_column_type(m, 0) != SQLITE_NULL)
        end = std::min<uint64_t>(end, static_cast<uint64_t>(sqlite3_column_int64(m, 0)));
    sqlite3_finalize(m);
    sqlite3_stmt* u = Prepare(kUpdFileRows, "UPDATE files SET rows = rows - ?2, indexed_end = min(indexed_end, ?3) WHERE num=?1");
    sqlite3_bind_int64(u, 1, number);
    sqlite3_bind_int64(u, 2, static_cast<int64_t>(n));
    sqlite3_bind_int64(u, 3, static_cast<int64_t>(end));
    const bool ok = sqlite3_step(u) == SQLITE_DONE;
    sqlite3_reset(u);
    *newEnd = end;
    *dropped += n;
    if (n > 0)
        lossReports_.push_back(PicPath(number) + " ends at byte " + std::to_string(size) + ": " + std::to_string(n) +
                           " indexed record(s) from byte " + std::to_string(firstLost) + " on are lost");
    return ok;
}

// Indexes the whole records found in [from, size) of an image file, reading it through a
// bounded window. The file is never changed: bytes that hold no whole record (a torn last write,
// damage) stay where they are for the rebuild, and the files row keeps the end of the last whole
// record, so a writer knows to start a new file rather than append after them.
bool ImageStore::IndexFileTailLocked(uint32_t number, uint64_t from, uint64_t size, uint64_t end, bool known,
                                     uint64_t* inserted, bool* changed) {
    if (size <= from) return true;
    int fd = ::open(PicPath(number).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    sqlite3_stmt* ins = Prepare(kInsImage, "INSERT OR REPLACE INTO images(t, id, seq, marked, value, file, off, len, keep)"
                                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!ins) {
        ::close(fd);
        return false;
    }
    constexpr size_t kProbe = kPicHeaderSize + 3;
    ImageFileWindow window(fd, size, kScanWindowBytes);
    uint64_t p = from, validEnd = from, n = 0;
    bool ok = true;
    while (ok && p + kProbe <= size) {
        if (!window.Holds(p, kProbe)) {
            p = window.SkipHole(p, kPicHeaderSize);
            if (p + kProbe > size) break;
        }
        const uint8_t* h = window.At(p, kProbe);
        if (!h) break;  // unreadable from here on: left for the rebuild
        const uint32_t l = GetLe32(h + 8);
        if (l >= 3 && l <= options_.maxImageBytes && l <= size - p - kPicHeaderSize && h[16] == 0xFF &&
            h[17] == 0xD8 && h[18] == 0xFF) {
            // Records that reached the disk but not the index. Their marked flag is not in the
            // image file; they come back marked, as the rebuild marks what it recovers, so the
            // save mode never drops them.
            uint32_t seq = lastSeq_ == 0 ? 1 : (lastMarked_ ? lastSeq_ : lastSeq_ + 1);
            lastSeq_ = seq;
            lastMarked_ = 1;
            sqlite3_reset(ins);
            sqlite3_bind_int64(ins, 1, ToKey(GetLe64(h)));
            sqlite3_bind_int64(ins, 2, static_cast<int64_t>(nextId_++));
            sqlite3_bind_int64(ins, 3, seq);
            sqlite3_bind_int64(ins, 4, 1);
            sqlite3_bind_int64(ins, 5, GetLe32(h + 12));
            sqlite3_bind_int64(ins, 6, number);
            sqlite3_bind_int64(ins, 7, static_cast<int64_t>(p));
            sqlite3_bind_int64(ins, 8, l);
            sqlite3_bind_int64(ins, 9, 1);
            ok = sqlite3_step(ins) == SQLITE_DONE;
            ++n;
            p += kPicHeaderSize + l;
            validEnd = p;
        } else {
            ++p;  // damaged bytes: look for the next record
        }
    }
    sqlite3_reset(ins);
    ::close(fd);
    if (!ok) return false;
    if (validEnd < size)
        lossReports_.push_back(PicPath(number) + ": bytes " + std::to_string(validEnd) + " to " + std::to_string(size) +
                               " hold no whole record; they are left in place for a rebuild");
    if (n == 0 && known && validEnd == end) return true;  // scanned before: nothing new
    sqlite3_stmt* up = Prepare(kUpsFile, "INSERT INTO files(num, rows, indexed_end) VALUES(?1, ?2, ?3)"
                                         " ON CONFLICT(num) DO UPDATE SET rows = rows + excluded.rows,"
                                         " indexed_end = max(indexed_end, excluded.indexed_end)");
    sqlite3_bind_int64(up, 1, number);
    sqlite3_bind_int64(up, 2, static_cast<int64_t>(n));
    sqlite3_bind_int64(up, 3, static_cast<int64_t>(validEnd));
    ok = sqlite3_step(up) == SQLITE_DONE;
    sqlite3_reset(up);
    *inserted += n;
    *changed = true;
    return ok;
}

bool ImageStore::RecoverLocked(bool full) {
    // Work out first, without a transaction, whether anything needs mending: an open that
    // finds the files as the index describes them writes nothing.
    uint32_t active = 0;
    sqlite3_stmt* s = Prepare(kSelMaxFile, "SELECT max(num) FROM files");
    if (!s) return false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        active = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    struct FileState {
        uint32_t number;
        uint64_t size;
        uint64_t end;
        bool known;
    };
    std::vector<FileState> work;
    std::vector<uint32_t> numbers;
    if (active == 0) {
        // No file known: index every image file of the key (a new index over existing files).
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                uint32_t v = 0;
                if (ClassifyDatabaseFile(e->d_name, key_, &v) == DatabaseFileKind::Image && v > 0 &&
                    e->d_name == PicPath(v).substr(dir_.size() + 1))
                    numbers.push_back(v);
            }
            ::closedir(d);
        }
        std::sort(numbers.begin(), numbers.end());
    } else {
        // Only the newest file can hold unindexed records or rows past its end: older files were
        // synced before the writer moved on. A crash may also have left newer files not yet known.
        for (uint32_t n = active;; ++n) {
            struct stat st {};
            if (::stat(PicPath(n).c_str(), &st) != 0) {
                if (n == active) numbers.push_back(n);  // the newest file vanished: drop its rows
                break;
            }
            numbers.push_back(n);
        }
    }
    for (uint32_t n : numbers) {
        struct stat st {};
        uint64_t size = ::stat(PicPath(n).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
        uint64_t end = 0;
        bool known = false;
        sqlite3_stmt* f = Prepare(kSelFile, "SELECT rows, indexed_end FROM files WHERE num=?1");
        if (!f) return false;
        sqlite3_bind_int64(f, 1, n);
        if (sqlite3_step(f) == SQLITE_ROW) {
            end = static_cast<uint64_t>(sqlite3_column_int64(f, 1));
            known = true;
        }
        sqlite3_reset(f);
        if (size != end || !known) work.push_back({n, size, end, known});
    }
    if (work.empty()) return full ? DeleteEmptyFilesLocked(true) : true;

    if (!Exec("BEGIN IMMEDIATE")) return false;
    ImageInfo info;
    bool ok = LoadInfoLocked(&info);
    const uint32_t seqBefore = lastSeq_, markedBefore = lastMarked_;
    const uint64_t idBefore = nextId_;
    uint64_t count = info.imageCount, inserted = 0, dropped = 0;
    bool changed = false;
    for (FileState& w : work) {
        if (!ok) break;
        if (w.size < w.end) {
            ok = DropRowsPastEndLocked(w.number, w.size, &w.end, &dropped);
            changed = true;
        }
        if (ok && (w.size > w.end || !w.known))
            ok = IndexFileTailLocked(w.number, w.end, w.size, w.end, w.known, &inserted, &changed);
    }
    if (ok && changed) {
        count = count + inserted >= dropped ? count + inserted - dropped : 0;
        ok = WriteInfoStateLocked(count);
    }
    // Nothing new (a damaged tail scanned again): nothing is written.
    if (!ok || !changed || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        lastSeq_ = seqBefore;
        lastMarked_ = markedBefore;
        nextId_ = idBefore;
        ReportLosses(ok && !changed);
        return ok && !changed ? (full ? DeleteEmptyFilesLocked(true) : true) : false;
    }
    ReportLosses(true);
    return full ? DeleteEmptyFilesLocked(true) : true;
}

// What recovery found damaged or lost goes to the program's log once it is committed; a
// damaged tail that every open finds again is reported once per process.
void ImageStore::ReportLosses(bool settled) {
    static std::mutex reportedMu;
    static std::set<std::string> reported;  // a damaged tail is seen again at every open
    std::vector<std::string> lines = std::move(lossReports_);
    lossReports_.clear();
    if (!settled) return;
    const auto& report = ImageDbEnv::Current().report;
    for (const std::string& line : lines) {
        {
            std::lock_guard<std::mutex> lock(reportedMu);
            if (reported.size() > 1000) reported.clear();
            if (!reported.insert(line).second) continue;
        }
        if (report) report(line);
    }
}

// Files whose every row the limits dropped are removed; the newest file stays for appending.
// Their rows in "files" are kept (with 0 rows) until the file is gone, so a crash between the
// commit and the unlink only delays the removal to the next recovery. A file holding bytes past
// its last indexed record (a damaged tail) is never removed: those bytes are the rebuild's.
bool ImageStore::DeleteEmptyFilesLocked(bool unlinkNow) {
    if (!unlinkNow) return true;
    std::vector<std::pair<uint32_t, uint64_t>> empty;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT num, indexed_end FROM files WHERE rows<=0 AND num < (SELECT max(num) FROM files)",
                           -1, &s, nullptr) != SQLITE_OK)
        return false;
    while (sqlite3_step(s) == SQLITE_ROW)
        empty.push_back({static_cast<uint32_t>(sqlite3_column_int64(s, 0)), static_cast<uint64_t>(sqlite3_column_int64(s, 1))});
    sqlite3_finalize(s);
    if (empty.empty()) return true;
    sqlite3_stmt* del = nullptr;
    if (sqlite3_prepare_v2(db_, "DELETE FROM files WHERE num=?1 AND rows<=0", -1, &del, nullptr) != SQLITE_OK) return false;
    bool ok = true;
    for (auto [n, end] : empty) {
        if (writer_ && n == picNumber_) continue;
        struct stat st {};
        const std::string pic = PicPath(n);
        if (::stat(pic.c_str(), &st) == 0) {
            if (static_cast<uint64_t>(st.st_size) > end) continue;  // a damaged tail stays
            if (::unlink(pic.c_str()) != 0) continue;
        }
        if (readFd_ >= 0 && readFdNumber_ == n) {
            ::close(readFd_);
            readFd_ = -1;
        }
        sqlite3_reset(del);
        sqlite3_bind_int64(del, 1, n);
        ok = sqlite3_step(del) == SQLITE_DONE && ok;
    }
    sqlite3_finalize(del);
    return ok;
}

// Frees the disk space of the records the transaction under way drops: their byte ranges become
// holes (offsets of the records that stay do not move). It runs before the commit, so a cut frees
// space even when the index itself cannot grow on a full disk; should the commit then fail, the
// rows stay until the next commit drops them, and reading them fails as damaged meanwhile.
bool ImageStore::PunchDroppedLocked() {
    std::vector<Range> ranges = std::move(dropped_);
    dropped_.clear();
    bool punched = false;
    int fd = -1;
    uint32_t fdNumber = 0;
    for (const Range& r : ranges) {
        if (fd < 0 || fdNumber != r.file) {
            if (fd >= 0) ::close(fd);
            fd = ::open(PicPath(r.file).c_str(), O_WRONLY | O_CLOEXEC);  // gone already: nothing to free
            fdNumber = r.file;
        }
        if (fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(r.begin),
                                   static_cast<off_t>(r.end - r.begin)) == 0)
            punched = true;
    }
    if (fd >= 0) ::close(fd);
    return punched;
}

// ---------------------------------------------------------------------------------------------
// Adding

int ImageStore::Record(ImageRequest* request, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!request) {
        *status = kStoreBadRequest;
        return 0;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (request->opcode == kOpAdd) return AddLocked(request, status);
    return ReadLocked(request, nullptr, 0, status);
}

int ImageStore::RecordInto(ImageRequest* request, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!request || !request->data) {
        *status = kStoreBadRequest;
        return 0;
    }
    std::lock_guard<std::mutex> lock(mu_);
    return ReadLocked(request, const_cast<uint8_t*>(request->data), request->length, status);
}

int ImageStore::AddLocked(ImageRequest* r, uint32_t* status) {
    if (!r->data || r->length == 0 || r->length > options_.maxImageBytes) {
        *status = kStoreBadRequest;
        return 0;
    }
    if (!BecomeWriterLocked(status)) return 0;
    if (picFd_ < 0 || picSize_ >= options_.maxFileBytes) {
        if (picFd_ >= 0) unsyncedFds_.push_back(picFd_);  // synced before the next commit
        uint32_t next = picNumber_ + 1;
        int fd = -1;
        struct stat st {};
        // A new file starts empty: a file of that name that already holds bytes the index does
        // not know (left by another program or a crash) is passed over, never appended to.
        for (int tries = 0; tries < 100; ++tries, ++next) {
            fd = ::open(PicPath(next).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) break;
            ::close(fd);
            fd = -1;
        }
        if (fd < 0 || st.st_size != 0) {
            if (fd >= 0) ::close(fd);
            picFd_ = -1;
            *status = kStoreIoError;
            return 0;
        }
        picFd_ = fd;
        picNumber_ = next;
        picSize_ = static_cast<uint64_t>(st.st_size);
    }
    uint8_t header[kPicHeaderSize];
    PutLe32(header, static_cast<uint32_t>(r->time));
    PutLe32(header + 4, static_cast<uint32_t>(r->time >> 32));
    PutLe32(header + 8, r->length);
    PutLe32(header + 12, r->value);
    iovec iov[2] = {{header, sizeof header}, {const_cast<uint8_t*>(r->data), r->length}};
    size_t total = sizeof header + r->length;
    const auto& write = ImageDbEnv::Current().writeImage;
    ssize_t w = write ? write(picFd_, iov, 2, static_cast<off_t>(picSize_)) : ::pwritev(picFd_, iov, 2, static_cast<off_t>(picSize_));
    if (w < 0 || static_cast<size_t>(w) != total) {
        // A short write (disk full) must not leave half a record for the next one to follow.
        if (::ftruncate(picFd_, static_cast<off_t>(picSize_)) != 0) picSize_ = options_.maxFileBytes;
        *status = kStoreIoError;
        return 0;
    }
    const uint32_t marked = r->marked ? 1 : 0;
    // A new run starts whenever the marked flag changes; marked runs are odd, unmarked even.
    uint32_t seq;
    if (lastSeq_ == 0)
        seq = marked ? 1 : 2;
    else if (marked == lastMarked_)
        seq = lastSeq_;
    else
        seq = lastSeq_ + 1;
    lastSeq_ = seq;
    lastMarked_ = marked;
    Row row{r->time, nextId_++, seq, marked, r->value, picNumber_, picSize_, r->length, marked ? 1u : 0u};
    picSize_ += total;
    pending_.push_back(row);
    newestAdded_ = r->time;
    haveNewest_ = true;
    r->sequence = seq;
    *status = kStoreOk;
    return 1;
}

int ImageStore::Flush(uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    std::lock_guard<std::mutex> lock(mu_);
    *status = kStoreOk;
    return writer_ ? FlushLocked(status) : 1;
}

// Deletes the rows that match where (?1, ?2 bound to a, b), keeps the per-file row counts and
// notes the byte ranges of the dropped records for PunchDroppedLocked (run just before the commit).
bool ImageStore::DropRowsLocked(const char* where, uint64_t a, uint64_t b, uint64_t* removed) {
    std::map<uint32_t, int64_t> perFile;
    sqlite3_stmt* c = nullptr;
    const std::string select = std::string("SELECT file, off, len, t FROM images WHERE ") + where + " ORDER BY file, off";
    if (sqlite3_prepare_v2(db_, select.c_str(), -1, &c, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(c, 1, static_cast<int64_t>(a));
    sqlite3_bind_int64(c, 2, static_cast<int64_t>(b));
    int fd = -1;
    uint32_t fdNumber = 0;
    while (sqlite3_step(c) == SQLITE_ROW) {
        const uint32_t file = static_cast<uint32_t>(sqlite3_column_int64(c, 0));
        const int64_t off = sqlite3_column_int64(c, 1), len = sqlite3_column_int64(c, 2);
        perFile[file] += 1;
        if (fd < 0 || fdNumber != file) {
            if (fd >= 0) ::close(fd);
            fd = ::open(PicPath(file).c_str(), O_RDONLY | O_CLOEXEC);
            fdNumber = file;
        }
        // Only bytes that are the row's own record are freed: its header must be in the file
        // where the row says, with the row's time and length (a damaged row frees nothing).
        uint8_t header[kPicHeaderSize];
        if (fd < 0 || off < 0 || len < 0 || !PreadAll(fd, header, sizeof header, static_cast<uint64_t>(off)) ||
            GetLe64(header) != FromKey(sqlite3_column_int64(c, 3)) || GetLe32(header + 8) != static_cast<uint64_t>(len))
            continue;
        const uint64_t begin = static_cast<uint64_t>(off), end = begin + kPicHeaderSize + static_cast<uint64_t>(len);
        // Records lie back to back: neighbours merge into one range, so whole blocks come free.
        if (!dropped_.empty() && dropped_.back().file == file && dropped_.back().end == begin)
            dropped_.back().end = end;
        else
            dropped_.push_back({file, begin, end});
    }
    if (fd >= 0) ::close(fd);
    sqlite3_finalize(c);
    if (perFile.empty()) return true;
    sqlite3_stmt* d = nullptr;
    const std::string del = std::string("DELETE FROM images WHERE ") + where;
    if (sqlite3_prepare_v2(db_, del.c_str(), -1, &d, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(d, 1, static_cast<int64_t>(a));
    sqlite3_bind_int64(d, 2, static_cast<int64_t>(b));
    bool ok = sqlite3_step(d) == SQLITE_DONE;
    sqlite3_finalize(d);
    for (auto& [num, n] : perFile) {
        sqlite3_stmt* u = Prepare(kUpdFileRows, "UPDATE files SET rows = rows - ?2, indexed_end = min(indexed_end, ?3) WHERE num=?1");
        sqlite3_bind_int64(u, 1, num);
        sqlite3_bind_int64(u, 2, n);
        sqlite3_bind_int64(u, 3, INT64_MAX);
        ok = ok && sqlite3_step(u) == SQLITE_DONE;
        sqlite3_reset(u);
        *removed += static_cast<uint64_t>(n);
    }
    return ok;
}

namespace {
uint64_t LocalFileTimeNow();
std::function<uint64_t()>& ClockFn() {
    static std::function<uint64_t()> fn;
    return fn;
}
}  // namespace

void SetImageStoreClock(std::function<uint64_t()> clock) { ClockFn() = std::move(clock); }

// The information record's counters, written in the transaction that changed them.
bool ImageStore::WriteInfoStateLocked(uint64_t images) {
    sqlite3_stmt* u = Prepare(kUpdInfoState, "UPDATE info SET images=?1, last_seq=?2, last_marked=?3, next_id=?4 WHERE id=1");
    sqlite3_bind_int64(u, 1, static_cast<int64_t>(images));
    sqlite3_bind_int64(u, 2, lastSeq_);
    sqlite3_bind_int64(u, 3, lastMarked_);
    sqlite3_bind_int64(u, 4, static_cast<int64_t>(nextId_));
    const bool ok = sqlite3_step(u) == SQLITE_DONE;
    sqlite3_reset(u);
    return ok;
}

bool ImageStore::ApplyLimitsLocked(uint64_t newestTime, uint64_t* removed) {
    ImageInfo info;
    if (!LoadInfoLocked(&info)) return false;
    bool ok = true;
    // Pre-alarm save mode: unmarked images stay only within option B seconds before a marked
    // one; once the newest image is further on than that, the others can never qualify.
    if (info.optionA == 0) {
        uint64_t span = uint64_t(info.optionB) * 10000000ull;
        if (haveNewest_ && newestTime > span)
            ok = DropRowsLocked("keep=0 AND t < ?1 AND ?2=?2", static_cast<uint64_t>(ToKey(newestTime - span)), 0,
                                removed);
    } else {
        ok = Exec("UPDATE images SET keep=1 WHERE keep=0");
    }
    uint64_t count = info.imageCount >= *removed ? info.imageCount - *removed : 0;
    // Age limit: against the clock, so that one bogus future time stamp cannot sweep the rest.
    if (ok && (info.limitKind == 2 || info.limitKind == 3) && info.ageLimit > 0) {
        uint64_t now = ClockFn() ? ClockFn()() : LocalFileTimeNow();
        uint64_t age = static_cast<uint64_t>(info.ageLimit);
        if (now > age) {
            uint64_t before = *removed;
            ok = DropRowsLocked("t < ?1 AND ?2=?2", static_cast<uint64_t>(ToKey(now - age)), 0, removed);
            count -= std::min(count, *removed - before);
        }
    }
    if (ok && (info.limitKind == 1 || info.limitKind == 3) && info.countLimit > 0 && count > info.countLimit) {
        uint64_t excess = count - info.countLimit;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT t, id FROM images ORDER BY t, id LIMIT 1 OFFSET ?1", -1, &s, nullptr) !=
            SQLITE_OK)
            return false;
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(excess - 1));
        if (sqlite3_step(s) == SQLITE_ROW) {
            int64_t t = sqlite3_column_int64(s, 0), id = sqlite3_column_int64(s, 1);
            sqlite3_finalize(s);
            uint64_t before = *removed;
            ok = DropRowsLocked("(t, id) <= (?1, ?2)", static_cast<uint64_t>(t), static_cast<uint64_t>(id), removed);
            count -= std::min(count, *removed - before);
        } else {
            sqlite3_finalize(s);
        }
    }
    return ok;
}

int ImageStore::FlushLocked(uint32_t* status) {
    // Image bytes first: a committed row never points at bytes that are not on the disk.
    if (picFd_ >= 0 && !pending_.empty()) ::fdatasync(picFd_);
    for (int fd : unsyncedFds_) {
        ::fdatasync(fd);
        ::close(fd);
    }
    unsyncedFds_.clear();
    return CommitLocked(pending_.size(), status);
}

// Commits the first `rows` pending rows, whose image bytes the caller has synced.
int ImageStore::CommitLocked(size_t rows, uint32_t* status) {
    rows = std::min(rows, pending_.size());
    if (!Exec("BEGIN IMMEDIATE")) {
        *status = kStoreIndexError;
        return 0;
    }
    ImageInfo info;
    bool ok = LoadInfoLocked(&info);
    uint64_t count = info.imageCount;
    sqlite3_stmt* ins = ok ? Prepare(kInsImage, "INSERT OR REPLACE INTO images(t, id, seq, marked, value, file, off, len, keep)"
                                               " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                           : nullptr;
    ok = ok && ins;
    std::map<uint32_t, std::pair<int64_t, uint64_t>> perFile;  // rows added, end offset
    const uint64_t preSpan = uint64_t(info.optionB) * 10000000ull;
    for (size_t i = 0; ok && i < rows; ++i) {
        Row& r = pending_[i];
        if (info.optionA == 0 && r.marked) {
            // A marked image keeps the unmarked ones of its pre-alarm span.
            uint64_t lo = r.time > preSpan ? r.time - preSpan : 0;
            // Newest first, stopping at the span's start (times run forward between clock changes).
            for (size_t j = i; j-- > 0 && pending_[j].time >= lo;)
                if (pending_[j].time < r.time) pending_[j].keep = 1;
            sqlite3_stmt* k = Prepare(kKeepRange, "UPDATE images SET keep=1 WHERE keep=0 AND t >= ?1 AND t < ?2");
            sqlite3_bind_int64(k, 1, ToKey(lo));
            sqlite3_bind_int64(k, 2, ToKey(r.time));
            ok = sqlite3_step(k) == SQLITE_DONE;
            sqlite3_reset(k);
        }
    }
    for (size_t i = 0; ok && i < rows; ++i) {
        const Row& r = pending_[i];
        sqlite3_reset(ins);
        sqlite3_bind_int64(ins, 1, ToKey(r.time));
        sqlite3_bind_int64(ins, 2, static_cast<int64_t>(r.id));
        sqlite3_bind_int64(ins, 3, r.seq);
        sqlite3_bind_int64(ins, 4, r.marked);
        sqlite3_bind_int64(ins, 5, r.value);
        sqlite3_bind_int64(ins, 6, r.file);
        sqlite3_bind_int64(ins, 7, static_cast<int64_t>(r.offset));
        sqlite3_bind_int64(ins, 8, r.length);
        sqlite3_bind_int64(ins, 9, (info.optionA == 0 && !r.keep) ? 0 : 1);
        ok = sqlite3_step(ins) == SQLITE_DONE;
        auto& pf = perFile[r.file];
        pf.first += 1;
        pf.second = std::max<uint64_t>(pf.second, r.offset + kPicHeaderSize + r.length);
    }
    if (ins) sqlite3_reset(ins);
    for (auto& [num, v] : perFile) {
        if (!ok) break;
        sqlite3_stmt* up = Prepare(kUpsFile, "INSERT INTO files(num, rows, indexed_end) VALUES(?1, ?2, ?3)"
                                             " ON CONFLICT(num) DO UPDATE SET rows = rows + excluded.rows,"
                                             " indexed_end = max(indexed_end, excluded.indexed_end)");
        sqlite3_bind_int64(up, 1, num);
        sqlite3_bind_int64(up, 2, v.first);
        sqlite3_bind_int64(up, 3, static_cast<int64_t>(v.second));
        ok = sqlite3_step(up) == SQLITE_DONE;
        sqlite3_reset(up);
    }
    // A file is registered with its first committed row, not when it is created: recovery
    // starts at the newest registered file and walks on through every newer one, so the
    // unindexed tail of the registered file is never skipped.
    uint64_t removed = 0;
    if (ok) {
        count += rows;
        ok = WriteInfoStateLocked(count);
    }
    if (ok) ok = ApplyLimitsLocked(rows > 0 ? pending_[rows - 1].time : newestAdded_, &removed);
    if (ok && removed > 0) {
        ok = WriteInfoStateLocked(count >= removed ? count - removed : 0);
    }
    if (ok) PunchDroppedLocked();
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        dropped_.clear();
        *status = kStoreIndexError;
        return 0;  // the rows stay pending and are tried again
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(rows));
    committedTotal_ += rows;
    cache_.clear();
    if (removed > 0) DeleteEmptyFilesLocked(true);
    *status = kStoreOk;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading

int ImageStore::ReadFd(uint32_t number) {
    if (readFd_ >= 0 && readFdNumber_ == number) return readFd_;
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = ::open(PicPath(number).c_str(), O_RDONLY | O_CLOEXEC);
    readFdNumber_ = number;
    return readFd_;
}

// The image file of a row, open for reading, once the row is known to fit inside it: lengths
// from the index are never trusted before they are checked against the file.
int ImageStore::RowFileLocked(const Row& row, uint32_t* status) {
    if (row.length > options_.maxImageBytes) {
        *status = kStoreDamaged;
        return -1;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ReadFd(row.file);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= 0 &&
            row.offset <= static_cast<uint64_t>(st.st_size) &&
            kPicHeaderSize + uint64_t(row.length) <= static_cast<uint64_t>(st.st_size) - row.offset)
            return fd;
        // The file may have been replaced (limits, archiving) since it was opened: once more.
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
        if (attempt == 1) *status = fd < 0 ? kStoreIoError : kStoreDamaged;
    }
    return -1;
}

namespace {
// A record cut to free space is a hole: its bytes, header included, read as zeros. A row can
// still point there (the cut's commit was lost, or it raced this read); such a row is missing.
bool IsHole(const uint8_t* header) {
    return std::all_of(header, header + kPicHeaderSize, [](uint8_t b) { return b == 0; });
}
}  // namespace

// Whether the row's record was cut (its header reads as zeros); false when it cannot be told.
bool ImageStore::RowIsHoleLocked(const Row& row) {
    const int fd = ReadFd(row.file);
    uint8_t header[kPicHeaderSize];
    return fd >= 0 && PreadAll(fd, header, sizeof header, row.offset) && IsHole(header);
}

// kStoreNotFound: the record was cut (a hole), never handed out as an image of zeros.
bool ImageStore::ReadImageBytes(int fd, const Row& row, uint8_t* out, uint32_t* status) {
    uint8_t header[kPicHeaderSize];
    if (!PreadAll(fd, header, sizeof header, row.offset) || !PreadAll(fd, out, row.length, row.offset + kPicHeaderSize)) {
        *status = kStoreIoError;
        return false;
    }
    // The header is read again after the image: a cut that freed the record meanwhile zeroed it.
    if (IsHole(header) || !PreadAll(fd, header, sizeof header, row.offset) || IsHole(header)) {
        *status = kStoreNotFound;
        return false;
    }
    if (GetLe64(header) != row.time || GetLe32(header + 8) != row.length) {
        *status = kStoreDamaged;
        return false;
    }
    return true;
}

bool ImageStore::FindInCacheLocked(uint32_t op, uint64_t time, Row* out) {
    if (cache_.empty() || cacheOp_ != op) return false;
    if (std::chrono::steady_clock::now() - cacheAt_ > std::chrono::milliseconds(kCacheMaxAgeMs)) return false;
    // The cache holds the first rows beyond cacheFrom_ in the direction of the opcode, so the
    // answer for any time at or beyond cacheFrom_ is in it when some cached row qualifies.
    // Rows before the last answer cannot qualify for a later step in the same direction.
    size_t i = cacheHint_ < cache_.size() ? cacheHint_ : 0;
    if (op == kOpFirstAfter) {
        if (time < cacheFrom_) return false;
        if (cache_[i].time > time) i = 0;
        for (; i < cache_.size(); ++i)
            if (cache_[i].time > time) {
                *out = cache_[i];
                cacheHint_ = i;
                return true;
            }
    } else {
        if (time > cacheFrom_) return false;
        if (cache_[i].time < time) i = 0;
        for (; i < cache_.size(); ++i)
            if (cache_[i].time < time) {
                *out = cache_[i];
                cacheHint_ = i;
                return true;
            }
    }
    return false;
}

int ImageStore::ReadLocked(ImageRequest* r, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status) {
    // The writer's own reads see its added images; when their commit fails (a full disk) the
    // reads answer from what is committed.
    uint32_t flushStatus = 0;
    if (writer_ && !pending_.empty()) FlushLocked(&flushStatus);
    const uint32_t op = r->opcode & ~uint32_t(kOpHeaderOnly);
    const bool headerOnly = (r->opcode & kOpHeaderOnly) != 0;
    const bool step = op == kOpFirstAfter || op == kOpLastBefore;
    uint64_t time = r->time;
    Row row{};
    const uint8_t* data = nullptr;
    // A row whose record was cut (a hole) is missing: a step goes on to the next row.
    for (;;) {
        if (step) {
            if (!FindInCacheLocked(op, time, &row)) {
                // Steps come in runs (walks, playback): fetch the next rows in one query.
                sqlite3_stmt* s = op == kOpFirstAfter
                                      ? Prepare(kSelAfter, "SELECT t, id, seq, marked, value, file, off, len FROM images"
                                                           " WHERE t > ?1 ORDER BY t, id LIMIT ?2")
                                      : Prepare(kSelBefore, "SELECT t, id, seq, marked, value, file, off, len FROM images"
                                                            " WHERE t < ?1 ORDER BY t DESC, id DESC LIMIT ?2");
                if (!s) {
                    *status = kStoreIndexError;
                    return 0;
                }
                // A step from the last row fetched continues a walk: fetch a run of rows. A seek
                // elsewhere fetches one, so random seeks stay cheap.
                const bool walking = !cache_.empty() && cacheOp_ == op && time == cache_.back().time;
                sqlite3_bind_int64(s, 1, ToKey(time));
                sqlite3_bind_int64(s, 2, walking ? kCacheRows : 1);
                cache_.clear();
                int rc;
                while ((rc = sqlite3_step(s)) == SQLITE_ROW)
                    cache_.push_back({FromKey(sqlite3_column_int64(s, 0)), static_cast<uint64_t>(sqlite3_column_int64(s, 1)),
                                      static_cast<uint32_t>(sqlite3_column_int64(s, 2)),
                                      static_cast<uint32_t>(sqlite3_column_int64(s, 3)),
                                      static_cast<uint32_t>(sqlite3_column_int64(s, 4)),
                                      static_cast<uint32_t>(sqlite3_column_int64(s, 5)),
                                      static_cast<uint64_t>(sqlite3_column_int64(s, 6)),
                                      static_cast<uint32_t>(sqlite3_column_int64(s, 7)), 1});
                sqlite3_reset(s);
                if (rc != SQLITE_DONE) {
                    cache_.clear();
                    *status = kStoreIndexError;
                    return 0;
                }
                if (cache_.empty()) {
                    *status = kStoreNotFound;
                    return 0;
                }
                row = cache_.front();
                cacheOp_ = op;
                cacheFrom_ = time;
                cacheAt_ = std::chrono::steady_clock::now();
                cacheHint_ = 0;
            }
        } else if (op == kOpExact) {
            sqlite3_stmt* s =
                Prepare(kSelExact, "SELECT t, id, seq, marked, value, file, off, len FROM images WHERE t = ?1 ORDER BY t, id LIMIT 1");
            if (!s) {
                *status = kStoreIndexError;
                return 0;
            }
            sqlite3_bind_int64(s, 1, ToKey(time));
            int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) {
                sqlite3_reset(s);
                *status = rc == SQLITE_DONE ? kStoreNotFound : kStoreIndexError;
                return 0;
            }
            row = Row{FromKey(sqlite3_column_int64(s, 0)),
                      static_cast<uint64_t>(sqlite3_column_int64(s, 1)),
                      static_cast<uint32_t>(sqlite3_column_int64(s, 2)),
                      static_cast<uint32_t>(sqlite3_column_int64(s, 3)),
                      static_cast<uint32_t>(sqlite3_column_int64(s, 4)),
                      static_cast<uint32_t>(sqlite3_column_int64(s, 5)),
                      static_cast<uint64_t>(sqlite3_column_int64(s, 6)),
                      static_cast<uint32_t>(sqlite3_column_int64(s, 7)),
                      1};
            sqlite3_reset(s);
        } else {
            *status = kStoreBadRequest;
            return 0;
        }
        bool hole = false;
        if (!headerOnly || callerBuffer) {
            if (callerBuffer && callerSize < row.length) {
                *status = kStoreTooSmall;
                return 0;
            }
            const int fd = RowFileLocked(row, status);
            if (fd < 0) return 0;
            // Read into the caller's or the spare buffer: a read that fails must leave the image of
            // the caller's current record (in buffer_) where it was and as it was.
            if (!callerBuffer && spare_.size() < row.length) spare_.resize(row.length);
            if (ReadImageBytes(fd, row, callerBuffer ? callerBuffer : spare_.data(), status)) {
                if (!callerBuffer) buffer_.swap(spare_);
                data = callerBuffer ? callerBuffer : buffer_.data();
            } else if (*status == kStoreNotFound) {
                hole = true;
            } else {
                return 0;
            }
        } else {
            hole = RowIsHoleLocked(row);
        }
        if (!hole) break;
        if (!step) {
            *status = kStoreNotFound;
            return 0;
        }
        time = row.time;
    }
    r->time = row.time;
    r->marked = row.marked;
    r->length = row.length;
    r->data = data;
    r->value = row.value;
    r->sequence = row.seq;
    *status = kStoreOk;
    return 1;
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
    std::lock_guard<std::mutex> lock(mu_);
    // Rows whose commit fails (a full disk) stay pending; the record of what is committed is
    // still answered, so that a cut can be asked for and free the space the commit needs.
    uint32_t flushStatus = 0;
    if (writer_ && !pending_.empty()) FlushLocked(&flushStatus);
    if (!LoadInfoLocked(info)) {
        *status = kStoreIndexError;
        return 0;
    }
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
    std::lock_guard<std::mutex> lock(mu_);
    if (snapshot_) {  // read as it lies on the disk: not even the writer lock file is made
        *status = kStoreIndexError;
        return 0;
    }
    uint32_t flushStatus = 0;
    if (writer_ && !pending_.empty()) FlushLocked(&flushStatus);  // as in GetInfo
    // New limits take effect at once when this handle may write (or nobody writes), in the
    // transaction that stores them.
    const bool tookLock = !writer_ && TryLockWriter(false);
    const bool apply = writer_ || tookLock;
    bool stored = false;
    // On a full disk the first try may fail to commit after its cut has freed the space of the
    // dropped records; the second then finds room.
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
        if (ok && apply) {
            ImageInfo cur;
            ok = LoadInfoLocked(&cur) && ApplyLimitsLocked(newestAdded_, &removed);
            if (ok && removed > 0) {
                const std::string sql = "UPDATE info SET images=" +
                                        std::to_string(cur.imageCount >= removed ? cur.imageCount - removed : 0) +
                                        " WHERE id=1";
                ok = Exec(sql.c_str());
            }
        }
        const bool freed = ok && PunchDroppedLocked();
        if (ok && Exec("COMMIT")) {
            stored = true;
            if (removed > 0) DeleteEmptyFilesLocked(true);
            break;
        }
        Exec("ROLLBACK");
        dropped_.clear();
        if (!freed && !(attempt == 0 && apply && DropPendingBeyondLocked(*info))) break;
    }
    if (tookLock) ::flock(lockFd_, LOCK_UN);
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
// their bytes freed, so that the limit and the rest can be committed.
bool ImageStore::DropPendingBeyondLocked(const ImageInfo& limits) {
    if ((limits.limitKind != 1 && limits.limitKind != 3) || limits.countLimit == 0 || pending_.empty()) return false;
    ImageInfo cur;
    if (!LoadInfoLocked(&cur)) return false;
    const uint64_t total = uint64_t(cur.imageCount) + pending_.size();
    if (total <= limits.countLimit) return false;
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

int ImageStore::Release(ImageStore* store, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!store) {
        *status = kStoreBadRequest;
        return 0;
    }
    int ok = 1;
    {
        std::lock_guard<std::mutex> lock(store->mu_);
        if (store->writer_ && !store->pending_.empty() && !store->FlushLocked(status)) ok = 0;
    }
    delete store;
    if (ok) *status = kStoreOk;
    return ok;
}

namespace {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

uint64_t LocalFileTimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm lt{};
    time_t sec = ts.tv_sec;
    ::localtime_r(&sec, &lt);
    int64_t days = DaysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1), static_cast<unsigned>(lt.tm_mday)) -
                   DaysFromCivil(1601, 1, 1);
    int64_t secs = days * 86400 + lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec;
    return static_cast<uint64_t>(secs) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec / 100);
}

}  // namespace

}  // namespace vg
