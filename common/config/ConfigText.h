#pragma once
// Building blocks shared by the writers and readers of the configuration files.
//
// Every file is written whole as text: "[section]" lines and entry lines made of the key, a fixed
// run of blanks, "= " and the value; numbers in decimal, texts between double quotes with no
// escaping; CR LF line ends; one empty line after each section. Because nothing is escaped, a
// text holding CR, LF, a double quote or a zero byte cannot be stored: the writers refuse such a
// configuration before anything is written (the error names the key, never the value, since the
// value may be a password).
#include <cstdarg>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <sys/types.h>
#include <vector>

#include "common/config/FileNotes.h"
#include "platform/Profile.h"

namespace vg::config {

// True when the text can stand between double quotes on one line.
bool IsStorableText(std::string_view text);
// What makes a text unstorable, for a message ("a zero byte (NUL)", "a line break and a double
// quote"); empty for a storable text.
std::string UnstorableWhat(std::string_view text);

// True for the 12 hexadecimal digits of a device identifier (section names, file names).
bool IsDeviceIdentifier(std::string_view text);

// printf into a std::string (keys such as "Label%-2d").
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Accumulates one file. Texts that cannot be stored are recorded as errors; the caller checks
// Ok() before writing anything. Given the notes of the file as read, it writes each back where it
// stood (see FileNotes): the file's top first, a header's and a key's before them, a section's
// end before its empty line, the file's end last.
class IniWriter {
public:
    IniWriter() = default;
    explicit IniWriter(const FileNotes* notes);
    void Section(const std::string& name);
    void EndSection();
    // key, then `spaces` blanks, then "= " and the value.
    void Int(const std::string& key, int spaces, int value);
    void Text(const std::string& key, int spaces, const std::string& value);  // between double quotes
    void Plain(const std::string& key, int spaces, const std::string& value);  // as it is, no quotes
    // A key line carried through from the file that was read, written exactly as it was.
    void Raw(const std::string& line);
    // Whole sections carried through as read, with their own notes (their text ends in the empty
    // line).
    void RawSections(const std::string& text);
    void Fail(std::string message) { errors_.push_back(std::move(message)); }

