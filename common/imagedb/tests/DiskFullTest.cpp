// A disk that fills: a cut frees the space of the records it drops at once (holes in the image
// file, offsets of the rest unchanged), and adding works again right after, without reopening.
// Once with a file system stood in by a write seam, once on a real small tmpfs where the
// machine lets a test mount one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>

#include <sys/statvfs.h>

#include "DamagedDatabases.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"
#include "platform/tests/SmallTmpfs.h"

namespace vg {
namespace {

constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kBase = 132000000000000000ull;

uint64_t AllocatedBytes(const std::string& folder) {
    uint64_t total = 0;
    for (const std::string& name : test::ListDir(folder)) {
        struct stat st {};
        if (::stat((folder + "/" + name).c_str(), &st) == 0 && name.find(".pic") != std::string::npos)
            total += uint64_t(st.st_blocks) * 512;
    }
    return total;
}

// Adds images until the disk refuses one; returns how many went in. The index is committed every
// ten images, as the engine's once-a-second commit does for a camera, or (flushEvery 0) only by
// the engine's own commits: a camera storing faster than its commits come.
uint32_t FillUp(ImageDatabase& db, uint32_t first, size_t size, uint32_t flushEvery = 10) {
    for (uint32_t n = first;; ++n) {
        if (flushEvery != 0 && (n - first) % flushEvery == flushEvery - 1) db.Flush();
        const auto jpeg = test::FakeJpeg(n, size);
        if (!db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), kBase + n * kSecond, n, 0)) return n - first;
        if (n - first > 100000) return n - first;  // the disk never filled
    }
}

// The cut the recorder makes: 95 % of the images, counting those whose commit found no room.
bool CutTo95(ImageDatabase& db, uint32_t* before, uint32_t* after) {
    ImageInfo info;
    if (!db.ReadInfo(&info)) return false;
    *before = info.imageCount + db.GetPendingCount();
    if (!db.SetLimitCount(uint32_t(0.95 * *before))) return false;
    if (!db.ReadInfo(&info)) return false;
    *after = info.imageCount + db.GetPendingCount();
    return true;
}

// One image file for everything: what a cut frees comes from holes, not from whole files.
struct OneFileOptions {
    OneFileOptions() : saved(ImageStore::DefaultOptions()) {
        ImageStoreOptions o = saved;
        o.maxFileBytes = 64ull << 20;
        o.commitIntervalMs = 50;
        ImageStore::SetDefaultOptions(o);
    }
    ~OneFileOptions() { ImageStore::SetDefaultOptions(saved); }
    ImageStoreOptions saved;
};

TEST(DiskFull, CutFreesSpaceAtOnceAndAddingResumes) {
    OneFileOptions options;
    test::TempDir dir;
    // A file system of 600 KiB for the image files: writes beyond it fail as on a full disk.
    const uint64_t quota = 600 * 1024;
    ImageDbEnv::Current().writeImage = [&](int fd, const iovec* iov, int count, off_t offset) -> ssize_t {
        size_t bytes = 0;
        for (int i = 0; i < count; ++i) bytes += iov[i].iov_len;
        if (AllocatedBytes(dir.path()) + bytes > quota) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwritev(fd, iov, count, offset);
    };
    ImageDatabase db;
    db.SetFilePath(dir.path() + "/Cam_1.pqz");
    ASSERT_TRUE(db.Open(0, 1));
    const uint32_t stored = FillUp(db, 1, 4000);
    ASSERT_GT(stored, 100u);
    ASSERT_LT(stored, 200u);
    const std::string pic = dir.path() + "/Cam_1_00001.pic";
    struct stat full {};
    ASSERT_EQ(::stat(pic.c_str(), &full), 0);

    uint32_t before = 0, after = 0;
    ASSERT_TRUE(CutTo95(db, &before, &after));
    EXPECT_EQ(before, stored);
    EXPECT_EQ(after, uint32_t(0.95 * stored));
    struct stat cut {};
    ASSERT_EQ(::stat(pic.c_str(), &cut), 0);
    EXPECT_EQ(cut.st_size, full.st_size) << "offsets of the records that stay do not move";
    EXPECT_LE(uint64_t(cut.st_blocks) * 512 + uint64_t(before - after - 1) * 4016, uint64_t(full.st_blocks) * 512)
        << "the blocks of the cut records are free";
    // The records that stay read back whole; the first of them follows the cut.
    ASSERT_TRUE(db.MoveFirst(true));
    EXPECT_EQ(db.GetUserValue(), before - after + 1);
    const auto first = test::FakeJpeg(db.GetUserValue(), 4000);
    EXPECT_EQ(0, std::memcmp(db.GetImageData(), first.data(), first.size()));

    // Recording resumes by itself: the next images go in without reopening anything.
    const auto jpeg = test::FakeJpeg(stored + 1, 4000);
    EXPECT_TRUE(db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), kBase + (stored + 1) * kSecond, stored + 1, 0));
    EXPECT_GT(FillUp(db, stored + 2, 4000), 0u);
    db.Close();
    ImageDbEnv::Reset();
}

