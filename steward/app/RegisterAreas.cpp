// Each area of Steward wires its dialogs into the main window here, in its own block: include
// the area's header in the block and set its hook(s) in the block's function. Keep to your
// block so that merges of several areas never meet on one line.
#include "steward/app/AreaHooks.h"
#include "steward/app/MainDlg.h"
#include "steward/camera/CameraPropsDlg.h"
#include "common/ui/ModalDialogs.h"

namespace steward {

// ---- Recorder layout (steward/layout) ----------------------------------------------------------
static void RegisterLayout(AreaHooks& hooks) {
    (void)hooks;  // hooks.layout = [](CMainDlg& w) { ... };
}

// ---- Schedules (steward/schedules) -------------------------------------------------------------
static void RegisterSchedules(AreaHooks& hooks) {
    (void)hooks;  // hooks.schedules = ...
}

// ---- Options (steward/options) -----------------------------------------------------------------
static void RegisterOptions(AreaHooks& hooks) {
    (void)hooks;  // hooks.options = ...
}

// ---- Camera properties and archive settings (steward/camera) -----------------------------------
static void RegisterCamera(AreaHooks& hooks) {
    hooks.cameraProperties = [](CMainDlg& w) {
        CCameraPropsDlg dlg(*w.SelectedDevice(), w.Document().devices, w.SelectedCamera(),
                            w.Document().ProgramFolder(), &w);
        return vg::ui::RunModal(dlg) == QDialog::Accepted;
    };
}

// ---- Device settings (steward/device) ----------------------------------------------------------
static void RegisterDevice(AreaHooks& hooks) {
    (void)hooks;  // hooks.deviceSettings = ...
}

// ---- Events and output map (steward/events) ----------------------------------------------------
static void RegisterEvents(AreaHooks& hooks) {
    (void)hooks;  // hooks.events = ...; hooks.outputMap = ...
}

void RegisterAreas(AreaHooks& hooks) {
    RegisterLayout(hooks);
    RegisterSchedules(hooks);
    RegisterOptions(hooks);
    RegisterCamera(hooks);
    RegisterDevice(hooks);
    RegisterEvents(hooks);
}

}  // namespace steward
