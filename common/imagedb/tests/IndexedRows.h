#pragma once
// The rows an image database's index holds right now, read through a connection of their own,
// each with the inode of the image file it points into: what the models of the kernel's file
// writes check against the bytes they count as durable.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vg::test {

struct IndexedRow {
    std::string name;  // "/<key>_NNNNN.pic"
    ino_t inode = 0;
    uint64_t offset = 0, end = 0;  // the record, header included
};

// Rows whose image file is gone (emptied by a limit and removed) are left out.
inline std::vector<IndexedRow> IndexedRows(const std::string& index, const std::string& folder, const std::string& key) {
    std::vector<IndexedRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT file, off, len FROM images", -1, &s, nullptr);
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        char name[64];
        std::snprintf(name, sizeof name, "/%s_%05u.pic", key.c_str(), unsigned(sqlite3_column_int64(s, 0)));
        struct stat st {};
        if (::stat((folder + name).c_str(), &st) != 0) continue;
        const uint64_t off = uint64_t(sqlite3_column_int64(s, 1));
        rows.push_back({name, st.st_ino, off, off + 16 + uint64_t(sqlite3_column_int64(s, 2))});
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

}  // namespace vg::test
