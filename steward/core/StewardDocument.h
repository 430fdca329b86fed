#pragma once
// Everything Steward edits during a run, loaded once at start and written whole when the main
// window closes: the main settings (general, screen, archive, receiver values, the 16 monitor
// cells, the administrator password), the device map with each device's cameras, events,
// regions and schedules, and the driver list the devices are bound to. Dialogs of every area
// work on this object; they never read or write the files themselves (the archive settings
// dialog asks for SaveMainSettings).
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "common/config/CameraFiles.h"
#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"
#include "common/config/EventsFile.h"
#include "common/config/MainSettings.h"
#include "platform/UserProfile.h"

namespace steward {

class CStewardDocument {
public:
    // programFolder ends in "/"; profile (the per-user store) may be null in tests that do not
    // need the administrator password.
    CStewardDocument(std::string programFolder, vg::UserProfile* profile);
    ~CStewardDocument();
    CStewardDocument(const CStewardDocument&) = delete;
    CStewardDocument& operator=(const CStewardDocument&) = delete;

    const std::string& ProgramFolder() const { return programFolder_; }
    std::string FilePath(const std::string& name) const { return programFolder_ + name; }
    vg::UserProfile* Profile() const { return profile_; }

    // Empties the device map and loads the drivers of "Devices/".
    int LoadDrivers();
    // Reads the main settings, the schedule files, the regions file and the events file, in
    // this order. The warnings of the readers (cut counts, devices without a driver) are kept.
    void Load();
    const std::vector<std::string>& LoadWarnings() const { return warnings_; }
    // The files that are there but could not be read or understood, one line each with the
    // reason. They are never replaced without asking; the per-user store is never written while
    // it is so (UserProfile refuses).
    const std::vector<std::string>& DamagedFiles() const { return damaged_; }
    // Asked before a file that did not load is replaced; gets the file names, true to replace.
    // Without an answer such a file is left as it is.
    std::function<bool(const std::string& files)> confirmReplace;
    // Writes the main settings, the five schedule files, the regions file and the events file.
    // Every file is tried; false with the reasons in *error when any failed. A file that did not
    // load is written only when confirmReplace agrees; while the main settings file is such a
    // file, the others go with it (their device sections depend on its device list).
    bool Save(std::string* error);
    bool SaveMainSettings(std::string* error);
    // Deletes every record, then unloads the drivers (the records point at them). Waits first
    // for every device work that holds a WorkGuard: a worker thread may be inside a driver.
    void Release();

    // Held by a worker thread for as long as it uses a record or a driver of this document.
    class WorkGuard {
    public:
        explicit WorkGuard(CStewardDocument& doc);
        ~WorkGuard();
        WorkGuard(const WorkGuard&) = delete;
        WorkGuard& operator=(const WorkGuard&) = delete;

    private:
        CStewardDocument& doc_;
    };

    // The cells referring to the device (by identifier): with all, every such cell is emptied;
    // otherwise only cells whose camera index the device no longer has.
    void ClearMonitorCells(const vg::config::CDeviceRecord& record, bool all);
    // The first device other than `except` whose label equals label without regard to case.
    vg::config::CDeviceRecord* FindDeviceByLabel(const std::string& label,
                                                 const vg::config::CDeviceRecord* except = nullptr) const;

    vg::config::MainSettings settings;
    vg::config::CDeviceMap devices;
    vg::config::CDeviceDriverList drivers;

private:
    // The writers whose files did not load.
    enum : unsigned { kMainFileSet = 1, kScheduleFileSet = 2, kRegionsFileSet = 4, kEventsFileSet = 8, kAllFileSets = 15 };
    // True when the files of `sets` may be written: they loaded, or the administrator agreed.
    // Asks once per save: a file the administrator chose to keep is not asked about again.
    bool MayReplace(unsigned sets);
    bool WriteMainSettings(std::string* error);

    unsigned unread_ = 0;
    unsigned declined_ = 0;
    std::vector<std::string> damaged_;
    std::mutex workMutex_;
    std::condition_variable workDone_;
    int running_ = 0;
    std::string programFolder_;
    vg::UserProfile* profile_;
    std::vector<std::string> warnings_;
};

// Case-insensitive comparison (ASCII letters) of texts as they are shown (labels, type texts,
// addresses): a label read as Windows-1252 equals the same label typed, which is UTF-8.
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace steward
