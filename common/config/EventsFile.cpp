/*
 * Writes and reads the events settings file, one section per device record named by its
 * identifier. FormatEventsFile walks the map's records, writes each event's numbered keys with its
 * outputs and time-out entries, then the sections the map keeps for devices it cannot edit, and
 * Finish gives the text and any error. ReadEventsFile looks up each record's own section and
 * appends the events it finds to that record. The file's notes stored while reading go back to the
 * writer through FindNotes.
 */
#include "common/config/EventsFile.h"

#include "common/config/KeptSections.h"

namespace vg::config {

// A backslash for transition 0 and a slash for any other, then "I" and the input counted from 1:
// input 0 with transition 0 gives "\I1", input 2 with transition 1 gives "/I3".
std::string EventCommand(const CEventRecord& e) {
    return Format("%sI%d", e.transition == 0 ? "\\" : "/", e.input + 1);
}

bool FormatEventsFile(const CDeviceMap& devices, std::string& text, std::string* error) {
    IniWriter w(devices.FindNotes(kEventsFile));
    for (const CDeviceRecord* r : devices.Records()) {
        // Such a record gets no section; the failure is noted and the loop goes on, so the other
        // records are still written.
        if (!IsDeviceIdentifier(r->identifier)) {
            w.Fail("a device identifier is not 12 hexadecimal digits");
            continue;
        }
        w.Section(r->identifier);
        // Too many events are noted as a failure, yet all of them are still written.
        if (r->events.size() > static_cast<size_t>(kMaxEvents)) w.Fail("[" + r->identifier + "]: more events than the file holds");
        // Counts only the events written: an empty entry is skipped before the count grows, so the
        // keys stay numbered 000, 001, … without gaps and NoEntries matches them.
        int e = 0;
        for (const EventEntry& entry : r->events) {
            if (entry.empty()) {
                w.Fail("[" + r->identifier + "]: an event without its record");
                continue;
            }
            const CEventRecord& ev = entry[0];
            w.Text(Format("EventName%03d", e), 17, ev.name);
            w.Int(Format("EventType%03d", e), 17, ev.type);
            w.Int(Format("EventInput%03d", e), 16, ev.input);
            w.Int(Format("EventTransition%03d", e), 11, ev.transition);
            w.Text(Format("EventCustom%03d", e), 15, ev.custom);
            w.Text(Format("EventDevice%03d", e), 15, ev.device);
            w.Int(Format("SendEmail%03d", e), 17, ev.sendEmail ? 1 : 0);
            w.Int(Format("SendSMS%03d", e), 19, ev.sendSms ? 1 : 0);
            w.Int(Format("PeakLengthVal%03d", e), 13, ev.peakLength);
            w.Int(Format("PeakLengthSel%03d", e), 13, ev.peakUnit);
            // Derived from the input and the transition on every write; the reader never reads
            // this key back.
            w.Text(Format("EventCommand%03d", e), 14, EventCommand(ev));
            if (ev.outputs.size() > static_cast<size_t>(kMaxEventOutputs) || entry.size() - 1 > static_cast<size_t>(kMaxTimeOutEntries))
                w.Fail("[" + r->identifier + "] " + Format("event %03d", e) + ": more entries than the file holds");
            w.Int(Format("NoOutputEntries%03d", e), 11, static_cast<int>(ev.outputs.size()));
            for (size_t o = 0; o < ev.outputs.size(); ++o)
                w.Text(Format("OutputName%03d_%03d", e, static_cast<int>(o)), 12, ev.outputs[o]);
            // Time-out entries start at element 1 but are numbered from 000, so entry[1] writes
            // the keys ending in _000.
            for (size_t t = 0; t + 1 < entry.size(); ++t) {
                const CEventRecord& to = entry[t + 1];
                const int ti = static_cast<int>(t);
                w.Text(Format("EventName%03d_%03d", e, ti), 13, to.name);
                w.Int(Format("EventTimeOutSel%03d_%03d", e, ti), 7, to.timeOutUnit);
                w.Int(Format("EventTimeOutVal%03d_%03d", e, ti), 7, to.timeOutValue);
                if (to.outputs.size() > static_cast<size_t>(kMaxEventOutputs))
                    w.Fail("[" + r->identifier + "] " + Format("entry %03d_%03d", e, ti) + ": more outputs than the file holds");
                w.Int(Format("NoOutputEntries%03d_%03d", e, ti), 7, static_cast<int>(to.outputs.size()));
                for (size_t o = 0; o < to.outputs.size(); ++o)
                    w.Text(Format("OutputName%03d_%03d_%03d", e, ti, static_cast<int>(o)), 8, to.outputs[o]);
            }
            // The entry is known to be non-empty here, so size() - 1 cannot wrap.
            w.Int(Format("TONoEntries%03d", e), 15, static_cast<int>(entry.size() - 1));
            ++e;
        }
        w.Int("NoEntries", 20, e);
        w.EndSection();
    }
    // The sections of kept devices come after every record's own section.
    WriteKeptSections(w, kEventsFile, devices);
    return w.Finish(text, error);
}

bool SaveEventsFile(const std::string& path, const CDeviceMap& devices, std::string* error) {
    std::string text;
    // The file is only saved when formatting succeeded.
    return FormatEventsFile(devices, text, error) && SaveText(path, text, kSharedFileMode, error);
}

void ReadEventsFile(const IniIndex& f, CDeviceMap& devices, LoadReport& report) {
    // The notes read now replace whatever the map held for this file.
    devices.Notes(kEventsFile) = FileNotes(f.File());
    // Only records already in the map get events; sections of other devices are left to
    // KeepSections.
    for (CDeviceRecord* r : devices.Records()) {
        const std::string& s = r->identifier;
        // One budget for the whole section: every count read below is passed through Take with its
        // maximum, and Cut afterwards tells whether any count had to be cut.
        CountBudget budget(f, s);
        const int n = budget.Take(f.GetInt(s, "NoEntries", 0), kMaxEvents);
        for (int e = 0; e < n; ++e) {
            EventEntry entry(1);
            CEventRecord& ev = entry[0];
            ev.name = f.GetString(s, Format("EventName%03d", e), "");
            ev.type = f.GetInt(s, Format("EventType%03d", e), 0);
            ev.sendEmail = f.GetInt(s, Format("SendEmail%03d", e), 0);
            ev.sendSms = f.GetInt(s, Format("SendSMS%03d", e), 0);
            ev.input = f.GetInt(s, Format("EventInput%03d", e), 0);
            ev.transition = f.GetInt(s, Format("EventTransition%03d", e), 0);
            ev.custom = f.GetString(s, Format("EventCustom%03d", e), "");
            ev.device = f.GetString(s, Format("EventDevice%03d", e), "");
            ev.peakLength = f.GetInt(s, Format("PeakLengthVal%03d", e), 0);
            ev.peakUnit = f.GetInt(s, Format("PeakLengthSel%03d", e), 0);
            const int outputs = budget.Take(f.GetInt(s, Format("NoOutputEntries%03d", e), 0), kMaxEventOutputs);
            for (int o = 0; o < outputs; ++o) ev.outputs.push_back(f.GetString(s, Format("OutputName%03d_%03d", e, o), ""));
            const int m = budget.Take(f.GetInt(s, Format("TONoEntries%03d", e), 0), kMaxTimeOutEntries);
            for (int t = 0; t < m; ++t) {
                // Type stays -1 from the constructor, which sets a time-out entry apart from the
                // event itself in element 0.
                CEventRecord to;  // type, flags, input and description stay as constructed
                to.name = f.GetString(s, Format("EventName%03d_%03d", e, t), "");
                to.timeOutUnit = f.GetInt(s, Format("EventTimeOutSel%03d_%03d", e, t), 0);
                to.timeOutValue = f.GetInt(s, Format("EventTimeOutVal%03d_%03d", e, t), 0);
                const int toOutputs =
                    budget.Take(f.GetInt(s, Format("NoOutputEntries%03d_%03d", e, t), 0), kMaxEventOutputs);
                for (int o = 0; o < toOutputs; ++o)
                    to.outputs.push_back(f.GetString(s, Format("OutputName%03d_%03d_%03d", e, t, o), ""));
                entry.push_back(std::move(to));
            }
            r->events.push_back(std::move(entry));
        }
        if (budget.Cut()) report.warnings.push_back("Events [" + s + "]: counts larger than the section were cut");
    }
}

LoadReport LoadEventsFile(const std::string& path, CDeviceMap& devices) {
    LoadReport report;
    const IniIndex file(LoadConfigFile(path, report));
    ReadEventsFile(file, devices, report);
    // Runs after the records have been read, so the sections that no record read can be kept.
    KeepSections(file, kEventsFile, false, devices);
    return report;
}

}  // namespace vg::config
