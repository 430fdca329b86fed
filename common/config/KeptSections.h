#pragma once
// The sections of devices that a run cannot edit (their driver library is missing) are kept as
// read in every settings file and written back unchanged (see KeptDevice).
#include <string>

#include "common/config/ConfigText.h"
#include "common/config/DeviceRecord.h"

namespace vg::config {

// Keeps, for every kept device of the map, its sections of the file that was read: the section
// named by its identifier, and with cameraSections the sections "<identifier>_<n>" instead.
void KeepSections(const IniIndex& file, const std::string& fileName, bool cameraSections, CDeviceMap& devices);

// Writes the kept sections of that file for the kept devices that no record replaces.
void WriteKeptSections(IniWriter& w, const std::string& fileName, const CDeviceMap& devices);

}  // namespace vg::config
