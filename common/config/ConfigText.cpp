/*
 * Writes and reads the text configuration files. IniWriter builds a file in memory: Section, then
 * key lines through Int, Text, Plain or Raw, then EndSection, and Finish at the end. Given the
 * FileNotes of the file as read, it puts each comment block back before the same key it stood
 * before. IniIndex answers lookups over a loaded ProfileFile. KeyFamilies and CarriedLines pick
 * the lines a writer does not own, so they can be written back. CountBudget and ScanInts limit and
 * parse the numbers read from a possibly damaged file.
 */
#include "common/config/ConfigText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vg::config {

bool IsStorableText(std::string_view text) {
    // The set is built with an explicit length of 4 so that the zero byte is part of it; a plain
    // literal would end at that byte.
    return text.find_first_of(std::string_view("\r\n\"\0", 4)) == std::string_view::npos;
}

std::string UnstorableWhat(std::string_view text) {
    std::vector<std::string> what;
    if (text.find('\0') != std::string_view::npos) what.push_back("a zero byte (NUL)");
    if (text.find_first_of("\r\n") != std::string_view::npos) what.push_back("a line break");
    if (text.find('"') != std::string_view::npos) what.push_back("a double quote");
    std::string all;
    // Joins with ", " and puts " and " before the last item; with all three found: "a zero byte
    // (NUL), a line break and a double quote".
    for (size_t i = 0; i < what.size(); ++i) all += (i == 0 ? "" : i + 1 == what.size() ? " and " : ", ") + what[i];
    return all;
}

std::string_view UpToZeroByte(std::string_view line) { return line.substr(0, line.find('\0')); }

bool IsDeviceIdentifier(std::string_view text) {
    if (text.size() != 12) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::string Format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full length it needed, so a result longer than 511 characters is
    // detected here and formatted again into a buffer of that size.
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The va_list was used up by the first call and must be started again before the second one.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return big;
}

IniWriter::IniWriter(const FileNotes* notes) : notes_(notes) {
    // The file's top notes come first, before any section.
    if (notes_) Notes(notes_->Head());
}

void IniWriter::Notes(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out_.append(line).append("\r\n");
}

void IniWriter::SetApartFromTop() {
    // After a section there is its empty line already; the first section's notes need one of
    // their own, else they read back as the top of the file and stay there, over whatever section
    // is written first later.
    if (!out_.ends_with("\r\n\r\n")) out_ += "\r\n";
}

void IniWriter::RawSections(const std::string& text) {
    // Text that does not start with '[' begins with the notes above its header, which need the
    // separating blank line.
    if (!text.empty() && text[0] != '[') SetApartFromTop();  // it starts with the notes of its header
    out_ += text;
}

void IniWriter::Section(const std::string& name) {
    section_ = name;
    if (!IsStorableText(name) || name.find_first_of("[]") != std::string::npos)
        Fail("a section name holds a character the file cannot store");
    sectionNotes_ = notes_ ? notes_->Find(name) : nullptr;
    keysSeen_.clear();
    keysAt_.clear();
    // One flag per notes block before keys. EndSection places every block still unflagged.
    blocksWritten_.assign(sectionNotes_ ? sectionNotes_->beforeKeys.size() : 0, false);
    if (sectionNotes_ && !sectionNotes_->beforeHeader.empty()) {
        SetApartFromTop();
        Notes(sectionNotes_->beforeHeader);
    }
    out_ += "[" + name + "]";
    if (sectionNotes_) out_ += sectionNotes_->afterBracket;
    out_ += "\r\n";
}

void IniWriter::BeforeKey(std::string_view key) {
    if (!sectionNotes_) return;
    const std::string name = FileNotes::KeyName(key);
    // keysSeen_ counts the lines of each name in this section, so the nth line of a duplicated key
    // is matched with the nth one in the file as read.
    const auto place = sectionNotes_->places.find(FileNotes::KeyId(name, ++keysSeen_[name]));
    if (place == sectionNotes_->places.end()) return;  // a key the file did not have
    // Records where this key stood in the read file and where it starts in out_. EndSection uses
    // this to place notes whose own key is no longer written.
    keysAt_.emplace_back(place->second, out_.size());
    const auto& blocks = sectionNotes_->beforeKeys;
    // The binary search relies on beforeKeys being ordered by place.
    const auto block = std::lower_bound(blocks.begin(), blocks.end(), place->second,
                                        [](const FileNotes::Block& b, size_t p) { return b.place < p; });
    if (block == blocks.end() || block->place != place->second) return;
    blocksWritten_[static_cast<size_t>(block - blocks.begin())] = true;
    Notes(block->lines);
}

void IniWriter::Raw(const std::string& line) {
    // The key is the text before '='. A line without '=' is taken whole as its key.
    BeforeKey(std::string_view(line).substr(0, line.find('=')));
    out_ += line + "\r\n";
}

