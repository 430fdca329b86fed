#pragma once
// Profile ("ini") files with the semantics every configuration reader relies on:
// - section and key names match without regard to case;
// - blanks around keys and values are trimmed; one pair of enclosing double quotes is removed;
// - texts are cut at the caller's buffer size: bufferSize - 1 characters (255 by default), counted
//   in UTF-8 characters and never cut inside one, and at a zero byte;
// - integers are the leading decimal number with an optional minus; a missing or empty value
//   (or one without a leading number) gives the default;
// - the first of duplicate sections and keys wins;
// - CR LF, LF and CR alone all end a line, mixed in one file too (some editors and old tools
//   write CR alone);
// - a UTF-8 byte order mark starts no line: one at the start of any line (files joined together,
//   some editors) is not part of it, so a "[name]" after it is a header as anywhere else.
// Comments (any line that is neither a header nor an entry) stay where they stood: in the section
// before the key they precede, at a section's end, or, set apart from that end by a blank line,
// before the next header or at the end of the file; before the first header, at the top of the
// file, or, set apart from it by a blank line and directly above the header, before that header.
// Blank lines are layout.
// Files are always written whole: to a temporary file in the same folder, then renamed into place.
// Each entry also keeps its line as the file had it, so a writer can carry a line it does not
// know through unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    // Only a regular file is read: a FIFO, device or folder is refused without blocking, and a
    // symbolic link that leads nowhere is unreadable (not missing), so no writer replaces it.
    static ProfileFile Load(const std::string& path, bool* ok = nullptr);
    static ProfileFile Load(const std::string& path, ProfileLoadResult& result);
    static ProfileFile Parse(std::string text);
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

    // Editing (used by stores that change single values, such as the per-user profile). Each
    // edit rebuilds the text: meant for small files.
    void SetString(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    // "[section]" and "key=value" lines with CR LF, one empty line after each section; comment
    // lines stay where they were (a deleted section's header comments go with it, a deleted key's
    // stay), and a write of what was read reads back the same and writes the same text again.
    std::string ToText() const;

    // Views of the file as read, in file order, later duplicates included. They point into the
    // profile's one text buffer (no copy per key), so they stay valid until it is edited or goes.
    // A comment line (";...", or any other line that is neither a section nor an entry, such as
    // "# note" or a line without "=") is an entry with an empty key and value.
    struct Entry {
        std::string_view key, value, line;  // key and value trimmed and unquoted; line as the file had it
        bool IsComment() const { return key.empty(); }
    };
    static constexpr size_t npos = size_t(-1);
    size_t SectionCount() const { return sections_.size(); }
    std::string_view SectionName(size_t section) const;
    size_t EntryCount(size_t section) const { return sections_[section].count; }
    Entry EntryAt(size_t section, size_t i) const { return View(items_[sections_[section].first + i]); }
    // Comment lines before the first section.
    std::vector<std::string_view> LeadingComments() const;
    // Comment lines that stand before the section's header, set apart by a blank line from the
    // last key of the section before: they are about this section, not the end of that one (the
    // body's comments after its last key, EntryAt, are that section's end). For the first section,
    // the comment lines directly above its header that a blank line sets apart from the top of the
    // file (or from its start); a writer sets them apart again, so they stay this section's
    // whichever section is written first.
    std::vector<std::string_view> HeaderComments(size_t section) const;
    // A comment or note after the header's closing bracket, as it stood ("  ; tiles"); empty when
    // there is none, or when the text there is damage (HeadersWithText).
    std::string_view AfterHeader(size_t section) const { return Span(sections_[section].after, sections_[section].afterLen); }
    // Comment lines after the last section, set apart from its last key by a blank line: the end
    // of the file.
    std::vector<std::string_view> TrailingComments() const;
    // The first section of that name (without regard to case), or npos.
    size_t SectionIndex(std::string_view name) const;
    // The value of the first entry of key in that section (an index from SectionIndex).
    std::optional<std::string_view> ValueIn(size_t section, std::string_view key) const;
    // Distinct keys of the section (the first of duplicates).
    size_t KeyCount(size_t section) const { return sections_[section].keys; }
    // Entry lines ("key=value") that stood outside any section and were ignored: a sign that a
    // section header was lost.
    size_t StrayEntries() const { return stray_; }
    // Section header lines that are not understood: "[name" without its closing bracket (the
    // lines after it belong to no section), or "[name]" followed by what would be a header or an
    // entry on a line of its own (no reader sees it; a ";" or "#" comment or a note there is read
    // past like a comment line). Each as the first such line and how many there are.
    struct OddLines {
        size_t count = 0;
        std::string_view first;
    };
    OddLines UnclosedHeaders() const { return Odd(unclosed_); }
    OddLines HeadersWithText() const { return Odd(headerText_); }
    // Bytes held (text, entries, index): what a reader costs in memory.
    size_t MemoryBytes() const;

private:
    // Offsets into text_: a file is at most kMaxFileSize, so 32 bits carry every position.
    struct Item {
        uint32_t line, lineLen, key, keyLen, value, valueLen;
    };
    struct SectionSpan {
        uint32_t name, nameLen;
        size_t first, count, keys;
        size_t notes;             // comment items before the header (before `first`) that belong to it
        uint32_t after, afterLen;  // the comment after the header's closing bracket
    };
    Entry View(const Item& item) const;
    std::string_view Span(uint32_t off, uint32_t len) const { return std::string_view(text_).substr(off, len); }
    // The entry of key in section, or npos.
    size_t FindItem(size_t section, std::string_view key) const;
    void Index();
    struct EditStep;
    std::string Render(const EditStep* edit) const;

    std::string text_;
    std::vector<Item> items_;           // every entry and comment line, sections contiguous
    size_t leading_ = 0;                // comment items before the first section
    size_t trailing_ = 0;               // comment items after the last section's, set apart by a blank line
    std::vector<SectionSpan> sections_;
    // Folded section name -> the first section of that name.
    std::unordered_map<std::string, size_t> firstSection_;
    // Open addressing over (section, folded key) -> item index + 1; 0 is an empty slot. One flat
    // table for the whole file, so a lookup costs the same in a section of a hundred thousand
    // entries as in one of ten, at a few bytes per entry.
    std::vector<uint32_t> slots_;
    size_t stray_ = 0;
    struct OddSpan {
        size_t count = 0;
        uint32_t line = 0, len = 0;
    };
    OddLines Odd(const OddSpan& odd) const { return OddLines{odd.count, Span(odd.line, odd.len)}; }
    OddSpan unclosed_, headerText_;
};

// Why a profile file that is there cannot be taken for what it holds, "; "-joined; empty when it
// can (a missing file included). Such a file is not replaced by what a reader made of it: it is
// unreadable, holds a zero byte (no settings text has one; named by section and key), holds
// entries outside any section or header lines that are not understood (see OddLines), or holds
// lines but no section at all, other than ";" or "#" comments (not a settings file). What every
// reader reads whole is no damage: blank and comment lines anywhere, a comment after a header,
// "[ name ]", a byte order mark at the start. Names taken from the file are shown with
// PrintableText.
std::string ProfileDamage(const ProfileLoadResult& load, const ProfileFile& file);

// Parses the leading decimal integer of a text (blanks, optional minus, digits) like the
// profile readers do; nullopt when there is none. Values beyond int range saturate.
std::optional<int> ParseLeadingInt(const std::string& text);

// Writes the whole content to a temporary file beside path, flushes it and renames it into
// place, so readers see the old file or the new one, never a part. mode applies to the new file.
// On failure returns false, sets *error (when given) and leaves the old file untouched.
bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode = 0644,
                         std::string* error = nullptr);

}  // namespace vg
