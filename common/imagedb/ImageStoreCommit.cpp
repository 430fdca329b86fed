// The writer: taking the writer lock, adding records to image files, and the one path that syncs
// image bytes and commits their rows.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

int ImageStore::Record(ImageRequest* request, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!request) {
        *status = kStoreBadRequest;
        return 0;
    }
    if (request->opcode == kOpAdd) {
        // Adding takes the writer's state lock only: it never waits for a sync or a read. A handle
        // that is not the writer yet becomes it first (and tries again at its next add when the
        // index cannot be opened for writing now).
        if (IsWriter()) {
            std::lock_guard<std::mutex> lock(mu_);
            return AddLocked(request, status);
        }
        std::lock_guard<std::mutex> db(dbMu_);
        if (claimWantsRoom_ && !ClaimHasRoomLocked(kPicHeaderSize + uint64_t(request->length))) {
            errno = ENOSPC;
            *status = kStoreIoError;
            return 0;
        }
        errno = 0;
        if (!BecomeWriterLocked(status)) {
            const int error = errno;
            claimWantsRoom_ = error == ENOSPC || error == EDQUOT;
            errno = error;
            return 0;
        }
        claimWantsRoom_ = false;
        std::lock_guard<std::mutex> lock(mu_);
        return AddLocked(request, status);
    }
    std::lock_guard<std::mutex> db(dbMu_);
    return ReadIndexLocked(request, nullptr, 0, status);
}

int ImageStore::RecordInto(ImageRequest* request, uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    if (!request || !request->data) {
        *status = kStoreBadRequest;
        return 0;
    }
    std::lock_guard<std::mutex> db(dbMu_);
    return ReadIndexLocked(request, const_cast<uint8_t*>(request->data), request->length, status);
}

bool ImageStore::BecomeWriter(uint32_t* status) {
    uint32_t dummy = 0;
    if (!status) status = &dummy;
    std::lock_guard<std::mutex> db(dbMu_);
    *status = kStoreOk;
    return BecomeWriterLocked(status);
}

