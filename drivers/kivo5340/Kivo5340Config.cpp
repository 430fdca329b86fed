// The camera settings dialog (ConfigDevice2): the video servers' dialog for the one camera.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"
#include "common/ui/ModalDialogs.h"
#include "drivers/framework/ui/ConfigDevice.h"
#include "drivers/kivo5340/Kivo5340Model.h"
#include "drivers/kivo5810/ui/Kivo5810SettingsDialog.h"

using vg::kivo5340::Driver;

namespace {
// The callers' arrays hold one size flag for each of up to 10 cameras of a device.
constexpr int kCallerSlots = 10;
}

VG_EXPORT void ConfigDevice2(const char* address, const char* user, const char* password, int channel,
                             int* sizeFlags, int* changed) {
    auto& core = Driver();
    if (!core.Ready() || sizeFlags == nullptr || channel < 1 || channel > kCallerSlots ||
        !vg::drvui::MayOpenDialog(address))
        return;
    vg::kivo5810::RunVideoServerConfig(core, address, user, password, channel, sizeFlags, changed);
}
