// The camera settings dialog of the video servers (ConfigDevice2).
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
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
    vg::kivo5810::RunVideoServerConfig(core, address, user, password, channel, sizeFlags, changed);
}
