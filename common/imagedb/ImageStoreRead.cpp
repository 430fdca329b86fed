// Reading: seeks and steps by time over the index and over the records the index does not hold
// yet (the writer's pending rows, a reader's recovery), with every row checked against its file.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

namespace {

// A record cut to free space is a hole: its bytes, header included, read as zeros. A row can
// still point there (the cut's commit was lost, or it raced this read); such a row is missing.
bool IsHole(const uint8_t* header) {
    return std::all_of(header, header + kPicHeaderSize, [](uint8_t b) { return b == 0; });
}

// Whether row answers the request: the first row after time, the last before it, or one at it.
bool Answers(uint32_t op, uint64_t time, const ImageRow& row) {
    return op == kOpFirstAfter ? row.time > time : op == kOpLastBefore ? row.time < time : row.time == time;
}

// Whether a is a better answer than b: the earliest for kOpFirstAfter and kOpExact, the latest
// for kOpLastBefore.
bool Better(uint32_t op, const ImageRow& a, const ImageRow& b) {
    return op == kOpLastBefore ? RowBefore(b, a) : RowBefore(a, b);
}

ImageRow RowFrom(sqlite3_stmt* s) {
    return ImageRow{FromKey(sqlite3_column_int64(s, 0)),
                    static_cast<uint64_t>(sqlite3_column_int64(s, 1)),
                    static_cast<uint32_t>(sqlite3_column_int64(s, 2)),
                    static_cast<uint32_t>(sqlite3_column_int64(s, 3)),
                    static_cast<uint32_t>(sqlite3_column_int64(s, 4)),
                    static_cast<uint32_t>(sqlite3_column_int64(s, 5)),
                    static_cast<uint64_t>(sqlite3_column_int64(s, 6)),
                    static_cast<uint32_t>(sqlite3_column_int64(s, 7)),
                    1};
}

}  // namespace

// Image files are opened without following a link and never block: a FIFO, a device, a folder
// or a symlink where an image file belongs is refused, with one log line per handle and file.
int ImageStore::OpenImageFile(uint32_t number, int flags) {
    const std::string pic = PicPath(number);
    const int fd = OpenRegularFile(pic, flags, true);
    if (fd < 0 && errno != ENOENT && errno != EACCES)
        reports_.Once(ImageStoreReports::Scope::Process, {ImageStoreReports::Finding::NotARegularFile, pic},
                      pic + " is not a regular file (" + std::strerror(errno) + "); its records are not read");
    return fd;
}

