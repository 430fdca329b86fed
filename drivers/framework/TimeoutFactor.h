#pragma once
// The device-request time-out factor read from "InetTimeout.dat" beside the driver library, and
// the folder of the driver library's own file.
#include <string>

namespace vg::drv {

// The folder of the module that holds this code, ending in "/".
std::string DriverModuleFolder();
// Overrides the folder "InetTimeout.dat" is read from (tests); empty restores the module folder.
void SetTimeoutFolderOverride(const std::string& folder);
// First byte of "InetTimeout.dat" as a digit 1..9. A missing file, an empty one, "0" or any byte
// that is not a digit gives 1, so a damaged file can neither disable nor stretch the time-outs
// beyond nine times their base.
int ReadTimeoutFactor();

}  // namespace vg::drv