bool ImageStore::BecomeWriterLocked(uint32_t* status) {
    if (IsWriter()) return true;
    const Role was = role_.load();
    if (!TakeClaimLocked(status)) return false;
    if (!RecoverLocked(true)) {
        // Rolled back (a full disk): the handle reads as before, says why, and tries again.
        const int system = db_ ? sqlite3_system_errno(db_) : 0;
        const int error = system ? system : EIO;
        EndClaimLocked(was);
        reports_.Once(ImageStoreReports::Scope::Handle, {ImageStoreReports::Finding::NotWritable, path_},
                      path_ + ": cannot be written to: what an interrupted write left could not be indexed" +
                          (system ? std::string(" (") + std::strerror(system) + ")" : std::string()) +
                          "; nothing is stored until it can be, and the next store tries again");
        *status = kStoreIndexError;
        errno = error;
        return false;
    }
    recovered_.clear();  // now in the index
    recoveredLost_ = 0;
    LoadRunStateLocked();
    // Append to the newest image file unless it is full.
    sqlite3_stmt* s = Prepare(kSelMaxFile, "SELECT max(num) FROM files");
    uint32_t active = 0;
    if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        active = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    if (s) sqlite3_reset(s);
    uint64_t indexedEnd = 0;
    if (active > 0) {
        sqlite3_stmt* f = Prepare(kSelFile, "SELECT rows, indexed_end FROM files WHERE num=?1");
        sqlite3_bind_int64(f, 1, active);
        if (f && sqlite3_step(f) == SQLITE_ROW) indexedEnd = static_cast<uint64_t>(sqlite3_column_int64(f, 1));
        if (f) sqlite3_reset(f);
    }
    // The journal is checkpointed every 128 pages and cut back after that: at SQLite's defaults
    // it grows to about 4 MB per camera and keeps that size, which on a full disk takes the room
    // every cut frees.
    Exec("PRAGMA wal_autocheckpoint=128");
    Exec("PRAGMA journal_size_limit=524288");
    const int64_t pageSize = PageSizeLocked();
    {
        std::lock_guard<std::mutex> lock(mu_);
        reserveBytes_ = RoomKeptFree(pageSize);
        roomLeft_ = 0;
        picNumber_ = active;
        picFd_ = -1;
        if (active > 0) {
            // Appending goes on only right after the last indexed record: bytes past it that hold
            // no whole record stay as they are, and new records go to a new file.
            int fd = OpenImageFile(active, O_WRONLY);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < options_.maxFileBytes &&
                static_cast<uint64_t>(st.st_size) == indexedEnd) {
                picFd_ = fd;
                picSize_ = static_cast<uint64_t>(st.st_size);
                sync_.Opened(active, picSize_, false);  // its bytes up to here are committed, so synced
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        stopFlusher_ = false;
    }
    // The claim is held and the connection writes: the step is refused only on a fault of ours.
    if (!StepRoleLocked(Role::Writer)) {
        EndClaimLocked(was);
        *status = kStoreIndexError;
        return false;
    }
    reports_.Ended({ImageStoreReports::Finding::NotWritable, path_});
    flusher_ = std::thread([this] { FlusherLoop(); });
    return true;
}

// A new image file is created where nothing of that name is: never through a link, never over
// an existing file (a file of that number holding bytes the index does not know, left by
// another program or a crash, is passed over, as is anything that is not a regular file).
bool ImageStore::OpenNextFileLocked() {
    uint32_t next = picNumber_ + 1;
    for (int tries = 0; tries < 100; ++tries, ++next) {
        const std::string pic = PicPath(next);
        const int fd = CreateExclusiveFile(pic, O_WRONLY);
        if (fd >= 0) {
            picFd_ = fd;
            picNumber_ = next;
            picSize_ = 0;
            sync_.Opened(next, 0, true);
            return true;
        }
        if (errno != EEXIST) break;
        const PathKind kind = KindOfPath(pic);
        if (kind != PathKind::Regular) {
            reports_.Once(ImageStoreReports::Scope::Process, {ImageStoreReports::Finding::NotARegularFile, pic},
                          pic + " is not a regular file; it is passed over and left as it is");
        }
    }
    picFd_ = -1;
    return false;
}

int ImageStore::AddLocked(ImageRequest* r, uint32_t* status) {
    if (!r->data || r->length == 0 || r->length > options_.maxImageBytes) {
        *status = kStoreBadRequest;
        return 0;
    }
    // A record that would take the room a cut needs to commit is refused as on a full disk: the
    // cut that follows then always has room for its commit, which must be durable before a
    // byte of what it drops is freed.
    if (!RoomForRecordLocked(kPicHeaderSize + uint64_t(r->length))) {
        errno = ENOSPC;
        *status = kStoreIoError;
        return 0;
    }
    if (picFd_ < 0 || picSize_ >= options_.maxFileBytes) {
        if (picFd_ >= 0) sync_.Finished(picNumber_, picFd_, picSize_);  // synced by the next commit
        picFd_ = -1;
        if (!OpenNextFileLocked()) {
            *status = kStoreIoError;
            return 0;
        }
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
        // A short write is a disk that filled (the system says nothing of it: errno is whatever
        // came before), and the caller asks errno whether to free room.
        const int error = w < 0 ? errno : ENOSPC;
        // A short write (disk full) must not leave half a record for the next one to follow.
        if (::ftruncate(picFd_, static_cast<off_t>(picSize_)) != 0) picSize_ = options_.maxFileBytes;
        errno = error;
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

// What the commits around a cut may add to the index's log, each page a frame with its header:
// the pending rows' commit (a few pages) and one step of the cut (StoreLimitsLocked: the
// information record, the files' rows, the B-tree pages its rows leave, the free list and the
// database header, 14 pages for kRowsPerStep rows), with the log's own header.
uint64_t ImageStore::RoomKeptFree(int64_t pageSize) {
    return uint64_t(kCutLogPages) * uint64_t(pageSize + kWalFrameHeaderBytes) + kWalHeaderBytes;
}

bool ImageStore::ClaimHasRoomLocked(uint64_t recordBytes) const {
    const int64_t free = ImageDbEnv::Current().freeBytes ? ImageDbEnv::Current().freeBytes(dir_) : -1;
    return free < 0 || static_cast<uint64_t>(free) >= recordBytes + RoomKeptFree();
}

// Whether the database's file system has room for bytes more and the reserve besides. Free space
// is asked of the folder the database lives in; while it is plentiful the answer of the last
// second, less what this handle wrote since, is taken instead of asking at every add. Unknown
// free space refuses nothing (the write then says). mu_ held.
bool ImageStore::RoomForRecordLocked(uint64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    const int64_t need = static_cast<int64_t>(bytes + reserveBytes_);
    if (now - roomAskedAt_ < std::chrono::seconds(1) && roomLeft_ - need >= kPlentyOfRoomBytes) {
        roomLeft_ -= static_cast<int64_t>(bytes);
        return true;
    }
    const int64_t free = ImageDbEnv::Current().freeBytes ? ImageDbEnv::Current().freeBytes(dir_) : -1;
    roomAskedAt_ = now;
    roomLeft_ = free > 0 ? free - static_cast<int64_t>(bytes) : 0;
    return free < 0 || free >= need;
}

void ImageStore::FlusherLoop() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopFlusher_) {
        flushCv_.wait_for(lock, std::chrono::milliseconds(options_.commitIntervalMs));
        if (stopFlusher_) break;
        if (pending_.empty()) continue;
        lock.unlock();
        uint32_t st = 0;
        CommitPending(&st);
        lock.lock();
    }
}

int ImageStore::CommitPending(uint32_t* status) {
    // One commit at a time: a second caller waits here for the syncs of the first, then
    // commits whatever is still pending.
    std::lock_guard<std::mutex> commit(commitMu_);
    std::vector<Row> rows;
    ImageFileSync::Batch batch;
    uint64_t newest = 0;
    bool haveNewest = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (pending_.empty()) {
            *status = kStoreOk;
            return 1;
        }
        // Every pending row was written before this point, so a sync that begins after it
        // makes all of them durable: the finished files they lie in and the active one.
        rows = pending_;
        batch = sync_.Take(picNumber_, picFd_, picSize_);
        newest = newestAdded_;
        haveNewest = haveNewest_;
    }
    const bool synced = sync_.Sync(&batch);
    std::lock_guard<std::mutex> db(dbMu_);
    bool lost = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const ImageFileSync::Loss& loss : sync_.Settle(batch)) {
            LoseLocked(loss, &rows);
            lost = true;
        }
        if (synced) reports_.SyncSucceeded(path_);
    }
    if (batch.activeLost || rows.empty()) {
        // Every row was lost, or the active file could not be synced for want of a descriptor:
        // its rows then stay pending for the next commit (no sync of it failed, nothing is lost).
        *status = kStoreIoError;
        return 0;
    }
    uint64_t removed = 0;
    const size_t n = rows.size();
    if (!CommitRowsLocked(rows, newest, haveNewest, &removed)) {
        *status = kStoreIndexError;
        return 0;  // the rows stay pending and are tried again (their bytes are durable)
    }
    {
        // The rows committed are the oldest pending ones: a loss took its rows out of both.
        std::lock_guard<std::mutex> lock(mu_);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    cache_.clear();
    if (removed > 0) DeleteEmptyFilesLocked(true);
    if (const auto& committed = ImageDbEnv::Current().indexCommitted) committed(path_);
    *status = lost ? kStoreIoError : kStoreOk;
    return lost ? 0 : 1;
}

