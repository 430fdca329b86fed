#pragma once
// The check a reader of the settings makes before it starts: which settings files are there but
// cannot be used. Such a file must never be taken for an empty configuration (a recorder would
// start without its devices and say nothing).
#include <string>
#include <vector>

#include "platform/UserProfile.h"

namespace vg::config {

// One line per settings file of the program folder ("Vigilor2.ini", "Events.ini",
// "Regions.ini", the five schedule files) and, when given, of the per-user store that is there
// but cannot be read or understood (see ProfileDamage; for the main settings file
// MainSettingsDamage): "<file>: <reason>". Missing files are no problem: their defaults apply.
std::vector<std::string> UnusableSettingsFiles(const std::string& programFolder, const UserProfile* profile = nullptr);

}  // namespace vg::config
