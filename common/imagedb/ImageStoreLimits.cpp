// Limits and cuts: storing the limits (SetInfo's transaction), the save mode, the age and count
// limits, dropping rows and freeing the space of their records, and removing image files that no
// row points into any more.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>

#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

// Stores the information record's limits and options and applies them at once: the one way
// images leave in a cut. A count limit counts the images pending now too (a cut on a full disk
// comes while their commit may find no room), and the oldest images by (time, id) go, committed
// or pending alike: their punched bytes make the room. Images added while the cut runs are newer
// than all of these; they are left to the commit that follows, whose limits drop the oldest
// committed ones in turn. The cut is made in steps, each one transaction (it stores the limits
// too) that is durable before the records it drops are punched out, with the log folded in
// between: a step writes about one page of the log per hundred images it drops, so it drops no
// more than the log has room for -- kRowsPerStep, which the room the writer keeps free holds
// (RoomForRecordLocked), or more while the file system has more room (all of them at once when it
// has plenty). A step whose transaction cannot be committed (another program took that room)
// still lets the pending images it picked go, since they need no commit, and is tried once more:
// as a new transaction, for the failed one is rolled back and never committed. The new one writes
// and syncs its own log frames and adds no row, so nothing whose sync failed is taken in.
bool ImageStore::StoreLimitsLocked(const ImageInfo& info) {
    uint64_t newest = 0;
    bool haveNewest = false;
    std::vector<Row> pending;
    {
        std::lock_guard<std::mutex> lock(mu_);
        newest = newestAdded_;
        haveNewest = haveNewest_;
        pending = pending_;
    }
    std::sort(pending.begin(), pending.end(), RowBefore);
    const int64_t pageSize = PageSizeLocked();
    bool freedWithoutCommit = false;
    for (;;) {
        uint64_t dropped = 0;
        size_t inStep = 0;
        const uint64_t stepRows = RowsPerStepLocked(pageSize);
        if (CutStepLocked(info, newest, haveNewest, stepRows, &pending, &dropped, &inStep)) {
            if (dropped < stepRows) return true;  // nothing is left to drop
            // The log is folded into the index after each step, so that the next one writes it
            // from its start again (unless a reader still needs it) rather than making it grow.
            // Folding grows the index file by the pages the log added since the last fold; while
            // the disk has no room for them the fold would take what the step freed and still
            // not finish, so the next step appends to the log instead (it frees more than it writes).
            if (IndexGrowthFitsLocked(pageSize))
                sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            continue;
        }
        if (freedWithoutCommit || inStep == 0) return false;
        DropPendingLocked(&pending, inStep);
        freedWithoutCommit = true;
    }
}

int64_t ImageStore::PageSizeLocked() {
    int64_t pageSize = 4096;
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA page_size", -1, &p, nullptr) == SQLITE_OK && sqlite3_step(p) == SQLITE_ROW)
        pageSize = std::max<int64_t>(sqlite3_column_int64(p, 0), 512);
    sqlite3_finalize(p);
    return pageSize;
}

// Whether the file system has room for what folding the log into the index adds to the index
// file: the pages the index has beyond the file's end, which so far only the log holds.
// Unknown free space or size: yes.
bool ImageStore::IndexGrowthFitsLocked(int64_t pageSize) {
    const auto& freeBytes = ImageDbEnv::Current().freeBytes;
    const int64_t free = freeBytes ? freeBytes(dir_) : -1;
    struct stat st {};
    const char* path = sqlite3_db_filename(db_, "main");
    if (free < 0 || !path || ::stat(path, &st) != 0) return true;
    int64_t pages = 0;
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA page_count", -1, &p, nullptr) == SQLITE_OK && sqlite3_step(p) == SQLITE_ROW)
        pages = sqlite3_column_int64(p, 0);
    sqlite3_finalize(p);
    return free >= pages * pageSize - static_cast<int64_t>(st.st_size);
}

