// Hostile and damaged databases through the access class, as a reader and as the writer: no
// byte of an image file changes, memory stays bounded, what can be read is read, and what was
// lost is reported with where.
#include <gtest/gtest.h>

#include <algorithm>

#include "DamagedDatabases.h"
#include "ImageDbEnv.h"
#include "ImageStore.h"

namespace vg {
namespace {

using test::Damage;
using test::DamagedCases;

struct DamagedDatabaseTest : ::testing::Test {
    void SetUp() override {
        ImageDbEnv::Current().report = [this](const std::string& text) { reports.push_back(text); };
        folder = dir.path();
        path = folder + "/Cam_1.pqz";
    }
    void TearDown() override { ImageDbEnv::Reset(); }

    // The records whose image reads back as it was written.
    static uint32_t Readable(ImageDatabase& db) {
        std::vector<uint64_t> times;
        for (int ok = db.MoveFirst(false); ok; ok = db.MoveNext(false)) times.push_back(db.GetTime());
        uint32_t good = 0;
        for (uint64_t t : times) {
            if (!db.MoveToTime(t, true)) continue;
            const auto want = test::FakeJpeg(db.GetUserValue(), test::kDamagedJpegSize);
            if (db.GetImageSize() == want.size() && std::memcmp(db.GetImageData(), want.data(), want.size()) == 0) ++good;
        }
        return good;
    }

    test::TempDir dir;
    std::string folder, path;
    std::vector<std::string> reports;
};

TEST_F(DamagedDatabaseTest, ReaderAndWriterChangeNoImageByteAndStayBounded) {
    for (const test::DamagedCase& c : DamagedCases()) {
        SCOPED_TRACE(c.name);
        test::TempDir caseDir;
        folder = caseDir.path();
        path = folder + "/Cam_1.pqz";
        reports.clear();
        test::MakeDamaged(c.damage, folder, "Cam_1");
        const bool foreignIndex = c.damage == Damage::NotSqlite || c.damage == Damage::WrongSchema;
        const test::FolderSnapshot snapshot(folder, foreignIndex);
        const long peak = test::PeakRssKiB();

        // A reader, as the playback library opens.
        {
            ImageDatabase reader;
            reader.SetFilePath(path);
            ASSERT_EQ(reader.Open(1, 0) != 0, c.opens) << "status " << reader.GetOpenStatus();
            if (c.opens) EXPECT_EQ(Readable(reader), c.readable);
            else EXPECT_EQ(reader.GetOpenStatus(), uint32_t(kStoreDamaged));
        }
        EXPECT_EQ(snapshot.Changed(), std::vector<std::string>{});

        // The writer, as the recorder opens and stores.
        {
            ImageDatabase writer;
            writer.SetFilePath(path);
            ASSERT_EQ(writer.Open(1, 1) != 0, c.opens);
            if (c.opens) {
                const auto jpeg = test::FakeJpeg(9, test::kDamagedJpegSize);
                EXPECT_TRUE(writer.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), test::kDamagedBaseTime + 9 * test::kDamagedSecond, 9, 1));
                EXPECT_TRUE(writer.Flush());
                EXPECT_EQ(Readable(writer), c.readable + 1);
            }
        }
        EXPECT_EQ(snapshot.Changed(), std::vector<std::string>{});
        EXPECT_LT(test::PeakRssKiB() - peak, test::kBoundedGrowthKiB) << "peak memory grew by KiB";

        if (c.damage == Damage::TornLastRecord) {
            // Said once, with the file, where it ends and how many records went.
            bool lost = false;
            for (const std::string& r : reports)
                lost = lost || (r.find("Cam_1_00001.pic ends at byte 4564: 1 indexed record(s) from byte 4064") != std::string::npos);
            EXPECT_TRUE(lost) << ::testing::PrintToString(reports);
        }
        if (c.damage == Damage::DamagedTail || c.damage == Damage::TornLastRecord) {
            // The writer appended nothing after the damaged or torn bytes: it began a new file.
            EXPECT_TRUE(test::Exists(folder + "/Cam_1_00002.pic"));
        }
    }
}

// Rows left pointing at records a cut punched out (its commit was lost) are missing, never an
// image of zeros: steps, with or without the image, pass over them, and reading one by its
// time finds nothing.
TEST_F(DamagedDatabaseTest, RowsOfAPunchedOutCutReadAsMissing) {
    test::MakeDamaged(Damage::CutNotCommitted, folder, "Cam_1");
    ImageDatabase db;
    db.SetFilePath(path);
    ASSERT_TRUE(db.Open(1, 0));
    for (bool withImage : {false, true}) {
        SCOPED_TRACE(withImage ? "with image" : "header only");
        std::vector<uint32_t> values;
        for (int ok = db.MoveFirst(withImage); ok; ok = db.MoveNext(withImage)) values.push_back(db.GetUserValue());
        EXPECT_EQ(values, (std::vector<uint32_t>{3, 4, 5}));
        values.clear();
        for (int ok = db.MoveLast(withImage); ok; ok = db.MovePrev(withImage)) values.push_back(db.GetUserValue());
        EXPECT_EQ(values, (std::vector<uint32_t>{5, 4, 3}));
    }
    ASSERT_TRUE(db.MoveToTime(test::kDamagedBaseTime + 1 * test::kDamagedSecond, true));
    EXPECT_EQ(db.GetUserValue(), 3u);
    const auto want = test::FakeJpeg(3, test::kDamagedJpegSize);
    ASSERT_EQ(db.GetImageSize(), want.size());
    EXPECT_EQ(0, std::memcmp(db.GetImageData(), want.data(), want.size()));
}

}  // namespace
}  // namespace vg

