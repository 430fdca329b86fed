// The camera settings dialog of the older cameras (ConfigDevice2).
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/ui/ConfigDevice.h"
#include "drivers/kivo5320/Kivo5320Model.h"
#include "drivers/kivo5320/ui/Kivo5320SettingsDialog.h"

using vg::kivo5320::Driver;

// Opens the settings dialog after the login check. On OK, it writes the chosen image size back to
// sizeFlags[0] and to the driver's stored flag for channel 1. The int argument is not used.
VG_EXPORT void ConfigDevice2(const char* address, const char* user, const char* password, int, int* sizeFlags,
                             int* changed) {
    // changed is set to 1 before any check, so every return, even an early one, reports a change.
    if (changed) *changed = 1;
    auto& core = Driver();
    if (!core.Ready() || sizeFlags == nullptr || !vg::drvui::MayOpenDialog(address)) return;
    const auto& model = vg::kivo5320::ThisModel();
    if (vg::drvui::CheckDeviceLogin(core, address, user, password, 57348, model.refusedId) != 2) return;

    vg::drvui::SettingsDialogSetup setup = vg::kivo5320::OldCameraDialogSetup(model.is5300);
    setup.address = address;
    setup.user = user ? user : "";
    setup.password = password ? password : "";
    setup.channel = 1;
    setup.grabber = core.Traits().grabber;
    vg::kivo5320::Kivo5320SettingsDialog dialog(model.is5300, setup);
    // A non-zero flag maps to size choice 0 and zero maps to choice 1; after OK the mapping is
    // inverted again.
    dialog.SetSizeChoice(sizeFlags[0] != 0 ? 0 : 1);
    dialog.Initialise();
    // Cancel, or any result other than Accepted, leaves sizeFlags and the stored flag as they
    // were.
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return;
    const int flag = dialog.SizeChoice() == 0 ? 1 : 0;
    sizeFlags[0] = flag;
    vg::drvui::StoreLiveSizeFlag(core, core.Key(address, 1), flag);
}
