// The exports the setup program calls by name. Each takes one path and keeps no state.
#include <string>

#include "caretaker/DatabaseMaintenance.h"
#include "caretaker/UninstallDialog.h"
#include "platform/Export.h"

VG_EXPORT int Uninstall(const char* installFolder) {
    return vg::caretaker::RunUninstall(installFolder ? installFolder : "");
}

VG_EXPORT int Move20Db(const char* installFolder) {
    if (installFolder) vg::caretaker::MoveFlatDatabases(installFolder);
    return 0;
}

VG_EXPORT int Migrate(const char* settingsPath) {
    return settingsPath ? vg::caretaker::MigrateBackupFolders(settingsPath) : 0;
}
