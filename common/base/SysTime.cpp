/*
 * Converts between local calendar fields, C library time_t values and 64-bit file times, and adds
 * or subtracts spans. Calendar arithmetic uses day counts from 1970-01-01 (DaysFromCivil,
 * CivilFromDays), shifted by kEpochDays1601 to the file-time epoch. FieldsToFileTime and
 * SetFileTime form an exact round trip, and GetFileTime, comparisons and AddSpan all build on it.
 * Set and the time_t paths go through the C library's local-time functions instead, so their
 * day-of-week numbering differs from SetFileTime's.
 */
#include "common/base/SysTime.h"

#include <sys/time.h>

#include <climits>

namespace vg {

namespace {

// A unit is 100 nanoseconds: 10000 per millisecond and 10^7 per second.
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;

// Gregorian rule: 1900 is not a leap year (divisible by 100), but 2000 is (divisible by 400).
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12 before this indexes kDays; FieldsToFileTime tests the month range first,
    // and || short-circuits.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian), after H. Hinnant.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day at the end of the year. For example, 2024-02-10
    // counts as year 2023, and era is a floor division into 400-year blocks of 146097 days.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day of a March-based year: 1 March gives (153*0+2)/5 = 0, and 1 April gives
    // (153*1+2)/5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and
    // 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. z is moved to the same March-based count, and era is floored so
// that negative day counts also land in the right 400-year block.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The subtractions remove the leap days inside the era so the division by 365 yields 0..399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March, 0..11. Values 10 and 11 are January and February of the next
    // civil year, which is why the year adds (*m <= 2).
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Days from 1601-01-01 (the file-time epoch) to 1970-01-01.
const int64_t kEpochDays1601 = -DaysFromCivil(1601, 1, 1);

// localtime_r fills the caller's tm rather than a shared static one. It reports failure for a time
// it cannot represent.
bool LocalTm(time_t t, struct tm* out) { return localtime_r(&t, out) != nullptr; }

}  // namespace

// ---- SysTimeSpan -------------------------------------------------------------------------

SysTimeSpan::SysTimeSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                         int32_t milliseconds) {
    Set(days, hours, minutes, seconds, milliseconds);
}

void SysTimeSpan::Set(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                      int32_t milliseconds) {
    // 32-bit arithmetic with wrap-around, done unsigned so overflow stays defined.
    uint32_t s = static_cast<uint32_t>(days) * 24u + static_cast<uint32_t>(hours);
    s = s * 60u + static_cast<uint32_t>(minutes);
    s = s * 60u + static_cast<uint32_t>(seconds);
    // The wrapped 32-bit sum is read back as signed. For example, 25000 days is 2,160,000,000
    // seconds, which passes INT32_MAX and becomes -2,134,967,296.
    const int64_t secs = static_cast<int32_t>(s);
    // Milliseconds are added in 64 bits, after the 32-bit wrap, so only the seconds part can wrap.
    value_ = (secs * 1000 + milliseconds) * kUnitsPerMs;
}

SysTimeSpan SysTimeSpan::FromValue(int64_t value) {
    SysTimeSpan s;
    s.value_ = value;
    return s;
}

