/*
 * Exercises SysTime and SysTimeSpan: the year rules and range checks of Set, conversions between
 * calendar fields, file times and time_t, arithmetic that carries across units, and the span unit
 * getters. Several cases pin behaviour the class keeps. A refused Set leaves the current local
 * time. Day of week is 1..7 after construction from fields but 0..6 after the other conversions. A
 * day such as the 31st of February is stored but has no file time. Checks against the current time
 * allow a few seconds of slack because the clock moves between calls.
 */
#include "common/base/SysTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vg {
namespace {

// Set's argument rules: range test as passed, two-digit years, clamp to 1971..2038.
TEST(SysTimeSet, YearRulesAndRangeTest) {
    struct Case {
        int year, month, day, hour, minute, second, ms;
        int result;
        int storedYear;  // 0: not checked (rejected, value is now)
    };
    // The range test runs on the year as passed, so 0 and 2039 are refused while 1500 passes and
    // is then clamped to 1971. Two-digit years read as 2000 plus the year below 70 and 1900 plus
    // it from 70: 69 reads as 2069 and is clamped to 2038, and 70 reads as 1970 and is clamped to
    // 1971.
    const Case cases[] = {
        {5, 6, 1, 0, 0, 0, 0, 1, 2005},       {69, 6, 1, 0, 0, 0, 0, 1, 2038},
        {70, 6, 1, 0, 0, 0, 0, 1, 1971},      {99, 6, 1, 0, 0, 0, 0, 1, 1999},
        {1500, 6, 1, 0, 0, 0, 0, 1, 1971},    {2038, 12, 31, 23, 59, 59, 999, 1, 2038},
        {2039, 1, 1, 0, 0, 0, 0, 0, 0},       {0, 1, 1, 0, 0, 0, 0, 0, 0},
        {2004, 13, 1, 0, 0, 0, 0, 0, 0},      {2004, 0, 1, 0, 0, 0, 0, 0, 0},
        {2004, 1, 32, 0, 0, 0, 0, 0, 0},      {2004, 1, 0, 0, 0, 0, 0, 0, 0},
        {2004, 1, 1, 24, 0, 0, 0, 0, 0},      {2004, 1, 1, 0, 60, 0, 0, 0, 0},
        {2004, 1, 1, 0, 0, 60, 0, 0, 0},      {2004, 1, 1, 0, 0, 0, 1000, 0, 0},
        {2004, 1, 1, -1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from a fixed value makes a refused Set visible, because afterwards the value is
        // the current time and no longer in 1999.
        SysTime t(1999, 1, 1, 0, 0, 0, 0);
        const int r = t.Set(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms);
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                        << ":" << c.minute << ":" << c.second << "." << c.ms);
        EXPECT_EQ(r, c.result);
        if (c.result) {
            EXPECT_EQ(t.GetYear(), c.storedYear);
            EXPECT_EQ(t.GetMonth(), c.month);
            EXPECT_EQ(t.GetDay(), c.day);
            EXPECT_EQ(t.GetHour(), c.hour);
            EXPECT_EQ(t.GetMinute(), c.minute);
            EXPECT_EQ(t.GetSecond(), c.second);
            EXPECT_EQ(t.GetMilliseconds(), c.ms);
        } else {
            // The value became the current local time.
            const SysTime now;
            // Five seconds of slack covers the clock moving between Set and the construction of
            // now.
            EXPECT_LE(std::llabs(t.Difference(now).GetTotalSeconds()), 5);
        }
    }
}

TEST(SysTimeSet, DayOfWeekCountsSundayAsOneOnlyForSet) {
    SysTime t(2026, 12, 13, 12, 0, 0, 0);  // a Sunday
    EXPECT_EQ(t.GetDayOfWeek(), 1);
    SysTime u(2026, 12, 12, 12, 0, 0, 0);  // a Saturday
    EXPECT_EQ(u.GetDayOfWeek(), 7);
    // Built from the file time, the same instant carries the system's 0..6 and still compares equal.
    SysTime f = SysTime::FromFileTime(t.GetFileTime());
    EXPECT_EQ(f.GetDayOfWeek(), 0);
    // Comparisons look at the instant and not at the day-of-week field, so 0 against 1 does not
    // make the two values differ.
    EXPECT_TRUE(f == t);
    EXPECT_FALSE(f != t);
    EXPECT_TRUE(f <= t && f >= t);
}

TEST(SysTimeSet, ThirtyFirstFebruaryIsStoredButDoesNotConvert) {
    SysTime t(2000, 1, 1, 0, 0, 0, 0);
    ASSERT_EQ(t.Set(2004, 2, 31, 10, 0, 0, 0), 1);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 31);
    // With no valid file time, GetFileTime returns 0 and the two-part form returns false.
    EXPECT_EQ(t.GetFileTime(), 0u);
    uint32_t lo = 1, hi = 1;
    EXPECT_FALSE(t.GetFileTime(&lo, &hi));

