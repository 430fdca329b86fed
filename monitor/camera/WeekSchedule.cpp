/*
 * Reads a camera's five schedule files into lists of half-open ranges of weekly five-minute slots
 * and answers whether a local time falls inside one of them. Also reads the kernel's real-time
 * clock into a reading or into date and time text.
 */
#include "monitor/camera/WeekSchedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Profile.h"

namespace vg {

void CWeekSchedule::Load(const std::string& programFolder, const std::string& deviceLabel, int camera) {
    static const char* kFiles[kLists] = {"Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch"};
    std::string folder = programFolder;
    // Lets the file names be appended whether or not the folder ends in a slash.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string section = deviceLabel + "_" + std::to_string(camera);
    for (int list = 0; list < kLists; ++list) {
        lists_[list].clear();
        ProfileFile file = ProfileFile::Load(folder + kFiles[list]);
        // A damaged count cannot make us read more entries than a week has slots.
        int entries = std::clamp(file.GetInt(section, "NoEntries", 0), 0, kWeekSlots);
        for (int i = 0; i < entries; ++i) {
            // A missing key yields the default, which gives two -1 values and is dropped below, as
            // is any text that does not give two numbers.
            std::string text = file.GetString(section, "Schedule" + std::to_string(i), "-1 - -1");
            int start = -1, end = -1;
            if (std::sscanf(text.c_str(), "%d - %d", &start, &end) != 2) continue;
            if (start == -1 || end == -1) continue;
            lists_[list].emplace_back(start, end);
        }
    }
}

int CWeekSchedule::IsActiveAt(List list, const SysTime& localTime) const {
    // The day of week of the date itself: values made by SysTime::Set count Sunday as 1.
    std::tm tm{};
    tm.tm_year = localTime.GetYear() - 1900;
    tm.tm_mon = localTime.GetMonth() - 1;
    tm.tm_mday = localTime.GetDay();
    tm.tm_hour = 12;
    // Called only for its side effect of filling tm_wday, Sunday 0, from the date; the returned
    // time is unused.
    timegm(&tm);
    // E.g. Saturday 23:59 gives (6*24+23)*12+11 = 2015, the last slot.
    const int slot = SlotOf(tm.tm_wday, localTime.GetHour(), localTime.GetMinute());
    for (const auto& r : lists_[list])
        if (r.start <= slot && slot < r.end) return 1;
    return 0;
}

bool CRtcClock::Read(Reading* out) const {
    // The device is opened for each read and closed before the result is checked, so no descriptor
    // is kept between calls.
    const int fd = ::open(device_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct rtc_time t {};
    const bool ok = ::ioctl(fd, RTC_RD_TIME, &t) == 0;
    ::close(fd);
    if (!ok) return false;
    // rtc_time counts years from 1900 and months from 0, as struct tm does; the year is then split
    // into century and two-digit year.
    const int year = t.tm_year + 1900;
    *out = Reading{year / 100, year % 100, t.tm_mon + 1, t.tm_wday, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    return true;
}

std::string CRtcClock::DateText() const {
    Reading r{};
    if (!Read(&r)) return std::string();
    char buf[32];
    // Century and year printed side by side make the four-digit year.
    std::snprintf(buf, sizeof buf, "%02d%02d/%02d/%02d", r.century, r.year, r.month, r.day);
    return buf;
}

std::string CRtcClock::TimeText() const {
    Reading r{};
    if (!Read(&r)) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", r.hours, r.minutes, r.seconds);
    return buf;
}

}  // namespace vg
