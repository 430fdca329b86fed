#pragma once
// Plugs the database chooser and the repair dialog into the browse window: the archives button
// opens the chooser and shows the chosen database; a damaged database opened by file is
// repaired through the repair dialog.
#include <string>

class CBrowserDlg;

namespace vg::browser {

// Installs both into the browse window's extension hooks (once, when the library starts).
void InstallArchiveTools();

// The archives button: runs the chooser for the selected camera and opens what it gives.
void ChooseArchive(CBrowserDlg& dialog);
// Runs the repair dialog on a database file; true when it was rebuilt and opens. Otherwise
// *whyNot (when given) says why in the operator's words, or is empty when that is not known (a
// cancel, a rebuild that ran whole but left a database that does not open).
bool RepairDatabase(CBrowserDlg& dialog, const std::string& databasePath, std::string* whyNot = nullptr);

}  // namespace vg::browser
