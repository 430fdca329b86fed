/*
 * Converts a camera's schedule range lists to per-slot maps and back. Load clears every map and
 * fills it from its list, event recording loaded after recording so it overwrites. The Store
 * methods turn each map back into runs with MapToRanges, splitting the time line by value.
 * ApplyTimeRange turns typed minutes into slots and only ever fills, and ParseTime checks a typed
 * time before it is used.
 */
#include "steward/schedules/WeekMaps.h"

#include <algorithm>

#include "common/config/ConfigText.h"

namespace steward {

using vg::config::CameraSettings;
using vg::config::CScheduleRange;

// One pass over the slots: a run opens at the first slot holding value and closes at the next slot
// that does not, so slots 3 and 4 alone give the range {3, 5}.
std::vector<CScheduleRange> MapToRanges(const SlotMap& map, uint8_t value) {
    std::vector<CScheduleRange> ranges;
    int start = -1;
    for (int s = 0; s < kSlots; ++s) {
        const bool on = map[static_cast<size_t>(s)] == value;
        if (on && start < 0) start = s;
        if (!on && start >= 0) {
            ranges.emplace_back(start, s);
            start = -1;
        }
    }
    // A run still open after the last slot closes at kSlots, so a full map gives the single range
    // {0, kSlots}.
    if (start >= 0) ranges.emplace_back(start, kSlots);
    return ranges;
}

void FillMap(SlotMap& map, int start, int end, uint8_t value) {
    // Clamping keeps list entries outside the week from indexing past the array; an end at or
    // before the start writes nothing.
    start = std::clamp(start, 0, kSlots);
    end = std::clamp(end, 0, kSlots);
    for (int s = start; s < end; ++s) map[static_cast<size_t>(s)] = value;
}

namespace {
void LoadList(SlotMap& map, const std::vector<CScheduleRange>& list, uint8_t value) {
    for (const CScheduleRange& r : list) FillMap(map, r.start, r.end, value);
}
// Turns one value into 1 and every other value into 0, so MapToRanges with its default value of 1
// picks out just that value's runs.
SlotMap Only(const SlotMap& map, uint8_t value) {
    SlotMap out{};
    for (size_t s = 0; s < out.size(); ++s) out[s] = map[s] == value ? 1 : 0;
    return out;
}
}  // namespace

void WeekMaps::Load(const CameraSettings& c) {
    email.fill(0);
    sms.fill(0);
    sound.fill(0);
    timeline.fill(0);
    LoadList(email, c.schedules[vg::config::kEmailSchedule], 1);
    LoadList(sms, c.schedules[vg::config::kSmsSchedule], 1);
    LoadList(sound, c.schedules[vg::config::kSoundSchedule], 1);
    LoadList(timeline, c.schedules[vg::config::kRecordSchedule], 1);
    // Overlapping slots end up 2, so recording 100-200 with event recording 150-160 stores back as
    // recording {100,150},{160,200}.
    LoadList(timeline, c.schedules[vg::config::kEventSchedule], 2);  // event recording wins
}

void WeekMaps::StoreTimeline(CameraSettings& c) const {
    c.schedules[vg::config::kRecordSchedule] = MapToRanges(Only(timeline, 1));
    c.schedules[vg::config::kEventSchedule] = MapToRanges(Only(timeline, 2));
}
void WeekMaps::StoreEmail(CameraSettings& c) const { c.schedules[vg::config::kEmailSchedule] = MapToRanges(email); }
void WeekMaps::StoreSms(CameraSettings& c) const { c.schedules[vg::config::kSmsSchedule] = MapToRanges(sms); }
void WeekMaps::StoreSound(CameraSettings& c) const { c.schedules[vg::config::kSoundSchedule] = MapToRanges(sound); }
void WeekMaps::StoreAll(CameraSettings& c) const {
    StoreTimeline(c);
    StoreEmail(c);
    StoreSms(c);
    StoreSound(c);
}

void WeekMaps::ApplyTimeRange(int start, int end, int valueSet) {
    constexpr int kWeekMinutes = kSlots * 5;
    start = std::clamp(start, 0, kWeekMinutes);
    end = std::clamp(end, 0, kWeekMinutes);
    // From the slot the start falls in up to the end time, the slot the end falls inside taken
    // whole (an end on a slot's edge, such as 10:00, ends there).
    auto fill = [&](int fromMinute, int toMinute) {
        // The end rounds up: 10:01 (minute 601) gives (601+4)/5 = slot 121, taking the 10:00 slot
        // whole, while 10:00 (600) gives 604/5 = 120, ending on the edge.
        const int from = fromMinute / 5, to = (toMinute + 4) / 5;
        // The time line holds one value a slot, so with both bits set event recording is written.
        if (valueSet & kSetEvent) FillMap(timeline, from, to, 2);
        else if (valueSet & kSetRecord) FillMap(timeline, from, to, 1);
        if (valueSet & kSetEmail) FillMap(email, from, to, 1);
        if (valueSet & kSetSms) FillMap(sms, from, to, 1);
        if (valueSet & kSetSound) FillMap(sound, from, to, 1);
    };
    // Which side of the week's end a range lies on is told by its minutes: a range from 10:03 to
    // 10:01 is all the week but two minutes, though both lie in one slot.
    if (end == start) return;
    // Saturday 22:00 (minute 9960) to Sunday 2:00 (minute 120) fills slots 0 to 24 and 1992 to
    // 2016.
    if (end < start) {
        fill(0, end);
        fill(start, kWeekMinutes);
    } else {
        fill(start, end);
    }
}

unsigned ParseTime(const std::string& text, int& hour, int& minute) {
    int v[2] = {0, 0};
    if (vg::config::ScanInts(text, "d:d", v) != 2) return 228;
    if (v[0] < 0 || v[0] > 23) return 229;
    if (v[1] < 0 || v[1] > 59) return 230;
    // The outputs are written only after both checks pass, so on an error the caller's hour and
    // minute keep their values.
    hour = v[0];
    minute = v[1];
    return 0;
}

}  // namespace steward
