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
    // Why the store, which is there, cannot be taken for what it holds (see ProfileDamage); empty
    // when it can or is missing. Its values are read as far as they go, but it is never written.
    std::string Damage() const;
    // Each write re-reads the file, changes one value and writes the file whole (0600). A write
    // that changes nothing writes nothing; one into a store that cannot be read or understood is
    // refused (false), so a hand-edited store is never rewritten without what the reader missed.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& key, int value);
    bool DeleteKey(const std::string& section, const std::string& key);

private:
    std::string path_;
};

}  // namespace vg
