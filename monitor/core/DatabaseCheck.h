#pragma once
// The check of the camera databases when the main window opens, and what each camera's repair
// strategy does with a database that does not open.
#include <string>
#include <vector>

namespace vg {

// What opening a camera's database at start found.
enum class DatabaseOpenResult {
    Opened,   // opened (the last picture was shown and the database closed again)
    Missing,  // no database yet: nothing to repair, the first recording creates it
    Busy,     // exists but is locked or unreadable for now: not damaged, left alone
    Damaged,  // exists and cannot be opened: the repair strategy applies
};

struct CameraDatabase {
    int tile = 0;              // tile index
    std::string logName;       // the camera's log prefix and label
    std::string databaseName;  // shown in the repair dialog
    int repairStrategy = 0;    // DBRepairStrategy_%d: 0 ask, 2 archive, any other value delete
};

// What the check needs of the databases, the log and the window.
class DatabaseCheckActions {
public:
    virtual ~DatabaseCheckActions() = default;
    // Opens the camera's database; when it holds images, its last one is shown on the tile
    // (greyed, as not live) and the database closed again.
    virtual DatabaseOpenResult OpenAndShowLast(const CameraDatabase& camera) = 0;
    virtual void Archive(const CameraDatabase& camera) = 0;
    virtual void DeleteFiles(const CameraDatabase& camera) = 0;
    virtual void Log(int kind, const std::string& source, unsigned stringId) = 0;
    // Runs the repair dialog modally over the names of the databases that did not open.
    virtual void RunRepairDialog(const std::vector<std::string>& names) = 0;
    virtual void Repaint() = 0;
};

inline constexpr unsigned kStrDatabaseDeleted = 213;
inline constexpr unsigned kStrDatabaseArchived = 214;
// "%s": the archive folder a damaged database was moved into.
inline constexpr unsigned kStrDatabaseSetAside = 4108;

// The log line that says into which archive folder a damaged database was moved.
std::string DatabaseSetAsideText(const std::string& archiveFolder);

// Checks every camera's database. With offerRepair, damaged ones are handled by their strategy
// and, when some were left for the operator, the repair dialog runs and the check is repeated
// without repairs. Returns the names that were left for the operator in the last pass.
std::vector<std::string> CheckDatabases(const std::vector<CameraDatabase>& cameras, DatabaseCheckActions& actions,
                                        bool offerRepair);

}  // namespace vg
