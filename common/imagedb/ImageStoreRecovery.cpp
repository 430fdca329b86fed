// Recovery after an interrupted write: records that reached an image file but not the index, and
// index rows that point past the end of a file cut short. The writer commits what it mends; a
// reader keeps the records it finds in memory and changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "DatabaseFileNames.h"
#include "ImageDbEnv.h"
#include "ImageFileWindow.h"
#include "ImageStore.h"
#include "ImageStoreInternal.h"
#include "platform/FileOps.h"

namespace vg {

using namespace imagestore;

namespace {

struct RunState {
    uint32_t seq = 0;
    uint32_t marked = 0;
    uint64_t nextId = 1;
};

bool LoadRunState(sqlite3* db, RunState* rs) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT last_seq, last_marked, next_id FROM info WHERE id=1", -1, &s, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(s) == SQLITE_ROW;
    if (ok) {
        rs->seq = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
        rs->marked = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
        rs->nextId = static_cast<uint64_t>(sqlite3_column_int64(s, 2));
    }
    sqlite3_finalize(s);
    return ok;
}

// Records that reached the disk but not the index. Their marked flag is not in the image file;
// they come back marked, as the rebuild marks what it recovers, so the save mode never drops
// them.
void Continue(RunState* rs, std::vector<ImageRow>* rows) {
    for (ImageRow& r : *rows) {
        const uint32_t seq = rs->seq == 0 ? 1 : (rs->marked ? rs->seq : rs->seq + 1);
        rs->seq = seq;
        rs->marked = 1;
        r.seq = seq;
        r.marked = 1;
        r.keep = 1;
        r.id = rs->nextId++;
    }
}

// SQLite's count of other connections' commits as this connection sees them; -1 when unknown.
int64_t DataVersion(sqlite3* db) {
    sqlite3_stmt* v = nullptr;
    int64_t version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &v, nullptr) == SQLITE_OK && sqlite3_step(v) == SQLITE_ROW)
        version = sqlite3_column_int64(v, 0);
    sqlite3_finalize(v);
    return version;
}

}  // namespace

// Which image files may differ from what the index says: the newest registered file and every
// newer one (a crash may leave them unregistered); with no file registered, every image file of
// the key. Only files whose size differs from their indexed end are returned. Nothing is written.
bool ImageStore::FilesToRecoverLocked(std::vector<FileState>* work) {
    uint32_t active = 0;
    sqlite3_stmt* s = Prepare(kSelMaxFile, "SELECT max(num) FROM files");
    if (!s) return false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
        active = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    std::vector<uint32_t> numbers;
    if (active == 0) {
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
        // synced before the writer moved on.
        for (uint32_t n = active; KindOfPath(PicPath(n)) != PathKind::Missing; ++n) numbers.push_back(n);
    }
    for (uint32_t n : numbers) {
        // A missing newest file, or something that is not a regular file in its place, is left
        // alone: its rows stay (they read as missing) so that nothing is lost should it return.
        const int fd = OpenImageFile(n, O_RDONLY);
        if (fd < 0) continue;
        struct stat st {};
        const bool sized = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!sized) continue;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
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
        if (size != end || !known) work->push_back({n, size, end, known, {}, 0, false});
    }
    return true;
}

// Finds the whole records in [from, size) of an image file, reading it through a bounded window.
// The file is never changed: bytes that hold no whole record (a torn last write, damage) stay
// where they are for the rebuild. validEnd is the end of the last whole record found.
bool ImageStore::ScanTailLocked(uint32_t number, uint64_t from, uint64_t size, std::vector<Row>* rows,
                                uint64_t* validEnd) {
    *validEnd = from;
    if (size <= from) return true;
    const int fd = OpenImageFile(number, O_RDONLY);
    if (fd < 0) return false;
    constexpr size_t kProbe = kPicHeaderSize + 3;
    ImageFileWindow window(fd, size, kScanWindowBytes);
    uint64_t p = from;
    while (p + kProbe <= size) {
        if (!window.Holds(p, kProbe)) {
            p = window.SkipHole(p, kPicHeaderSize);
            if (p + kProbe > size) break;
        }
        const uint8_t* h = window.At(p, kProbe);
        if (!h) break;  // unreadable from here on: left for the rebuild
        const uint32_t l = GetLe32(h + 8);
        if (l >= 3 && l <= options_.maxImageBytes && l <= size - p - kPicHeaderSize && h[16] == 0xFF &&
            h[17] == 0xD8 && h[18] == 0xFF) {
            rows->push_back(Row{GetLe64(h), 0, 0, 1, GetLe32(h + 12), number, p, l, 1});
            p += kPicHeaderSize + l;
            *validEnd = p;
        } else {
            ++p;  // damaged bytes: look for the next record
        }
    }
    ::close(fd);
    if (*validEnd < size)
        recoveryFindings_.push_back({{ImageStoreReports::Finding::DamagedTail, PicPath(number), *validEnd},
                                     PicPath(number) + ": bytes " + std::to_string(*validEnd) + " to " +
                                         std::to_string(size) + " hold no whole record; they are left in place for a rebuild"});
    return true;
}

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
    sqlite3_stmt* u = Prepare(kUpdFileRows, kUpdateFileRowsSql);
    sqlite3_bind_int64(u, 1, number);
    sqlite3_bind_int64(u, 2, static_cast<int64_t>(n));
    sqlite3_bind_int64(u, 3, static_cast<int64_t>(end));
    const bool ok = sqlite3_step(u) == SQLITE_DONE;
    sqlite3_reset(u);
    *newEnd = end;
    *dropped += n;
    if (n > 0)
        recoveryFindings_.push_back({{ImageStoreReports::Finding::RowsPastEnd, PicPath(number), size},
                                     PicPath(number) + " ends at byte " + std::to_string(size) + ": " + std::to_string(n) +
                                         " indexed record(s) from byte " + std::to_string(firstLost) + " on are lost"});
    return ok;
}

