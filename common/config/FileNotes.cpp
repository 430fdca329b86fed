/*
 * Gathers the comment lines of a parsed profile file into notes for each section, keyed by section
 * name folded to lower case. For each key line it records a place, so a writer can put each
 * comment block back before the same key. Keys and section names are matched after trimming blanks
 * and folding ASCII capitals, and every kept line is cut at its first zero byte. A section with no
 * comment line, no note before its header and nothing after its bracket is skipped, so a file
 * without notes leaves the map empty. RenameSections moves notes when a device identifier changes.
 */
#include "common/config/FileNotes.h"

#include <cctype>

namespace vg::config {

namespace {

// Only ASCII capitals A to Z are folded. Every other byte, including those of UTF-8 sequences,
// passes unchanged.
std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Strips spaces, tabs, CR, VT and FF from both ends, so " Key\t" becomes "Key". An empty or
// all-blank view gives an empty view rather than an npos arithmetic result.
std::string_view Trimmed(std::string_view s) {
    const char* blanks = " \t\r\v\f";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::vector<std::string> Lines(const std::vector<std::string_view>& views) {
    std::vector<std::string> lines;
    lines.reserve(views.size());
    // Each line is cut at its first zero byte: "ab\0cd" is kept as "ab".
    for (std::string_view v : views) lines.emplace_back(v.substr(0, v.find('\0')));
    return lines;
}

}  // namespace

std::string FileNotes::KeyName(std::string_view key) { return Folded(Trimmed(key)); }

// The newline keeps name and count apart: "Label1" with occurrence 2 gives "label1\n2", while the
// first "label12" gives "label12\n1".
std::string FileNotes::KeyId(std::string_view key, int occurrence) {
    return KeyName(key) + '\n' + std::to_string(occurrence);
}

// File-level notes are read first and cut at zero bytes like every other line.
FileNotes::FileNotes(const ProfileFile& file) : head_(Lines(file.LeadingComments())), tail_(Lines(file.TrailingComments())) {
    for (size_t s = 0; s < file.SectionCount(); ++s) {
        const std::string_view name = file.SectionName(s);
        if (file.SectionIndex(name) != s) continue;  // a later section of that name is never read
        SectionNotes notes;
        notes.beforeHeader = Lines(file.HeaderComments(s));
        const std::string_view after = file.AfterHeader(s);
        notes.afterBracket = std::string(after.substr(0, after.find('\0')));
        bool comments = false;
        // The first pass only looks for a comment line and stops at the first one found, so a
        // section without notes adds no entry to the map.
        for (size_t i = 0; i < file.EntryCount(s) && !comments; ++i) comments = file.EntryAt(s, i).IsComment();
        if (!comments && notes.beforeHeader.empty() && notes.afterBracket.empty()) continue;
        std::unordered_map<std::string, int> seen;
        std::vector<std::string> pending;
        size_t place = 0;
        for (size_t i = 0; i < file.EntryCount(s); ++i) {
            const ProfileFile::Entry e = file.EntryAt(s, i);
            if (e.IsComment()) {
                pending.emplace_back(e.line.substr(0, e.line.find('\0')));
                continue;
            }
            // Occurrences are counted per folded name within the section, so a second "Label" line
            // gets KeyId("label", 2) and its own place. A place counts only key lines, so comment
            // lines do not shift it.
            notes.places.emplace(KeyId(e.key, ++seen[KeyName(e.key)]), place);
            // Comments gathered since the previous key attach to this key's place. For keys A and
            // B with comment X between them, the result is Block{1, {X}}.
            if (!pending.empty()) notes.beforeKeys.push_back(Block{place, std::move(pending)});
            pending.clear();
            ++place;
        }
        // Comments after the last key become the section's end notes; in a section without keys,
        // that is all of them.
        notes.atEnd = std::move(pending);
        // Keyed by the folded name, the same form Find looks up.
        sections_.emplace(Folded(name), std::move(notes));
    }
}

const FileNotes::SectionNotes* FileNotes::Find(std::string_view section) const {
    // Nothing was kept, so the lookup name is not folded.
    if (sections_.empty()) return nullptr;
    const auto it = sections_.find(Folded(Trimmed(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

void FileNotes::RenameSections(const std::string& former, const std::string& now) {
    const std::string from = Folded(former), to = Folded(now);
    // If the folded names are equal, nothing moves: renaming "ABC" to "abc" changes no key.
    if (from == to || sections_.empty()) return;
    // The suffix after the identifier: none, or "_<digits>" of a per-camera section.
    auto suffix = [](const std::string& name, const std::string& id, std::string& rest) {
        // The name must start with the identifier. With id "abc", "abc" and "abc_3" match; "abc_",
        // "abc_x" and "abcd" do not.
        if (name.compare(0, id.size(), id) != 0) return false;
        rest = name.substr(id.size());
        if (rest.empty()) return true;
        if (rest.size() < 2 || rest[0] != '_') return false;
        for (size_t i = 1; i < rest.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        return true;
    };
    // Notes that stood under the new name were about sections that the device's now replace
    // (a kept or unowned section of that identifier, no longer written): they go with them.
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::string> replaced;
    // Names are collected first and changed after the loop, because erasing or re-keying entries
    // of the unordered map while iterating it would break the iteration.
    for (const auto& [name, notes] : sections_) {
        std::string rest;
        if (suffix(name, from, rest)) moves.emplace_back(name, to + rest);
        else if (suffix(name, to, rest)) replaced.push_back(name);
    }
    // The new name's notes are erased before the move. Inserting an extracted node whose key is
    // already present does not insert it, so the moved notes would otherwise be lost.
    for (const std::string& name : replaced) sections_.erase(name);
    for (const auto& [name, renamed] : moves) {
        // Extracting and re-keying the node moves the SectionNotes without copying them.
        auto node = sections_.extract(name);
        node.key() = renamed;
        sections_.insert(std::move(node));
    }
}

}  // namespace vg::config
