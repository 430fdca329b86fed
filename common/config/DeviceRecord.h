#pragma once
// One configured device of the administration program with the settings of its cameras, its
// events and its schedules, and the device map that owns the records and fixes the order of the
// devices in every configuration file.
#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/config/DeviceDriver.h"
#include "common/config/FileNotes.h"
#include "common/config/PtzPresets.h"

namespace vg::config {

constexpr int kMaxCameras = 10;        // cameras held per device
constexpr int kGridSize = 32;          // motion grid: 32 x 32 cells
constexpr int kGridCells = 1056;       // 33 rows of 32: row 32 is always off
constexpr int kWeekSlots = 2016;       // five-minute slots of a week
constexpr const char* kNoDevice = "000000000000";

// One entry of a device's event list: an event or a time-out entry.
class CEventRecord {
public:
    virtual ~CEventRecord() = default;
    CEventRecord() = default;
    CEventRecord(const CEventRecord&) = default;
    CEventRecord& operator=(const CEventRecord&) = default;
    bool operator==(const CEventRecord&) const = default;

    std::string name;
    int type = -1;  // 0 input event, 2 time-out entry, 3 output pulse, 4 device-side event
    int sendEmail = 0;
    int sendSms = 0;
    int input = 0;
    int transition = 0;
    std::string custom;
    int timeOutValue = 0;
    int timeOutUnit = 0;
    int peakLength = 0;
    int peakUnit = 0;
    std::vector<std::string> outputs;
    std::string device;
};

// Element 0 is the event, elements 1.. its time-out entries.
using EventEntry = std::vector<CEventRecord>;

// A range [start, end) of the week's five-minute slots.
class CScheduleRange {
public:
    CScheduleRange() = default;
    CScheduleRange(int start, int end) : start(start), end(end) {}
    virtual ~CScheduleRange() = default;
    CScheduleRange(const CScheduleRange&) = default;
    CScheduleRange& operator=(const CScheduleRange&) = default;
    bool operator==(const CScheduleRange&) const = default;
    int start = -1;
    int end = -1;
};

// The five schedules of a camera, in the record's order.
enum ScheduleKind { kEmailSchedule = 0, kEventSchedule, kRecordSchedule, kSmsSchedule, kSoundSchedule, kScheduleKinds };

// 32 x 32 motion cells plus the always-off row 32, one bit a cell: every record holds a grid for
// each of its ten camera slots, so a word a cell made a device of one camera weigh 42 KB.
struct MotionGrid {
    std::bitset<kGridCells> cells;
    bool Get(int x, int y) const { return cells[static_cast<size_t>(y * kGridSize + x)]; }
    void Set(int x, int y, bool on) { cells[static_cast<size_t>(y * kGridSize + x)] = on; }
    // Cell i in row order (y * 32 + x).
    bool At(int i) const { return cells[static_cast<size_t>(i)]; }
    void SetAt(int i, bool on) { cells[static_cast<size_t>(i)] = on; }
    void Fill(bool on);  // the 32 x 32 cells; row 32 stays off
    bool operator==(const MotionGrid&) const = default;
};

// The settings of one camera of a device (index 0..9; the drivers count cameras from 1).
struct CameraSettings {
    std::string Label;
    int Halfsize = 0;
    std::string DatabasePath;
    int ArchiveDb = 0;
    int ArchiveDays = 0;
    int DbSaveMode = 0;
    int DbPreSecs = 0;
    int DbLimitType = 0;
    int DbLimitCount = 0;
    int TimeLapseMode = 0;
    int TimeLapse = 0;
    int FPSMode = 0;
    int FPS = 0;
    int TimeLapseMode2Enabled = 0;
    int TimeLapseMode2 = 0;
    int TimeLapse2 = 0;
    int NoiseSensitivity = 0;
    int MotionSensitivity = 0;
    int ShowMotion = 0;
    int MotionUpdate = 0;
    int MotionColor = 0;
    int ShowRegions = 0;
    int RegionColor = 0;
    int RegionColorIndex = 0;
    int PtzDriver = 0;   // serial port of the camera's head: 0 none, 1 first, 2 second
    int PtzAddress = 0;  // the camera's address on the pan/tilt/zoom bus
    std::string EventNameStart;
    std::string EventNameStop;
    std::vector<std::string> OutputsManual;
    std::vector<std::string> OutputsMotion;
    int IPIXEnabled = 0;
    int IPIXCx = 0, IPIXCy = 0, IPIXRx = 0, IPIXRy = 0;
    int DBRepairStrategy = 0;
    CPtzPresetList presets;
    MotionGrid grid;
    std::array<std::vector<CScheduleRange>, kScheduleKinds> schedules;
};

class CDeviceRecord {
public:
    CDeviceRecord();
    virtual ~CDeviceRecord() = default;
    CDeviceRecord(const CDeviceRecord&) = delete;
    CDeviceRecord& operator=(const CDeviceRecord&) = delete;

