/*
 * Copies an image database's SQLite index into a new file with SQLite's online backup, and
 * compares two indexes row by row. CopyDatabaseIndex creates the target exclusively and opens both
 * files through Connection. It then steps the backup in chunks, checking cancel and reporting
 * bytes after each, and finally syncs the file and its folder; on failure or cancel it removes the
 * target and its SQLite side files. SameIndexContent opens both indexes inside a read transaction
 * each, compares their sorted table lists through Tables, then compares every table with SameRows
 * and SameValue.
 */
#include "steward/camera/DatabaseIndexCopy.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/FileOps.h"

namespace steward {
namespace {

constexpr int kBusyMs = 5000;
// With 4096-byte pages, progress and cancel are looked at about every 256 * 4096 = 1048576 bytes.
constexpr int kPagesPerStep = 256;  // between looks at cancel and progress

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() {
        if (db) sqlite3_close_v2(db);
    }
    // An existing file only; the index is never created here by mistake.
    bool Open(const std::string& path, std::string* why) {
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            // A folder we may only read still lets the rows be read.
            sqlite3_close_v2(db);
            db = nullptr;
            rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        }
        if (rc != SQLITE_OK) {
            *why = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            return false;
        }
        sqlite3_busy_timeout(db, kBusyMs);
        return true;
    }
    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

void RemoveIndex(const std::string& path) {
    // Unlink failures are ignored, since a side file that was never made is simply missing.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
}

std::vector<std::string> Tables(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    // Sorted by name, so the two lists compare equal with == exactly when both files have the same
    // tables.
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

bool SameValue(sqlite3_stmt* a, sqlite3_stmt* b, int column) {
    const int type = sqlite3_column_type(a, column);
    // Values differ unless their storage classes match, so integer 1 and text "1" count as
    // different.
    if (type != sqlite3_column_type(b, column)) return false;
    switch (type) {
        case SQLITE_NULL: return true;
        case SQLITE_INTEGER: return sqlite3_column_int64(a, column) == sqlite3_column_int64(b, column);
        case SQLITE_FLOAT: return sqlite3_column_double(a, column) == sqlite3_column_double(b, column);
        default: {
            // The text or blob pointer is fetched before sqlite3_column_bytes, so the byte count
            // is the one for that form.
            const void* pa = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(a, column)) : sqlite3_column_blob(a, column);
            const void* pb = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(b, column)) : sqlite3_column_blob(b, column);
            const int na = sqlite3_column_bytes(a, column), nb = sqlite3_column_bytes(b, column);
            // Two empty values are equal without memcmp, since their pointers may be null.
            return na == nb && (na == 0 || std::memcmp(pa, pb, size_t(na)) == 0);
        }
    }
}

// Both tables are read in their storage order (rowid or primary key), which is the same for the
// same rows.
bool SameRows(sqlite3* a, sqlite3* b, const std::string& table, std::string* why) {
    std::string quoted = "\"";
    // Embedded double quotes are doubled, so the table a"b becomes "a""b".
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    const std::string sql = "SELECT * FROM " + quoted + "\"";
    sqlite3_stmt *sa = nullptr, *sb = nullptr;
    bool same = sqlite3_prepare_v2(a, sql.c_str(), -1, &sa, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(b, sql.c_str(), -1, &sb, nullptr) == SQLITE_OK &&
                sqlite3_column_count(sa) == sqlite3_column_count(sb);
    uint64_t row = 0;
    while (same) {
        const int ra = sqlite3_step(sa), rb = sqlite3_step(sb);
        if (ra == SQLITE_DONE && rb == SQLITE_DONE) break;
        // One table ran out before the other, or a step failed.
        if (ra != SQLITE_ROW || rb != SQLITE_ROW) {
            same = false;
            break;
        }
        for (int c = 0; c < sqlite3_column_count(sa) && same; ++c) same = SameValue(sa, sb, c);
        ++row;
    }
    // row counts the rows that matched, so row + 1 names the first that did not.
    if (!same) *why = "table " + table + " differs at row " + std::to_string(row + 1);
    sqlite3_finalize(sa);
    sqlite3_finalize(sb);
    return same;
}

}  // namespace

