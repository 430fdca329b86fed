#pragma once
// Hostile and damaged image databases, shared by the tests of every program that opens one (the
// engine, the playback library, the recorder's start): each case makes a database folder, and a
// snapshot of its files tells afterwards whether any byte that was there has changed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "common/imagedb/ImageDatabase.h"

namespace vg::test {

enum class Damage {
    NotSqlite,       // the index is no SQLite file
    WrongSchema,     // an SQLite file with tables that are not ours
    LengthPastFile,  // index rows whose length or offset reach past the image file
    TornLastRecord,  // the image file ends inside its last indexed record
    DamagedTail,     // bytes behind the last record that hold no whole record
    MissingIndex,    // image files without an index (and a header claiming ~4 GiB)
    SparseHuge,      // no index, a 2 GiB sparse image file with records on both sides of its hole
    CutNotCommitted, // records 1 and 2 punched out by a cut whose commit was lost: rows point at zeros
    KeyNotANumber,   // the row of record 3 has a time that is no number (it sorts after every time)
};

struct DamagedCase {
    Damage damage;
    const char* name;
    bool opens;         // a reader (and the recorder) can open it
    uint32_t readable;  // records whose image reads back intact
};

inline const std::vector<DamagedCase>& DamagedCases() {
    static const std::vector<DamagedCase> cases = {
        {Damage::NotSqlite, "not SQLite", false, 0},
        {Damage::WrongSchema, "wrong schema", false, 0},
        {Damage::LengthPastFile, "lengths past the file", true, 3},
        {Damage::TornLastRecord, "torn last record", true, 4},
        {Damage::DamagedTail, "damaged tail", true, 5},
        {Damage::MissingIndex, "missing index", true, 5},
        {Damage::SparseHuge, "2 GiB sparse image file", true, 5},
        {Damage::CutNotCommitted, "cut whose commit was lost", true, 3},
        {Damage::KeyNotANumber, "a time that is no number", true, 4},
    };
    return cases;
}

constexpr uint64_t kDamagedBaseTime = 132000000000000000ull;  // 2019, in 100-ns units
constexpr uint64_t kDamagedSecond = 10000000ull;
constexpr size_t kDamagedJpegSize = 1000;

inline std::vector<uint8_t> DamagedRecord(uint32_t n, uint32_t lengthField = 0) {
    const std::vector<uint8_t> jpeg = FakeJpeg(n, kDamagedJpegSize);
    const uint64_t t = kDamagedBaseTime + n * kDamagedSecond;
    const uint32_t len = lengthField ? lengthField : static_cast<uint32_t>(jpeg.size());
    std::vector<uint8_t> out(16);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(t >> (8 * i));
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(len >> (8 * i));
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(n >> (8 * i));
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

inline void ExecSql(const std::string& db, const std::string& sql) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

// Makes "<folder>/<key>.pqz" and its image files as the case says. Records 1..5, value n, time
// base + n seconds, JPEG FakeJpeg(n, 1000).
inline void MakeDamaged(Damage damage, const std::string& folder, const std::string& key) {
    const std::string index = folder + "/" + key + ".pqz";
    const std::string pic = folder + "/" + key + "_00001.pic";
    std::vector<uint8_t> five;
    for (uint32_t n = 1; n <= 5; ++n) {
        auto r = DamagedRecord(n);
        five.insert(five.end(), r.begin(), r.end());
    }
    auto writtenByTheEngine = [&] {
        ImageDatabase db;
        db.SetFilePath(index);
        db.Open(0, 1);
        for (uint32_t n = 1; n <= 5; ++n) {
            const auto jpeg = FakeJpeg(n, kDamagedJpegSize);
            db.AddImageAt(jpeg.data(), static_cast<uint32_t>(jpeg.size()), kDamagedBaseTime + n * kDamagedSecond, n, 0);
        }
        db.Close();
    };
    switch (damage) {
    case Damage::NotSqlite: {
        WriteAll(pic, five);
        std::string text;
        for (int i = 0; i < 200; ++i) text += "this is not an index of images\n";
        WriteAll(index, std::vector<uint8_t>(text.begin(), text.end()));
        break;
    }
    case Damage::WrongSchema:
        WriteAll(pic, five);
        ExecSql(index, "CREATE TABLE info(a, b); INSERT INTO info VALUES(1, 2); CREATE TABLE images(x);");
        break;
    case Damage::LengthPastFile:
        writtenByTheEngine();
        ExecSql(index, "UPDATE images SET len=4294967295 WHERE value=2; UPDATE images SET off=off+100000000 WHERE value=3;");
        break;
    case Damage::TornLastRecord:
        writtenByTheEngine();
        ::truncate(pic.c_str(), static_cast<off_t>(4 * (16 + kDamagedJpegSize) + 500));
        break;
    case Damage::DamagedTail: {
        writtenByTheEngine();
        auto bytes = ReadAll(pic);
        for (int i = 0; i < 700; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
        const auto half = DamagedRecord(6);
        bytes.insert(bytes.end(), half.begin(), half.begin() + 400);
        WriteAll(pic, bytes);
        break;
    }
    case Damage::MissingIndex: {
        auto bytes = five;
        const auto huge = DamagedRecord(7, 0xFFFFFFF0u);  // a header that claims ~4 GiB
        bytes.insert(bytes.end(), huge.begin(), huge.begin() + 300);
        WriteAll(pic, bytes);
        break;
    }
    case Damage::SparseHuge: {
        const off_t size = off_t(2) << 30;
        const int fd = ::open(pic.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const size_t head = 2 * (16 + kDamagedJpegSize), tail = 3 * (16 + kDamagedJpegSize);
        ::pwrite(fd, five.data(), head, 0);
        ::pwrite(fd, five.data() + head, tail, size - static_cast<off_t>(tail));
        ::close(fd);
        break;
    }
    case Damage::KeyNotANumber:
        writtenByTheEngine();
        ExecSql(index, "UPDATE images SET t='damaged' WHERE value=3;");
        break;
    case Damage::CutNotCommitted: {
        writtenByTheEngine();
        // What a process killed between a cut's punch and its commit leaves: where the file
        // system cannot punch, zeros written in place read the same.
        const int fd = ::open(pic.c_str(), O_WRONLY);
        const off_t cut = 2 * (16 + kDamagedJpegSize);
        if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, cut) != 0) {
            const std::vector<uint8_t> zeros(static_cast<size_t>(cut), 0);
            ::pwrite(fd, zeros.data(), zeros.size(), 0);
        }
        ::close(fd);
        break;
    }
    }
}

// What a file holds: its size and a hash of its data (holes are skipped, so a sparse file of
// any size is cheap), up to limit bytes.
inline uint64_t FileFingerprint(const std::string& path, uint64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    uint64_t h = 1469598103934665603ull;
    std::vector<uint8_t> buf(1 << 16);
    off_t pos = 0;
    while (static_cast<uint64_t>(pos) < limit) {
        const off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0 || static_cast<uint64_t>(data) >= limit) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || static_cast<uint64_t>(hole) > limit) hole = static_cast<off_t>(limit);
        for (off_t p = data; p < hole;) {
            const ssize_t r = ::pread(fd, buf.data(), std::min<size_t>(buf.size(), size_t(hole - p)), p);
            if (r <= 0) break;
            for (ssize_t i = 0; i < r; ++i) {
                // Zero bytes are skipped too: a file system may keep zeros as data or as a hole.
                if (buf[size_t(i)] == 0) continue;
                h = (h ^ uint64_t(p + i)) * 1099511628211ull;
                h = (h ^ buf[size_t(i)]) * 1099511628211ull;
            }
            p += r;
        }
        pos = hole;
    }
    ::close(fd);
    return h;
}

