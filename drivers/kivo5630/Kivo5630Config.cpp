// The camera settings dialog of Kivo5630 (ConfigDevice2).
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/ui/ConfigDevice.h"
#include "drivers/kivo5630/Kivo5630Model.h"
#include "drivers/kivo5630/ui/Kivo5630SettingsDialog.h"

using vg::kivo5630::Driver;

VG_EXPORT void ConfigDevice2(const char* address, const char* user, const char* password, int, int* sizeFlags,
                             int* changed) {
    auto& core = Driver();
    // Nothing happens, and *changed is left as the caller set it, when the core is not ready,
    // there is no size-flag array, or no dialog may be opened for this address; only a login check
    // result of 2 goes on.
    if (!core.Ready() || sizeFlags == nullptr || !vg::drvui::MayOpenDialog(address)) return;
    if (vg::drvui::CheckDeviceLogin(core, address, user, password, 57348, 57377) != 2) return;
    // Set before the dialog runs, so it stays 1 even when the dialog is cancelled.
    if (changed) *changed = 1;

    vg::drvui::SettingsDialogSetup setup;
    setup.address = address;
    setup.user = user ? user : "";
    setup.password = password ? password : "";
    setup.channel = 1;
    setup.grabber = core.Traits().grabber;
    setup.infoTextId = 57378;
    setup.infoControlId = 1026;
    vg::kivo5630::Kivo5630SettingsDialog dialog(setup);
    // One camera: its size flag is the first of the caller's array.
    dialog.SetSizeChoice(sizeFlags[0] != 0 ? 0 : 1);
    dialog.Initialise();
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return;
    // Only an accepted dialog writes the flag, both into the caller's array and into the stored
    // live size of the camera's key at channel 1.
    const int flag = dialog.SizeChoice() == 0 ? 1 : 0;
    sizeFlags[0] = flag;
    vg::drvui::StoreLiveSizeFlag(core, core.Key(address, 1), flag);
}
