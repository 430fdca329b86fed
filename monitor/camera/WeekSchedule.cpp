#include "monitor/camera/WeekSchedule.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/Profile.h"

namespace vg {

void CWeekSchedule::Load(const std::string& programFolder, const std::string& deviceLabel, int camera) {
    static const char* kFiles[kLists] = {"Email.sch", "Event.sch", "Record.sch", "Sms.sch", "Sound.sch"};
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string section = deviceLabel + "_" + std::to_string(camera);
    for (int list = 0; list < kLists; ++list) {
        lists_[list].clear();
        ProfileFile file = ProfileFile::Load(folder + kFiles[list]);
        // A damaged count cannot make us read more entries than a week has slots.
        int entries = std::clamp(file.GetInt(section, "NoEntries", 0), 0, kWeekSlots);
        for (int i = 0; i < entries; ++i) {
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
    timegm(&tm);
    const int slot = SlotOf(tm.tm_wday, localTime.GetHour(), localTime.GetMinute());
    for (const auto& r : lists_[list])
        if (r.start <= slot && slot < r.end) return 1;
    return 0;
}

}  // namespace vg