    bool Ok() const { return errors_.empty(); }
    const std::vector<std::string>& Errors() const { return errors_; }
    // All errors joined by "; ".
    std::string ErrorText() const;
    // The written text into text when nothing failed; else false with the reasons in *error.
    bool Finish(std::string& text, std::string* error) const;
    const std::string& Content() const { return out_; }

private:
    void Line(const std::string& key, int spaces, const std::string& value);
    // The notes that stood before that key line, before it is written.
    void BeforeKey(std::string_view key);
    void Notes(const std::vector<std::string>& lines);
    // A blank line before the notes of a header, unless one is there.
    void SetApartFromTop();
    std::string section_;
    std::string out_;
    std::vector<std::string> errors_;
    // The notes of the file, and of the section being written.
    const FileNotes* notes_ = nullptr;
    const FileNotes::SectionNotes* sectionNotes_ = nullptr;
    std::unordered_map<std::string, int> keysSeen_;     // key lines of the section by name
    std::vector<bool> blocksWritten_;                   // of sectionNotes_->beforeKeys
    std::vector<std::pair<size_t, size_t>> keysAt_;     // (place in the file, offset in out_) of its keys
};

// A read-only index over a loaded profile file with the profile reader's rules (names without
// regard to case, the first of duplicates wins, texts cut at the buffer size and at a zero byte,
// integers as their leading number), so that every lookup costs the same however large a damaged
// section is. It reads the profile's own index and text: built from a temporary it keeps that
// profile; built from a named one it refers to it, which must then outlive the index.
class IniIndex {
public:
    IniIndex();
    IniIndex(ProfileFile&& file);       // implicit: readers accept a loaded file
    IniIndex(const ProfileFile& file);  // refers to file
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          size_t bufferSize = kProfileBufferSize) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    bool Has(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;
    int KeyCount(const std::string& section) const;  // distinct keys of the section
    // The names of the sections in file order (the first of duplicates), as written.
    std::vector<std::string> SectionNames() const { return file_->Sections(); }
    // The section as the file had it: the comments before its header, its header, every line
    // unchanged (comments included), the empty line; each line ends at a zero byte. Empty when
    // there is no such section. SectionTextAt takes the section's index in the file (a later
    // section of a name included).
    std::string SectionText(const std::string& section) const;
    std::string SectionTextAt(size_t section) const;

    struct Line {
        std::string_view key;   // as read; empty for a comment line
        std::string_view text;  // the whole line as the file had it
    };
    // Every line of the section in file order (comment lines included); empty when there is no
    // such section.
    std::vector<Line> Lines(const std::string& section) const;
    // Section and key names compare without regard to case (ASCII letters).
    static bool SameName(const std::string& a, const std::string& b);
    const ProfileFile& File() const { return *file_; }

private:
    std::shared_ptr<const ProfileFile> owned_;
    const ProfileFile* file_;
};

// The keys a writer owns in its section, as patterns in which '#' stands for a decimal number
// ("Label#", "OutputsManual#_#"); matched without regard to case, as the readers match. A key of
// a family the writer writes is never carried, whatever its number: a deleted preset, output
// entry or camera must not come back from an old line.
class KeyFamilies {
public:
    KeyFamilies(std::initializer_list<const char*> patterns);
    void Add(const std::string& pattern);
    bool Owns(const std::string& key) const;

private:
    std::unordered_map<std::string, std::vector<std::string>> byPrefix_;  // letters before the first digit
};

// The lines of keys the writer does not own, in the order read: written back after the writer's
// own keys, so a key another program reads (or a later version writes) is never lost.
// A carried line as far as its first zero byte: a text ends there, as in every reader, and the
// damaged rest is not written back.
std::string_view UpToZeroByte(std::string_view line);
std::vector<std::string> CarriedLines(const IniIndex& file, const std::string& section, const KeyFamilies& own);

// How many entries a damaged file may make a reader create: a count read from a file is cut to
// the format's own maximum and to what is left of a budget of the section's key count (a writer
// never produces a counted entry without at least one line of its own), so neither a huge count
// nor nested counts can make a reader loop or allocate without bound.
class CountBudget {
public:
    CountBudget(const IniIndex& file, const std::string& section) : remaining_(file.KeyCount(section)) {}
    // The count to use for `requested` (negative gives 0), taken from the budget.
    int Take(int requested, int formatMax);
    bool Cut() const { return cut_; }  // some count was reduced

private:
    int remaining_;
    bool cut_ = false;
};

// What a reader met besides the values: whether the file was there, and the entries it skipped
// or cut (for a log line; never holding a value).
struct LoadReport {
    bool fileRead = false;
    // The file is there but could not be read or understood (see ProfileDamage; for the main
    // settings file also MainSettingsDamage):
    // it must not be replaced without asking. The reason names the file, never a value.
    bool damaged = false;
    std::string damage;
    // What the damaged file held was read and is in use (else the defaults stand in its place).
    bool contentUsed = false;
    std::vector<std::string> warnings;
};

// Loads a configuration file for a reader: a missing file reads as empty; one that is there but
// cannot be read or understood (see ProfileDamage) sets report.damaged with the reason.
ProfileFile LoadConfigFile(const std::string& path, LoadReport& report);

// Reads "%d<sep>%d..." the way the C scanner does: each number after optional blanks and a sign;
// a blank in pattern matches any run of blanks; other pattern characters must match exactly.
// pattern uses 'd' for a number, e.g. "d:d:d:d" or "d - d". Numbers saturate at the int range.
// Returns how many numbers were read before the first mismatch.
int ScanInts(const std::string& text, const char* pattern, int* values);

// Writes the text whole (temporary file, then rename) with the given mode; failures are reported
// in *error with the path.
bool SaveText(const std::string& path, const std::string& text, mode_t mode, std::string* error);

// Text files beside the program: configuration files holding device or mail passwords are
// private to the user.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kSharedFileMode = 0644;

}  // namespace vg::config