// How many images the next step of a cut (or of a commit's limits) may drop: as many as half of the free space holds in the
// log (kStepLogPages pages per kRowsPerStep images), and never fewer than kRowsPerStep, which the
// room the writer keeps free holds. Unknown free space: kRowsPerStep.
uint64_t ImageStore::RowsPerStepLocked(int64_t pageSize) {
    const auto& freeBytes = ImageDbEnv::Current().freeBytes;
    const int64_t free = freeBytes ? freeBytes(dir_) : -1;
    if (free <= 0) return kRowsPerStep;
    const uint64_t pages = uint64_t(free) / 2 / uint64_t(pageSize + kWalFrameHeaderBytes);
    return std::max<uint64_t>(kRowsPerStep, pages / kStepLogPages * kRowsPerStep);
}

// One step of a cut: stores the limits and drops what they drop, at most maxRows images;
// once the transaction is durable, the committed records it dropped are punched out, the pending
// images it picked leave (punched out too) and emptied files are removed. A step whose
// transaction fails changes nothing.
bool ImageStore::CutStepLocked(const ImageInfo& info, uint64_t newest, bool haveNewest, uint64_t maxRows,
                               std::vector<Row>* pending, uint64_t* dropped, size_t* inStep) {
    static const std::string update = std::string("UPDATE info SET ") + kInfoColumnsToStore + " WHERE id=1";
    *dropped = 0;
    *inStep = 0;
    if (!Exec("BEGIN IMMEDIATE")) return false;
    sqlite3_stmt* u = Prepare(kUpdInfoWords, update.c_str());
    bool ok = u != nullptr;
    if (ok) {
        BindInfoColumnsToStore(u, info);
        ok = sqlite3_step(u) == SQLITE_DONE;
        sqlite3_reset(u);
    }
    uint64_t removed = 0;
    if (ok) {
        ImageInfo cur;
        ok = LoadInfoLocked(&cur) && ApplyLimitsLocked(newest, haveNewest, *pending, maxRows, &removed, inStep);
        if (ok && removed > 0) ok = WriteImageCountLocked(cur.imageCount >= removed ? cur.imageCount - removed : 0);
    }
    if (ok && Exec("COMMIT")) {
        PunchDroppedLocked();  // the commit is durable: the records it dropped may go
        DropPendingLocked(pending, *inStep);
        if (removed > 0) DeleteEmptyFilesLocked(true);
        *dropped = removed + *inStep;
        return true;
    }
    Exec("ROLLBACK");
    dropped_.clear();
    return false;
}

// The first n of a cut's pending images (the oldest) leave: they are not in the index, so their
// bytes may be punched out at once. Only the images the cut counted go; those added meanwhile
// stay. dbMu_ and commitMu_ held: no commit takes pending rows meanwhile.
void ImageStore::DropPendingLocked(std::vector<Row>* pending, size_t n) {
    n = std::min(n, pending->size());
    if (n == 0) return;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < n; ++i) ids.push_back((*pending)[i].id);
    std::sort(ids.begin(), ids.end());
    std::vector<Row> gone;
    {
        std::lock_guard<std::mutex> lock(mu_);
        const auto picked = [&](const Row& r) { return std::binary_search(ids.begin(), ids.end(), r.id); };
        std::copy_if(pending_.begin(), pending_.end(), std::back_inserter(gone), picked);
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), picked), pending_.end());
    }
    // Neighbours in a file merge into one range, so whole blocks come free.
    std::sort(gone.begin(), gone.end(),
              [](const Row& a, const Row& b) { return a.file != b.file ? a.file < b.file : a.offset < b.offset; });
    for (const Row& r : gone) {
        const uint64_t end = r.offset + kPicHeaderSize + r.length;
        if (!dropped_.empty() && dropped_.back().file == r.file && dropped_.back().end == r.offset)
            dropped_.back().end = end;
        else
            dropped_.push_back({r.file, r.offset, end});
    }
    pending->erase(pending->begin(), pending->begin() + static_cast<std::ptrdiff_t>(n));
    PunchDroppedLocked();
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
    uint32_t appending = 0;
    if (IsWriter()) {
        std::lock_guard<std::mutex> lock(mu_);
        appending = picNumber_;
    }
    for (auto [n, end] : empty) {
        if (appending != 0 && n == appending) continue;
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

// Frees the disk space of the records a commit dropped: their byte ranges become holes (offsets
// of the records that stay do not move). It runs only once that commit is durable, so no row a
// power cut could bring back points at zeros; pending rows (DropPendingLocked) are not in
// the index and may go before.
bool ImageStore::PunchDroppedLocked() {
    std::vector<Range> ranges = std::move(dropped_);
    dropped_.clear();
    bool punched = false;
    int fd = -1;
    uint32_t fdNumber = 0;
    for (const Range& r : ranges) {
        if (fd < 0 || fdNumber != r.file) {
            if (fd >= 0) ::close(fd);
            fd = OpenRegularFile(PicPath(r.file), O_WRONLY, true);  // gone already: nothing to free
            fdNumber = r.file;
        }
        if (fd >= 0 && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(r.begin),
                                   static_cast<off_t>(r.end - r.begin)) == 0)
            punched = true;
    }
    if (fd >= 0) ::close(fd);
    return punched;
}