int ImageStore::ReadFd(uint32_t number) {
    if (readFd_ >= 0 && readFdNumber_ == number) return readFd_;
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = OpenImageFile(number, O_RDONLY);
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

// A header-only read checks the row as far as its header: in its file, not cut, and the
// record's own (time and length match). kStoreNotFound for a cut record.
bool ImageStore::CheckHeaderLocked(const Row& row, uint32_t* status) {
    const int fd = RowFileLocked(row, status);
    if (fd < 0) return false;
    uint8_t header[kPicHeaderSize];
    if (!PreadAll(fd, header, sizeof header, row.offset)) {
        *status = kStoreIoError;
        return false;
    }
    if (IsHole(header)) {
        *status = kStoreNotFound;
        return false;
    }
    if (GetLe64(header) != row.time || GetLe32(header + 8) != row.length) {
        *status = kStoreDamaged;
        return false;
    }
    return true;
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

// The indexed row that answers op at time. false with kStoreNotFound when there is none.
bool ImageStore::FetchIndexedLocked(uint32_t op, uint64_t time, Row* row, uint32_t* status) {
    if (op == kOpExact) {
        sqlite3_stmt* s = Prepare(kSelExact, "SELECT t, id, seq, marked, value, file, off, len FROM images"
                                             " WHERE t = ?1 ORDER BY t, id LIMIT 1");
        if (!s) return IndexFailedLocked(sqlite3_errcode(db_), status);
        sqlite3_bind_int64(s, 1, ToKey(time));
        const int rc = sqlite3_step(s);
        const bool integerKey = rc == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER;
        if (rc == SQLITE_ROW) *row = RowFrom(s);
        sqlite3_reset(s);
        if (rc == SQLITE_ROW && (!integerKey || !Answers(op, time, *row))) return IndexFailedLocked(SQLITE_CORRUPT, status);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return IndexFailedLocked(rc, status);
        *status = rc == SQLITE_ROW ? kStoreOk : kStoreNotFound;
        return rc == SQLITE_ROW;
    }
    if (FindInCacheLocked(op, time, row)) return true;
    // Steps come in runs (walks, playback): fetch the next rows in one query.
    sqlite3_stmt* s = op == kOpFirstAfter ? Prepare(kSelAfter, "SELECT t, id, seq, marked, value, file, off, len FROM images"
                                                               " WHERE t > ?1 ORDER BY t, id LIMIT ?2")
                                          : Prepare(kSelBefore, "SELECT t, id, seq, marked, value, file, off, len FROM images"
                                                                " WHERE t < ?1 ORDER BY t DESC, id DESC LIMIT ?2");
    if (!s) return IndexFailedLocked(sqlite3_errcode(db_), status);
    // A step from the last row fetched continues a walk: fetch a run of rows. A seek
    // elsewhere fetches one, so random seeks stay cheap.
    const bool walking = !cache_.empty() && cacheOp_ == op && time == cache_.back().time;
    sqlite3_bind_int64(s, 1, ToKey(time));
    sqlite3_bind_int64(s, 2, walking ? kCacheRows : 1);
    cache_.clear();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        // A damaged index can answer a row that is not beyond the time asked (a key that reads
        // as NULL or text, a page out of order). A step must move, or every walk (playback,
        // exports, runs) would take the same row for ever: such a row ends the answer, and
        // when it is the first, the read fails as damaged.
        const ImageRow next = RowFrom(s);
        if (sqlite3_column_type(s, 0) != SQLITE_INTEGER || !Answers(op, time, next)) {
            rc = cache_.empty() ? SQLITE_CORRUPT : SQLITE_DONE;
            break;
        }
        cache_.push_back(next);
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) {
        cache_.clear();
        return IndexFailedLocked(rc, status);
    }
    if (cache_.empty()) {
        *status = kStoreNotFound;
        return false;
    }
    *row = cache_.front();
    cacheOp_ = op;
    cacheFrom_ = time;
    cacheAt_ = std::chrono::steady_clock::now();
    cacheHint_ = 0;
    return true;
}

// The best answer among the records the index does not hold yet: the writer's pending rows (so
// that its own handle sees what it added without waiting for their sync) or a reader's recovered
// ones. Few: about a second of images.
bool ImageStore::BestUnindexedLocked(uint32_t op, uint64_t time, Row* row) {
    bool found = false;
    auto consider = [&](const Row& r) {
        if (Answers(op, time, r) && (!found || Better(op, r, *row))) {
            *row = r;
            found = true;
        }
    };
    for (const Row& r : recovered_) consider(r);
    if (IsWriter()) {
        std::lock_guard<std::mutex> lock(mu_);
        for (const Row& r : pending_) consider(r);
    }
    return found;
}

int ImageStore::CountRange(uint64_t first, uint64_t last, uint64_t* count, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!count || last < first) {
        *status = kStoreBadRequest;
        return 0;
    }
    std::lock_guard<std::mutex> db(dbMu_);
    return QueryIndexLocked([&](uint32_t* st) { return CountRangeLocked(first, last, count, st); }, status) ? 1 : 0;
}

