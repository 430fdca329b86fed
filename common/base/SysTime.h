#pragma once
// Calendar time value and signed time span.
//
// SysTime is a local calendar time held as the eight 16-bit fields of a Windows SYSTEMTIME
// record (year, month, day of week, day, hour, minute, second, milliseconds). Comparisons and
// arithmetic go through the 64-bit file time of those fields: 100-nanosecond units since
// 1601-01-01 00:00:00, computed from the fields exactly as they stand (no time-zone shift), so
// a stored file time reads back as the same wall-clock fields on any machine.
//
// SysTimeSpan is a signed count of the same 100-nanosecond units.
#include <cstdint>
#include <ctime>
#include <type_traits>

namespace vg {

class SysTimeSpan {
public:
    SysTimeSpan() = default;
    // seconds = ((days * 24 + hours) * 60 + minutes) * 60 + seconds in signed 32-bit
    // arithmetic (wrapping like the original 32-bit code), then
    // value = (seconds * 1000 + milliseconds) * 10000 in 64 bits.
    SysTimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);
    void Set(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds);

    // The raw count of 100-nanosecond units.
    static SysTimeSpan FromValue(int64_t value);
    int64_t GetValue() const { return value_; }
    void SetValue(uint32_t low, uint32_t high);
    void SetValue(int64_t value) { value_ = value; }

    // value / 10000, truncated toward zero.
    int64_t GetTotalMilliseconds() const;
    // Whole units, each step of the division truncated toward zero, narrowed to 32 bits.
    int32_t GetTotalSeconds() const;
    int32_t GetTotalMinutes() const;
    int32_t GetTotalHours() const;
    int32_t GetTotalDays() const;

    bool operator==(const SysTimeSpan& o) const { return value_ == o.value_; }
    bool operator!=(const SysTimeSpan& o) const { return value_ != o.value_; }
    bool operator<(const SysTimeSpan& o) const { return value_ < o.value_; }
    bool operator>(const SysTimeSpan& o) const { return value_ > o.value_; }
    bool operator<=(const SysTimeSpan& o) const { return value_ <= o.value_; }
    bool operator>=(const SysTimeSpan& o) const { return value_ >= o.value_; }

private:
    int64_t value_ = 0;
};

class SysTime {
public:
    // The current local time (day of week 0..6, Sunday 0).
    SysTime();
    SysTime(const SysTime&) = default;
    SysTime& operator=(const SysTime&) = default;
    // Through Set(); a rejected value leaves the current local time.
    SysTime(int year, int month, int day, int hour, int minute, int second, int milliseconds);
    // From a file time given as low and high 32-bit words; an unconvertible one leaves the
    // current local time.
    SysTime(uint32_t fileTimeLow, uint32_t fileTimeHigh);
    // From a time_t, converted to local time; an unconvertible one leaves the current time.
    // Only a real time_t binds here, so a 64-bit file time cannot slip in by conversion.
    template <class T>
        requires std::is_same_v<T, time_t>
    explicit SysTime(T t) {
        InitFromTimeT(&t);
    }
    explicit SysTime(const time_t* t) { InitFromTimeT(t); }
    static SysTime FromFileTime(uint64_t fileTime);

    void SetNow();

    // Range test: year 1..2038, month 1..12, day 1..31 (whatever the month), hour 0..23,
    // minute 0..59, second 0..59, milliseconds 0..999; anything outside sets the current
    // local time and returns 0. Years below 70 get 2000 added, below 100 get 1900 added, the
    // result is clamped to 1971..2038. The day of week is stored counting Sunday as 1 (1..7).
    // Returns 1 when accepted.
    int Set(int year, int month, int day, int hour, int minute, int second, int milliseconds);

    // 1 when converted, 0 when the file time cannot be converted (value unchanged).
    int SetFileTime(uint32_t low, uint32_t high);
    int SetFileTime(uint64_t fileTime);
    SysTime& AssignFileTime(uint32_t low, uint32_t high);

    // Converts to local time; always returns 1. An unconvertible time leaves the value as it was.
    int SetTime(time_t t);

    // The file time of the fields; 0 when the fields do not form a valid date and time
    // (31 February, for instance).
    uint64_t GetFileTime() const;
    // As above through low and high words; returns whether the fields were convertible.
    bool GetFileTime(uint32_t* low, uint32_t* high) const;
    // The fields taken as local time, daylight saving decided by the C library (-1 on failure).
    time_t GetTime() const;

    int GetYear() const { return year_; }
    int GetMonth() const { return month_; }
    int GetDayOfWeek() const { return dayOfWeek_; }
    int GetDay() const { return day_; }
    int GetHour() const { return hour_; }
    int GetMinute() const { return minute_; }
    int GetSecond() const { return second_; }
    int GetMilliseconds() const { return milliseconds_; }

    // All by the file times of both values: the day-of-week field does not take part.
    bool operator==(const SysTime& o) const { return GetFileTime() == o.GetFileTime(); }
    bool operator!=(const SysTime& o) const { return GetFileTime() != o.GetFileTime(); }
    bool operator<(const SysTime& o) const { return GetFileTime() < o.GetFileTime(); }
    bool operator>(const SysTime& o) const { return GetFileTime() > o.GetFileTime(); }
    bool operator<=(const SysTime& o) const { return GetFileTime() <= o.GetFileTime(); }
    bool operator>=(const SysTime& o) const { return GetFileTime() >= o.GetFileTime(); }

    // A new value: the file time plus or minus the span. When this value or the sum cannot be
    // converted, the result is the current local time.
    SysTime operator+(const SysTimeSpan& span) const;
    SysTime operator-(const SysTimeSpan& span) const;
    // In place; when this value or the sum cannot be converted the value stays unchanged.
    SysTime& operator+=(const SysTimeSpan& span);
    SysTime& operator-=(const SysTimeSpan& span);

    // This file time minus the other's.
    SysTimeSpan Difference(const SysTime& other) const;
    SysTimeSpan operator-(const SysTime& other) const { return Difference(other); }

    // Exact SYSTEMTIME <-> file time conversions. FieldsToFileTime fails on an invalid date
    // or time (year outside 1601..30827, a day past the month's end, ...); FileTimeToFields
    // fails above 0x7FFFFFFFFFFFFFFF. FileTimeToFields sets the day of week 0..6 (Sunday 0).
    static bool FieldsToFileTime(int year, int month, int day, int hour, int minute, int second,
                                 int milliseconds, uint64_t* fileTime);

private:
    void InitFromTimeT(const time_t* t);
    bool AddSpan(int64_t delta);
    bool FromTm(const struct tm& tm, int milliseconds);

    uint16_t year_ = 0;
    uint16_t month_ = 0;
    uint16_t dayOfWeek_ = 0;
    uint16_t day_ = 0;
    uint16_t hour_ = 0;
    uint16_t minute_ = 0;
    uint16_t second_ = 0;
    uint16_t milliseconds_ = 0;
};

static_assert(sizeof(SysTime) == 16, "SysTime keeps the 16-byte SYSTEMTIME layout");

}  // namespace vg