void SysTimeSpan::SetValue(uint32_t low, uint32_t high) {
    // The combined 64 bits are taken as signed, so a high word with its top bit set gives a
    // negative span.
    value_ = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int64_t SysTimeSpan::GetTotalMilliseconds() const { return value_ / kUnitsPerMs; }
// Each getter divides the millisecond total. For example, -15,000,000 units is -1500 ms, which
// truncates toward zero to -1 second.
int32_t SysTimeSpan::GetTotalSeconds() const {
    return static_cast<int32_t>(GetTotalMilliseconds() / 1000);
}
int32_t SysTimeSpan::GetTotalMinutes() const {
    return static_cast<int32_t>(GetTotalMilliseconds() / 1000 / 60);
}
int32_t SysTimeSpan::GetTotalHours() const {
    return static_cast<int32_t>(GetTotalMilliseconds() / 1000 / 60 / 60);
}
int32_t SysTimeSpan::GetTotalDays() const {
    return static_cast<int32_t>(GetTotalMilliseconds() / 1000 / 60 / 60 / 24);
}

// ---- SysTime -----------------------------------------------------------------------------

SysTime::SysTime() { SetNow(); }

SysTime::SysTime(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
    Set(year, month, day, hour, minute, second, milliseconds);
}

// A file time above INT64_MAX fails SetFileTime, so the value falls back to the current time.
SysTime::SysTime(uint32_t fileTimeLow, uint32_t fileTimeHigh) {
    if (!SetFileTime(fileTimeLow, fileTimeHigh)) SetNow();
}

void SysTime::InitFromTimeT(const time_t* t) {
    struct tm tm {};
    // A null pointer, a failed local conversion or a year outside 0..65535 all end in SetNow.
    if (t == nullptr || !LocalTm(*t, &tm) || !FromTm(tm, 0)) SetNow();
}

SysTime SysTime::FromFileTime(uint64_t fileTime) {
    SysTime t;
    t.SetFileTime(fileTime);
    return t;
}

// tm_wday is stored as is, so this path gives a day of week 0..6 with Sunday 0, unlike Set's 1..7.
bool SysTime::FromTm(const struct tm& tm, int milliseconds) {
    const int year = tm.tm_year + 1900;
    // The year must fit the 16-bit field. On failure nothing has been written yet.
    if (year < 0 || year > 65535) return false;
    year_ = static_cast<uint16_t>(year);
    month_ = static_cast<uint16_t>(tm.tm_mon + 1);
    dayOfWeek_ = static_cast<uint16_t>(tm.tm_wday);
    day_ = static_cast<uint16_t>(tm.tm_mday);
    hour_ = static_cast<uint16_t>(tm.tm_hour);
    minute_ = static_cast<uint16_t>(tm.tm_min);
    // A leap second (60) has no place in the record.
    second_ = static_cast<uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    milliseconds_ = static_cast<uint16_t>(milliseconds);
    return true;
}

void SysTime::SetNow() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm tm {};
    // If localtime_r fails the fields keep what they held; for a newly built value that is all
    // zeros.
    if (LocalTm(tv.tv_sec, &tm)) FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

int SysTime::Set(int year, int month, int day, int hour, int minute, int second, int milliseconds) {
    // The range is tested before two-digit years are mapped. So Set(45, ...) passes, becomes 2045
    // and is clamped to 2038, and Set(1500, ...) passes and is clamped to 1971.
    if (year < 1 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || milliseconds < 0 ||
        milliseconds > 999) {
        SetNow();
        return 0;
    }
    if (year < 70)
        year += 2000;
    else if (year < 100)
        year += 1900;
    if (year < 1971) year = 1971;
    if (year > 2038) year = 2038;

    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    // Only tm_wday is taken from the normalised tm, and the given day is stored. So 31 April stays
    // 31 April, with the weekday of 1 May.
    mktime(&tm);  // normalises and fills tm_wday

    year_ = static_cast<uint16_t>(year);
    month_ = static_cast<uint16_t>(month);
    dayOfWeek_ = static_cast<uint16_t>(tm.tm_wday + 1);
    day_ = static_cast<uint16_t>(day);
    hour_ = static_cast<uint16_t>(hour);
    minute_ = static_cast<uint16_t>(minute);
    second_ = static_cast<uint16_t>(second);
    milliseconds_ = static_cast<uint16_t>(milliseconds);
    return 1;
}

bool SysTime::FieldsToFileTime(int year, int month, int day, int hour, int minute, int second,
                               int milliseconds, uint64_t* fileTime) {
    // The month test comes before DaysInMonth, so the table lookup never leaves its range.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || milliseconds < 0 || milliseconds > 999)
        return false;
    // Adding kEpochDays1601 moves the count from the 1970 base to the 1601 base, so 1601-01-01
    // gives day 0.
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) + kEpochDays1601;
    const int64_t secs = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    *fileTime = static_cast<uint64_t>(secs * kUnitsPerSecond + milliseconds * kUnitsPerMs);
    return true;
}

