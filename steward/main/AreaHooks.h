#pragma once
// Where the dialogs of each area plug into the main window. Each button of the main window calls
// its hook; a button whose hook is empty stays disabled. An area fills its hook in its own block
// of RegisterAreas.cpp (one block per area, so areas never edit the same lines).
//
// A hook runs its dialog on the main window's document and returns true when the dialog ended
// with OK. The main window does the rest that belongs to it: the schedules button shows message
// 146 instead when there is no device; camera properties and device settings run only for a
// selected camera or device item; after device settings the device is entered again under its
// (possibly changed) identifier, monitor cells of cameras it no longer has are emptied and the
// tree is filled again; after the others the tree is filled again.
#include <functional>

namespace steward {

class CMainDlg;

struct AreaHooks {
    using Hook = std::function<bool(CMainDlg&)>;
    Hook layout;            // button 1000: recorder layout (template 135)
    Hook schedules;         // button 1001: schedules (template 248)
    Hook options;           // button 1002: options (template 140)
    Hook cameraProperties;  // button 1004: the selected camera (template 137)
    Hook deviceSettings;    // button 1006: the selected device (template 129)
    Hook events;            // button 1020: events (template 145)
    Hook outputMap;         // button 1021: output map (template 186)
    Hook archive;           // button 1076: archive settings (template 164); call SaveMainSettingsNow on OK
};

// The program's hooks, filled by RegisterAreas on first use.
AreaHooks& Hooks();
void RegisterAreas(AreaHooks& hooks);

}  // namespace steward
