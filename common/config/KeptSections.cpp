#include "common/config/KeptSections.h"

#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace vg::config {

namespace {

// Identifiers are matched as the readers match section names: without regard to case.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The identifier part of "<identifier>_<number>", the section names of the per-camera files;
// empty for any other name.
std::string CameraSectionDevice(const std::string& name) {
    const size_t us = name.rfind('_');
    if (us == std::string::npos || us + 1 == name.size()) return {};
    for (size_t i = us + 1; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return {};
    return name.substr(0, us);
}

std::unordered_set<std::string> RecordIds(const CDeviceMap& devices) {
    std::unordered_set<std::string> ids;
    for (const CDeviceRecord* r : devices.Records()) ids.insert(Lower(r->identifier));
    return ids;
}

}  // namespace

void KeepSections(const IniIndex& file, const std::string& fileName, bool cameraSections, CDeviceMap& devices) {
    const std::unordered_set<std::string> records = RecordIds(devices);
    std::unordered_map<std::string, KeptDevice*> kept;
    for (KeptDevice& k : devices.Kept()) kept.emplace(Lower(k.identifier), &k);
    std::unordered_map<KeptDevice*, std::string> keptTexts;
    std::vector<UnownedSection>& unowned = devices.Unowned(fileName);
    unowned.clear();
    const ProfileFile& f = file.File();
    for (size_t s = 0; s < f.SectionCount(); ++s) {
        const std::string name(f.SectionName(s));
        const std::string device = Lower(cameraSections ? CameraSectionDevice(name) : name);
        if (!device.empty() && records.count(device)) continue;
        if (const auto it = kept.find(device); it != kept.end()) {
            if (f.SectionIndex(name) == s) keptTexts[it->second] += file.SectionTextAt(s);
            continue;
        }
        unowned.push_back({device, file.SectionTextAt(s)});
    }
    for (auto& [k, text] : keptTexts) k->sections[fileName] = std::move(text);
}

void WriteKeptSections(IniWriter& w, const std::string& fileName, const CDeviceMap& devices) {
    for (const KeptDevice* kept : devices.KeptToWrite()) {
        auto it = kept->sections.find(fileName);
        if (it != kept->sections.end()) w.RawSections(it->second);
    }
    const std::vector<UnownedSection>* unowned = devices.FindUnowned(fileName);
    if (!unowned || unowned->empty()) return;
    std::unordered_set<std::string> taken = RecordIds(devices);
    for (const KeptDevice& k : devices.Kept()) taken.insert(Lower(k.identifier));
    for (const UnownedSection& section : *unowned)
        if (section.device.empty() || !taken.count(section.device)) w.RawSections(section.text);
}

}  // namespace vg::config