namespace vg {
namespace {

// A row that cannot be read (its offset or length no longer match its record) is stepped over by
// every walk, in both directions and with or without images, and reported once per handle; a
// count of the range still counts it.
TEST_F(DamagedDatabaseTest, WalksStepOverRowsThatCannotBeRead) {
    {
        ImageDatabase w;
        w.SetFilePath(path);
        ASSERT_TRUE(w.Open(0, 1));
        for (uint32_t n = 1; n <= 50; ++n) {
            const auto j = test::FakeJpeg(n, test::kDamagedJpegSize);
            ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), test::kDamagedBaseTime + n * test::kDamagedSecond, n, 0));
        }
        ASSERT_TRUE(w.Close());
    }
    const std::vector<std::vector<uint32_t>> damaged = {{1}, {11}, {50}, {1, 2, 25, 49, 50}};
    for (const auto& rows : damaged) {
        SCOPED_TRACE(::testing::PrintToString(rows));
        std::string sql = "UPDATE images SET off = off + 7 WHERE value IN (";
        for (uint32_t v : rows) sql += std::to_string(v) + (v == rows.back() ? ")" : ",");
        test::ExecSql(path, sql);
        std::vector<uint32_t> want;
        for (uint32_t n = 1; n <= 50; ++n)
            if (std::find(rows.begin(), rows.end(), n) == rows.end()) want.push_back(n);
        for (bool withImage : {true, false}) {
            reports.clear();
            ImageDatabase r;
            r.SetFilePath(path);
            ASSERT_TRUE(r.Open(0, 0));
            std::vector<uint32_t> forward, backward;
            for (int ok = r.MoveFirst(withImage); ok; ok = r.MoveNext(withImage)) forward.push_back(r.GetUserValue());
            for (int ok = r.MoveLast(withImage); ok; ok = r.MovePrev(withImage)) backward.insert(backward.begin(), r.GetUserValue());
            EXPECT_EQ(forward, want);
            EXPECT_EQ(backward, want);
            EXPECT_EQ(reports.size(), 1u) << "one line per handle, not one per step";
            // A count takes in the rows the walk stepped over: what a walk leaves out is told.
            uint32_t count = 0;
            ASSERT_TRUE(r.CountImages(test::kDamagedBaseTime + test::kDamagedSecond,
                                      test::kDamagedBaseTime + 50 * test::kDamagedSecond, &count));
            EXPECT_EQ(count, 50u);
        }
        test::ExecSql(path, sql.replace(sql.find("+ 7"), 3, "- 7"));
    }
}

}  // namespace
}  // namespace vg

namespace vg {
namespace {

// Every cell of the page that holds the images table zeroed, as a damaged disk or a bad copy
// leaves it: SQLite still opens the index and hands out rows of NULLs that answer no query.
void ZeroImageRows(const std::string& index) {
    int64_t root = 0, pageSize = 0;
    {
        sqlite3* h = nullptr;
        sqlite3_open_v2(index.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master"
                              " WHERE name='images'", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) {
            root = sqlite3_column_int64(s, 0);
            pageSize = sqlite3_column_int64(s, 1);
        }
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    ASSERT_GT(root, 0);
    auto bytes = test::ReadAll(index);
    ASSERT_GE(int64_t(bytes.size()), root * pageSize);
    uint8_t* page = bytes.data() + (root - 1) * pageSize;
    ASSERT_EQ(page[0], 0x0A) << "the rows fit one leaf page";
    const size_t contentStart = size_t(page[5]) << 8 | page[6];
    std::fill(page + contentStart, page + pageSize, uint8_t(0));
    test::WriteAll(index, bytes);
}

// A damaged index fails every read at once, with one line in the log: no walk circles on rows
// it cannot get past, and nothing waits for a lock.
TEST_F(DamagedDatabaseTest, ADamagedIndexFailsReadsAtOnceWithOneLogLine) {
    {
        ImageDatabase w;
        w.SetFilePath(path);
        ASSERT_TRUE(w.Open(0, 1));
        for (uint32_t n = 1; n <= 5; ++n) {
            const auto j = test::FakeJpeg(n, test::kDamagedJpegSize);
            ASSERT_TRUE(w.AddImageAt(j.data(), uint32_t(j.size()), test::kDamagedBaseTime + n * test::kDamagedSecond, n, 0));
        }
        ASSERT_TRUE(w.Close());
    }
    ZeroImageRows(path);
    const test::FolderSnapshot snapshot(folder, true);
    ImageDatabase r;
    r.SetFilePath(path);
    ASSERT_TRUE(r.Open(0, 0));
    for (bool withImage : {true, false}) {
        EXPECT_FALSE(r.MoveFirst(withImage));
        EXPECT_FALSE(r.MoveLast(withImage));
        EXPECT_FALSE(r.MoveNext(withImage));
        EXPECT_FALSE(r.MovePrev(withImage));
    }
    EXPECT_FALSE(r.MoveToTime(test::kDamagedBaseTime + 3 * test::kDamagedSecond));
    r.Close();
    EXPECT_EQ(snapshot.Changed(), std::vector<std::string>{});
    const auto damaged = std::count_if(reports.begin(), reports.end(), [](const std::string& line) {
        return line.find("Cam_1.pqz: the index is damaged") != std::string::npos;
    });
    EXPECT_EQ(damaged, 1) << ::testing::PrintToString(reports);
}

}  // namespace
}  // namespace vg