// A failed sync lost every byte written to the file since its last good sync: the rows of those
// bytes are never committed, the file is closed and the next add starts a new one. dbMu_ and mu_
// held.
void ImageStore::LoseLocked(const ImageFileSync::Loss& loss, std::vector<Row>* rows) {
    auto gone = [&](const Row& r) { return r.file == loss.number && r.offset >= loss.from; };
    rows->erase(std::remove_if(rows->begin(), rows->end(), gone), rows->end());
    const size_t before = pending_.size();
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), gone), pending_.end());
    const uint64_t lostRows = before - pending_.size();
    ++lossesToAnswer_;
    const bool active = picFd_ >= 0 && picNumber_ == loss.number;
    const LostBytes fate = LoseBytesLocked(loss.number, active ? picFd_ : -1, loss.from);
    if (readFd_ >= 0 && readFdNumber_ == loss.number) {  // the file may go and its number come back
        ::close(readFd_);
        readFd_ = -1;
    }
    if (active) {
        ::close(picFd_);
        picFd_ = -1;
        // A file this writer made that holds nothing durable goes, and its number is made again,
        // so that no gap in the numbers hides a newer file from recovery.
        if (loss.from == 0 && loss.created && fate == LostBytes::Cut && ::unlink(PicPath(loss.number).c_str()) == 0)
            picNumber_ = loss.number - 1;
    }
    ReportLoss(loss, lostRows, fate, ", and recording goes on in a new file");
}