void IniWriter::EndSection() {
    if (sectionNotes_) {
        // Notes before keys no longer written: before the next key of the file that still is,
        // else at the section's end, in the order read. Sorted once and spliced in one pass, so
        // a damaged section of many such notes costs what its size does.
        std::sort(keysAt_.begin(), keysAt_.end());
        std::vector<std::pair<size_t, std::string>> inserts;  // (offset in out_, lines), by offset
        std::string atEnd;
        const auto& blocks = sectionNotes_->beforeKeys;
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (blocksWritten_[b]) continue;
            std::string text;
            for (const std::string& line : blocks[b].lines) text.append(line).append("\r\n");
            // Finds the first written key that stood later in the read file; the block goes at
            // that key's offset in out_. Example: keys at places 2 and 5 were written at offsets
            // 40 and 70, and a block at place 3 was not written: it is inserted at offset 70.
            const auto next = std::upper_bound(keysAt_.begin(), keysAt_.end(), std::make_pair(blocks[b].place, SIZE_MAX));
            if (next == keysAt_.end()) atEnd += text;
            else inserts.emplace_back(next->second, std::move(text));
        }
        if (!inserts.empty()) {
            // A stable sort keeps blocks that share an offset in their read order.
            std::stable_sort(inserts.begin(), inserts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            const size_t from = inserts.front().first;
            std::string spliced;
            size_t at = from;
            for (const auto& [offset, text] : inserts) {
                // Copies out_ from the previous offset up to this one, then the block, so the tail
                // from the first offset onward is rebuilt in a single pass.
                spliced.append(out_, at, offset - at).append(text);
                at = offset;
            }
            spliced.append(out_, at, std::string::npos);
            out_.replace(from, std::string::npos, spliced);
        }
        out_ += atEnd;
        Notes(sectionNotes_->atEnd);
        sectionNotes_ = nullptr;
    }
    // Every section, with or without notes, ends with its empty line.
    out_ += "\r\n";
}

void IniWriter::Line(const std::string& key, int spaces, const std::string& value) {
    BeforeKey(key);
    out_ += key;
    // A negative count writes no blanks.
    out_.append(static_cast<size_t>(std::max(spaces, 0)), ' ');
    out_ += "= ";
    out_ += value;
    out_ += "\r\n";
}

void IniWriter::Int(const std::string& key, int spaces, int value) { Line(key, spaces, std::to_string(value)); }

void IniWriter::Text(const std::string& key, int spaces, const std::string& value) {
    if (!IsStorableText(value)) {
        std::string k = key;
        while (!k.empty() && k.back() == ' ') k.pop_back();
        Fail("[" + section_ + "] " + k + ": the text holds " + UnstorableWhat(value) + ", which the file cannot store");
    }
    // The line is written even after a failure; Finish then refuses the result.
    Line(key, spaces, "\"" + value + "\"");
}

void IniWriter::Plain(const std::string& key, int spaces, const std::string& value) { Line(key, spaces, value); }

bool IniWriter::Finish(std::string& text, std::string* error) const {
    if (!Ok()) {
        if (error) *error = ErrorText();
        return false;
    }
    text = out_;
    // The file's tail notes are added to the copy only, so out_ stays the section text alone.
    if (notes_)
        for (const std::string& line : notes_->Tail()) text.append(line).append("\r\n");
    return true;
}

std::string IniWriter::ErrorText() const {
    std::string all;
    for (const std::string& e : errors_) {
        if (!all.empty()) all += "; ";
        all += e;
    }
    return all;
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string TrimBlanks(const std::string& s) {
    // '\n' is not in this set. An all-blank string gives an empty result.
    const char* blanks = " \t\r\v\f";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

// The default index owns an empty file, so file_ is never null.
IniIndex::IniIndex() : owned_(std::make_shared<ProfileFile>()), file_(owned_.get()) {}
IniIndex::IniIndex(ProfileFile&& file)
    : owned_(std::make_shared<const ProfileFile>(std::move(file))), file_(owned_.get()) {}
IniIndex::IniIndex(const ProfileFile& file) : file_(&file) {}

bool IniIndex::SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool IniIndex::HasSection(const std::string& section) const { return file_->HasSection(section); }

std::vector<IniIndex::Line> IniIndex::Lines(const std::string& section) const {
    std::vector<Line> lines;
    const size_t s = file_->SectionIndex(section);
    if (s == ProfileFile::npos) return lines;
    lines.reserve(file_->EntryCount(s));
    for (size_t i = 0; i < file_->EntryCount(s); ++i) {
        const ProfileFile::Entry e = file_->EntryAt(s, i);
        lines.push_back(Line{e.key, e.line});
    }
    return lines;
}

std::string IniIndex::SectionText(const std::string& section) const {
    const size_t s = file_->SectionIndex(section);
    return s == ProfileFile::npos ? std::string() : SectionTextAt(s);
}

std::string IniIndex::SectionTextAt(size_t s) const {
    std::string text;
    // Each line is cut at its first zero byte, as the readers cut texts.
    for (std::string_view line : file_->HeaderComments(s)) text.append(UpToZeroByte(line)).append("\r\n");
    text.append("[").append(file_->SectionName(s)).append("]").append(UpToZeroByte(file_->AfterHeader(s))).append("\r\n");
    for (size_t i = 0; i < file_->EntryCount(s); ++i) text.append(UpToZeroByte(file_->EntryAt(s, i).line)).append("\r\n");
    return text + "\r\n";
}

KeyFamilies::KeyFamilies(std::initializer_list<const char*> patterns) {
    for (const char* p : patterns) Add(p);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lower-case letters before the first digit (or '#'), and the rest.
std::pair<std::string, std::string> SplitKey(const std::string& lowerKey) {
    size_t i = 0;
    while (i < lowerKey.size() && !IsDigit(lowerKey[i]) && lowerKey[i] != '#') ++i;
    return {lowerKey.substr(0, i), lowerKey.substr(i)};
}

// '#' matches a number: one or more digits (the writers print "%d" and "%02d").
bool MatchRest(const std::string& pattern, const std::string& key) {
    size_t k = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '#') {
            const size_t start = k;
            while (k < key.size() && IsDigit(key[k])) ++k;
            if (k == start) return false;
        } else {
            if (k >= key.size() || key[k] != pattern[p]) return false;
            ++k;
        }
    }
    // The whole key must be used up: "label#" does not match "label3x".
    return k == key.size();
}

}  // namespace