// The same on a real tmpfs, cycle after cycle: a camera stores faster than the engine commits,
// the disk fills, the commit that follows finds little or no room, and the cut comes. Now and
// then the database is closed and opened again (its log then starts empty and must grow). The
// commits need room in the index's log, which the images must not have taken, and the cut must
// free room whether the images beyond the limit are committed or not: each cut takes the oldest
// images (the newest stays) and recording goes on every time.
TEST(DiskFull, RealSmallFileSystemRecoversAfterEveryCut) {
    OneFileOptions options;
    ImageStoreOptions slow = ImageStore::DefaultOptions();
    slow.commitIntervalMs = 3600 * 1000;  // commits come from the test and the cut only
    ImageStore::SetDefaultOptions(slow);
    test::TempDir dir;
    const std::string mnt = dir.path() + "/fs";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const int result = test::OnSmallTmpfs(mnt, 3 * 1024, [](const std::string& fs) {
        ImageDatabase db;
        db.SetFilePath(fs + "/Cam_1.pqz");
        if (!db.Open(0, 1)) return 2;
        uint32_t next = 1;
        for (int cycle = 0; cycle < 40; ++cycle) {
            if (cycle % 4 == 3 && (!db.Close() || !db.Open(0, 0))) return 7;
            const uint32_t stored = FillUp(db, next, 20000, 0);
            if (stored == 0 || stored > 100000) {
                std::fprintf(stderr, "cycle %d: %u stored\n", cycle, stored);
                return 3;
            }
            next += stored;
            db.Flush();  // the engine's commit after the disk filled: room for it or not
            uint32_t before = 0, after = 0;
            if (!CutTo95(db, &before, &after) || after >= before) {
                std::fprintf(stderr, "cycle %d: the cut failed (%u images before, %u after)\n", cycle, before, after);
                return 4;
            }
            if (!db.MoveLast(true) || db.GetUserValue() != next - 1) {
                std::fprintf(stderr, "cycle %d: the newest image is gone\n", cycle);
                return 8;
            }
            const auto jpeg = test::FakeJpeg(next, 20000);
            if (!db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), kBase + next * kSecond, next, 0)) {
                std::fprintf(stderr, "cycle %d: nothing stored after the cut\n", cycle);
                return 5;
            }
            if (!db.Flush() || !db.MoveLast(true) || db.GetUserValue() != next) return 6;
            ++next;
        }
        db.Close();
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "step that failed";
}

// Another program takes the rest of the disk, room the engine keeps for its cuts included, and
// the cut drops more rows than the index's log has room for in one transaction (it writes every
// index page it empties). The cut is made in steps, each durable before its records are punched
// out, until the limit holds, a count limit or an age limit; recording goes on after it.
TEST(DiskFull, ACutTheLogHasNoRoomForIsMadeInSteps) {
    constexpr uint32_t kImages = 40000;
    struct Case {
        const char* what;
        std::function<bool(ImageDatabase&)> cut;  // to the newest half
    } cases[] = {
        {"a count limit", [](ImageDatabase& db) { return db.SetLimitCount(kImages / 2) != 0; }},
        {"an age limit",
         [](ImageDatabase& db) {
             SetImageStoreClock([] { return kBase + (kImages + 1) * kSecond; });
             return db.SetLimitAge(SysTimeSpan(0, 0, 0, kImages / 2, 0)) != 0;
         }},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string mnt = dir.path() + "/fs";
        ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
        const int result = test::OnSmallTmpfs(mnt, 24 * 1024, [&](const std::string& fs) {
            ImageDatabase db;
            db.SetFilePath(fs + "/Cam_1.pqz");
            if (!db.Open(0, 1)) return 2;
            for (uint32_t n = 1; n <= kImages; ++n) {
                const auto jpeg = test::FakeJpeg(n, 100);
                if (!db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), kBase + n * kSecond, n, 0)) return 3;
                if (n % 2000 == 0 && !db.Flush()) return 4;
            }
            // Every block but 64 KiB: less than the log needs for the whole cut, more than a step's.
            {
                std::ofstream filler(fs + "/filler", std::ios::binary);
                const std::string block(4096, 'o');
                for (;;) {
                    struct statvfs vfs {};
                    if (::statvfs(fs.c_str(), &vfs) != 0 || vfs.f_bavail * vfs.f_frsize <= 64 * 1024) break;
                    if (!filler.write(block.data(), std::streamsize(block.size())).flush()) break;
                }
            }
            if (!c.cut(db)) return 5;
            if (db.GetImageCount() != kImages / 2) return 6;
            if (!db.MoveFirst(true) || db.GetUserValue() != kImages / 2 + 1) return 7;
            const auto jpeg = test::FakeJpeg(kImages + 1, 100);
            if (!db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), kBase + (kImages + 1) * kSecond, kImages + 1, 0))
                return 8;
            if (!db.Flush() || !db.MoveLast(true) || db.GetUserValue() != kImages + 1) return 9;
            return 0;
        });
        if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
        EXPECT_EQ(result, 0) << c.what << ": step that failed";
    }
}