    // Effective values.
    int GetFtpPort() const { return DefaultFtpPort ? 21 : FtpPort; }
    int GetHttpPort() const { return DefaultHttpPort ? 80 : HttpPort; }
    std::string GetAddress() const;  // "%s:%d:%d" of host and effective ports
    int GetCom1Driver() const;       // 1 for a device that is itself a pan/tilt/zoom camera
    int GetPtzDriver(int i) const;
    int GetPtzAddress(int i) const;
    // A device that is itself a pan/tilt/zoom camera is set up with its head on the first port,
    // at address 1, for every camera: what the recorder needs to move it. Done when such a model
    // is chosen; the files then store the values as they are, so that a device written by hand
    // stays as the recorder read it before.
    void SetBuiltInHead();
    int GetDbRepairStrategy(int i) const { return cameras[static_cast<size_t>(i)].DBRepairStrategy; }
    void SetDbRepairStrategy(int i, int v) { cameras[static_cast<size_t>(i)].DBRepairStrategy = v; }
    // The driver's camera count, cut to the cameras a record holds; 0 without a driver.
    int CameraCount() const;

    // Plain accessors.
    const std::string& GetIdentifier() const { return identifier; }
    const std::string& GetLabel() const { return Label; }
    void SetLabel(const std::string& text) { Label = text; }
    const std::string& GetLabel(int i) const { return cameras[static_cast<size_t>(i)].Label; }
    void SetLabel(int i, const std::string& text) { cameras[static_cast<size_t>(i)].Label = text; }

    // Driver calls (camera index i from 0). Optional exports that the driver lacks give 0 or do
    // nothing.
    int OpenConnection(int i) const;
    // The image length, 0 on failure; *buffer comes from the driver and the caller free()s it.
    int GetImage(int i, unsigned char** buffer) const;
    void CloseConnection(int i) const;
    bool HasPtzDrivers() const;
    // Paced: within one second of the last of these three commands, a command is dropped.
    void PtzCamera(int i, int pan, int tilt, int zoom);
    void MoveCamera(int i, int code);
    void PanTiltCamera(int i, int x, int y);
    void SetPanTiltDriver() const;
    int QueryPtzMoveAdvanced() const;
    int HasPtzPosition() const;
    int GetPtzPosition(int i, int& pan, int& tilt, int& zoom) const;
    int IsAbsolutePtz(int i) const;
    // Asks the device to change its login password (the record keeps the old one until the
    // caller stores the new); the driver's result, 0 when it lacks the export.
    int ChangePassword(const std::string& newPassword) const;
    // n: the camera number counted from 1. Replaces the camera's presets with the device's.
    // Both preset calls pass the full address text with its ports.
    bool QueryPresetPositions(int n, CPtzPresetList& list) const;
    void MoveToPresetPosition(int n, const std::string& name) const;

    // The clock of the pan/tilt/zoom pacing (whole seconds); tests replace it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // Device-wide fields.
    int AudioSupport = 0, AudioAge = 0, AudioAgeType = 0, AudioPrebuffer = 0;
    int DefaultFtpPort = 0, DefaultHttpPort = 0;
    int IPIXEnabled = 0;
    const DriverFacts* driver = nullptr;  // not owned
    std::vector<EventEntry> events;
    std::string IPAddress, Label, Password, identifier, Username;
    int Com1Driver = 0, Com2Driver = 0;
    int FtpPort = 0, HttpPort = 0;
    std::time_t lastPtzTime = 0;
    std::array<CameraSettings, kMaxCameras> cameras;
    // Lines of the device's section in the main settings file whose keys the writer does not
    // own, in the order read; written back after the writer's own keys.
    std::vector<std::string> carriedLines;
    // The section had no Password. The recorder reads a missing one as "0.0.0.0" where it opens
    // the cameras and as "" where it programs the device's events, which no written value gives
    // both: the key stays left out while the password is still the empty one assumed for it.
    bool PasswordMissing = false;

