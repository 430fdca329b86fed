#pragma once
// The shared libraries of a folder (the "Devices" folder of the program folder): regular files
// named "*.dll", in name order, so every program binds its drivers in the same order whatever
// order the file system lists them in.
#include <string>
#include <vector>

namespace vg {

// Full paths; an absent or unreadable folder gives an empty list.
std::vector<std::string> ListLibraries(const std::string& folder);

}  // namespace vg
