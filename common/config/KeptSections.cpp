#include "common/config/KeptDevices.h"

#include <cctype>
#include <unordered_map>

namespace vg::config {

namespace {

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

}  // namespace

void KeepSections(const IniIndex& file, const std::string& fileName, bool cameraSections, CDeviceMap& devices) {
    if (devices.Kept().empty()) return;
    if (!cameraSections) {
        for (KeptDevice& kept : devices.Kept())
            if (std::string text = file.SectionText(kept.identifier); !text.empty()) kept.sections[fileName] = std::move(text);
        return;
    }
    std::unordered_map<std::string, KeptDevice*> byId;
    for (KeptDevice& kept : devices.Kept()) byId.emplace(Lower(kept.identifier), &kept);
    std::unordered_map<KeptDevice*, std::string> texts;
    for (const std::string& name : file.SectionNames()) {
        auto it = byId.find(Lower(CameraSectionDevice(name)));
        if (it != byId.end()) texts[it->second] += file.SectionText(name);
    }
    for (auto& [kept, text] : texts) kept->sections[fileName] = std::move(text);
}

void WriteKeptSections(IniWriter& w, const std::string& fileName, const CDeviceMap& devices) {
    for (const KeptDevice* kept : devices.KeptToWrite()) {
        auto it = kept->sections.find(fileName);
        if (it != kept->sections.end()) w.RawSections(it->second);
    }
}

}  // namespace vg::config
