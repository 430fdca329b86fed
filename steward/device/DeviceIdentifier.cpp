/*
 * Reads and writes the six-byte adapter address that names a device.
 */
#include "steward/device/DeviceIdentifier.h"

#include <cstdio>

#include "common/config/DeviceRecord.h"

namespace steward {

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool ReadIdentifier(const std::string& text, HardwareAddress* address) {
    // Example: "0a1B2c3D4e5F" gives 0x0a 0x1b 0x2c 0x3d 0x4e 0x5f; "0a:1b:2c:3d:4e:5f" has 17
    // characters and is refused.
    if (text.size() != 12) return false;
    HardwareAddress bytes{};
    for (size_t i = 0; i < 6; ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    // The bytes are written only after all twelve digits have read, so a refused text leaves
    // *address as it was.
    if (address) *address = bytes;
    return true;
}

bool IsIdentifierFree(const std::string& text, const vg::config::CDeviceMap& devices, const vg::config::CDeviceRecord* self) {
    if (!ReadIdentifier(text)) return false;
    const vg::config::CDeviceRecord* holder = devices.Lookup(text);
    return holder == nullptr || holder == self;
}

std::string LinkLayerText(const HardwareAddress& a) {
    char text[18];
    // Two lowercase digits per byte; 17 characters plus the terminating zero fill the 18-byte
    // buffer.
    std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", a[0], a[1], a[2], a[3], a[4], a[5]);
    return text;
}

}  // namespace steward
