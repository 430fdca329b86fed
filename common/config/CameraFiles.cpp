/*
 * Converts the per-camera motion grids and weekly schedule ranges of a device map to and from
 * INI-style files. Grids are written as rectangles found by DecomposeGrid and read back by filling
 * each rectangle; schedules go to one file per kind listed in ScheduleFiles. Writers record a
 * failure in the IniWriter for devices whose identifier fails IsDeviceIdentifier and skip them,
 * then append sections kept from earlier loads. Loaders read a file and then call KeepSections, so
 * sections no record claims survive the next save. KeepSchedulesOf carries schedules over to a
 * freshly built record, taking them from the existing record or else from the kept sections.
 */
#include "common/config/CameraFiles.h"

#include "common/config/KeptSections.h"

#include <algorithm>

namespace vg::config {

namespace {

// The section name is the device identifier, an underscore and the 1-based camera number.
std::string CameraSection(const CDeviceRecord& r, int c) { return Format("%s_%d", r.identifier.c_str(), c); }

std::string Folder(const std::string& programFolder) {
    // An empty folder stays empty, so file names are used as they are given; otherwise a trailing
    // slash is added only when one is missing.
    return programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
}

}  // namespace

// Covers the set cells with rectangles whose x2 and y2 are exclusive. It takes the leftmost run of
// the topmost row that has one, extends it downward while each next row's leftmost run has exactly
// the same ends, emits the rectangle, clears its cells and rescans from the top. Each emitted
// rectangle clears at least one cell, so the loop ends.
std::vector<Region> DecomposeGrid(const MotionGrid& grid) {
    MotionGrid work = grid;
    for (int x = 0; x < kGridSize; ++x) work.Set(x, kGridSize, false);  // the closing row
    std::vector<Region> out;
    bool open = false;
    int x1 = 0, x2 = 0, y1 = 0;
    int y = 0;
    // y runs up to kGridSize inclusive, so the cleared closing row always ends a rectangle that is
    // still open at the bottom.
    while (y <= kGridSize) {
        int a = 0;
        while (a < kGridSize && !work.Get(a, y)) ++a;
        const bool hasRun = a < kGridSize;
        int b = a;
        while (b < kGridSize && work.Get(b, y)) ++b;
        // Example: cells x 3..4 set in rows 1 and 2 only. Row 1 opens with x1=3 and x2=5, row 2
        // matches and extends, and row 3 has no run, which emits {3, 1, 5, 3}.
        if (open && hasRun && a == x1 && b == x2) {
            ++y;
        } else if (open) {
            out.push_back({x1, y1, x2, y});
            for (int yy = y1; yy < y; ++yy)
                for (int xx = x1; xx < x2; ++xx) work.Set(xx, yy, false);
            open = false;
            // Starting over from the top is needed because clearing the rectangle can make other
            // runs in its rows the new leftmost runs.
            y = 0;
        } else if (hasRun) {
            open = true;
            x1 = a;
            x2 = b;
            y1 = y;
            ++y;
        } else {
            ++y;
        }
    }
    return out;
}

// Writes one section per camera with a RegionN entry for each rectangle and the count in
// NoEntries. A bad identifier does not stop the loop: the failure is recorded, the rest is still
// formatted, and the outcome is left to Finish.
bool FormatRegionsFile(const CDeviceMap& devices, std::string& text, std::string* error) {
    IniWriter w(devices.FindNotes(kRegionsFile));
    for (const CDeviceRecord* r : devices.Records()) {
        if (!IsDeviceIdentifier(r->identifier)) {
            w.Fail("a device identifier is not 12 hexadecimal digits");
            continue;
        }
        for (int c = 1; c <= r->CameraCount(); ++c) {
            w.Section(CameraSection(*r, c));
            const std::vector<Region> regions = DecomposeGrid(r->cameras[static_cast<size_t>(c - 1)].grid);
            for (size_t n = 0; n < regions.size(); ++n) {
                const Region& g = regions[n];
                w.Plain(Format("Region%-4d", static_cast<int>(n)), 6, Format("%d:%d:%d:%d", g.x1, g.y1, g.x2, g.y2));
            }
            w.Int("NoEntries", 7, static_cast<int>(regions.size()));
            w.EndSection();
        }
    }
    WriteKeptSections(w, kRegionsFile, devices);
    return w.Finish(text, error);
}

bool SaveRegionsFile(const std::string& path, const CDeviceMap& devices, std::string* error) {
    std::string text;
    // Nothing is written when formatting fails, because && stops before SaveText.
    return FormatRegionsFile(devices, text, error) && SaveText(path, text, kSharedFileMode, error);
}

void ReadRegionsFile(const IniIndex& f, CDeviceMap& devices, LoadReport& report) {
    devices.Notes(kRegionsFile) = FileNotes(f.File());
    for (CDeviceRecord* r : devices.Records()) {
        for (int c = 1; c <= r->CameraCount(); ++c) {
            MotionGrid& grid = r->cameras[static_cast<size_t>(c - 1)].grid;
            const std::string s = CameraSection(*r, c);
            // -1 marks a missing count. A section without NoEntries means a full grid, while an
            // explicit count only adds rectangles to the cells already set, since nothing here
            // clears the grid.
            const int requested = f.GetInt(s, "NoEntries", -1);
            if (requested == -1) {
                grid.Fill(true);  // no regions stored: the whole image is one region
                continue;
            }
            // The budget lowers the count to what the section holds and to kMaxRegions; Cut tells
            // whether it was lowered.
            CountBudget budget(f, s);
            const int n = budget.Take(requested, kMaxRegions);
            for (int i = 0; i < n; ++i) {
                const std::string value = f.GetString(s, Format("Region%d", i), "");
                int v[4];
                // The first missing or malformed entry ends the list, and no later entry is read.
                if (value.empty() || ScanInts(value, "d:d:d:d", v) != 4) break;
                // Coordinates outside the grid are cut to it, so nothing lands outside.
                const int x1 = std::clamp(v[0], 0, kGridSize), y1 = std::clamp(v[1], 0, kGridSize);
                const int x2 = std::clamp(v[2], 0, kGridSize), y2 = std::clamp(v[3], 0, kGridSize);
                // A rectangle with x2 <= x1 or y2 <= y1 sets nothing.
                for (int y = y1; y < y2; ++y)
                    for (int x = x1; x < x2; ++x) grid.Set(x, y, true);
            }
            if (budget.Cut()) report.warnings.push_back("Regions [" + s + "]: NoEntries larger than the section was cut");
        }
    }
}

LoadReport LoadRegionsFile(const std::string& path, CDeviceMap& devices) {
    LoadReport report;
    const IniIndex file(LoadConfigFile(path, report));
    ReadRegionsFile(file, devices, report);
    KeepSections(file, kRegionsFile, true, devices);
    return report;
}

const std::vector<ScheduleFileKind>& ScheduleFiles() {
    // The order of this list is the order in which the files are saved and loaded, and the order
    // in which their errors are joined.
    static const std::vector<ScheduleFileKind> files = {
        {"Record.sch", kRecordSchedule}, {"Event.sch", kEventSchedule}, {"Email.sch", kEmailSchedule},
        {"Sms.sch", kSmsSchedule},       {"Sound.sch", kSoundSchedule},
    };
    return files;
}

namespace {

const char* ScheduleFileName(ScheduleKind kind) {
    for (const ScheduleFileKind& f : ScheduleFiles())
        if (f.kind == kind) return f.fileName;
    return "";
}

}  // namespace

bool FormatScheduleFile(const CDeviceMap& devices, ScheduleKind kind, std::string& text, std::string* error) {
    IniWriter w(devices.FindNotes(ScheduleFileName(kind)));
    for (const CDeviceRecord* r : devices.Records()) {
        if (!IsDeviceIdentifier(r->identifier)) {
            w.Fail("a device identifier is not 12 hexadecimal digits");
            continue;
        }
        for (int c = 1; c <= r->CameraCount(); ++c) {
            // schedules is indexed by the numeric value of the kind.
            const auto& ranges = r->cameras[static_cast<size_t>(c - 1)].schedules[static_cast<size_t>(kind)];
            if (ranges.empty()) continue;
            // Too many ranges records a failure, but the section is still written in full.
            if (ranges.size() > static_cast<size_t>(kMaxScheduleRanges)) {
                std::string why = "[";  // built piece by piece: g++ 12 warns falsely on "[" + string
                why += CameraSection(*r, c);
                why += "]: more schedule ranges than the file holds";
                w.Fail(why);
            }
            w.Section(CameraSection(*r, c));
            // Cameras with no ranges get no section at all; the reader's NoEntries default of 0
            // reads them back as empty.
            w.Int("NoEntries", 10, static_cast<int>(ranges.size()));
            for (size_t n = 0; n < ranges.size(); ++n)
                w.Plain(Format("Schedule%-5d", static_cast<int>(n)), 6,
                        Format("\"%d - %d\"", ranges[n].start, ranges[n].end));
            w.EndSection();
        }
    }
    WriteKeptSections(w, ScheduleFileName(kind), devices);
    return w.Finish(text, error);
}

// Each file is tried even after one fails. Messages are joined with "; " in the form name: reason,
// and error is set only when something failed.
bool SaveScheduleFiles(const std::string& programFolder, const CDeviceMap& devices, std::string* error) {
    std::string errors;
    for (const ScheduleFileKind& file : ScheduleFiles()) {
        std::string text, why;
        if (FormatScheduleFile(devices, file.kind, text, &why) &&
            SaveText(Folder(programFolder) + file.fileName, text, kSharedFileMode, &why))
            continue;
        if (!errors.empty()) errors += "; ";
        errors += std::string(file.fileName) + ": " + why;
    }
    if (!errors.empty() && error) *error = errors;
    return errors.empty();
}

void ReadScheduleFile(const IniIndex& f, ScheduleKind kind, CDeviceMap& devices, LoadReport& report) {
    devices.Notes(ScheduleFileName(kind)) = FileNotes(f.File());
    for (CDeviceRecord* r : devices.Records()) {
        for (int c = 1; c <= r->CameraCount(); ++c) {
            auto& list = r->cameras[static_cast<size_t>(c - 1)].schedules[static_cast<size_t>(kind)];
            const std::string s = CameraSection(*r, c);
            CountBudget budget(f, s);
            const int n = budget.Take(f.GetInt(s, "NoEntries", 0), kMaxScheduleRanges);
            for (int i = 0; i < n; ++i) {
                int v[2];
                // A missing entry defaults to -1 - -1 and is skipped by the negative check below;
                // a malformed entry is skipped as well, so, unlike regions, later entries are
                // still read.
                if (ScanInts(f.GetString(s, Format("Schedule%d", i), "-1 - -1"), "d - d", v) != 2) continue;
                if (v[0] < 0 || v[1] < 0) continue;
                // A range reaching past the end of the week ends there; an empty or reversed one
                // covers nothing and is left out.
                const int end = std::min(v[1], kWeekSlots);
                // Example: an end above kWeekSlots becomes kWeekSlots, and "50 - 50" is dropped as
                // empty.
                if (v[0] >= end) continue;
                list.emplace_back(v[0], end);
            }
            if (budget.Cut()) report.warnings.push_back("Schedule [" + s + "]: NoEntries larger than the section was cut");
        }
    }
}

// All the schedule files share one report. Damage from each is prefixed with its file name and
// joined, and fileRead is true if any file was read.
LoadReport LoadScheduleFiles(const std::string& programFolder, CDeviceMap& devices) {
    LoadReport report;
    bool any = false;
    for (const ScheduleFileKind& file : ScheduleFiles()) {
        LoadReport one;
        const IniIndex f(LoadConfigFile(Folder(programFolder) + file.fileName, one));
        any = any || one.fileRead;
        if (one.damaged) {
            report.damaged = true;
            report.contentUsed = report.contentUsed || one.contentUsed;
            report.damage += std::string(report.damage.empty() ? "" : "; ") + file.fileName + ": " + one.damage;
        }
        // Even a missing or damaged file goes through the reader, so the notes for that kind are
        // always replaced.
        ReadScheduleFile(f, file.kind, devices, report);
        KeepSections(f, file.fileName, true, devices);
    }
    report.fileRead = any;
    return report;
}

// Copies schedules into fresh only for the cameras both records have; further cameras on fresh
// keep their own. With no existing record, the sections kept for this identifier are parsed as
// though they were the schedule files.
void KeepSchedulesOf(const CDeviceMap& devices, std::unique_ptr<CDeviceRecord>& fresh) {
    if (!fresh) return;
    if (const CDeviceRecord* old = devices.Lookup(fresh->identifier)) {
        const int n = std::min(fresh->CameraCount(), old->CameraCount());
        // Example: an old record with 4 cameras and a fresh one with 2 copies the schedules of
        // cameras 1 and 2.
        for (size_t c = 0; c < static_cast<size_t>(n); ++c) fresh->cameras[c].schedules = old->cameras[c].schedules;
        return;
    }
    const KeptDevice* kept = devices.FindKept(fresh->identifier);
    if (!kept) return;
    // The kept sections read as the schedule reader reads a file, for this one record.
    CDeviceMap one;
    // The reader works on a CDeviceMap, so fresh is moved into a temporary map and taken back with
    // Detach afterwards; fresh is null until then.
    CDeviceRecord* record = one.SetAt(std::move(fresh));
    for (const ScheduleFileKind& file : ScheduleFiles()) {
        const auto text = kept->sections.find(file.fileName);
        if (text == kept->sections.end()) continue;
        // Damage found in the kept text is not reported.
        LoadReport ignored;
        ReadScheduleFile(IniIndex(ProfileFile::Parse(text->second)), file.kind, one, ignored);
    }
    fresh = one.Detach(record);
}

}  // namespace vg::config
