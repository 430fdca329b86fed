#pragma once
// The comments and notes of a settings file (every line that is neither a header nor a key, as
// an administrator writes them) and the place each stood, so that a writer that writes the file
// whole from its own values puts every one back where it was:
// - before the first header: at the top of the file, or, set apart from it by a blank line and
//   directly above that header, before it (written set apart again, so they stay over it
//   whichever section is written first);
// - before a key: before that key again (the first, second ... key of that name in its section);
// - after a section's last key: at the end of that section, before its empty line;
// - set apart from that end by a blank line: before the next section's header, or, after the
//   last section, at the end of the file;
// - after a header's closing bracket: there again.
// Where the place is gone, a note stays as near it as it can: one before a key that is no longer
// written goes before the next key of its section that still is (or to the section's end). One
// before or inside a section that is no longer written (a device removed, a camera without a
// schedule) goes with that section: it was about what that section held.
// Only sections that hold notes cost memory: a file without comments keeps nothing.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Profile.h"

namespace vg::config {

class FileNotes {
public:
    FileNotes() = default;
    // The notes of the file as read; every line ends at its first zero byte (a text ends there).
    explicit FileNotes(const ProfileFile& file);

    struct Block {
        size_t place;  // the key the lines stood before, counted among the section's key lines from 0
        std::vector<std::string> lines;
    };
    // The notes of one section (the first of its name: later ones are never read nor written).
    struct SectionNotes {
        std::vector<std::string> beforeHeader;
        std::string afterBracket;
        std::vector<Block> beforeKeys;  // in file order
        std::vector<std::string> atEnd;
        // The place of every key line of the section: KeyId(key, occurrence) -> place.
        std::unordered_map<std::string, size_t> places;
    };

    const std::vector<std::string>& Head() const { return head_; }
    const std::vector<std::string>& Tail() const { return tail_; }
    // The notes of the section of that name (without regard to case), or null when it has none.
    const SectionNotes* Find(std::string_view section) const;
    // A key's name as lines are matched: without blanks at either end, without regard to case.
    static std::string KeyName(std::string_view key);
    // A key line's identity in its section: its name and which line of that name it is (1 for
    // the first).
    static std::string KeyId(std::string_view key, int occurrence);
    // A device's identifier changed: the notes of its sections ("<former>" and the per-camera
    // "<former>_<n>") follow it, in place of any that sections of the new name had.
    void RenameSections(const std::string& former, const std::string& now);

private:
    std::vector<std::string> head_, tail_;
    std::unordered_map<std::string, SectionNotes> sections_;  // by name without regard to case
};

}  // namespace vg::config