    // AudioAge in minutes (AudioAgeMins, what the recorder goes by): AudioAge times 60 for
    // AudioAgeType 1, times 1440 for 2, as it is for any other type; saturated, never wrapped, so
    // a long age never turns into a negative or short one.
    int AudioAgeMinutes() const;
    // Sets AudioAge to a number of minutes, in the unit of AudioAgeType when it divides evenly,
    // else in minutes (AudioAgeType 0).
    void SetAudioAgeMinutes(int minutes);

private:
    const DriverExports* Fn() const { return driver ? driver->Exports() : nullptr; }
    int PortDriverType(int i) const;
    bool PaceAllows();
};

// A device of the settings files that this run cannot edit because no loaded driver serves its
// model (its driver library is missing). Its sections of every settings file are kept as read
// and written back unchanged, so the device is there again once its driver is back.
struct KeptDevice {
    std::string identifier;
    int model = 0;
    std::string label;
    std::map<std::string, std::string> sections;  // file name -> the text of its sections there
};

// A section of a settings file that belongs to no device of the map: one an administrator wrote
// ("[Site]"), the section of a device no longer listed, what a newer version keeps there. No reader
// of this file uses it, so it is kept as read, with its notes, and written back after the devices'
// own while no device takes its name (KeptSections.h).
struct UnownedSection {
    std::string device;  // the identifier its name is made of, lower case ("" when it names none)
    std::string text;
};

// The map from device identifier to record. Its iteration order is the order of the devices in
// the tree and in the files read by section name: 17 hash buckets in ascending order, a device's
// bucket being h mod 17 with h = h * 33 + c over the bytes of its identifier (32-bit unsigned,
// from 0), and within a bucket the device entered last first. The list of the main settings file
// keeps its own order (InListOrder).
class CDeviceMap {
public:
    // A device of the list: a record, or a kept device that no record replaces.
    struct Listed {
        CDeviceRecord* record = nullptr;
        const KeptDevice* kept = nullptr;
    };

    // Enters the record under its identifier. A record under an existing identifier replaces the
    // earlier one in place.
    CDeviceRecord* SetAt(std::unique_ptr<CDeviceRecord> record);
    CDeviceRecord* Lookup(const std::string& identifier) const;
    bool RemoveKey(const std::string& name);
    // Takes the record out of the map without deleting it (a dialog may have changed its
    // identifier, so it is found by address); null when the map does not hold it.
    std::unique_ptr<CDeviceRecord> Detach(const CDeviceRecord* record);
    void RemoveAll();
    int GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }
    // The records in iteration order.
    std::vector<CDeviceRecord*> Records() const;
    static unsigned Bucket(const std::string& identifier);

    // The devices kept unedited, in the order the main settings file listed them. A record of
    // the same identifier (a device added again) takes the place of a kept one in every file.
    std::vector<KeptDevice>& Kept() { return kept_; }
    const std::vector<KeptDevice>& Kept() const { return kept_; }
    const KeptDevice* FindKept(const std::string& identifier) const;
    // The kept devices that no record replaces, in order.
    std::vector<const KeptDevice*> KeptToWrite() const;
    // Enters a kept device at the end of the list.
    void Keep(KeptDevice kept);

    // The devices in the order of the main settings file's list: records and kept devices in the
    // order they were entered (as the file listed them when it was read; a device added since
    // after them). The recorder works through the devices in that order (the last device's alert
    // switches of an event name win, outputs fire in it), so a save without a change keeps it.
    std::vector<Listed> InListOrder() const;
    // Enters a record again whose identifier a dialog changed from `former`: under its new
    // identifier, in its place in the list (its sections' notes in every file go with it).
    CDeviceRecord* Reenter(const CDeviceRecord* record, const std::string& former);

    // The comments and notes of each settings file as its reader found them (by file name), which
    // its writer puts back where they stood.
    FileNotes& Notes(const std::string& fileName) { return notes_[fileName]; }
    const FileNotes* FindNotes(const std::string& fileName) const;
    // The sections of each settings file that no device owns, in the order read (by file name).
    std::vector<UnownedSection>& Unowned(const std::string& fileName) { return unowned_[fileName]; }
    const std::vector<UnownedSection>* FindUnowned(const std::string& fileName) const;

private:
    void List(const std::string& identifier);
    std::vector<KeptDevice> kept_;
    std::map<std::string, FileNotes> notes_;
    std::map<std::string, std::vector<UnownedSection>> unowned_;
    std::vector<std::string> listed_;            // identifiers in the order entered, each once
    std::unordered_set<std::string> listedIds_;  // the same, to look up
    static constexpr unsigned kBuckets = 17;
    std::array<std::vector<std::unique_ptr<CDeviceRecord>>, kBuckets> buckets_;  // front first
};

}  // namespace vg::config