// The image files of a folder (and any other files named), to compare after the test: every
// byte that was there must still be there, as it was (appending is allowed).
class FolderSnapshot {
public:
    explicit FolderSnapshot(const std::string& folder, bool withIndex) : folder_(folder) {
        for (const std::string& name : ListDir(folder)) {
            const bool pic = name.size() > 4 && name.compare(name.size() - 4, 4, ".pic") == 0;
            const bool pqz = name.size() > 4 && name.compare(name.size() - 4, 4, ".pqz") == 0;
            if (!pic && !(withIndex && pqz)) continue;
            struct stat st {};
            ::stat((folder + "/" + name).c_str(), &st);
            files_[name] = {static_cast<uint64_t>(st.st_size), FileFingerprint(folder + "/" + name, uint64_t(st.st_size))};
        }
    }
    // The names of the files whose bytes changed or that are gone.
    std::vector<std::string> Changed() const {
        std::vector<std::string> out;
        for (const auto& [name, was] : files_) {
            struct stat st {};
            const std::string path = folder_ + "/" + name;
            if (::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < was.first ||
                FileFingerprint(path, was.first) != was.second)
                out.push_back(name);
        }
        return out;
    }
    size_t Count() const { return files_.size(); }

private:
    std::string folder_;
    std::map<std::string, std::pair<uint64_t, uint64_t>> files_;
};

// Peak memory of the process in KiB; its growth across a step bounds what the step allocated.
inline long PeakRssKiB() {
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}
constexpr long kBoundedGrowthKiB = 64 * 1024;

}  // namespace vg::test
