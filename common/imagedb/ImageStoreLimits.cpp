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

// Stores the information record's limits and options and applies them at once. A count limit
// counts the rows still pending too (a cut on a full disk comes while their commit may find no
// room): the oldest committed rows go so that all of them fit, and their punched bytes make the
// room. The whole change is one transaction. Where the index's log has no room for that (a cut
// writes every index page it empties: about one page per hundred rows), it is made in steps of
// at most kRowsPerStep dropped rows, each durable and its records punched out before the next:
// each step needs a few pages of the log, which the writer keeps free (RoomForRecordLocked), and
// frees room for the next (the log is folded in between). Where even a step cannot be committed,
// the oldest pending rows beyond the limit (not in the index, so nothing points at them) are
// dropped and their bytes freed, and the steps are tried once more. Pending rows beyond the limit
// that too few committed rows left room for go the same way once the limit is stored.
bool ImageStore::StoreLimitsLocked(const ImageInfo& info) {
    uint64_t newest = 0;
    bool haveNewest = false;
    uint64_t uncommitted = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        newest = newestAdded_;
        haveNewest = haveNewest_;
        uncommitted = pending_.size();
    }
    uint64_t maxRows = UINT64_MAX;  // the whole change at once
    bool pendingDropped = false;
    for (;;) {
        uint64_t removed = 0;
        if (StoreLimitsStepLocked(info, newest, haveNewest, uncommitted, maxRows, &removed)) {
            if (removed < maxRows) break;  // nothing is left to drop
            // The log is folded into the index after each step, so that the next one writes it
            // from its start again (unless a reader still needs it) rather than making it grow.
            sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            continue;
        }
        if (maxRows == UINT64_MAX) {
            maxRows = kRowsPerStep;
            continue;
        }
        if (pendingDropped || !DropPendingBeyondLocked(info)) return false;
        pendingDropped = true;
        std::lock_guard<std::mutex> lock(mu_);
        uncommitted = pending_.size();
    }
    DropPendingBeyondLocked(info);
    return true;
}

// One transaction of StoreLimitsLocked: stores the limits and drops what they drop, at most
// maxRows rows; once it is durable, the records it dropped are punched out and emptied files
// removed. A transaction that fails changes nothing (removed 0).
bool ImageStore::StoreLimitsStepLocked(const ImageInfo& info, uint64_t newest, bool haveNewest, uint64_t uncommitted,
                                       uint64_t maxRows, uint64_t* removed) {
    static const std::string update = std::string("UPDATE info SET ") + kInfoColumnsToStore + " WHERE id=1";
    *removed = 0;
    if (!Exec("BEGIN IMMEDIATE")) return false;
    sqlite3_stmt* u = Prepare(kUpdInfoWords, update.c_str());
    bool ok = u != nullptr;
    if (ok) {
        BindInfoColumnsToStore(u, info);
        ok = sqlite3_step(u) == SQLITE_DONE;
        sqlite3_reset(u);
    }
    if (ok) {
        ImageInfo cur;
        ok = LoadInfoLocked(&cur) && ApplyLimitsLocked(newest, haveNewest, uncommitted, maxRows, removed);
        if (ok && *removed > 0) ok = WriteImageCountLocked(cur.imageCount >= *removed ? cur.imageCount - *removed : 0);
    }
    if (ok && Exec("COMMIT")) {
        PunchDroppedLocked();  // the commit is durable: the records it dropped may go
        if (*removed > 0) DeleteEmptyFilesLocked(true);
        return true;
    }
    Exec("ROLLBACK");
    dropped_.clear();
    *removed = 0;
    return false;
}

// A disk that filled before enough of the pending rows could be committed leaves a count limit
// too little committed to cut: the oldest pending rows beyond the limit are dropped instead and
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

bool ImageStore::ApplyLimitsLocked(uint64_t newestTime, bool haveNewest, uint64_t uncommitted, uint64_t maxRows,
                                   uint64_t* removed) {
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
    if (ok && (info.limitKind == 1 || info.limitKind == 3) && info.countLimit > 0 && count > 0 &&
        count + uncommitted > info.countLimit && left() > 0) {
        const uint64_t excess = std::min({count, count + uncommitted - info.countLimit, left()});
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT t, id FROM images ORDER BY t, id LIMIT 1 OFFSET ?1", -1, &s, nullptr) !=
            SQLITE_OK)
            return false;
        sqlite3_bind_int64(s, 1, static_cast<int64_t>(excess - 1));
        if (sqlite3_step(s) == SQLITE_ROW) {
            int64_t t = sqlite3_column_int64(s, 0), id = sqlite3_column_int64(s, 1);
            sqlite3_finalize(s);
            uint64_t before = *removed;
            ok = DropRowsLocked("(t, id) <= (?1, ?2)", static_cast<uint64_t>(t), static_cast<uint64_t>(id), removed,
                                UINT64_MAX);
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