void KeyFamilies::Add(const std::string& pattern) {
    auto [prefix, rest] = SplitKey(Lower(pattern));
    byPrefix_[prefix].push_back(rest);
}

bool KeyFamilies::Owns(const std::string& key) const {
    // The key is trimmed and lower-cased first, so " Label3 " matches the pattern "Label#".
    auto [prefix, rest] = SplitKey(Lower(TrimBlanks(key)));
    auto it = byPrefix_.find(prefix);
    if (it == byPrefix_.end()) return false;
    for (const std::string& pattern : it->second)
        if (MatchRest(pattern, rest)) return true;
    return false;
}

std::vector<std::string> CarriedLines(const IniIndex& file, const std::string& section, const KeyFamilies& own) {
    std::vector<std::string> carried;
    // Comment lines go back where they stood through the file's notes (FileNotes).
    for (const IniIndex::Line& l : file.Lines(section))
        if (!l.key.empty() && !own.Owns(std::string(l.key))) carried.emplace_back(UpToZeroByte(l.text));
    return carried;
}

ProfileFile LoadConfigFile(const std::string& path, LoadReport& report) {
    ProfileLoadResult result;
    ProfileFile file = ProfileFile::Load(path, result);
    report.fileRead = result.status == ProfileLoad::kRead;
    report.damage = ProfileDamage(result, file);
    report.damaged = !report.damage.empty();
    // Content counts as used only for a damaged file that was read and yielded at least one
    // section.
    report.contentUsed = report.damaged && report.fileRead && file.SectionCount() > 0;
    return file;
}

std::string IniIndex::GetString(const std::string& section, const std::string& key, const std::string& def,
                                size_t bufferSize) const {
    return file_->GetString(section, key, def, bufferSize);
}

int IniIndex::GetInt(const std::string& section, const std::string& key, int def) const {
    return file_->GetInt(section, key, def);
}

bool IniIndex::Has(const std::string& section, const std::string& key) const {
    return file_->ValueIn(file_->SectionIndex(section), key).has_value();
}

int IniIndex::KeyCount(const std::string& section) const {
    const size_t s = file_->SectionIndex(section);
    return s == ProfileFile::npos ? 0 : static_cast<int>(file_->KeyCount(s));
}

int CountBudget::Take(int requested, int formatMax) {
    if (requested <= 0) return 0;
    // Example: with 10 left, Take(50, 16) returns 10, sets the cut flag and leaves 0. Every later
    // Take then returns 0.
    int n = std::min({requested, formatMax, remaining_});
    if (n < requested) cut_ = true;
    remaining_ -= n;
    return n;
}

bool SaveText(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
    // A FIFO, folder, device or symbolic link in a settings file's place is not the file:
    // WriteFileAtomically never replaces it.
    std::string why;
    if (WriteFileAtomically(path, text, mode, &why)) return true;
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
}

}  // namespace vg::config

namespace vg::config {

int ScanInts(const std::string& text, const char* pattern, int* values) {
    const char* p = text.c_str();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    int read = 0;
    for (const char* f = pattern; *f; ++f) {
        if (*f == 'd') {
            while (blank(*p)) ++p;
            bool negative = false;
            // The sign is read before the digit check, so "-x" returns without reading a number.
            if (*p == '-' || *p == '+') negative = *p++ == '-';
            if (*p < '0' || *p > '9') return read;
            long long v = 0;
            while (*p >= '0' && *p <= '9') {
                // Capping the value at 2^32 while reading keeps long long from overflowing on any
                // number of digits. The clamp below then saturates it, so "99999999999" reads as
                // INT32_MAX.
                v = std::min<long long>(v * 10 + (*p++ - '0'), 1LL << 32);
            }
            if (negative) v = -v;
            values[read++] = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        } else if (blank(*f)) {
            while (blank(*p)) ++p;
        } else {
            if (*p != *f) return read;
            ++p;
        }
    }
    return read;
}

}  // namespace vg::config
