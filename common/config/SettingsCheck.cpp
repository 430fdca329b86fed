#include "common/config/SettingsCheck.h"

#include "common/config/CameraFiles.h"
#include "common/config/EventsFile.h"
#include "common/config/MainSettings.h"

namespace vg::config {

std::vector<std::string> UnusableSettingsFiles(const std::string& programFolder, const UserProfile* profile) {
    // Adds a missing slash, so "/opt/x" becomes "/opt/x/"; an empty folder stays empty, so the
    // names stay relative.
    const std::string folder = programFolder.empty() || programFolder.back() == '/' ? programFolder : programFolder + "/";
    std::vector<std::string> problems;
    {
        ProfileLoadResult load;
        const ProfileFile file = ProfileFile::Load(folder + kMainSettingsFile, load);
        if (std::string why = MainSettingsDamage(load, file); !why.empty())
            problems.push_back(std::string(kMainSettingsFile) + ": " + why);
    }
    std::vector<std::string> others = {kEventsFile, kRegionsFile};
    for (const ScheduleFileKind& f : ScheduleFiles()) others.push_back(f.fileName);
    for (const std::string& name : others) {
        LoadReport report;
        LoadConfigFile(folder + name, report);
        if (report.damaged) problems.push_back(name + ": " + report.damage);
    }
    // The store is checked only when the caller passes one.
    if (profile)
        if (std::string why = profile->Damage(); !why.empty()) problems.push_back(profile->Path() + ": " + why);
    return problems;
}

}  // namespace vg::config
