/*
 * Builds the time stamp text by rewriting the locale's date-time format before strftime sees it.
 * SpellOut copies the format, replaces "%r", "%X" and "%T" with their locale or fixed forms up to
 * three levels deep, and puts the milliseconds after each seconds conversion. StampText fills a
 * std::tm from the recorded file time. When the format has no seconds, it uses "%x %H:%M:%S"
 * instead.
 */
#include "browser/export/TimeStampText.h"

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <string_view>

#include "common/base/SysTime.h"

namespace vg::browser {

namespace {

// Copies format to out with the conversions that hold the seconds spelled out and the
// milliseconds after "%S"; true when the seconds were met.
bool SpellOut(const std::string& format, const LocaleTimeFormats& formats, const std::string& ms, int depth,
              std::string& out) {
    bool seconds = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        // "%", then flags and width (glibc), an E or O modifier, then the conversion.
        size_t j = i + 1;
        while (j < format.size() && std::string_view("_-0^#").find(format[j]) != std::string_view::npos) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) ++j;
        // A "%" followed only by flags, width or a modifier at the end is copied as it stands.
        if (j >= format.size()) {
            out += format.substr(i);
            break;
        }
        const char c = format[j];
        const std::string spec = format.substr(i, j + 1 - i);
        i = j;
        const std::string* inner = nullptr;
        std::string fixed;
        if (c == 'r') inner = formats.timeAmPm.empty() ? &(fixed = "%I:%M:%S %p") : &formats.timeAmPm;
        else if (c == 'X') inner = &formats.time;
        else if (c == 'T') inner = &(fixed = "%H:%M:%S");
        // The depth limit stops a table that names itself, such as "%r" whose AM/PM format is
        // "%r", from recursing forever. Past three levels the conversion is copied as it is, and
        // strftime expands it.
        if (inner && depth < 3) {
            seconds = SpellOut(*inner, formats, ms, depth + 1, out) || seconds;
        } else if (c == 'S') {
            // The spec keeps its flags and modifier, so "%OS" becomes "%OS.368" and strftime still
            // writes the seconds the locale's way.
            out += spec + ms;
            seconds = true;
        } else {
            out += spec;
        }
    }
    return seconds;
}

}  // namespace

LocaleTimeFormats CurrentTimeFormats() {
    return {nl_langinfo(D_T_FMT), nl_langinfo(T_FMT), nl_langinfo(T_FMT_AMPM)};
}

std::string StampText(uint64_t fileTime, const LocaleTimeFormats& formats) {
    const SysTime t = SysTime::FromFileTime(fileTime);
    std::tm tm{};
    tm.tm_year = t.GetYear() - 1900, tm.tm_mon = t.GetMonth() - 1, tm.tm_mday = t.GetDay();
    tm.tm_hour = t.GetHour(), tm.tm_min = t.GetMinute(), tm.tm_sec = t.GetSecond();
    tm.tm_wday = t.GetDayOfWeek();
    tm.tm_isdst = -1;
    char ms[8];
    // The modulo keeps the text to a dot and three digits: 7 ms gives ".007".
    std::snprintf(ms, sizeof ms, ".%03u", static_cast<unsigned>(t.GetMilliseconds() % 1000));
    std::string format;
    // A format without seconds, such as "%H:%M", is dropped whole for the date plus a time with
    // seconds, so the milliseconds always have a place.
    if (!SpellOut(formats.dateTime.empty() ? "%a %b %e %H:%M:%S %Y" : formats.dateTime, formats, ms, 0, format)) {
        format.clear();
        SpellOut("%x %H:%M:%S", formats, ms, 0, format);
    }
    char text[256];
    // strftime returns 0 when the text does not fit in 256 bytes, which gives an empty stamp.
    const size_t n = std::strftime(text, sizeof text, format.c_str(), &tm);
    std::string out(text, n);
    // A zone the recorded time does not carry leaves a blank at the end.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string StampText(uint64_t fileTime) { return StampText(fileTime, CurrentTimeFormats()); }

}  // namespace vg::browser
