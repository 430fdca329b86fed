// The recorder's reader of the five schedule files ("Email.sch", "Event.sch", "Record.sch",
// "Sms.sch", "Sound.sch") of arbitrary content in a fuzz folder: one camera's week, then asked
// about a few moments. Input: the five files as length-prefixed parts (the same form as the
// administration program's schedule target, so the two share their seeds).
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/camera/WeekSchedule.h"
#include "platform/fuzz/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::fuzz::FuzzFolder dir;
    if (!dir.Ok()) return 0;
    vg::fuzz::InputParts parts(data, size);
    for (const char* name : {"Email.sch", "Event.sch", "Record.sch", "Sms.sch"}) {
        const std::string text = parts.Next();
        dir.Write(name, text.data(), text.size());
    }
    const std::string sound = parts.Rest();
    dir.Write("Sound.sch", sound.data(), sound.size());

    vg::CWeekSchedule week;
    week.Load(dir.Path(), "00408C000012", 1);
    for (int list = 0; list < vg::CWeekSchedule::kLists; ++list) {
        // A damaged count never makes the reader hold more ranges than a week has slots.
        if (week.Ranges(vg::CWeekSchedule::List(list)).size() > size_t(vg::CWeekSchedule::kWeekSlots)) __builtin_trap();
        for (const vg::SysTime& t : {vg::SysTime(2026, 3, 1, 0, 0, 0, 0), vg::SysTime(2026, 3, 7, 23, 59, 59, 0)})
            week.IsActiveAt(vg::CWeekSchedule::List(list), t);
    }
    return 0;
}