    // Adding or subtracting a span needs a file time, so this value is left exactly as it was.
    t += SysTimeSpan(1, 0, 0, 0, 0);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 31);
    t -= SysTimeSpan(1, 0, 0, 0, 0);
    EXPECT_EQ(t.GetDay(), 31);

    // operator+ starts from the current time and keeps it.
    const SysTime sum = t + SysTimeSpan(1, 0, 0, 0, 0);
    EXPECT_LE(std::llabs(sum.Difference(SysTime()).GetTotalSeconds()), 5);
}

// File time of fields taken as they are: 100 ns units since 1601-01-01 00:00:00.
TEST(SysTimeFileTime, KnownValuesBothWays) {
    struct Case {
        int year, month, day, hour, minute, second, ms, dayOfWeek;
        uint64_t fileTime;
    };
    const Case cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 1, 0ull},
        {1970, 1, 1, 0, 0, 0, 0, 4, 116444736000000000ull},
        {2000, 2, 29, 12, 34, 56, 789, 2, 125963012967890000ull},
        {2038, 1, 19, 3, 14, 7, 0, 2, 137919572470000000ull},
        {9999, 12, 31, 23, 59, 59, 999, 5, 2650467743999990000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        uint64_t ft = 0;
        // FieldsToFileTime checks the fields before it writes the count; the 1970 case gives the
        // offset between the two epochs in 100 ns units.
        ASSERT_TRUE(SysTime::FieldsToFileTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms, &ft));
        EXPECT_EQ(ft, c.fileTime);

        SysTime t(2000, 1, 1, 0, 0, 0, 0);
        // SetFileTime takes the low 32 bits first and the high 32 bits second.
        ASSERT_EQ(t.SetFileTime(static_cast<uint32_t>(c.fileTime), static_cast<uint32_t>(c.fileTime >> 32)), 1);
        EXPECT_EQ(t.GetYear(), c.year);
        EXPECT_EQ(t.GetMonth(), c.month);
        EXPECT_EQ(t.GetDay(), c.day);
        EXPECT_EQ(t.GetHour(), c.hour);
        EXPECT_EQ(t.GetMinute(), c.minute);
        EXPECT_EQ(t.GetSecond(), c.second);
        EXPECT_EQ(t.GetMilliseconds(), c.ms);
        // After SetFileTime, day of week counts from Sunday as 0, so the first case yields 1 and
        // the 1970 case yields 4.
        EXPECT_EQ(t.GetDayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(t.GetFileTime(), c.fileTime);
        uint32_t lo = 0, hi = 0;
        EXPECT_TRUE(t.GetFileTime(&lo, &hi));
        EXPECT_EQ((static_cast<uint64_t>(hi) << 32) | lo, c.fileTime);
    }
}

