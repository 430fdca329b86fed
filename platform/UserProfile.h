#pragma once
// The per-user settings store that stands in for the registry key
// Software\<company>\<profile>\<section>\<value>: one profile file per user,
// $XDG_CONFIG_HOME (else ~/.config)/<company>/<profile>.ini, mode 0600,
// read and written through the profile layer. Every deliverable shares it.
#include <string>

#include "platform/Profile.h"

namespace vg {

class UserProfile {
public:
    UserProfile(std::string company, std::string profile);

    const std::string& Path() const { return path_; }
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          size_t bufferSize = kProfileBufferSize) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // Each write re-reads the file, changes one value and writes the file whole (0600).
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);

private:
    std::string path_;
};

}  // namespace vg