// Where the indexed records of a file cut short to size end: after the last whole one (all of
// them, when none is left, so that the torn bytes count as a damaged tail).
uint64_t ImageStore::WholeRecordsEndLocked(uint32_t number, uint64_t size) {
    uint64_t end = size;
    sqlite3_stmt* m = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT max(off + 16 + len) FROM images WHERE file=?1 AND off + 16 + len <= ?2", -1, &m,
                           nullptr) != SQLITE_OK)
        return end;
    sqlite3_bind_int64(m, 1, number);
    sqlite3_bind_int64(m, 2, static_cast<int64_t>(size));
    if (sqlite3_step(m) == SQLITE_ROW && sqlite3_column_type(m, 0) != SQLITE_NULL)
        end = std::min<uint64_t>(end, static_cast<uint64_t>(sqlite3_column_int64(m, 0)));
    sqlite3_finalize(m);
    return end;
}

// Finds the whole records past what stays indexed of each file, before recovery's transaction.
// The writer (full) makes them durable first: they were written by a writer that stopped before
// syncing them. Those whose sync fails are lost, through the one path of lost bytes, which
// commits on its own: whatever becomes of this recovery, no later writer (whose sync of them
// returns 0) indexes them.
bool ImageStore::FindTailsLocked(std::vector<FileState>* work, bool full) {
    for (FileState& w : *work) {
        const uint64_t from = w.size < w.end ? WholeRecordsEndLocked(w.number, w.size) : w.end;
        w.foundEnd = from;
        if (!(w.size > from || !w.known)) continue;
        if (!ScanTailLocked(w.number, from, w.size, &w.found, &w.foundEnd)) return false;
        if (!full || w.found.empty()) continue;
        const int fd = OpenImageFile(w.number, O_WRONLY);
        if (fd >= 0 && ImageFileSync::SyncFile(fd)) {
            ::close(fd);
            continue;
        }
        const LostBytes fate = LoseBytesLocked(w.number, fd, from);
        if (fd >= 0) ::close(fd);
        ReportLoss(ImageFileSync::Loss{w.number, from, false, false}, w.found.size(), fate, "");
        w.found.clear();
        w.foundEnd = from;
        if (fate == LostBytes::Cut) w.size = from;  // the file ends there now
        w.fenced = fate == LostBytes::LeftOutOfIndex;
    }
    return true;
}