// The bytes a failed sync lost may still be read from the page cache, and a later sync returns 0
// over them: they are cut off the file, so that no recovery or rebuild takes them for records.
// Where the cut fails too, the index is told that the file ends past them (in a transaction of
// its own, no rows change), so that no recovery indexes them. fd: the file open for writing, or
// -1 to open it here. dbMu_ held, no transaction open.
ImageStore::LostBytes ImageStore::LoseBytesLocked(uint32_t number, int fd, uint64_t from) {
    const int own = fd >= 0 ? -1 : OpenRegularFile(PicPath(number), O_WRONLY, true);
    if (fd < 0) fd = own;
    LostBytes fate = LostBytes::Left;
    struct stat st {};
    if (fd >= 0 && ImageDbEnv::Current().cutImage(fd, static_cast<off_t>(from)) == 0)
        fate = LostBytes::Cut;
    else if (fd >= 0 && ::fstat(fd, &st) == 0 && MarkIndexedEndLocked(number, static_cast<uint64_t>(st.st_size)))
        fate = LostBytes::LeftOutOfIndex;
    if (own >= 0) ::close(own);
    return fate;
}

// A loss is counted for the recorder and said once per episode of failed syncs (the writer's and
// its recovery's alike). A lost folder sync is the folder's failure, not the file's: the file's
// own sync may have worked, but its name may not survive a power cut.
void ImageStore::ReportLoss(const ImageFileSync::Loss& loss, uint64_t images, LostBytes fate, const char* then) {
    ++syncLosses_;
    const std::string pic = PicPath(loss.number);
    const std::string what = loss.folder ? dir_ + ": the disk could not write the folder's new names (a sync of the folder failed); " +
                                               std::to_string(images) + " image(s) written to " + pic + " are lost"
                                         : pic + ": the disk could not write it (a sync failed); " + std::to_string(images) +
                                               " image(s) written from byte " + std::to_string(loss.from) + " on are lost";
    reports_.Lost(what + then +
                      (fate == LostBytes::Cut              ? std::string()
                       : fate == LostBytes::LeftOutOfIndex ? std::string("; the lost bytes could not be cut off the file and are left out of the index")
                                                           : std::string("; the lost bytes could not be cut off the file")),
                  images);
}

// Records that bytes up to end of an image file were read, in a transaction of its own (no rows
// change). dbMu_ held.
bool ImageStore::MarkIndexedEndLocked(uint32_t number, uint64_t end) {
    if (!Exec("BEGIN IMMEDIATE")) return false;
    if (SetIndexedEndLocked(number, end) && Exec("COMMIT")) return true;
    Exec("ROLLBACK");
    return false;
}

bool ImageStore::SetIndexedEndLocked(uint32_t number, uint64_t end) {
    sqlite3_stmt* up = Prepare(kUpsFile, kUpsertFileSql);
    if (!up) return false;
    sqlite3_bind_int64(up, 1, number);
    sqlite3_bind_int64(up, 2, 0);
    sqlite3_bind_int64(up, 3, static_cast<int64_t>(end));
    const bool ok = sqlite3_step(up) == SQLITE_DONE;
    sqlite3_reset(up);
    return ok;
}

bool ImageStore::WriteImageCountLocked(uint64_t images) {
    sqlite3_stmt* u = Prepare(kUpdImageCount, "UPDATE info SET images=?1 WHERE id=1");
    if (!u) return false;
    sqlite3_bind_int64(u, 1, static_cast<int64_t>(images));
    const bool ok = sqlite3_step(u) == SQLITE_DONE;
    sqlite3_reset(u);
    return ok;
}

