#include "steward/wizard/DeviceWizard.h"

namespace steward {

bool RunDeviceWizard(CMainDlg&) { return false; }

}  // namespace steward
