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
// Each entry also keeps its line as the file had it, so a writer can carry a line it does not
// know through unchanged.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <sys/types.h>
#include <vector>

namespace vg {

constexpr size_t kProfileBufferSize = 256;

// How a file load went. A file that is there but could not be read is never the same as a
// missing one: a writer must not take it for an empty configuration and replace it.
enum class ProfileLoad {
    kRead,        // read whole
    kMissing,     // no such file
    kUnreadable,  // there, but not a readable regular file, too large to hold, or a read failed
};

struct ProfileLoadResult {
    ProfileLoad status = ProfileLoad::kMissing;
    std::string reason;     // for kUnreadable: what went wrong (with the path)
    size_t size = 0;        // bytes read
    bool zeroByte = false;  // the file holds a zero byte, which no text of a settings file has
};

class ProfileFile {
public:
    ProfileFile() = default;
    // Reads a file; a missing or unreadable file gives an empty profile (ok=false when given).
    static ProfileFile Load(const std::string& path, bool* ok = nullptr);
    static ProfileFile Load(const std::string& path, ProfileLoadResult& result);
    static ProfileFile Parse(const std::string& text);
    // The largest file a reader takes: far above any configuration (a thousands-of-devices main
    // settings file is tens of megabytes), below what would exhaust memory.
    static constexpr size_t kMaxFileSize = size_t{1} << 30;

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

    // Every entry of the file: key and value as read, and the line as the file had it (without
    // its line end). Sections come in file order, later duplicates included.
    struct Entry { std::string key, value, line; };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
        // Key (ASCII lower case) -> its first entry, so a lookup costs the same in a section of
        // a hundred thousand entries as in one of ten.
        std::unordered_map<std::string, size_t> firstEntry;
    };
    const std::vector<Section>& AllSections() const { return sections_; }
    // Entry lines ("key=value") that stood outside any section and were ignored: a sign that a
    // section header was lost.
    size_t StrayEntries() const { return stray_; }

private:
    const Section* FindSection(const std::string& name) const;
    Section* FindSection(const std::string& name);
    Section& AddSection(const std::string& name);
    void AddEntry(Section& section, Entry entry);
    void IndexSections();
    std::vector<Section> sections_;
    // Section name (ASCII lower case) -> the first section of that name.
    std::unordered_map<std::string, size_t> firstSection_;
    size_t stray_ = 0;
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
