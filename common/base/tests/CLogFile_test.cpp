/*
 * Tests the logger that writes timestamped lines into one text file per day in a chosen folder and
 * deletes old day files on request. Each test injects a FixedClock, so file names, dates and purge
 * ages depend only on the time a test sets. Kind numbers become column text through a kind table
 * and the current language library, which SetUp loads before any Write. The tests pin down the
 * exact line layout with CRLF endings, the midnight split, which files Purge removes, that
 * concurrent lines stay whole, and that entries are dropped when no usable folder exists.
 */
#include "common/base/CLogFile.h"
#include "common/base/SysTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/LanguageLibrary.h"

namespace vg {
namespace {

namespace fs = std::filesystem;

class FixedClock : public LogClock {
public:
    // The atomic lets a test move the time while writer threads read it.
    time_t Now() const override { return now.load(); }
    std::atomic<time_t> now{0};
};

// Builds the time_t for a calendar time in local time through SysTime, so expected file names and
// timestamps line up with what the logger formats.
time_t Local(int y, int mo, int d, int h, int mi, int s) { return vg::SysTime(y, mo, d, h, mi, s, 0).GetTime(); }

class LogTest : public testing::Test {
protected:
    // mkdtemp gives each test its own empty folder, so Files() sees only what the test and the
    // logger made.
    void SetUp() override {
        char tmpl[] = "/tmp/vg_log_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string error;
        ASSERT_TRUE(language_.Load(VG_BASE_TEST_LANGUAGE, &error)) << error;
        // Kind text is looked up through the current language library, so it must be set before
        // any Write or KindText.
        LanguageLibrary::SetCurrent(&language_);
        log_.SetClock(&clock_);
        // The second argument is the number of days Purge keeps, as the purge tests show.
        log_.SetFolder(dir_, 2);
    }
    void TearDown() override {
        // language_ dies with the fixture, so the global pointer is cleared before then.
        LanguageLibrary::SetCurrent(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    // Writes one byte so each name exists as a regular file.
    void Touch(const std::string& name) const { std::ofstream(dir_ + "/" + name) << "x"; }

    std::string dir_;
    LanguageLibrary language_;
    FixedClock clock_;
    CLogFile log_;
};

TEST_F(LogTest, LinesHaveTheExactLayoutAndCrLf) {
    clock_.now = Local(2026, 3, 7, 9, 5, 4);
    log_.Write(1, "[Lobby] Door", "Camera started");
    // Kind 11 has no text, so the kind column is all spaces but keeps its width.
    log_.Write(11, "", "no kind text");  // outside the table: a blank kind column
    log_.WriteById(180 / 36, "C:/db/path/that/is/longer/than/thirty/chars", 500);  // kind 5 -> 180

    const std::string expected =
        "03/07/26 09:05:04  Information      [Lobby] Door                    Camera started\r\n"
        "03/07/26 09:05:04                                                   no kind text\r\n"
        "03/07/26 09:05:04  Camera           C:/db/path/that/is/longer/than/thirty/chars  Recording started\r\n";
    // Each column is padded to a fixed width and then followed by two spaces, and a longer source
    // is not cut, so the message shifts right.
    EXPECT_EQ(Read("20260307_log.txt"), expected);
}

// The file is chosen from the clock at each Write, so one second across midnight, here also across
// a year, lands in a new day file.
TEST_F(LogTest, EntriesEitherSideOfMidnightGoToTwoDayFiles) {
    clock_.now = Local(2026, 12, 31, 23, 59, 59);
    log_.Write(2, "src", "last of the year");
    clock_.now = Local(2027, 1, 1, 0, 0, 0);
    log_.Write(2, "src", "first of the year");
    EXPECT_EQ(Read("20261231_log.txt"),
              "12/31/26 23:59:59  Error            src                             last of the year\r\n");
    EXPECT_EQ(Read("20270101_log.txt"),
              "01/01/27 00:00:00  Error            src                             first of the year\r\n");
}

// Two tables map the same kind number to different text ids, with 0 meaning no text. Unknown kinds
// such as 11 and -1 give 0 in both.
TEST_F(LogTest, KindTables) {
    struct Case {
        int kind;
        unsigned recorder, steward;
    };
    const Case cases[] = {{1, 146, 196}, {2, 147, 197}, {3, 163, 0},  {11, 0, 0},
                          {13, 218, 0},  {256, 150, 0}, {2048, 201, 0}, {-1, 0, 0}};
    CLogFile steward(CLogFile::KindTable::Steward);
    for (const Case& c : cases) {
        EXPECT_EQ(log_.KindTextId(c.kind), c.recorder) << c.kind;
        EXPECT_EQ(steward.KindTextId(c.kind), c.steward) << c.kind;
    }
    EXPECT_EQ(log_.KindText(1), "Information");
    EXPECT_EQ(steward.KindText(1), "Steward info");
    EXPECT_EQ(log_.KindText(11), "");
}

// With the clock on 20261212 and 2 days kept, 20261209 and 20251212 are too old. The future
// 20270101 stays. Names in the day-file pattern that are not a real date, such as notes_ or month
// 13, are removed. Names outside the pattern and a directory are left alone.
TEST_F(LogTest, PurgeKeepsTodayAndTheDaysToKeep) {
    clock_.now = Local(2026, 12, 12, 10, 30, 0);
    for (const char* name : {"20261212_log.txt", "20261211_log.txt", "20261210_log.txt",
                             "20261209_log.txt", "20251212_log.txt", "20270101_log.txt",
                             "notes_log.txt", "20261301_log.txt", "20260101.txt", "readme.txt"})
        Touch(name);
    ASSERT_EQ(mkdir((dir_ + "/20000101_log.txt").c_str(), 0700), 0);

    log_.Purge();  // 2 days to keep
    EXPECT_EQ(Files(), (std::set<std::string>{"20261212_log.txt", "20261211_log.txt",
                                              "20261210_log.txt", "20270101_log.txt",
                                              "20260101.txt", "readme.txt", "20000101_log.txt"}));

    // With 0 days kept, only today's file and the future one stay among the dated files.
    log_.SetFolder(dir_, 0);
    log_.Purge();
    EXPECT_EQ(Files(), (std::set<std::string>{"20261212_log.txt", "20270101_log.txt", "20260101.txt",
                                              "readme.txt", "20000101_log.txt"}));
}

// Age is counted in calendar days, not seconds. At 00:00:01 the file from yesterday is one day
// old, so one kept day spares it and zero removes it.
TEST_F(LogTest, PurgeJustAfterMidnightCountsWholeDays) {
    clock_.now = Local(2026, 12, 12, 0, 0, 1);
    Touch("20261211_log.txt");  // 1 day and 1 second old
    Touch("20261212_log.txt");
    log_.SetFolder(dir_, 1);
    log_.Purge();
    EXPECT_EQ(Files(), (std::set<std::string>{"20261211_log.txt", "20261212_log.txt"}));
    log_.SetFolder(dir_, 0);
    log_.Purge();
    EXPECT_EQ(Files(), (std::set<std::string>{"20261212_log.txt"}));
}

// 8 threads write 200 lines each, 1600 in all, and each line's message is 100 copies of that
// thread's own letter.
TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
    clock_.now = Local(2026, 6, 1, 12, 0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                log_.Write(1, "thread " + std::to_string(t), std::string(100, static_cast<char>('a' + t)));
        });
    for (auto& th : threads) th.join();

