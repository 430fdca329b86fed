#pragma once
// The device identifier: 12 hexadecimal digits, the device's network adapter address.
#include <array>
#include <cstdint>
#include <string>

namespace vg::config {
class CDeviceMap;
class CDeviceRecord;
}  // namespace vg::config

namespace steward {

using HardwareAddress = std::array<uint8_t, 6>;

// Exactly 12 characters that read as six two-digit hexadecimal numbers (no signs, blanks or
// prefixes). *address (when given) gets the six bytes.
bool ReadIdentifier(const std::string& text, HardwareAddress* address = nullptr);

// Valid for the device being edited: readable, and no other device of the map is filed under
// it (exact comparison; the edited device's own key is allowed).
bool IsIdentifierFree(const std::string& text, const vg::config::CDeviceMap& devices, const vg::config::CDeviceRecord* self);

// "aa:bb:cc:dd:ee:ff", the link-layer address form of the neighbour table.
std::string LinkLayerText(const HardwareAddress& address);

}  // namespace steward
