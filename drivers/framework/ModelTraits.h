#pragma once
// What distinguishes one driver library from another: its constants, texts, registry key form,
// channel check, login retry, GetInfo model test and grabber profile. A model's export file
// fills one of these and hands it to DriverCore.
#include <string>

#include "drivers/framework/PvInternetMjpeg.h"

namespace vg::drv {

struct ModelTraits {
    int deviceId = 0;
    int channels = 1;
    int inputs = 0;                     // digital inputs (event triggers 1..inputs)
    const char* typeText = "";          // QueryDeviceTypeStr
    const char* languageLibrary = "";   // e.g. "Kv5810l.dll"
    const char* infoPrefix = "";        // GetInfo model test
    bool infoWholeMatch = false;        // compare the whole product number, not its first four characters
    bool keyByChannel = true;           // registry key "%s-%d" (else "%s")
    bool checkChannel = true;           // channels outside 1..channels fail
    bool loginRetryOnTimeout = false;   // the login test tries once more after a time-out
    // The output CGI's action value for (output, pulse ms).
    std::string (*outputAction)(int output, int pulseMs) = nullptr;
    GrabberProfile grabber;
};

}  // namespace vg::drv