bool ImageStore::RecoverLocked(bool full) {
    // Work out first, without a transaction, whether anything needs mending: an open that
    // finds the files as the index describes them writes nothing.
    std::vector<FileState> work;
    if (!FilesToRecoverLocked(&work)) return false;
    if (work.empty()) return full ? DeleteEmptyFilesLocked(true) : true;
    if (!FindTailsLocked(&work, full)) return false;

    if (!Exec("BEGIN IMMEDIATE")) return false;
    ImageInfo info;
    RunState rs;
    bool ok = LoadInfoLocked(&info) && LoadRunState(db_, &rs);
    uint64_t count = info.imageCount, inserted = 0, dropped = 0;
    bool changed = false;
    sqlite3_stmt* ins = ok ? Prepare(kInsImage, kInsertImageSql) : nullptr;
    ok = ok && ins;
    for (FileState& w : work) {
        if (!ok) break;
        if (w.size < w.end) {
            ok = DropRowsPastEndLocked(w.number, w.size, &w.end, &dropped);
            changed = true;
        }
        // Bytes whose sync failed and that could not be cut off stay out of the index.
        if (ok && w.fenced) ok = SetIndexedEndLocked(w.number, w.size);
        if (!ok || w.fenced || (w.found.empty() && w.known)) continue;  // nothing new
        Continue(&rs, &w.found);
        for (const Row& r : w.found) {
            if (!(ok = InsertRow(ins, r, 1))) break;
        }
        sqlite3_reset(ins);
        if (!ok) break;
        sqlite3_stmt* up = Prepare(kUpsFile, kUpsertFileSql);
        sqlite3_bind_int64(up, 1, w.number);
        sqlite3_bind_int64(up, 2, static_cast<int64_t>(w.found.size()));
        sqlite3_bind_int64(up, 3, static_cast<int64_t>(w.foundEnd));
        ok = sqlite3_step(up) == SQLITE_DONE;
        sqlite3_reset(up);
        inserted += w.found.size();
        changed = true;
    }
    if (ok && changed) {
        count = count + inserted >= dropped ? count + inserted - dropped : 0;
        ok = WriteImageCountLocked(count) && WriteRunStateLocked(rs.seq, rs.marked, rs.nextId);
    }
    // Nothing new (a damaged tail scanned again): nothing is written.
    if (!ok || !changed || !Exec("COMMIT")) {
        Exec("ROLLBACK");
        ReportRecoveryFindings(ok && !changed);
        return ok && !changed ? (full ? DeleteEmptyFilesLocked(true) : true) : false;
    }
    ReportRecoveryFindings(true);
    if (full && inserted > 0)
        if (const auto& committed = ImageDbEnv::Current().indexCommitted) committed(path_);
    return full ? DeleteEmptyFilesLocked(true) : true;
}

// A reader's recovery: the records past the indexed end of the newest files are read into
// memory and answered with the indexed ones; the index and the files stay as they are (rows past
// the end of a file cut short read as missing). Reported by the writer, not here.
void ImageStore::RecoverInMemoryLocked() {
    recovered_.clear();
    recoveredLost_ = 0;
    // Before the files are looked at: a commit that lands while they are (a writer that came and
    // went, indexing what is found here) changes the version, and the search is made again.
    const int64_t version = DataVersion(db_);
    std::vector<FileState> work;
    if (!FilesToRecoverLocked(&work)) return;
    RunState rs;
    if (!work.empty() && !LoadRunState(db_, &rs)) return;
    for (const FileState& w : work) {
        if (w.size < w.end) {
            sqlite3_stmt* c = nullptr;
            if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM images WHERE file=?1 AND off + 16 + len > ?2", -1, &c,
                                   nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(c, 1, w.number);
                sqlite3_bind_int64(c, 2, static_cast<int64_t>(w.size));
                if (sqlite3_step(c) == SQLITE_ROW) recoveredLost_ += static_cast<uint64_t>(sqlite3_column_int64(c, 0));
            }
            sqlite3_finalize(c);
        }
        if (w.size <= w.end && w.known) continue;
        std::vector<Row> rows;
        uint64_t validEnd = 0;
        if (!ScanTailLocked(w.number, w.end, w.size, &rows, &validEnd)) continue;
        Continue(&rs, &rows);
        recovered_.insert(recovered_.end(), rows.begin(), rows.end());
    }
    recoveryFindings_.clear();
    // A writer that took the claim after the caller looked wrote what was found here and has it
    // pending: it indexes it, and a fresh handle would not count it either.
    if (WriterActive()) {
        recovered_.clear();
        recoveredLost_ = 0;
        return;
    }
    std::sort(recovered_.begin(), recovered_.end(), RowBefore);
    recoveredVersion_ = version;
}

// Once another handle commits (a writer that took over has indexed these records by now), the
// records found in memory are looked for again.
void ImageStore::RefreshRecoveredLocked() {
    if ((recovered_.empty() && recoveredLost_ == 0) || IsWriter()) return;
    if (DataVersion(db_) == recoveredVersion_) return;
    cache_.clear();
    if (WriterActive()) {
        recovered_.clear();
        recoveredLost_ = 0;
    } else
        RecoverInMemoryLocked();
}

// What recovery found damaged or lost goes to the program's log once it is committed; a
// damaged tail that every open finds again is reported once per process.
void ImageStore::ReportRecoveryFindings(bool settled) {
    auto findings = std::move(recoveryFindings_);
    recoveryFindings_.clear();
    if (!settled) return;
    for (const auto& [key, line] : findings) reports_.Once(ImageStoreReports::Scope::Process, key, line);
}

}  // namespace vg
