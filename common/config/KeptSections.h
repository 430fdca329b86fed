#pragma once
// The sections of a settings file that this run does not edit, kept as read (their notes with
// them) and written back unchanged after the sections the writer makes from the devices:
// - those of a device whose driver library is missing (KeptDevice), in the device's place in the
//   list, until a record of its identifier replaces it;
// - those that belong to no device of the map (UnownedSection), in the order read, until a device
//   takes the identifier their name is made of: the section is then that device's.
// A section whose name is a record's (its camera sections "<identifier>_<n>" too) is the record's:
// its writer writes what the record holds, so one of a camera the model does not have goes.
#include <string>
#include <unordered_set>

#include "common/config/ConfigText.h"
#include "common/config/DeviceRecord.h"

namespace vg::config {

// Keeps the sections of that file that are no record's: a kept device's (only the first of a
// name, the one readers read) and every one that belongs to no device. With cameraSections a
// section belongs to the device whose identifier comes before "_<number>" in its name, else to the
// device it names.
void KeepSections(const IniIndex& file, const std::string& fileName, bool cameraSections, CDeviceMap& devices);

// An identifier or a section name as readers match them: without regard to case.
std::string FoldedName(std::string name);
// The folded identifiers of the map's records and, with kept, of its kept devices too: the names
// of the sections that are a device's.
std::unordered_set<std::string> FoldedIdentifiers(const CDeviceMap& devices, bool kept);

// Writes the kept sections of that file: those of the kept devices that no record replaces, then
// those of no device whose identifier no device of the map has now.
void WriteKeptSections(IniWriter& w, const std::string& fileName, const CDeviceMap& devices);

}  // namespace vg::config
