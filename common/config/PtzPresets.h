#pragma once
// A camera's pan/tilt/zoom presets, its patrol and its pan/tilt/zoom option, with their lines of
// the camera's device section in the main settings file.
#include <string>
#include <vector>

#include "common/config/ConfigText.h"
#include "platform/Profile.h"

namespace vg::config {

// Defaults for keys missing on reading. The administration program reads missing numbers as 0;
// the recorder applies the patrol's own defaults.
struct PtzReadDefaults {
    int patrolTimeVal = 0;
    int patrolMotionDisableVal = 0;
    int patrolMotionOption = 0;
    int patrolMotionFirstVal = 0;
    int patrolMotionLastVal = 0;
    // The preset classes are one class in both programs and read missing patrol values alike;
    // zeros here made the administration program write back a patrol that moves every second.
    static PtzReadDefaults Recorder() { return {5, 3, 1, 5, 5}; }
    static PtzReadDefaults Steward() { return Recorder(); }
};

// The upper bounds a reader accepts for the counts of these lines.
constexpr int kMaxPresets = 1000;
constexpr int kMaxPresetEvents = 1000;
constexpr int kMaxPatrolEntries = 1000;

class CPtzPreset {
public:
    CPtzPreset() = default;
    CPtzPreset(std::string name, int pan, int tilt, int zoom, bool deviceDefined)
        : deviceDefined(deviceDefined), name(std::move(name)), pan(pan), tilt(tilt), zoom(zoom) {}
    virtual ~CPtzPreset() = default;
    CPtzPreset(const CPtzPreset&) = default;
    CPtzPreset& operator=(const CPtzPreset&) = default;
    // Presets are equal when their names are equal (case-sensitive); other fields do not count.
    bool operator==(const CPtzPreset& other) const { return name == other.name; }

    bool deviceDefined = false;
    std::string name;
    int pan = 0, tilt = 0, zoom = 0;
    std::vector<std::string> events;
};

class CPtzPatrol {
public:
    CPtzPatrol() = default;
    virtual ~CPtzPatrol() = default;
    CPtzPatrol(const CPtzPatrol&) = default;
    CPtzPatrol& operator=(const CPtzPatrol&) = default;

    void AddPosition(const std::string& name) { positions.push_back(name); }
    void RemovePosition(const std::string& name);
    void RemoveAt(int index);
    void RenamePosition(const std::string& oldName, const std::string& newName);
    bool SwapPositions(int i, int j);
    bool SwapPositionsByName(const std::string& a, const std::string& b);

    // Appends the patrol's lines of camera number `camera` (from 1).
    void WriteIni(IniWriter& out, int camera) const;
    // Replaces the entries and values with those of the section; missing keys take `defaults`.
    void ReadIni(const IniIndex& file, const std::string& section, int camera,
                 const PtzReadDefaults& defaults = PtzReadDefaults::Steward());

    int MotionLastVal = 5;
    int MotionFirstVal = 10;
    int MotionDisableVal = 3;
    int TimeVal = 5;
    std::vector<std::string> positions;
    int MotionOption = 1;
};

constexpr const char* kDefaultEmptyPresetName = "(empty)";

class CPtzPresetList {
public:
    // emptyName: the name an emptied slot takes (a text of the deliverable's language library).
    explicit CPtzPresetList(std::string emptyName = kDefaultEmptyPresetName) : emptyName(std::move(emptyName)) {}
    virtual ~CPtzPresetList() = default;
    CPtzPresetList(const CPtzPresetList&) = default;
    CPtzPresetList& operator=(const CPtzPresetList&) = default;
    // Compares the presets only (count and names in order).
    bool operator==(const CPtzPresetList& other) const { return presets == other.presets; }

    int GetCount() const { return static_cast<int>(presets.size()); }
    CPtzPreset& GetAt(int i) { return presets[static_cast<size_t>(i)]; }
    const CPtzPreset& GetAt(int i) const { return presets[static_cast<size_t>(i)]; }
    CPtzPatrol& GetPatrol() { return patrol; }
    const CPtzPatrol& GetPatrol() const { return patrol; }
    // Preset and event names are found by their letters (vg::SameSettingsName): a name written
    // on Windows in Windows-1252 finds the same name written here in UTF-8.
    int IndexOfName(const std::string& name) const;
    const CPtzPreset* FindByName(const std::string& name) const;  // nullptr when none
    bool ContainsName(const std::string& name) const { return IndexOfName(name) >= 0; }
    bool FindPresetForEvent(const std::string& eventName, int& index) const;
    bool IsEventAssigned(const std::string& eventName) const;

    bool AddPreset(const CPtzPreset& preset);
    bool RemovePreset(int i);
    // False, with nothing exchanged, when an index is out of range (the caller tells the user).
    bool SwapPresets(int i, int j);
    bool RenamePreset(const std::string& oldName, const std::string& newName);
    bool AssignEvent(const std::string& presetName, const std::string& eventName);
    void UnassignEvent(const std::string& presetName, const std::string& eventName);
    void RenameEvent(const std::string& oldEvent, const std::string& newEvent);

    // Appends the camera's lines (presets, option, patrol) for camera number `camera` (from 1).
    void WriteIni(IniWriter& out, int camera) const;
    // Appends the presets of the section and replaces option and patrol.
    void ReadIni(const IniIndex& file, const std::string& section, int camera,
                 const PtzReadDefaults& defaults = PtzReadDefaults::Steward());
    void ReadIni(const std::string& section, const std::string& fileName, int camera,
                 const PtzReadDefaults& defaults = PtzReadDefaults::Steward());

    std::vector<CPtzPreset> presets;
    CPtzPatrol patrol;
    int option = 0;  // 0 none, 1 patrol, 2 preset on event
    std::string emptyName;
};

}  // namespace vg::config
