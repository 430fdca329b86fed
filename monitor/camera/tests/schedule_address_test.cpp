/*
 * Checks the weekly schedule and the clock reader. SlotOf numbers five-minute slots from Sunday
 * midnight. Load reads one camera channel's section from each schedule file into ranges, and
 * IsActiveAt tests a time against the ranges of one kind with the end slot excluded. A clock on an
 * unreadable device gives empty texts and no sync.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>

#include "monitor/camera/WeekSchedule.h"

using namespace vg;
namespace fs = std::filesystem;

TEST(WeekSchedule, Slots) {
    EXPECT_EQ(CWeekSchedule::SlotOf(0, 0, 4), 0);      // Sunday 00:04
    EXPECT_EQ(CWeekSchedule::SlotOf(6, 23, 59), 2015);  // Saturday 23:59
    // There are 288 slots a day and 12 an hour: 1*288 + 8*12 + 7/5 = 288 + 96 + 1 = 385.
    EXPECT_EQ(CWeekSchedule::SlotOf(1, 8, 7), 385);     // Monday 08:07
}

TEST(WeekSchedule, ReadsRangesAndAnswersByTime) {
    fs::path dir = fs::path(::testing::TempDir()) / ("sched_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // NoEntries says 4, but only entries 0, 2 and 3 are written; the reversed 100 - 50 entry is
    // still kept as a range.
    std::ofstream(dir / "Record.sch") << "[000000ABCDEF_1]\r\nNoEntries = 4\r\nSchedule0 = 0 - 2016\r\n"
                                         "Schedule2 = 100 - 50\r\nSchedule3 = garbage\r\n";
    std::ofstream(dir / "Event.sch") << "[000000ABCDEF_1]\r\nNoEntries=1\r\nSchedule0=385 - 386\r\n";
    // An absurd NoEntries must still leave the single Schedule0 entry readable.
    std::ofstream(dir / "Email.sch") << "[000000ABCDEF_1]\r\nNoEntries=99999999\r\nSchedule0=0 - 0\r\n";
    CWeekSchedule s;
    s.Load(dir.string(), "000000ABCDEF", 1);
    EXPECT_EQ(s.Ranges(CWeekSchedule::kRecord).size(), 2u);  // entry 1 missing, entry 3 unreadable
    SysTime monday0807(2026, 12, 7, 8, 7, 0, 0);             // 7 December 2026 is a Monday
    SysTime monday0810(2026, 12, 7, 8, 10, 0, 0);
    EXPECT_EQ(s.IsActiveAt(CWeekSchedule::kRecord, monday0807), 1);  // 0 - 2016: the whole week
    EXPECT_EQ(s.IsActiveAt(CWeekSchedule::kEvent, monday0807), 1);
    EXPECT_EQ(s.IsActiveAt(CWeekSchedule::kEvent, monday0810), 0);   // end slot excluded
    EXPECT_EQ(s.IsActiveAt(CWeekSchedule::kEmail, monday0807), 0);   // 0 - 0 covers nothing
    EXPECT_EQ(s.IsActiveAt(CWeekSchedule::kSound, monday0807), 0);   // no file: empty list
    EXPECT_EQ(CRtcClock().SyncSystemClock(), 0);
}

TEST(RtcClock, UnreadableDeviceGivesEmptyTexts) {
    CRtcClock clock("/nonexistent/rtc");
    CRtcClock::Reading r{};
    EXPECT_FALSE(clock.Read(&r));
    EXPECT_EQ(clock.DateText(), "");
    EXPECT_EQ(clock.TimeText(), "");
    EXPECT_EQ(clock.SyncSystemClock(), 0);
}
