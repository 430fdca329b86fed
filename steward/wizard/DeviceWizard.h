#pragma once
// The device setup wizard, run by the main window's button 1003.
namespace steward {

class CMainDlg;

// Runs the wizard; on Finish the new device is entered into the document's device map. True
// when a device was added.
bool RunDeviceWizard(CMainDlg& main);

}  // namespace steward