// Deletes the rows that match where (?1, ?2 bound to a, b), the oldest maxRows of them at most,
// keeps the per-file row counts and notes the byte ranges of the dropped records for
// PunchDroppedLocked (run once the commit is durable).
bool ImageStore::DropRowsLocked(const char* where, uint64_t a, uint64_t b, uint64_t* removed, uint64_t maxRows) {
    if (maxRows == 0) return true;
    std::string matching = where;
    int64_t lastT = 0, lastId = 0;
    bool bounded = false;
    if (maxRows != UINT64_MAX) {
        // The oldest maxRows rows: those up to the (time, id) of the last of them.
        sqlite3_stmt* l = nullptr;
        const std::string last = std::string("SELECT t, id FROM images WHERE ") + where + " ORDER BY t, id LIMIT 1 OFFSET ?3";
        if (sqlite3_prepare_v2(db_, last.c_str(), -1, &l, nullptr) != SQLITE_OK) return false;
        sqlite3_bind_int64(l, 1, static_cast<int64_t>(a));
        sqlite3_bind_int64(l, 2, static_cast<int64_t>(b));
        sqlite3_bind_int64(l, 3, static_cast<int64_t>(std::min<uint64_t>(maxRows - 1, INT64_MAX)));
        const int rc = sqlite3_step(l);
        if (rc == SQLITE_ROW) {
            bounded = true;
            lastT = sqlite3_column_int64(l, 0);
            lastId = sqlite3_column_int64(l, 1);
            matching = "(" + matching + ") AND (t, id) <= (?3, ?4)";
        }
        sqlite3_finalize(l);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    }
    auto bind = [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(a));
        sqlite3_bind_int64(s, 2, static_cast<int64_t>(b));
        if (bounded) {
            sqlite3_bind_int64(s, 3, lastT);
            sqlite3_bind_int64(s, 4, lastId);
        }
    };
    std::map<uint32_t, int64_t> perFile;
    sqlite3_stmt* c = nullptr;
    const std::string select = "SELECT file, off, len, t FROM images WHERE " + matching + " ORDER BY file, off";
    if (sqlite3_prepare_v2(db_, select.c_str(), -1, &c, nullptr) != SQLITE_OK) return false;
    bind(c);
    int fd = -1;
    uint32_t fdNumber = 0;
    while (sqlite3_step(c) == SQLITE_ROW) {
        const uint32_t file = static_cast<uint32_t>(sqlite3_column_int64(c, 0));
        const int64_t off = sqlite3_column_int64(c, 1), len = sqlite3_column_int64(c, 2);
        perFile[file] += 1;
        if (fd < 0 || fdNumber != file) {
            if (fd >= 0) ::close(fd);
            fd = OpenRegularFile(PicPath(file), O_RDONLY, true);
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
    const std::string del = "DELETE FROM images WHERE " + matching;
    if (sqlite3_prepare_v2(db_, del.c_str(), -1, &d, nullptr) != SQLITE_OK) return false;
    bind(d);
    bool ok = sqlite3_step(d) == SQLITE_DONE;
    sqlite3_finalize(d);
    for (auto& [num, n] : perFile) {
        sqlite3_stmt* u = Prepare(kUpdFileRows, kUpdateFileRowsSql);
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
std::mutex gClockMu;
std::function<uint64_t()> gClock;
}  // namespace

void SetImageStoreClock(std::function<uint64_t()> clock) {
    std::lock_guard<std::mutex> lock(gClockMu);
    gClock = std::move(clock);
}

bool ImageStore::ApplyLimitsLocked(uint64_t newestTime, bool haveNewest, const std::vector<Row>& pending, uint64_t maxRows,
                                   uint64_t* removed, size_t* pendingCut) {
    *pendingCut = 0;
    ImageInfo info;
    if (!LoadInfoLocked(&info)) return false;
    bool ok = true;
    auto left = [&] { return maxRows - std::min(maxRows, *removed); };  // rows this transaction may still drop
    // Pre-alarm save mode: unmarked images stay only within the pre-alarm span before a marked
    // one; once the newest image is further on than that, the others can never qualify.
    if (info.saveMode == 0) {
        uint64_t span = uint64_t(info.preAlarmSeconds) * 10000000ull;
        if (haveNewest && newestTime > span)
            ok = DropRowsLocked("keep=0 AND t < ?1 AND ?2=?2", static_cast<uint64_t>(ToKey(newestTime - span)), 0,
                                removed, left());
    } else {
        ok = Exec("UPDATE images SET keep=1 WHERE keep=0");
    }
    uint64_t count = info.imageCount >= *removed ? info.imageCount - *removed : 0;
    // Age limit: against the clock, so that one bogus future time stamp cannot sweep the rest.
    if (ok && (info.limitKind == 2 || info.limitKind == 3) && info.ageLimit > 0) {
        uint64_t now = AgeLimitClock();
        uint64_t age = static_cast<uint64_t>(info.ageLimit);
        if (now > age) {
            uint64_t before = *removed;
            ok = DropRowsLocked("t < ?1 AND ?2=?2", static_cast<uint64_t>(ToKey(now - age)), 0, removed, left());
            count -= std::min(count, *removed - before);
        }
    }
    // Count limit: the oldest images by (time, id) beyond it go, from the index and from the
    // pending images counted alike.
    const uint64_t total = count + pending.size();
    if (!ok || (info.limitKind != 1 && info.limitKind != 3) || info.countLimit == 0 || total <= info.countLimit ||
        left() == 0)
        return ok;
    const uint64_t excess = std::min(total - info.countLimit, left());
    uint64_t fromIndex = 0;
    int64_t lastT = 0, lastId = 0;
    sqlite3_stmt* s = nullptr;
    if (pending.empty()) {  // the last of them is enough
        if (sqlite3_prepare_v2(db_, "SELECT t, id FROM images ORDER BY t, id LIMIT 1 OFFSET ?1", -1, &s, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(std::min(excess, count) - 1));
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            fromIndex = std::min(excess, count);
            lastT = sqlite3_column_int64(s, 0);
            lastId = sqlite3_column_int64(s, 1);
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    } else {  // merged with the pending images, oldest first (a cut's step: few rows)
        if (sqlite3_prepare_v2(db_, "SELECT t, id FROM images ORDER BY t, id LIMIT ?1", -1, &s, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(excess));
        size_t p = 0;
        int rc = SQLITE_ROW;
        bool haveRow = false;
        Row indexed{};
        for (uint64_t picked = 0; picked < excess; ++picked) {
            if (!haveRow && rc == SQLITE_ROW) {
                rc = sqlite3_step(s);
                haveRow = rc == SQLITE_ROW;
                if (haveRow) {
                    indexed.time = FromKey(sqlite3_column_int64(s, 0));
                    indexed.id = static_cast<uint64_t>(sqlite3_column_int64(s, 1));
                }
            }
            if (haveRow && (p == pending.size() || RowBefore(indexed, pending[p]))) {
                ++fromIndex;
                lastT = ToKey(indexed.time);
                lastId = static_cast<int64_t>(indexed.id);
                haveRow = false;
            } else if (p < pending.size()) {
                ++p;
            } else {
                break;
            }
        }
        sqlite3_finalize(s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
        *pendingCut = p;
    }
    if (fromIndex > 0)
        ok = DropRowsLocked("(t, id) <= (?1, ?2)", static_cast<uint64_t>(lastT), static_cast<uint64_t>(lastId), removed,
                            UINT64_MAX);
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

namespace imagestore {
uint64_t AgeLimitClock() {
    std::function<uint64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(gClockMu);
        clock = gClock;
    }
    return clock ? clock() : LocalFileTimeNow();
}
}  // namespace imagestore

}  // namespace vg