bool ImageStore::CountRangeLocked(uint64_t first, uint64_t last, uint64_t* count, uint32_t* status) {
    RefreshRecoveredLocked();
    // A step goes to the first record after the current time, so a walk visits one record per
    // time: records that share a time (two frames stamped in the same millisecond) count once.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT count(DISTINCT t) FROM images WHERE t >= ?1 AND t <= ?2", -1, &s, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(s);
        return IndexFailedLocked(sqlite3_errcode(db_), status);
    }
    sqlite3_bind_int64(s, 1, ToKey(first));
    sqlite3_bind_int64(s, 2, ToKey(last));
    int rc = sqlite3_step(s);
    uint64_t n = rc == SQLITE_ROW ? static_cast<uint64_t>(sqlite3_column_int64(s, 0)) : 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return IndexFailedLocked(rc, status);
    // And the times of the records the index does not hold yet (few: about a second of images),
    // as the reads answer them, unless the index has that time too.
    std::vector<uint64_t> times;
    const auto take = [&](const Row& r) {
        if (r.time >= first && r.time <= last) times.push_back(r.time);
    };
    std::for_each(recovered_.begin(), recovered_.end(), take);
    if (IsWriter()) {
        std::lock_guard<std::mutex> lock(mu_);
        std::for_each(pending_.begin(), pending_.end(), take);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (!times.empty() && sqlite3_prepare_v2(db_, "SELECT 1 FROM images WHERE t = ?1 LIMIT 1", -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return IndexFailedLocked(sqlite3_errcode(db_), status);
    }
    for (const uint64_t t : times) {
        sqlite3_bind_int64(s, 1, ToKey(t));
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) ++n;
        else if (rc != SQLITE_ROW) break;
    }
    if (!times.empty()) sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return IndexFailedLocked(rc, status);
    *count = n;
    *status = kStoreOk;
    return true;
}

// A read of a record: the one query path, the request as the caller gave it at every attempt.
int ImageStore::ReadIndexLocked(ImageRequest* request, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status) {
    const ImageRequest asked = *request;
    return QueryIndexLocked(
               [&](uint32_t* st) {
                   *request = asked;
                   return ReadLocked(request, callerBuffer, callerSize, st) != 0;
               },
               status)
               ? 1
               : 0;
}

int ImageStore::ReadLocked(ImageRequest* r, uint8_t* callerBuffer, uint32_t callerSize, uint32_t* status) {
    const uint32_t op = r->opcode & ~uint32_t(kOpHeaderOnly);
    const bool headerOnly = (r->opcode & kOpHeaderOnly) != 0;
    const bool step = op == kOpFirstAfter || op == kOpLastBefore;
    if (!step && op != kOpExact) {
        *status = kStoreBadRequest;
        return 0;
    }
    RefreshRecoveredLocked();
    uint64_t time = r->time;
    Row row{};
    const uint8_t* data = nullptr;
    // A row whose record was cut (a hole) is missing, and a row that cannot be read (damaged,
    // its file gone) is stepped over: a step goes on to the next row, so one bad row never cuts
    // a walk short.
    for (;;) {
        uint32_t found = kStoreOk;
        Row extra{};
        const bool indexed = FetchIndexedLocked(op, time, &row, &found);
        if (!indexed && found != kStoreNotFound) {
            *status = found;
            return 0;
        }
        const bool unindexed = BestUnindexedLocked(op, time, &extra);
        if (!indexed && !unindexed) {
            *status = kStoreNotFound;
            return 0;
        }
        if (unindexed && (!indexed || Better(op, extra, row))) row = extra;

        uint32_t rowStatus = kStoreOk;
        bool readable;
        if (!headerOnly || callerBuffer) {
            if (callerBuffer && callerSize < row.length) {
                *status = kStoreTooSmall;
                return 0;
            }
            const int fd = RowFileLocked(row, &rowStatus);
            // Read into the caller's or the spare buffer: a read that fails must leave the image of
            // the caller's current record (in buffer_) where it was and as it was.
            if (fd >= 0 && !callerBuffer && spare_.size() < row.length) spare_.resize(row.length);
            readable = fd >= 0 && ReadImageBytes(fd, row, callerBuffer ? callerBuffer : spare_.data(), &rowStatus);
            if (readable) {
                if (!callerBuffer) buffer_.swap(spare_);
                data = callerBuffer ? callerBuffer : buffer_.data();
            }
        } else {
            readable = CheckHeaderLocked(row, &rowStatus);
        }
        if (readable) break;
        if (!step) {
            *status = rowStatus;
            return 0;
        }
        if (rowStatus != kStoreNotFound)
            reports_.Once(ImageStoreReports::Scope::Handle, {ImageStoreReports::Finding::RowSteppedOver, path_},
                          path_ + ": an index row whose image cannot be read (at " + PicPath(row.file) + " byte " +
                              std::to_string(row.offset) + ") is stepped over; further ones are not reported");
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

}  // namespace vg
