#pragma once
// A camera's five weekly schedules as maps of the week's 2016 five-minute slots, the form the
// schedule dialog edits them in, and their conversion to and from the range lists of the device
// record. The time line holds recording (1) and event recording (2) in one map.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config/DeviceRecord.h"

namespace steward {

constexpr int kSlots = vg::config::kWeekSlots;
constexpr int kSlotsPerDay = 288;
using SlotMap = std::array<uint8_t, kSlots>;

// slot = (day * 24 + hour) * 12 + minute / 5, day 0 = Sunday.
constexpr int Slot(int day, int hour, int minute) { return (day * 24 + hour) * 12 + minute / 5; }
// The minute of the week, day 0 = Sunday: Sunday 0:00 is 0, Saturday 23:59 is 10079.
constexpr int WeekMinute(int day, int hour, int minute) { return (day * 24 + hour) * 60 + minute; }

// The runs of slots holding `value` as ranges; a run still open at the last slot ends at 2016.
std::vector<vg::config::CScheduleRange> MapToRanges(const SlotMap& map, uint8_t value = 1);
// Writes value over [start, end), clamped to the week.
void FillMap(SlotMap& map, int start, int end, uint8_t value);

// Value-set bits of a time range: the time line gets 1 or 2, the alert maps 1.
enum ValueSet : int { kSetRecord = 1, kSetEvent = 2, kSetEmail = 4, kSetSms = 8, kSetSound = 16 };

struct WeekMaps {
    SlotMap email{}, sms{}, sound{}, timeline{};

    void Load(const vg::config::CameraSettings& camera);
    // The e-mail, SMS and sound maps go to their lists; the time line's 1 slots to Record and
    // its 2 slots to Event.
    void StoreTimeline(vg::config::CameraSettings& camera) const;
    void StoreEmail(vg::config::CameraSettings& camera) const;
    void StoreSms(vg::config::CameraSettings& camera) const;
    void StoreSound(vg::config::CameraSettings& camera) const;
    void StoreAll(vg::config::CameraSettings& camera) const;
    // A typed time range, from the minute of the week `start` to `end` (WeekMinute): the slots
    // from the one start falls in up to end, the slot end falls inside taken whole (an end on a
    // slot's edge, 10:00, ends there). An end time is thus recorded to that minute, and Saturday
    // 23:59 ends the week ("0 - 2016"). When end < start it wraps over the end of the week (start
    // to the week's end, and its start to end); equal times are no range. Fills, never clears.
    void ApplyTimeRange(int start, int end, int valueSet);
    bool operator==(const WeekMaps&) const = default;
};

// Checks a typed time "h:m": 0 and the hour and minute, or the message id (228 not "%d:%d",
// 229 hour outside 0..23, 230 minute outside 0..59).
unsigned ParseTime(const std::string& text, int& hour, int& minute);

}  // namespace steward
