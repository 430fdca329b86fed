// The camera settings dialog of the video servers (ConfigDevice2).
#define VG_DRIVER_BUILD
#include "drivers/framework/DriverApi.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/ui/ConfigDevice.h"
#include "drivers/kivo5810/Kivo5810Model.h"
#include "drivers/kivo5810/ui/Kivo5810SettingsDialog.h"

using vg::kivo5810::Driver;

VG_EXPORT void ConfigDevice2(const char* address, const char* user, const char* password, int channel,
                             int* sizeFlags, int* changed) {
    auto& core = Driver();
    // The caller's array has one flag per channel: a channel outside the model's would write
    // beyond it.
    if (!core.Ready() || sizeFlags == nullptr || !core.ChannelOk(channel) || !vg::drvui::MayOpenDialog(address))
        return;
    if (vg::drvui::CheckDeviceLogin(core, address, user, password, 57348, 57371) != 2) return;
    if (changed) *changed = 1;

    vg::drvui::SettingsDialogSetup setup;
    setup.address = address;
    setup.user = user ? user : "";
    setup.password = password ? password : "";
    setup.channel = channel;
    setup.grabber = core.Traits().grabber;
    setup.infoTextId = 57374;
    vg::kivo5810::Kivo5810SettingsDialog dialog(setup);
    dialog.SetSizeChoice(sizeFlags[channel - 1] != 0 ? 0 : 1);
    dialog.Initialise();
    if (vg::ui::RunModal(dialog) != QDialog::Accepted) return;
    const int flag = dialog.SizeChoice() == 0 ? 1 : 0;
    sizeFlags[channel - 1] = flag;
    vg::drvui::StoreLiveSizeFlag(core, core.Key(address, channel), flag);
}
