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

#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

// Stores the information record's limits and options and applies them at once, in one
// transaction. On a full disk the first try may fail to commit; the oldest pending rows beyond a
// count limit (not in the index, so nothing points at them) are then dropped and their bytes
// freed, and the second try finds room.
bool ImageStore::StoreLimitsLocked(const ImageInfo& info) {
    uint64_t newest = 0;
    bool haveNewest = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        newest = newestAdded_;
        haveNewest = haveNewest_;
    }
    static const std::string update = std::string("UPDATE info SET ") + kInfoColumnsToStore + " WHERE id=1";
    for (int attempt = 0; attempt < 2; ++attempt) {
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
            ok = LoadInfoLocked(&cur) && ApplyLimitsLocked(newest, haveNewest, &removed);
            if (ok && removed > 0) ok = WriteImageCountLocked(cur.imageCount >= removed ? cur.imageCount - removed : 0);
        }
        if (ok && Exec("COMMIT")) {
            PunchDroppedLocked();  // the commit is durable: the records it dropped may go
            if (removed > 0) DeleteEmptyFilesLocked(true);
            return true;
        }
        Exec("ROLLBACK");
        dropped_.clear();
        if (!(attempt == 0 && DropPendingBeyondLocked(info))) return false;
    }
    return false;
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
    if (writer_) {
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
// power cut could bring back points at zeros; pending rows (DropPendingBeyondLocked) are not in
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

// Deletes the rows that match where (?1, ?2 bound to a, b), keeps the per-file row counts and
// notes the byte ranges of the dropped records for PunchDroppedLocked (run once the commit is durable).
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
    const std::string del = std::string("DELETE FROM images WHERE ") + where;
    if (sqlite3_prepare_v2(db_, del.c_str(), -1, &d, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(d, 1, static_cast<int64_t>(a));
    sqlite3_bind_int64(d, 2, static_cast<int64_t>(b));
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

bool ImageStore::ApplyLimitsLocked(uint64_t newestTime, bool haveNewest, uint64_t* removed) {
    ImageInfo info;
    if (!LoadInfoLocked(&info)) return false;
    bool ok = true;
    // Pre-alarm save mode: unmarked images stay only within the pre-alarm span before a marked
    // one; once the newest image is further on than that, the others can never qualify.
    if (info.saveMode == 0) {
        uint64_t span = uint64_t(info.preAlarmSeconds) * 10000000ull;
        if (haveNewest && newestTime > span)
            ok = DropRowsLocked("keep=0 AND t < ?1 AND ?2=?2", static_cast<uint64_t>(ToKey(newestTime - span)), 0,
                                removed);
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