// The run state a later writer continues from, written in the transaction of the rows it ends.
bool ImageStore::WriteRunStateLocked(uint32_t seq, uint32_t marked, uint64_t nextId) {
    sqlite3_stmt* u = Prepare(kUpdRunState, "UPDATE info SET last_seq=?1, last_marked=?2, next_id=?3 WHERE id=1");
    if (!u) return false;
    sqlite3_bind_int64(u, 1, seq);
    sqlite3_bind_int64(u, 2, marked);
    sqlite3_bind_int64(u, 3, static_cast<int64_t>(nextId));
    const bool ok = sqlite3_step(u) == SQLITE_DONE;
    sqlite3_reset(u);
    return ok;
}

// Inserts rows (whose image bytes are durable) with the limits they bring, in one transaction.
bool ImageStore::CommitRowsLocked(std::vector<Row>& rows, uint64_t newest, bool haveNewest, uint64_t* removed) {
    if (!Exec("BEGIN IMMEDIATE")) return false;
    ImageInfo info;
    bool ok = LoadInfoLocked(&info);
    uint64_t count = info.imageCount;
    sqlite3_stmt* ins = ok ? Prepare(kInsImage, kInsertImageSql) : nullptr;
    ok = ok && ins;
    std::map<uint32_t, std::pair<int64_t, uint64_t>> perFile;  // rows added, end offset
    const uint64_t preSpan = uint64_t(info.preAlarmSeconds) * 10000000ull;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (info.saveMode == 0 && r.marked) {
            // A marked image keeps the unmarked ones of its pre-alarm span.
            uint64_t lo = r.time > preSpan ? r.time - preSpan : 0;
            // Newest first, stopping at the span's start (times run forward between clock changes).
            for (size_t j = i; j-- > 0 && rows[j].time >= lo;)
                if (rows[j].time < r.time) rows[j].keep = 1;
            sqlite3_stmt* k = Prepare(kKeepRange, "UPDATE images SET keep=1 WHERE keep=0 AND t >= ?1 AND t < ?2");
            sqlite3_bind_int64(k, 1, ToKey(lo));
            sqlite3_bind_int64(k, 2, ToKey(r.time));
            ok = sqlite3_step(k) == SQLITE_DONE;
            sqlite3_reset(k);
        }
    }
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        const Row& r = rows[i];
        ok = InsertRow(ins, r, (info.saveMode == 0 && !r.keep) ? 0 : 1);
        auto& pf = perFile[r.file];
        pf.first += 1;
        pf.second = std::max<uint64_t>(pf.second, r.offset + kPicHeaderSize + r.length);
    }
    if (ins) sqlite3_reset(ins);
    // A file is registered with its first committed row, not when it is created: recovery
    // starts at the newest registered file and walks on through every newer one, so the
    // unindexed tail of the registered file is never skipped.
    for (auto& [num, v] : perFile) {
        if (!ok) break;
        sqlite3_stmt* up = Prepare(kUpsFile, kUpsertFileSql);
        sqlite3_bind_int64(up, 1, num);
        sqlite3_bind_int64(up, 2, v.first);
        sqlite3_bind_int64(up, 3, static_cast<int64_t>(v.second));
        ok = sqlite3_step(up) == SQLITE_DONE;
        sqlite3_reset(up);
    }
    if (ok && !rows.empty()) {
        count += rows.size();
        ok = WriteRunStateLocked(rows.back().seq, rows.back().marked, rows.back().id + 1) && WriteImageCountLocked(count);
    }
    // The limits drop one step's images at most, as a cut's step does: all that an age limit finds
    // after days without recording, or what a cut whose later steps failed left, would take more of
    // the log than the room kept for it, fail this commit and every next one, and leave the rows
    // pending. The commits that follow drop the rest, a step each.
    size_t pendingCut = 0;  // none: no pending images are counted in a commit
    if (ok) ok = ApplyLimitsLocked(rows.empty() ? newest : rows.back().time, haveNewest || !rows.empty(), {},
                                 RowsPerStepLocked(PageSizeLocked()), removed, &pendingCut);
    if (ok && *removed > 0) ok = WriteImageCountLocked(count >= *removed ? count - *removed : 0);
    if (!ok || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        dropped_.clear();
        *removed = 0;
        return false;
    }
    // The commit is durable now (synchronous=FULL): only now may the dropped records' bytes go.
    PunchDroppedLocked();
    return true;
}

}  // namespace vg
