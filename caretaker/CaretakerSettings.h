#pragma once
// What the maintenance library reads of the main settings file: the devices and the database
// folders of their cameras. Nothing else of the file matters to it.
#include <string>
#include <vector>

namespace vg::caretaker {

struct DatabaseEntry {
    std::string folder;  // the database folder as configured, with a trailing "/"
    std::string label;   // the device label (the device's section name)
    int number = 0;      // the camera number, 1-based

    // "<label>_<number>": the database's key, the stem of every file it keeps.
    std::string Key() const { return label + "_" + std::to_string(number); }
};

// Every configured database folder of cameras 1..maxCamera of every device, in settings order.
// Devices and folders whose value is "Empty" are skipped, as are labels that are not one plain
// path component (a label naming "..", or holding "/", could point a delete or a move outside the
// database folder). A missing file gives no entries.
std::vector<DatabaseEntry> ReadDatabaseEntries(const std::string& settingsPath, int maxCamera);

// The distinct database folders of those entries, in settings order.
std::vector<std::string> DistinctFolders(const std::vector<DatabaseEntry>& entries);

// A folder the library may act in: absolute, and not the root of the file system.
bool IsSafeDataFolder(const std::string& folder);

}  // namespace vg::caretaker