    std::istringstream in(Read("20260601_log.txt"));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // getline drops the '\n'. That leaves a 17-character timestamp, then the 15-wide kind and
        // the 30-wide source, each followed by two spaces, then the 100-character message and
        // '\r'.
        ASSERT_EQ(line.size(), 17 + 2 + 15 + 2 + 30 + 2 + 100 + 1u) << line;
        ASSERT_EQ(line.back(), '\r');
        const char c = line[line.size() - 2];
        // If two writes interleaved, the last 100 characters would mix letters or the length would
        // differ.
        ASSERT_EQ(line.substr(line.size() - 101, 100), std::string(100, c));
    }
    EXPECT_EQ(count, 1600);
}

TEST_F(LogTest, EntriesWithoutAUsableFolderAreDropped) {
    CLogFile unset;
    unset.SetClock(&clock_);
    clock_.now = Local(2026, 6, 1, 12, 0, 0);
    unset.Write(1, "x", "nowhere");  // no folder set: nothing is written anywhere
    EXPECT_EQ(unset.GetFolder(), "");

    // The folder does not exist and is not created. The Write is dropped, and Purge leaves the
    // test folder empty.
    log_.SetFolder(dir_ + "/missing", 2);
    log_.Write(1, "x", "dropped");
    log_.Purge();
    EXPECT_TRUE(Files().empty());
}

// DayFileName and FormatLine are static and work from a struct tm, so they need no clock or
// folder.
TEST(LogFormat, NamesAndLongFields) {
    struct tm tm {};
    tm.tm_year = 2005 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 9;
    tm.tm_hour = 23;
    tm.tm_min = 4;
    tm.tm_sec = 5;
    EXPECT_EQ(CLogFile::DayFileName(tm), "20050109_log.txt");
    const std::string longKind(20, 'k');
    EXPECT_EQ(CLogFile::FormatLine(tm, longKind, "s", "t"), "01/09/05 23:04:05  " + longKind + "  s" +
                                                               std::string(29, ' ') + "  t");
}

}  // namespace
}  // namespace vg
