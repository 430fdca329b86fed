#pragma once
// The frame every ConfigDevice2 shares: where a dialog may open, the login test before it, and
// the device clock post of the dialogs' clock button.
#include <string>

#include "drivers/framework/DriverCore.h"

namespace vg::drvui {

// True when a dialog may open: on the window thread of the process's QApplication, with a
// usable device address. Otherwise says why on standard error.
bool MayOpenDialog(const char* address);

// The login test (off the window thread). 2 the dialog may open; otherwise the message of the
// failure was shown (unreachableId, or refusedId for a refused password) and the result is 0/1.
int CheckDeviceLogin(drv::DriverCore& core, const char* address, const char* user, const char* password,
                     unsigned unreachableId, unsigned refusedId);

// Sets the device's clock to the computer's local time ("servermanager_do=set_time"), posted as
// user with password. Runs on any thread; 1 when the device accepted it.
int PostDeviceClock(const std::string& address, const std::string& user, const std::string& password);
// The body of that post for the given local time.
std::string ClockForm(int year, int month, int day, int hour, int minute, int second);

// Stores the size flag a dialog chose into the live connection of key, when there is one.
void StoreLiveSizeFlag(drv::DriverCore& core, const std::string& key, int sizeFlag);

}  // namespace vg::drvui
