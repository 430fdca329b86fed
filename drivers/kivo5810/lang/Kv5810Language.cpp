// Texts of the video-server drivers' language libraries "Kv5810l.dll" and "Kv5811l.dll".
#include "platform/Export.h"

namespace {
// One id-to-text pair, looked up by VgResourceString.
struct Entry {
    unsigned id;
    const char* text;
};

// The ids need not be contiguous; 57347, for example, has no entry.
const Entry kStrings[] = {
    {57345, "No image could be fetched from the device."},
    {57346, "The image from the device could not be decoded."},
    {57348, "The device cannot be reached. Check its address and ports."},
    {57359, "Black and white"},
    {57360, "Colour"},
    {57361, "Unlimited"},
    {57362, "100 kbit/s"},
    {57363, "200 kbit/s"},
    {57364, "300 kbit/s"},
    {57365, "400 kbit/s"},
    {57366, "500 kbit/s"},
    {57367, "700 kbit/s"},
    {57368, "1000 kbit/s"},
    {57369, "1500 kbit/s"},
    {57370, "2000 kbit/s"},
    {57371, "The device refused the password."},
    {57372, "Input %d rising edge"},
    {57373, "Input %d falling edge"},
    {57374, "%d x %d pixels, %d KB"},
};
}  // namespace

// Searches kStrings in order; an id with no entry yields nullptr, so callers must handle a missing
// text.
VG_EXPORT const char* VgResourceString(unsigned id) {
    for (const Entry& entry : kStrings) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}