TEST(SysTimeFileTime, InvalidFieldsAndOutOfRangeFileTimes) {
    uint64_t ft = 7;
    EXPECT_FALSE(SysTime::FieldsToFileTime(2001, 2, 29, 0, 0, 0, 0, &ft));  // not a leap year
    EXPECT_TRUE(SysTime::FieldsToFileTime(2000, 2, 29, 0, 0, 0, 0, &ft));   // 400-year rule
    EXPECT_FALSE(SysTime::FieldsToFileTime(1900, 2, 29, 0, 0, 0, 0, &ft));  // 100-year rule
    // Years before 1601 have no file time.
    EXPECT_FALSE(SysTime::FieldsToFileTime(1600, 12, 31, 0, 0, 0, 0, &ft));
    EXPECT_FALSE(SysTime::FieldsToFileTime(2004, 4, 31, 0, 0, 0, 0, &ft));

    // A file time with the top bit set cannot be converted: the value stays as it was.
    SysTime t(2004, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(t.SetFileTime(0u, 0x80000000u), 0);
    EXPECT_EQ(t.GetYear(), 2004);
    EXPECT_EQ(t.GetMilliseconds(), 10);
    // AssignFileTime with the same value also leaves every field unchanged.
    t.AssignFileTime(0u, 0x80000000u);
    EXPECT_EQ(t.GetDay(), 6);
}

TEST(SysTimeArithmetic, CarriesAcrossDaysMonthsYearsAndLeapDays) {
    SysTime t(2004, 2, 28, 23, 59, 59, 999);
    // One millisecond past the last instant before a leap day carries into hour 0 of that leap
    // day.
    SysTime u = t + SysTimeSpan(0, 0, 0, 0, 1);
    EXPECT_EQ(u.GetMonth(), 2);
    EXPECT_EQ(u.GetDay(), 29);
    EXPECT_EQ(u.GetHour(), 0);
    EXPECT_EQ(u.GetMilliseconds(), 0);
    EXPECT_EQ(u.GetDayOfWeek(), 0);  // 29 Feb 2004 was a Sunday; arithmetic gives 0..6

    SysTime v(2026, 12, 31, 23, 0, 0, 0);
    // One hour past 23:00 on the last day of the year carries into the first day of the next year.
    v += SysTimeSpan(0, 1, 0, 0, 0);
    EXPECT_EQ(v.GetYear(), 2027);
    EXPECT_EQ(v.GetMonth(), 1);
    EXPECT_EQ(v.GetDay(), 1);
    // One second back crosses the year boundary again and lands on second 59.
    v -= SysTimeSpan(0, 0, 0, 1, 0);
    EXPECT_EQ(v.GetYear(), 2026);
    EXPECT_EQ(v.GetSecond(), 59);

    const SysTime a(2026, 3, 1, 0, 0, 0, 0), b(2026, 2, 1, 0, 0, 0, 0);
    // Difference is this value minus the argument. One month apart in a non-leap year is 28 days,
    // and b - a is the negative of that, -672 hours.
    EXPECT_EQ(a.Difference(b).GetTotalDays(), 28);
    EXPECT_EQ((b - a).GetTotalHours(), -28 * 24);
    EXPECT_TRUE(b < a && a > b && b != a);
    EXPECT_EQ((a - SysTimeSpan(28, 0, 0, 0, 0)), b);
}

TEST(SysTimeArithmetic, SumBelowTheEpochLeavesTheValue) {
    SysTime t(1971, 1, 1, 0, 0, 0, 0);
    SysTime before = t;
    // The sum would fall below the first representable file time, so the operation is refused and
    // the value is kept.
    t -= SysTimeSpan::FromValue(INT64_MAX);
    EXPECT_EQ(t, before);
    EXPECT_EQ(t.GetYear(), 1971);
}

TEST(SysTimeConversions, TimeTRoundTripThroughLocalTime) {
    const time_t when = 1797000000;  // 2026-12-12 in every zone within a day
    struct tm local {};
    ASSERT_TRUE(localtime_r(&when, &local));
    // Construction from a time_t goes through local time, so the fields match localtime_r and day
    // of week uses 0..6.
    SysTime t(when);
    EXPECT_EQ(t.GetYear(), local.tm_year + 1900);
    EXPECT_EQ(t.GetMonth(), local.tm_mon + 1);
    EXPECT_EQ(t.GetDay(), local.tm_mday);
    EXPECT_EQ(t.GetHour(), local.tm_hour);
    EXPECT_EQ(t.GetMinute(), local.tm_min);
    EXPECT_EQ(t.GetDayOfWeek(), local.tm_wday);
    EXPECT_EQ(t.GetTime(), when);
    // The pointer constructor gives the same value as the constructor that takes a time_t.
    SysTime p(&when);
    EXPECT_EQ(p, t);

    SysTime s(2000, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(s.SetTime(when + 3600), 1);
    EXPECT_EQ(s.GetTime(), when + 3600);
}

TEST(SysTimeConversions, NowIsCloseToTheSystemClock) {
    const SysTime now;
    // Day of week below 7 shows that construction from the clock uses 0..6, where Saturday would
    // otherwise be 7.
    EXPECT_LE(std::llabs(static_cast<long long>(now.GetTime() - time(nullptr))), 2);
    EXPECT_LT(now.GetDayOfWeek(), 7);
}

TEST(SysTimeSpanTest, UnitsAndTruncation) {
    const SysTimeSpan h36(0, 36, 0, 0, 0);
    // The totals truncate: 36 hours is one whole day.
    EXPECT_EQ(h36.GetTotalDays(), 1);
    EXPECT_EQ(h36.GetTotalHours(), 36);
    EXPECT_EQ(h36.GetTotalMinutes(), 2160);

    const SysTimeSpan minus90(0, 0, 0, -90, 0);
    // -90 seconds truncates toward zero, giving -1 minute and not -2.
    EXPECT_EQ(minus90.GetTotalMinutes(), -1);
    EXPECT_EQ(minus90.GetTotalSeconds(), -90);
    EXPECT_EQ(minus90.GetTotalMilliseconds(), -90000);

    EXPECT_EQ(SysTimeSpan(1500, 0, 0, 0, 0).GetTotalDays(), 1500);
    // The value counts 100 ns units, so 1.5 s is 15,000,000.
    EXPECT_EQ(SysTimeSpan(0, 0, 0, 1, 500).GetValue(), 15000000);
    EXPECT_EQ(SysTimeSpan(0, 0, 0, 0, -1).GetValue(), -10000);
    EXPECT_EQ(SysTimeSpan::FromValue(-9999).GetTotalMilliseconds(), 0);  // toward zero
    EXPECT_EQ(SysTimeSpan().GetValue(), 0);

    SysTimeSpan s;
    // SetValue takes the low 32 bits first and the high 32 bits second.
    s.SetValue(0x89ABCDEFu, 0x01234567u);
    EXPECT_EQ(s.GetValue(), 0x0123456789ABCDEFll);
    s.Set(0, 0, 1, 0, 0);
    EXPECT_EQ(s.GetTotalSeconds(), 60);
}

TEST(SysTimeSpanTest, SecondsWrapInThirtyTwoBits) {
    // 25000 days is more seconds than a signed 32-bit count holds; the seconds wrap as they
    // always did, so callers keep spans under about 68 years.
    const int64_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(25000u * 86400u));
    EXPECT_EQ(SysTimeSpan(25000, 0, 0, 0, 0).GetValue(), wrapped * 10000000);
    // 24855 days is 2,147,472,000 seconds, just under 2^31 = 2,147,483,648; 25000 days is
    // 2,160,000,000 and wraps.
    EXPECT_EQ(SysTimeSpan(24855, 0, 0, 0, 0).GetTotalDays(), 24855);  // still fits
}

}  // namespace
}  // namespace vg
