/*
 * Keeps one camera's pan-tilt-zoom presets, the alarm events each preset answers, and a patrol
 * route given as a list of preset names, and reads and writes them as numbered keys of a settings
 * section for camera c. Names are matched by their letters through SameSettingsName, so a name
 * read in one encoding finds its twin in another. The preset list owns the patrol: removing or
 * renaming a preset goes on to the patrol's positions, which refer to presets by name only.
 * WriteIni writes presets, option, then patrol; ReadIni reads them in that order.
 */
#include "common/config/PtzPresets.h"

#include <algorithm>

#include "platform/Utf8Text.h"

namespace vg::config {

namespace {

// Preset and event names name each other across files that may be in different encodings: they
// are found by their letters (SameSettingsName), as the recorder and the administration program
// both match them.
template <class List>
auto FindName(List& names, const std::string& name) {
    // Returns the iterator of the first match, so callers can erase or overwrite it; works on
    // const and non-const lists alike.
    return std::find_if(names.begin(), names.end(), [&](const std::string& n) { return SameSettingsName(n, name); });
}

const char* OptionText(int option) {
    switch (option) {
    case 0: return "None";
    case 1: return "Patrol";
    case 2: return "Preset";
    // An option outside 0..2 is written as an empty text, which OptionValue reads back as 0.
    default: return "";
    }
}

int OptionValue(const std::string& text) {
    if (text == "Patrol") return 1;
    if (text == "Preset") return 2;
    return 0;  // "None" and anything else, compared case-sensitively
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPtzPatrol

void CPtzPatrol::RemovePosition(const std::string& name) {
    // Every matching entry is removed, not only the first.
    std::erase_if(positions, [&](const std::string& p) { return SameSettingsName(p, name); });
}

void CPtzPatrol::RemoveAt(int index) {
    // An out-of-range index is ignored without a report, unlike SwapPositions, which returns
    // false.
    if (index < 0 || index >= static_cast<int>(positions.size())) return;
    positions.erase(positions.begin() + index);
}

void CPtzPatrol::RenamePosition(const std::string& oldName, const std::string& newName) {
    for (std::string& p : positions)
        if (SameSettingsName(p, oldName)) p = newName;
}

bool CPtzPatrol::SwapPositions(int i, int j) {
    const int count = static_cast<int>(positions.size());
    if (i < 0 || j < 0 || i > count - 1 || j > count - 1) return false;
    // Swapping a position with itself is a success that changes nothing.
    if (i != j) std::swap(positions[static_cast<size_t>(i)], positions[static_cast<size_t>(j)]);
    return true;
}

bool CPtzPatrol::SwapPositionsByName(const std::string& a, const std::string& b) {
    auto ia = FindName(positions, a);
    auto ib = FindName(positions, b);
    // Only the first occurrence of each name is swapped, and the entries take the spellings passed
    // in, not the stored ones. When a and b are one name in two encodings, both iterators point at
    // the same entry, which ends up as a.
    if (ia == positions.end() || ib == positions.end()) return false;
    *ia = b;
    *ib = a;
    return true;
}

void CPtzPatrol::WriteIni(IniWriter& out, int c) const {
    // The count key comes first and positions are numbered from 1, which is how ReadIni fetches
    // them.
    out.Int(Format("Patrolpositions%-2d", c), 8, static_cast<int>(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k)
        out.Text(Format("Patrolpos%d_%-2d", c, static_cast<int>(k + 1)), 12, positions[k]);
    out.Int(Format("PatrolTimeVal%-2d", c), 10, TimeVal);
    out.Int(Format("PatrolMotionDisableVal%-2d", c), 1, MotionDisableVal);
    out.Int(Format("PatrolMotionOption%-2d", c), 5, MotionOption);
    out.Int(Format("PatrolMotionFirstVal%-2d", c), 3, MotionFirstVal);
    out.Int(Format("PatrolMotionLastVal%-2d", c), 4, MotionLastVal);
}

void CPtzPatrol::ReadIni(const IniIndex& file, const std::string& section, int c, const PtzReadDefaults& d) {
    // The list is cleared first, so reading twice does not append a second copy.
    positions.clear();
    CountBudget budget(file, section);
    // The count from the file is passed with kMaxPatrolEntries to the section's CountBudget, and
    // only the number it returns is read.
    const int count = budget.Take(file.GetInt(section, Format("Patrolpositions%d", c), 0), kMaxPatrolEntries);
    for (int k = 1; k <= count; ++k) positions.push_back(file.GetString(section, Format("Patrolpos%d_%d", c, k), ""));
    // Missing patrol keys take the caller's defaults in d, unlike the preset keys, which default
    // to 0.
    TimeVal = file.GetInt(section, Format("PatrolTimeVal%d", c), d.patrolTimeVal);
    MotionDisableVal = file.GetInt(section, Format("PatrolMotionDisableVal%d", c), d.patrolMotionDisableVal);
    MotionOption = file.GetInt(section, Format("PatrolMotionOption%d", c), d.patrolMotionOption);
    MotionFirstVal = file.GetInt(section, Format("PatrolMotionFirstVal%d", c), d.patrolMotionFirstVal);
    MotionLastVal = file.GetInt(section, Format("PatrolMotionLastVal%d", c), d.patrolMotionLastVal);
}

// ---------------------------------------------------------------------------------------------
// CPtzPresetList

int CPtzPresetList::IndexOfName(const std::string& name) const {
    // The first match by letters wins; -1 when no preset has the name.
    for (size_t i = 0; i < presets.size(); ++i)
        if (SameSettingsName(presets[i].name, name)) return static_cast<int>(i);
    return -1;
}

const CPtzPreset* CPtzPresetList::FindByName(const std::string& name) const {
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : &presets[static_cast<size_t>(i)];
}

bool CPtzPresetList::FindPresetForEvent(const std::string& eventName, int& index) const {
    for (size_t i = 0; i < presets.size(); ++i) {
        const auto& ev = presets[i].events;
        // The first preset holding the event gives index; AssignEvent keeps each event on at most
        // one preset.
        if (FindName(ev, eventName) != ev.end()) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CPtzPresetList::IsEventAssigned(const std::string& eventName) const {
    int unused = 0;
    return FindPresetForEvent(eventName, unused);
}

bool CPtzPresetList::AddPreset(const CPtzPreset& preset) {
    if (ContainsName(preset.name)) return false;
    presets.push_back(preset);
    return true;
}

bool CPtzPresetList::RemovePreset(int i) {
    // The unsigned cast also rejects negative indexes.
    if (static_cast<unsigned>(i) >= presets.size()) return false;
    CPtzPreset& p = presets[static_cast<size_t>(i)];
    // Patrol positions are dropped before the name is overwritten, because RemovePosition finds
    // them by that name. The slot stays, set to emptyName with no position or events, so the other
    // presets keep their indexes and key numbers.
    patrol.RemovePosition(p.name);
    p.name = emptyName;
    p.deviceDefined = false;
    p.pan = p.tilt = p.zoom = 0;
    p.events.clear();
    return true;
}

bool CPtzPresetList::SwapPresets(int i, int j) {
    if (static_cast<unsigned>(i) >= presets.size() || static_cast<unsigned>(j) >= presets.size()) return false;
    std::swap(presets[static_cast<size_t>(i)], presets[static_cast<size_t>(j)]);
    return true;
}

bool CPtzPresetList::RenamePreset(const std::string& oldName, const std::string& newName) {
    const int i = IndexOfName(oldName);
    // The slot's own name in another encoding is no other preset's name.
    const int taken = IndexOfName(newName);
    // Renaming a preset to its own name, even in another spelling, succeeds; a name held by
    // another preset fails.
    if (i < 0 || (taken >= 0 && taken != i)) return false;
    presets[static_cast<size_t>(i)].name = newName;
    // Patrol entries are renamed by the old name's letters, so the route keeps pointing at this
    // preset.
    patrol.RenamePosition(oldName, newName);
    return true;
}

bool CPtzPresetList::AssignEvent(const std::string& presetName, const std::string& eventName) {
    // An event already on any preset, this one included, is refused rather than moved.
    if (IsEventAssigned(eventName)) return false;
    const int i = IndexOfName(presetName);
    if (i < 0) return false;
    presets[static_cast<size_t>(i)].events.push_back(eventName);
    return true;
}

void CPtzPresetList::UnassignEvent(const std::string& presetName, const std::string& eventName) {
    for (CPtzPreset& p : presets) {
        if (!SameSettingsName(p.name, presetName)) continue;
        auto it = FindName(p.events, eventName);
        // Only the first preset whose name matches and that holds the event loses one copy of it.
        if (it == p.events.end()) continue;
        p.events.erase(it);
        return;
    }
}

void CPtzPresetList::RenameEvent(const std::string& oldEvent, const std::string& newEvent) {
    for (CPtzPreset& p : presets) {
        auto it = FindName(p.events, oldEvent);
        if (it == p.events.end()) continue;
        p.events.erase(it);
        // The renamed event goes to the end of that preset's list, so its key number changes on
        // the next write; only the first preset holding it is touched.
        p.events.push_back(newEvent);
        return;
    }
}

void CPtzPresetList::WriteIni(IniWriter& out, int c) const {
    // Every slot is written, emptied ones included, so the count matches the slot numbers a reader
    // loops over.
    out.Int(Format("Positions%-2d", c), 12, static_cast<int>(presets.size()));
    for (size_t idx = 0; idx < presets.size(); ++idx) {
        const CPtzPreset& p = presets[idx];
        const int i = static_cast<int>(idx + 1);
        out.Int(Format("PreDeviceDefined%d_%-2d", c, i), 3, p.deviceDefined ? 1 : 0);
        out.Text(Format("PreName%d_%-2d", c, i), 12, p.name);
        out.Int(Format("PrePan%d_%-2d", c, i), 13, p.pan);
        out.Int(Format("PreTilt%d_%-2d", c, i), 12, p.tilt);
        out.Int(Format("PreZoom%d_%-2d", c, i), 12, p.zoom);
        out.Int(Format("NoPresetOnEvent%d_%-2d", c, i), 4, static_cast<int>(p.events.size()));
        for (size_t j = 0; j < p.events.size(); ++j)
            out.Text(Format("PresetOnEvent%d_%d_%-2d", c, i, static_cast<int>(j + 1)), 4, p.events[j]);
    }
    // The option and the patrol follow the presets, the order ReadIni reads them in.
    out.Text(Format("PTZOption%-2d", c), 12, OptionText(option));
    patrol.WriteIni(out, c);
}

void CPtzPresetList::ReadIni(const IniIndex& file, const std::string& section, int c, const PtzReadDefaults& d) {
    CountBudget budget(file, section);
    // The preset count and each preset's event count go through one CountBudget for the section,
    // each with its own maximum.
    const int count = budget.Take(file.GetInt(section, Format("Positions%d", c), 0), kMaxPresets);
    for (int i = 1; i <= count; ++i) {
        CPtzPreset p;
        // Missing preset keys read as 0 or an empty name; unlike the patrol's keys, they take
        // nothing from d.
        p.deviceDefined = file.GetInt(section, Format("PreDeviceDefined%d_%d", c, i), 0) != 0;
        p.name = file.GetString(section, Format("PreName%d_%d", c, i), "");
        p.pan = file.GetInt(section, Format("PrePan%d_%d", c, i), 0);
        p.tilt = file.GetInt(section, Format("PreTilt%d_%d", c, i), 0);
        p.zoom = file.GetInt(section, Format("PreZoom%d_%d", c, i), 0);
        const int events =
            budget.Take(file.GetInt(section, Format("NoPresetOnEvent%d_%d", c, i), 0), kMaxPresetEvents);
        for (int j = 1; j <= events; ++j)
            p.events.push_back(file.GetString(section, Format("PresetOnEvent%d_%d_%d", c, i, j), ""));
        presets.push_back(std::move(p));
    }
    // A missing PTZOption reads as "None", and so as 0.
    option = OptionValue(file.GetString(section, Format("PTZOption%d", c), "None"));
    patrol.ReadIni(file, section, c, d);
}

void CPtzPresetList::ReadIni(const std::string& section, const std::string& fileName, int c,
                             const PtzReadDefaults& d) {
    // Loads the whole file on each call; to read several cameras, load it once and use the
    // IniIndex overload.
    ReadIni(ProfileFile::Load(fileName), section, c, d);
}

}  // namespace vg::config
