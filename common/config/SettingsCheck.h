#pragma once
// The check a reader of the settings makes before it starts: which settings files are there but
// cannot be used. Such a file must never be taken for an empty configuration (a recorder would
// start without its devices and say nothing).
#include <string>
#include <vector>

namespace vg::config {

// One line per settings file of the program folder ("Vigilor2.ini", "Events.ini",
// "Regions.ini", the five schedule files) that is there but cannot be read, or, for the main
// settings file, makes no sense (see MainSettingsDamage): "<file>: <reason>". Missing files are
// no problem: their defaults apply.
std::vector<std::string> UnusableSettingsFiles(const std::string& programFolder);

}  // namespace vg::config
