#pragma once
// The device address text "%s:%d:%d" (host, FTP port, HTTP port) that every export receives.
#include <string>

namespace vg::drv {

struct DeviceAddress {
    std::string host;   // empty when the text is unusable (null, empty host, host over 255 chars)
    int ftpPort = 21;   // a missing or 0 port gives the default
    int httpPort = 80;
    bool valid() const { return !host.empty(); }
};

DeviceAddress ParseDeviceAddress(const char* text);

}  // namespace vg::drv
