#include "monitor/core/DatabaseCheck.h"

#include "platform/LanguageLibrary.h"

namespace vg {

std::string DatabaseSetAsideText(const std::string& archiveFolder) {
    std::string text = LoadResString(kStrDatabaseSetAside);
    const size_t at = text.find("%s");
    return at == std::string::npos ? text + " " + archiveFolder : text.replace(at, 2, archiveFolder);
}

std::vector<std::string> CheckDatabases(const std::vector<CameraDatabase>& cameras, DatabaseCheckActions& actions,
                                        bool offerRepair) {
    std::vector<std::string> names;
    for (const CameraDatabase& camera : cameras) {
        DatabaseOpenResult result = actions.OpenAndShowLast(camera);
        // Only a database that is really damaged is repaired: one that is missing or merely
        // locked by another program would otherwise be archived or deleted for nothing.
        if (result != DatabaseOpenResult::Damaged || !offerRepair) continue;
        switch (camera.repairStrategy) {
            case 0:
                names.push_back(camera.databaseName);
                break;
            case 2:
                actions.Log(1, camera.logName, kStrDatabaseArchived);
                actions.Archive(camera);
                break;
            default:
                actions.Log(1, camera.logName, kStrDatabaseDeleted);
                actions.DeleteFiles(camera);
                break;
        }
    }
    if (offerRepair && !names.empty()) {
        actions.RunRepairDialog(names);
        CheckDatabases(cameras, actions, false);
        actions.Repaint();
    }
    return names;
}

}  // namespace vg
