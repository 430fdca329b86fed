#pragma once
// The older network cameras: Kivo5320 (model 5320) and Kivo5300 (models 5300 and 5310), built
// from these sources with KIVO_OLD_MODEL set to 5320 or 5300. They have no parameter CGI: their
// identity, firmware release and settings are files read by FTP.
#include <string>

#include "drivers/framework/DriverCore.h"
#include "drivers/framework/ModelTraits.h"

namespace vg::kivo5320 {

struct OldModel {
    bool is5300 = false;
    const char* typeText = "";
    unsigned refusedId = 0;  // message of the login test for a refused password
};

drv::ModelTraits MakeTraits(bool is5300);
OldModel Model(bool is5300);
// The library's driver core and model (defined by the export file).
drv::DriverCore& Driver();
const OldModel& ThisModel();

// Whether the first line of "etc/release" names firmware that takes the new alarm form.
bool IsNewFirmwareRelease(bool is5300, const std::string& releaseText);
// Whether the release text names this library's model.
bool ReleaseNamesModel(bool is5300, const std::string& releaseText);
// The 12 hexadecimal digits of the "setenv MACADR ..." line of "mac.conf" (quoted or not, with
// colons between the pairs); false when the file has no such line or the value is not 12 digits.
bool ParseMacConf(const std::string& text, std::string* digits);

// The firmware test: FTP as "root"; a camera that cannot be read is taken for new firmware.
bool IsNewFirmware(const char* address, const char* password);
// GetInfo by FTP: 0 success, 1 no login, 2 another model or no files, 3 no hardware address.
int GetInfoByFtp(bool is5300, const char* address, const char* password, char* hwAddress, char* modelText);

}  // namespace vg::kivo5320