bool CopyDatabaseIndex(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                       const std::atomic<bool>& cancel, std::string* why) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return *why = "cannot read " + from + ": " + std::strerror(errno), false;
    // Made here, exclusively: an index that appeared at the new place is never written over.
    const int fd = vg::CreateExclusiveFile(to, O_RDWR, st.st_mode & 0777);
    if (fd < 0) return *why = "cannot create " + to + ": " + std::strerror(errno), false;
    ::close(fd);
    bool ok = false, cancelled = false;
    int error = 0;  // the system's reason of a failure, for errno at the end
    {
        Connection source, target;
        if (source.Open(from, why) && target.Open(to, why)) {
            sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
            if (!backup) {
                *why = "cannot copy " + from + ": " + sqlite3_errmsg(target.db);
            } else {
                const int pageSize = [&] {
                    sqlite3_stmt* s = nullptr;
                    int size = 4096;
                    if (sqlite3_prepare_v2(source.db, "PRAGMA page_size", -1, &s, nullptr) == SQLITE_OK &&
                        sqlite3_step(s) == SQLITE_ROW)
                        size = sqlite3_column_int(s, 0);
                    sqlite3_finalize(s);
                    return size;
                }();
                int rc = SQLITE_OK;
                // Busy and locked results are retried after a 10 ms sleep; the loop ends on
                // SQLITE_DONE, another error or cancel.
                while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    if (cancel.load()) {
                        cancelled = true;
                        break;
                    }
                    rc = sqlite3_backup_step(backup, kPagesPerStep);
                    if (progress)
                        progress(uint64_t(sqlite3_backup_pagecount(backup) - sqlite3_backup_remaining(backup)) *
                                 uint64_t(pageSize));
                    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(10);
                }
                sqlite3_backup_finish(backup);
                ok = rc == SQLITE_DONE && !cancelled;
                if (!ok && !cancelled) {
                    *why = "copying " + from + " to " + to + " failed: " + sqlite3_errstr(rc);
                    // SQLite's own codes for what the system refused.
                    const int primary = rc & 0xFF;
                    // Extended codes are masked to their primary code, so SQLITE_IOERR_WRITE maps
                    // to EIO and SQLITE_FULL maps to ENOSPC; other codes leave 0.
                    error = primary == SQLITE_FULL ? ENOSPC : primary == SQLITE_IOERR ? EIO : 0;
                }
            }
        }
    }
    if (ok) {
        // SQLite synced what it wrote; the file and its name are made sure of here all the same.
        const int out = vg::OpenRegularFile(to, O_RDWR, true);
        ok = out >= 0 && ::fsync(out) == 0;
        if (out >= 0) ::close(out);
        if (ok) ok = vg::SyncFolder(vg::FolderOf(to));
        if (!ok) {
            // errno comes from whichever of the open, the fsync or the folder sync failed.
            error = errno;
            *why = "cannot sync " + to + ": " + std::strerror(error);
        }
    }
    if (!ok) {
        if (cancelled) why->clear();
        RemoveIndex(to);
        // errno is set last because the unlinks in RemoveIndex may change it; it is 0 for a cancel
        // or a SQLite failure without a system reason.
        errno = error;
    }
    return ok;
}

bool SameIndexContent(const std::string& a, const std::string& b, std::string* why) {
    Connection ca, cb;
    if (!ca.Open(a, why) || !cb.Open(b, why)) return false;
    // One snapshot of each for the whole comparison.
    if (!ca.Exec("BEGIN") || !cb.Exec("BEGIN")) return *why = "cannot read " + a + " or " + b, false;
    const std::vector<std::string> tables = Tables(ca.db);
    // An index without tables is never taken as a copy, even of another empty one.
    bool same = !tables.empty() && tables == Tables(cb.db);
    if (!same) *why = b + " does not hold the tables of " + a;
    // The comparison stops at the first table that differs, and SameRows leaves its reason in
    // *why.
    for (size_t i = 0; same && i < tables.size(); ++i) same = SameRows(ca.db, cb.db, tables[i], why);
    // COMMIT only ends the read transactions; nothing was written.
    ca.Exec("COMMIT");
    cb.Exec("COMMIT");
    if (!same) *why = "the index " + b + " is not a copy of " + a + ": " + *why;
    return same;
}

}  // namespace steward
