#include "caretaker/CaretakerSettings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/imagedb/CameraFolders.h"
#include "platform/Profile.h"

namespace vg::caretaker {

namespace {

constexpr size_t kLabelBuffer = 64;    // labels are at most 63 characters

bool IsPlainComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos;
}

}  // namespace

std::vector<DatabaseEntry> ReadDatabaseEntries(const std::string& settingsPath, int maxCamera) {
    std::vector<DatabaseEntry> entries;
    const ProfileFile ini = ProfileFile::Load(settingsPath);
    const int devices = ini.GetInt("Devices", "NoDevices", 0);
    // Device counts come from a file a user can edit: a damaged count cannot make this loop
    // beyond the keys the file really holds.
    const int limit = std::min(devices, static_cast<int>(ini.Keys("Devices").size()));
    for (int i = 1; i <= limit; ++i) {
        const std::string label = ini.GetString("Devices", "Device" + std::to_string(i), "Empty", kLabelBuffer);
        if (label == "Empty" || !IsPlainComponent(label)) continue;
        for (int n = 1; n <= maxCamera; ++n) {
            // Whole, never cut: a cut root names another folder (a parent of the database, even),
            // which nothing here may move or delete.
            std::string folder = DatabaseRootSetting(ini, label, n);
            if (folder == "Empty" || folder.empty()) continue;
            if (const std::string refusal = DatabaseRootRefusal(folder); !refusal.empty()) {
                std::fprintf(stderr, "Caretaker: [%s] camera %d: %s\n", label.c_str(), n, refusal.c_str());
                continue;
            }
            if (folder.back() != '/' && folder.back() != '\\') folder += '/';
            entries.push_back({folder, label, n});
        }
    }
    return entries;
}

std::vector<std::string> DistinctFolders(const std::vector<DatabaseEntry>& entries) {
    std::vector<std::string> folders;
    for (const DatabaseEntry& e : entries) {
        bool seen = false;
        for (const std::string& f : folders) seen = seen || f == e.folder;
        if (!seen) folders.push_back(e.folder);
    }
    return folders;
}

bool IsSafeDataFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    char resolved[PATH_MAX];
    // A folder that does not exist yet is judged by its text; one that exists by where it leads.
    std::string path = ::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path != "/" && path.find_first_not_of('/') != std::string::npos;
}

}  // namespace vg::caretaker
