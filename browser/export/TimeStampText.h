#pragma once
// The text of the time stamp drawn on AVI frames: the recorded date and time as the locale
// writes them ("%c") with the milliseconds right after the seconds, whatever the locale puts
// behind the seconds (the year, AM/PM, a zone).
#include <cstdint>
#include <string>

namespace vg::browser {

// The locale's formats that "%c" is made of (nl_langinfo D_T_FMT, T_FMT, T_FMT_AMPM).
struct LocaleTimeFormats {
    std::string dateTime, time, timeAmPm;
};
LocaleTimeFormats CurrentTimeFormats();

// fileTime (a recorded local time) in the dateTime format, its "%r", "%X" and "%T" spelled out
// and ".mmm" put after the seconds. A format without seconds gets its time as "%H:%M:%S.mmm".
std::string StampText(uint64_t fileTime, const LocaleTimeFormats& formats);
// The same in the current LC_TIME locale.
std::string StampText(uint64_t fileTime);

}  // namespace vg::browser
