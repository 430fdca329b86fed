/*
 * Sorts the sections of a settings file into three groups: those a device record owns, those of
 * kept devices whose driver is missing, and those of no device. The last two groups are written
 * back unchanged. KeepSections runs after a file is read, while the map holds its records and kept
 * devices; WriteKeptSections runs while that file is written, after the record sections.
 * Identifiers are matched after folding to lower case, so a section name that differs only in case
 * still belongs to its device.
 */
#include "common/config/KeptSections.h"

#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace vg::config {

namespace {

// The identifier part of "<identifier>_<number>", the section names of the per-camera files;
// empty for any other name.
std::string CameraSectionDevice(const std::string& name) {
    // The last underscore splits the name, so "a_b_12" gives "a_b". "cam_", "cam_1x" and a name
    // with no underscore all give empty.
    const size_t us = name.rfind('_');
    if (us == std::string::npos || us + 1 == name.size()) return {};
    for (size_t i = us + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return {};
    return name.substr(0, us);
}

}  // namespace

std::string FoldedName(std::string name) {
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which the C library does not accept.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::unordered_set<std::string> FoldedIdentifiers(const CDeviceMap& devices, bool kept) {
    std::unordered_set<std::string> ids;
    for (const CDeviceRecord* r : devices.Records()) ids.insert(FoldedName(r->identifier));
    if (kept)
        for (const KeptDevice& k : devices.Kept()) ids.insert(FoldedName(k.identifier));
    return ids;
}

void KeepSections(const IniIndex& file, const std::string& fileName, bool cameraSections, CDeviceMap& devices) {
    // Only records are collected here. A kept device's sections must reach the kept branch below,
    // not be skipped.
    const std::unordered_set<std::string> records = FoldedIdentifiers(devices, false);
    std::unordered_map<std::string, KeptDevice*> kept;
    for (KeptDevice& k : devices.Kept()) kept.emplace(FoldedName(k.identifier), &k);
    std::unordered_map<KeptDevice*, std::string> keptTexts;
    std::vector<UnownedSection>& unowned = devices.Unowned(fileName);
    // Cleared first, so reading the file again replaces the list for this file instead of adding
    // to it.
    unowned.clear();
    const ProfileFile& f = file.File();
    for (size_t s = 0; s < f.SectionCount(); ++s) {
        const std::string name(f.SectionName(s));
        const std::string device = FoldedName(cameraSections ? CameraSectionDevice(name) : name);
        // A record's section is written from the record, so it is not kept. A section that yields
        // no identifier goes on to the kept and unowned checks.
        if (!device.empty() && records.count(device)) continue;
        if (const auto it = kept.find(device); it != kept.end()) {
            // For a kept device, only the first section of each name is kept. Its several camera
            // sections are joined into one text in file order.
            if (f.SectionIndex(name) == s) keptTexts[it->second] += file.SectionTextAt(s);
            continue;
        }
        // Each unowned section keeps its folded device identifier, which may be empty. The writer
        // uses it later to tell whether a device has taken the section.
        unowned.push_back({device, file.SectionTextAt(s)});
    }
    // Assigned after the loop. A kept device with no section in this file leaves its entry for the
    // file untouched.
    for (auto& [k, text] : keptTexts) k->sections[fileName] = std::move(text);
}

void WriteKeptSections(IniWriter& w, const std::string& fileName, const CDeviceMap& devices) {
    for (const KeptDevice* kept : devices.KeptToWrite()) {
        auto it = kept->sections.find(fileName);
        if (it != kept->sections.end()) w.RawSections(it->second);
    }
    const std::vector<UnownedSection>* unowned = devices.FindUnowned(fileName);
    // The identifier set is built only when there is an unowned section to test.
    if (!unowned || unowned->empty()) return;
    // Kept devices count as well as records: their sections were written just above.
    const std::unordered_set<std::string> taken = FoldedIdentifiers(devices, true);
    for (const UnownedSection& section : *unowned)
        if (section.device.empty() || !taken.count(section.device)) w.RawSections(section.text);
}

}  // namespace vg::config