// A reader on a full disk: recovery finds a record behind the index's back but cannot write;
// the index, sound as it is, is read all the same.
TEST(DiskFull, ReaderOnAFullDiskReadsTheIndexAsItIs) {
    OneFileOptions options;
    test::TempDir dir;
    const std::string mnt = dir.path() + "/fs";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const int result = test::OnSmallTmpfs(mnt, 8 * 1024, [](const std::string& fs) {
        {
            ImageDatabase db;
            db.SetFilePath(fs + "/Cam_1.pqz");
            if (!db.Open(0, 1)) return 2;
            for (uint32_t n = 1; n <= 5; ++n) {
                const auto jpeg = test::FakeJpeg(n, 1000);
                if (!db.AddImageAt(jpeg.data(), 1000, kBase + n * kSecond, n, 0)) return 3;
            }
            db.Close();
        }
        // A record written but never indexed, then a disk filled to the last block.
        const auto extra = test::DamagedRecord(6);
        const int pic = ::open((fs + "/Cam_1_00001.pic").c_str(), O_WRONLY | O_APPEND);
        if (pic < 0 || ::write(pic, extra.data(), extra.size()) != ssize_t(extra.size())) return 4;
        ::close(pic);
        const int filler = ::open((fs + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::vector<char> block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
        ImageDatabase reader;
        reader.SetFilePath(fs + "/Cam_1.pqz");
        if (!reader.Open(1, 0)) {
            std::fprintf(stderr, "open status %u\n", reader.GetOpenStatus());
            return 5;
        }
        uint32_t n = 0;
        for (int ok = reader.MoveFirst(true); ok; ok = reader.MoveNext(true)) ++n;
        return n >= 5 ? 0 : 6;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "step that failed";
}

// A closed index on a disk with no room left is read as it lies: the reader takes no disk space
// (nothing in "-wal" or "-shm"; a limit it is asked for takes the writer's claim first, whose
// lock file takes none) and refuses to change the limits.
TEST(DiskFull, ReaderOfAClosedIndexOnAFullDiskWritesNothing) {
    test::TempDir dir;
    const std::string mnt = dir.path() + "/fs";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const int result = test::OnSmallTmpfs(mnt, 8 * 1024, [](const std::string& fs) {
        const std::string folder = fs + "/db";
        if (::mkdir(folder.c_str(), 0755) != 0) return 2;
        {
            ImageDatabase db;
            db.SetFilePath(folder + "/Cam_1.pqz");
            if (!db.Open(0, 1)) return 3;
            for (uint32_t n = 1; n <= 5; ++n) {
                const auto jpeg = test::FakeJpeg(n, 1000);
                if (!db.AddImageAt(jpeg.data(), 1000, kBase + n * kSecond, n, 0)) return 4;
            }
            db.Close();
        }
        ::unlink((folder + "/Cam_1.chk").c_str());
        const int filler = ::open((fs + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::vector<char> block(4096, 'x');
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        ::close(filler);
        const std::vector<std::string> before = test::ListDir(folder);
        ImageDatabase reader;
        reader.SetFilePath(folder + "/Cam_1.pqz");
        if (!reader.Open(1, 0)) return 5;
        uint32_t n = 0;
        for (int ok = reader.MoveFirst(true); ok; ok = reader.MoveNext(true)) ++n;
        if (n != 5) return 6;
        if (reader.SetLimitCount(2)) return 7;
        reader.Close();
        // The refused limit may leave the writer's lock file behind, empty (it is taken before
        // anything is written); nothing else is made.
        for (const std::string& name : test::ListDir(folder)) {
            if (std::find(before.begin(), before.end(), name) != before.end()) continue;
            struct stat st {};
            const bool sqliteSide = name == "Cam_1.pqz-wal" || name == "Cam_1.pqz-shm" || name == "Cam_1.chk";
            if (!sqliteSide || ::stat((folder + "/" + name).c_str(), &st) != 0 || st.st_blocks != 0) {
                std::fprintf(stderr, "made %s\n", name.c_str());
                return 8;
            }
        }
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "step that failed";
}

}  // namespace
}  // namespace vg