int SysTime::SetFileTime(uint64_t fileTime) {
    if (fileTime > static_cast<uint64_t>(INT64_MAX)) return 0;
    const int64_t ft = static_cast<int64_t>(fileTime);
    const int64_t totalMs = ft / kUnitsPerMs;
    const int64_t totalSecs = totalMs / 1000;
    // ft is not negative here, so each division is a floor and secOfDay is 0..86399.
    const int64_t days = totalSecs / kSecondsPerDay;
    const int64_t secOfDay = totalSecs % kSecondsPerDay;
    int64_t y = 0;
    unsigned m = 0, d = 0;
    // Days from 1601 are moved back to the 1970 base that CivilFromDays uses.
    CivilFromDays(days - kEpochDays1601, &y, &m, &d);
    year_ = static_cast<uint16_t>(y);
    month_ = static_cast<uint16_t>(m);
    day_ = static_cast<uint16_t>(d);
    // Day 0 gives 1, which is Monday with Sunday counted as 0; day 6 gives 0, which is Sunday.
    dayOfWeek_ = static_cast<uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    hour_ = static_cast<uint16_t>(secOfDay / 3600);
    minute_ = static_cast<uint16_t>(secOfDay / 60 % 60);
    second_ = static_cast<uint16_t>(secOfDay % 60);
    milliseconds_ = static_cast<uint16_t>(totalMs % 1000);
    return 1;
}

int SysTime::SetFileTime(uint32_t low, uint32_t high) {
    return SetFileTime((static_cast<uint64_t>(high) << 32) | low);
}

SysTime& SysTime::AssignFileTime(uint32_t low, uint32_t high) {
    SetFileTime(low, high);
    return *this;
}

int SysTime::SetTime(time_t t) {
    struct tm tm {};
    if (LocalTm(t, &tm)) {
        // The fields change only when FromTm accepts the converted year.
        SysTime converted(*this);
        if (converted.FromTm(tm, 0)) *this = converted;
    }
    return 1;
}

uint64_t SysTime::GetFileTime() const {
    uint64_t ft = 0;
    // Fields that form no valid date, such as those of a value whose time conversion failed, yield
    // 0. Two such values therefore compare equal.
    if (!FieldsToFileTime(year_, month_, day_, hour_, minute_, second_, milliseconds_, &ft)) return 0;
    return ft;
}

bool SysTime::GetFileTime(uint32_t* low, uint32_t* high) const {
    uint64_t ft = 0;
    const bool ok = FieldsToFileTime(year_, month_, day_, hour_, minute_, second_, milliseconds_, &ft);
    // The words are written even on failure, and are then both 0.
    if (low) *low = static_cast<uint32_t>(ft);
    if (high) *high = static_cast<uint32_t>(ft >> 32);
    return ok;
}

time_t SysTime::GetTime() const {
    struct tm tm {};
    tm.tm_year = year_ - 1900;
    tm.tm_mon = month_ - 1;
    tm.tm_mday = day_;
    tm.tm_hour = hour_;
    tm.tm_min = minute_;
    tm.tm_sec = second_;
    tm.tm_isdst = -1;
    // tm_isdst -1 lets mktime decide daylight saving. The day-of-week field is not read.
    return mktime(&tm);
}

// Converts to a file time, adds with an overflow check and rejects sums before 1601. It then
// rebuilds every field through SetFileTime, so the day of week ends up 0..6.
bool SysTime::AddSpan(int64_t delta) {
    uint64_t ft = 0;
    if (!FieldsToFileTime(year_, month_, day_, hour_, minute_, second_, milliseconds_, &ft))
        return false;
    int64_t sum = 0;
    if (__builtin_add_overflow(static_cast<int64_t>(ft), delta, &sum) || sum < 0) return false;
    return SetFileTime(static_cast<uint64_t>(sum)) != 0;
}

SysTime SysTime::operator+(const SysTimeSpan& span) const {
    SysTime copy(*this);
    // A failed addition gives the current local time instead of this value.
    if (!copy.AddSpan(span.GetValue())) return SysTime();
    return copy;
}

SysTime SysTime::operator-(const SysTimeSpan& span) const {
    SysTime copy(*this);
    // INT64_MIN has no positive counterpart in int64_t, so subtracting it is treated as a failed
    // addition.
    if (span.GetValue() == INT64_MIN || !copy.AddSpan(-span.GetValue())) return SysTime();
    return copy;
}

SysTime& SysTime::operator+=(const SysTimeSpan& span) {
    AddSpan(span.GetValue());  // unchanged on failure (AddSpan touches nothing then)
    return *this;
}

SysTime& SysTime::operator-=(const SysTimeSpan& span) {
    if (span.GetValue() != INT64_MIN) AddSpan(-span.GetValue());
    return *this;
}

SysTimeSpan SysTime::Difference(const SysTime& other) const {
    // The unsigned difference wraps and is read as signed, so an earlier this gives a negative
    // span. An invalid value contributes a file time of 0.
    return SysTimeSpan::FromValue(static_cast<int64_t>(GetFileTime() - other.GetFileTime()));
}

}  // namespace vg
