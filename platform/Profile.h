#pragma once
// Profile ("ini") files with the semantics every configuration reader relies on:
// - section and key names match without regard to case;
// - blanks around keys and values are trimmed; one pair of enclosing double quotes is removed;
// - texts are cut at the caller's buffer size (bufferSize - 1 characters, 256 by default);
// - integers are the leading decimal number with an optional minus; a missing or empty value
//   (or one without a leading number) gives the default;
// - the first of duplicate sections and keys wins;
// - CR LF and LF line ends are both read.
// Files are always written whole: to a temporary file in the same folder, then renamed into place.
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vg {

constexpr size_t kProfileBufferSize = 256;

class ProfileFile {
public:
    ProfileFile() = default;
    // Reads a file; a missing or unreadable file gives an empty profile (ok=false when given).
    static ProfileFile Load(const std::string& path, bool* ok = nullptr);
    static ProfileFile Parse(const std::string& text);

    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          size_t bufferSize = kProfileBufferSize) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    // The raw (trimmed, unquoted, uncut) value, or nullopt when the key is absent.
    std::optional<std::string> Find(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    std::vector<std::string> Sections() const;                           // in file order
    std::vector<std::string> Keys(const std::string& section) const;     // in file order

    // Editing (used by stores that change single values, such as the per-user profile).
    void SetString(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    // "[section]" and "key=value" lines with CR LF, one empty line after each section.
    std::string ToText() const;

private:
    struct Entry { std::string key, value; };
    struct Section { std::string name; std::vector<Entry> entries; };
    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    std::vector<Section> sections_;
};

// Parses the leading decimal integer of a text (blanks, optional minus, digits) like the
// profile readers do; nullopt when there is none. Values beyond int range saturate.
std::optional<int> ParseLeadingInt(const std::string& text);

// Writes the whole content to a temporary file beside path, flushes it and renames it into
// place, so readers see the old file or the new one, never a part. mode applies to the new file.
// On failure returns false, sets *error (when given) and leaves the old file untouched.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0644,
                         std::string* error = nullptr);

}  // namespace vg
