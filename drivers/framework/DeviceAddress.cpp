#include "drivers/framework/DeviceAddress.h"

#include <cstdlib>
#include <cstring>

namespace vg::drv {

namespace {
// The decimal number at the start of text (as scanf's %d would read it); fallback when none or
// when it is not a usable TCP port.
int PortAt(const char* text, int fallback) {
    if (text == nullptr) return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0 || value > 65535) return fallback;
    return static_cast<int>(value);
}
}  // namespace

DeviceAddress ParseDeviceAddress(const char* text) {
    DeviceAddress address;
    if (text == nullptr) return address;
    const char* colon = std::strchr(text, ':');
    size_t hostLength = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
    if (hostLength == 0 || hostLength > 255) return address;
    std::string host(text, hostLength);
    // A host goes into URLs: refuse characters that would change what the URL means.
    for (char c : host) {
        if (c <= ' ' || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' || c == '%') return address;
    }
    address.host = host;
    if (colon) {
        address.ftpPort = PortAt(colon + 1, 21);
        const char* second = std::strchr(colon + 1, ':');
        if (second) address.httpPort = PortAt(second + 1, 80);
    }
    return address;
}

}  // namespace vg::drv
