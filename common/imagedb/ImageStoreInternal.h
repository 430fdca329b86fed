#pragma once
// Helpers shared by the files of the storage engine (ImageStore*.cpp); not for its callers.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sqlite3.h>

#include "ImageRecords.h"
#include "ImageRow.h"
#include "ImageStore.h"

namespace vg::imagestore {

// Times are unsigned 64-bit file-time counts; SQLite integers are signed. Flipping the top bit
// maps unsigned order onto signed order, so the index compares exactly as unsigned numbers do.
inline int64_t ToKey(uint64_t t) { return static_cast<int64_t>(t ^ 0x8000000000000000ull); }
inline uint64_t FromKey(int64_t k) { return static_cast<uint64_t>(k) ^ 0x8000000000000000ull; }

// The order of images: by time, then by id (the order of adding).
inline bool RowBefore(const ImageRow& a, const ImageRow& b) { return a.time != b.time ? a.time < b.time : a.id < b.id; }

// Inserts one row through the handle's prepared "INSERT INTO images" statement (its nine
// parameters in column order); keep is the row's keep flag. True when the row went in.
inline bool InsertRow(sqlite3_stmt* ins, const ImageRow& r, int keep) {
    sqlite3_reset(ins);
    sqlite3_bind_int64(ins, 1, ToKey(r.time));
    sqlite3_bind_int64(ins, 2, static_cast<int64_t>(r.id));
    sqlite3_bind_int64(ins, 3, r.seq);
    sqlite3_bind_int64(ins, 4, r.marked);
    sqlite3_bind_int64(ins, 5, r.value);
    sqlite3_bind_int64(ins, 6, r.file);
    sqlite3_bind_int64(ins, 7, static_cast<int64_t>(r.offset));
    sqlite3_bind_int64(ins, 8, r.length);
    sqlite3_bind_int64(ins, 9, keep);
    return sqlite3_step(ins) == SQLITE_DONE;
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetLe64(const uint8_t* p) { return uint64_t(GetLe32(p)) | uint64_t(GetLe32(p + 4)) << 32; }

inline bool PreadAll(int fd, uint8_t* out, size_t n, uint64_t off) {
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

// Prepared statements kept by a handle, by slot.
enum StmtSlot {
    kSelInfo,
    kSelRunState,
    kUpdInfoWords,
    kUpdImageCount,
    kUpdRunState,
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

constexpr const char* kInsertImageSql =
    "INSERT OR REPLACE INTO images(t, id, seq, marked, value, file, off, len, keep)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* kUpsertFileSql =
    "INSERT INTO files(num, rows, indexed_end) VALUES(?1, ?2, ?3)"
    " ON CONFLICT(num) DO UPDATE SET rows = rows + excluded.rows,"
    " indexed_end = max(indexed_end, excluded.indexed_end)";
constexpr const char* kUpdateFileRowsSql =
    "UPDATE files SET rows = rows - ?2, indexed_end = min(indexed_end, ?3) WHERE num=?1";

// What a failure of the index (SQLite's code) means to a caller, decided here only: damaged (not a
// database of ours, or malformed: it needs a rebuild), busy (locked too long), or unreadable. A
// damaged index is offered for repair and set aside at the recorder's start, so SQLITE_ERROR, which
// says only that a statement failed, counts as damage only where the index was read and holds
// tables that are not ours (notOurs: ImageStore::SchemaNotOursLocked); an index whose tables are
// not made yet (being created, or a kill stopped its creation: the writer makes them) or an error
// of the moment is unreadable.
inline uint32_t IndexFailureStatus(int rc, bool notOurs) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kStoreBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return kStoreDamaged;
    case SQLITE_ERROR:
        return notOurs ? kStoreDamaged : kStoreIndexError;
    default:
        return kStoreIndexError;
    }
}

// Whether an open failed for want of SQLite's shared memory (no room for the "-shm", a read-only
// folder, or a mapping of it that this connection cannot write through).
inline bool WantsSharedMemory(int rc) {
    const int code = rc & 0xff;
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
}

// The clock of the age limit (SetImageStoreClock, else local time).
uint64_t AgeLimitClock();

// The information record in the one row of "info". The words it passes back unchanged are stored
// under the names of their places (w0, w1: the two engine words; w9: the engine word), which stay
// as stored (the table's definition spells them): code reaches them through these names only.
constexpr const char* kEngineWord0Column = "w0";
constexpr const char* kEngineWord1Column = "w1";
constexpr const char* kEngineWordColumn = "w9";
// Every column of the record, in the record's order (ReadInfoColumns reads them so).
inline const std::string kInfoColumns = std::string(kEngineWord0Column) + ", " + kEngineWord1Column +
                                        ", kind, count_limit, age_limit, opt_a, opt_b, images, " + kEngineWordColumn;
// The columns SetInfo stores (all but the count), as "column=?n" for BindInfoColumnsToStore.
inline const std::string kInfoColumnsToStore = std::string(kEngineWord0Column) + "=?1, " + kEngineWord1Column +
                                               "=?2, kind=?3, count_limit=?4, age_limit=?5, opt_a=?6, opt_b=?7, " +
                                               kEngineWordColumn + "=?8";

inline void ReadInfoColumns(sqlite3_stmt* s, ImageInfo* info) {
    info->engineWords[0] = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    info->engineWords[1] = static_cast<uint32_t>(sqlite3_column_int64(s, 1));
    info->limitKind = static_cast<uint32_t>(sqlite3_column_int64(s, 2));
    info->countLimit = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
    info->ageLimit = sqlite3_column_int64(s, 4);
    info->saveMode = static_cast<uint32_t>(sqlite3_column_int64(s, 5));
    info->preAlarmSeconds = static_cast<uint32_t>(sqlite3_column_int64(s, 6));
    info->imageCount = static_cast<uint32_t>(sqlite3_column_int64(s, 7));
    info->engineWord = static_cast<uint32_t>(sqlite3_column_int64(s, 8));
}

inline void BindInfoColumnsToStore(sqlite3_stmt* s, const ImageInfo& info) {
    sqlite3_bind_int64(s, 1, info.engineWords[0]);
    sqlite3_bind_int64(s, 2, info.engineWords[1]);
    sqlite3_bind_int64(s, 3, info.limitKind);
    sqlite3_bind_int64(s, 4, info.countLimit);
    sqlite3_bind_int64(s, 5, info.ageLimit);
    sqlite3_bind_int64(s, 6, info.saveMode);
    sqlite3_bind_int64(s, 7, info.preAlarmSeconds);
    sqlite3_bind_int64(s, 8, info.engineWord);
}

}  // namespace vg::imagestore
