#pragma once
// A camera's five weekly schedules (e-mail, event, record, SMS, sound): lists of ranges of the
// week's 2016 five-minute slots, read from the schedule files of the program folder. The capture
// thread and the window thread ask whether the current moment lies inside one of them.
#include <array>
#include <string>
#include <vector>

#include "common/base/SysTime.h"
#include "common/config/DeviceRecord.h"

namespace vg {

using config::CScheduleRange;

class CWeekSchedule {
public:
    enum List { kEmail = 0, kEvent, kRecord, kSms, kSound, kLists };
    static constexpr int kWeekSlots = 2016;

    virtual ~CWeekSchedule() = default;

    // Reads section "<deviceLabel>_<camera>" of "Email.sch", "Event.sch", "Record.sch",
    // "Sms.sch" and "Sound.sch" in programFolder.
    void Load(const std::string& programFolder, const std::string& deviceLabel, int camera);

    int IsEmailActiveNow() const { return IsActiveAt(kEmail, SysTime()); }
    int IsEventActiveNow() const { return IsActiveAt(kEvent, SysTime()); }
    int IsRecordActiveNow() const { return IsActiveAt(kRecord, SysTime()); }
    int IsSmsActiveNow() const { return IsActiveAt(kSms, SysTime()); }
    int IsSoundActiveNow() const { return IsActiveAt(kSound, SysTime()); }
    int IsActiveAt(List list, const SysTime& localTime) const;

    // (day of week * 24 + hour) * 12 + minute / 5, Sunday 0.
    static int SlotOf(int dayOfWeek, int hour, int minute) { return (dayOfWeek * 24 + hour) * 12 + minute / 5; }
    const std::vector<CScheduleRange>& Ranges(List list) const { return lists_[list]; }

private:
    std::array<std::vector<CScheduleRange>, kLists> lists_;
};

// The battery-backed hardware clock. Programs have no I/O-port access here; the kernel's RTC
// device ("/dev/rtc0", RTC_RD_TIME) is read instead when it may be opened (often only by root).
// The system clock is never set from it: the kernel and time synchronisation keep it.
class CRtcClock {
public:
    struct Reading {
        int century, year, month, dayOfWeek, day, hours, minutes, seconds;
    };
    explicit CRtcClock(std::string device = "/dev/rtc0") : device_(std::move(device)) {}
    virtual ~CRtcClock() = default;
    // false when the device cannot be read.
    bool Read(Reading* out) const;
    // "CCYY/MM/DD" and "hh:mm:ss" of the clock; empty when it cannot be read.
    std::string DateText() const;
    std::string TimeText() const;
    // Always 0: the system clock is left alone.
    int SyncSystemClock() { return 0; }

private:
    std::string device_;
};

}  // namespace vg
