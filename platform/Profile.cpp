#include "platform/Profile.h"

#include "platform/FileOps.h"
#include "platform/PendingFile.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vg {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A text as the reader gives it back: at most bufferSize - 1 characters, never cut inside one, and
// ending at a zero byte, as it would in the reader's buffer.
std::string Cut(std::string_view s, size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(Utf8Prefix(s.substr(0, s.find('\0')), bufferSize - 1));
}

// Line breaks would end the line early and let a value add keys or sections of its own.
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// A value that the reader would change (blanks at either end, enclosing quotes) is written in
// quotes, so it reads back exactly as stored.
std::string ValueText(const std::string& value) {
    const bool needQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                               (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
    return needQuotes ? "\"" + value + "\"" : value;
}

}  // namespace

std::optional<int> ParseLeadingInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (negative) return static_cast<int>(-v < INT_MIN ? INT_MIN : -v);
    return static_cast<int>(v > INT_MAX ? INT_MAX : v);
}

ProfileFile ProfileFile::Load(const std::string& path, bool* ok) {
    ProfileLoadResult result;
    ProfileFile file = Load(path, result);
    if (ok) *ok = result.status == ProfileLoad::kRead;
    return file;
}

ProfileFile ProfileFile::Load(const std::string& path, ProfileLoadResult& result) {
    result = ProfileLoadResult{};
    auto unreadable = [&](const std::string& why) {
        result.status = ProfileLoad::kUnreadable;
        result.reason = "\"" + path + "\": " + why;
        return ProfileFile();
    };
    // Never blocks: a FIFO (or a device) in a settings file's place is refused, not opened.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        const int saved = errno;
        if (saved == ENOENT) {
            // A symbolic link whose target is gone is no missing file: a writer would replace
            // the link with a file of defaults.
            if (KindOfPath(path) == PathKind::Symlink) return unreadable("not a regular file: a symbolic link to a file that is not there");
            return ProfileFile();  // missing: the defaults apply
        }
        if (saved == EINVAL || saved == EISDIR) return unreadable("not a regular file");
        return unreadable(std::strerror(saved));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        close(fd);
        return unreadable(std::strerror(saved));
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        close(fd);
        return unreadable("larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
    }
    std::string text;
    try {
        // One buffer of the file's size, read into directly: the parsed profile keeps it.
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        for (;;) {
            // At the size fstat gave, a small read tells the end from a file that grew: the
            // buffer is enlarged (a copy) only then.
            char probe[4096];
            const bool full = got == text.size();
            const ssize_t n = full ? read(fd, probe, sizeof probe) : read(fd, text.data() + got, text.size() - got);
            if (n > 0 && full) {
                if (got + static_cast<size_t>(n) > kMaxFileSize) {  // grew while being read
                    close(fd);
                    return unreadable("larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
                }
                text.resize(std::min(kMaxFileSize, std::max<size_t>(text.size() * 2, 65536)));
                std::memcpy(text.data() + got, probe, static_cast<size_t>(n));
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                const int saved = errno;
                close(fd);
                return unreadable(std::string("read failed: ") + std::strerror(saved));
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        close(fd);
        text.resize(got);
        text.shrink_to_fit();
        result.status = ProfileLoad::kRead;
        result.size = text.size();
        result.zeroByte = text.find('\0') != std::string::npos;
        return Parse(std::move(text));
    } catch (const std::bad_alloc&) {
        close(fd);
        return unreadable("not enough memory to read it");
    }
}

namespace {

std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// FNV-1a over the section number and the key's letters without case.
uint64_t KeyHash(size_t section, std::string_view key) {
    uint64_t h = 1469598103934665603ull ^ (uint64_t(section) * 0x9E3779B97F4A7C15ull);
    for (char c : key) {
        h ^= static_cast<unsigned char>(Lower(c));
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// Cuts a text into lines: CR LF, LF and CR alone each end one. The next CR and the next LF are
// each found once with memchr and kept until a line passes them, so a file costs one scan for each
// (a file of CR alone never searches its whole rest for an LF at every line).
class LineCutter {
public:
    explicit LineCutter(std::string_view all) : all_(all), cr_(Find('\r', 0)), lf_(Find('\n', 0)) {}
    // The line that starts at `at` (without its line end); next is where the following one starts,
    // beyond the text's size after the last line.
    std::string_view LineAt(size_t at, size_t& next) {
        if (cr_ < at) cr_ = Find('\r', at);
        if (lf_ < at) lf_ = Find('\n', at);
        const size_t end = std::min(cr_, lf_);
        next = end + (end == cr_ && lf_ == cr_ + 1 ? 2 : 1);
        return all_.substr(at, end - at);
    }

private:
    size_t Find(char c, size_t from) const {
        if (from >= all_.size()) return all_.size();
        const void* hit = std::memchr(all_.data() + from, c, all_.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - all_.data()) : all_.size();
    }
    std::string_view all_;
    size_t cr_, lf_;
};

// Whether what follows a header's closing bracket is something a reader would have read on a line
// of its own, a header or an entry, and so does not see. Anything else there (a ";" or "#"
// comment, a note) is read past as a comment line is, so a file with it is understood whole.
bool HidesLineAfterHeader(std::string_view line, size_t close) {
    const std::string_view rest = TrimView(line.substr(close + 1));
    if (rest.empty() || rest[0] == ';' || rest[0] == '#') return false;
    if (rest[0] == '[') return true;
    const size_t eq = rest.find('=');
    return eq != std::string_view::npos && !TrimView(rest.substr(0, eq)).empty();
}

}  // namespace

ProfileFile ProfileFile::Parse(std::string text) {
    ProfileFile p;
    p.text_ = std::move(text);
    const std::string_view all(p.text_);
    auto offset = [&](std::string_view part) { return static_cast<uint32_t>(part.data() - all.data()); };
    auto note = [&](OddSpan& odd, std::string_view line) {
        if (odd.count++ == 0) odd = OddSpan{1, offset(line), uint32_t(line.size())};
    };
    // Reserved once for the lines that can make an item (every line but blank ones and section
    // headers), so the entries never exist twice while the list grows.
    size_t candidates = 0;
    LineCutter counted(all);
    for (size_t at = 0, next; at < all.size(); at = next) {
        const std::string_view line = counted.LineAt(at, next);
        const size_t first = line.find_first_not_of(" \t\v\f");
        if (first != std::string_view::npos && line[first] != '[') ++candidates;
    }
    p.items_.reserve(candidates);
    bool inSection = false;
    // Comment lines after a section's last key that a blank line set apart belong to what follows
    // (the next section's header, or the end of the file), not to the end of that section: the
    // first such item of the section's trailing comments, or npos.
    size_t setApart = npos;
    // Before the first header, the same for the top of the file: the comment lines directly above
    // that header that a blank line sets apart from the top (or from the file's start) are about
    // that section, so they stay over it when another section is written first or it is deleted.
    // The first item of the last run of comments after a blank line, or npos.
    size_t topApart = npos;
    bool blankBefore = false;
    // Moves the section's trailing comments that a blank line set apart out of it; how many.
    auto takeSetApart = [&]() -> size_t {
        if (setApart == npos) return 0;
        const size_t n = p.items_.size() - setApart;
        p.sections_.back().count -= n;
        setApart = npos;
        return n;
    };
    size_t pos = 0;
    LineCutter lines(all);
    while (pos < all.size()) {
        size_t next = 0;
        std::string_view raw = lines.LineAt(pos, next);
        pos = next;
        // A UTF-8 byte order mark starts no line: editors leave one at the start of a file, and
        // files joined together (or saved by some editors) have one in front of a later line,
        // often a section header. Read as part of the line, it would hide that header and put its
        // keys into the section before it.
        // After leading blanks too: the line then starts after the marks, so that a line carried
        // back as read (an unknown key, a comment) holds none either.
        while (raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
        std::string_view line = TrimView(raw);
        if (line.substr(0, 3) == "\xEF\xBB\xBF") {
            while (line.substr(0, 3) == "\xEF\xBB\xBF") line = TrimView(line.substr(3));
            raw = raw.substr(static_cast<size_t>(line.data() - raw.data()));
        }
        if (line.empty()) {
            blankBefore = true;
            continue;
        }
        const bool afterBlank = std::exchange(blankBefore, false);
        // A line that is neither a section nor an entry (a ";" or "#" comment, a note without "=",
        // "=value") is no key to any reader, but kept as read, so a writer can carry it as a
        // comment: in the section it stood in, or before all.
        auto keepAsComment = [&] {
            if (!inSection && !p.sections_.empty()) return;
            if (!p.sections_.empty() && afterBlank && setApart == npos) setApart = p.items_.size();
            if (p.sections_.empty() && afterBlank) topApart = p.items_.size();
            p.items_.push_back(Item{offset(raw), uint32_t(raw.size()), offset(raw), 0, offset(raw), 0});
            if (p.sections_.empty()) ++p.leading_;
            else ++p.sections_.back().count;
        };
        if (line[0] == ';') {
            keepAsComment();
            continue;
        }
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) {
                // A broken header: its lines belong to no section. It is not carried either: written
                // back inside a section, it would cut off the keys written after it.
                note(p.unclosed_, line);
                inSection = false;
                setApart = npos;
                continue;
            }
            // What follows the bracket is kept when it is a comment or a note; text that a reader
            // would have read on a line of its own is damage, and not carried.
            std::string_view after = line.substr(close + 1);
            if (HidesLineAfterHeader(line, close)) {
                note(p.headerText_, line);
                after = after.substr(after.size());
            }
            size_t notes = 0;
            if (!p.sections_.empty()) {
                notes = takeSetApart();
            } else if (topApart != npos && !afterBlank) {
                // A blank line between them and the header leaves them with the top of the file.
                notes = p.items_.size() - topApart;
                p.leading_ -= notes;
            }
            const std::string_view name = TrimView(line.substr(1, close - 1));
            p.sections_.push_back(SectionSpan{offset(name), uint32_t(name.size()), p.items_.size(), 0, 0, notes,
                                              offset(after), uint32_t(after.size())});
            inSection = true;
            continue;
        }
        const size_t eq = line.find('=');
        const std::string_view key = eq == std::string_view::npos ? std::string_view() : TrimView(line.substr(0, eq));
        if (key.empty()) {
            keepAsComment();
            continue;
        }
        if (!inSection) {
            // "#Key=value" before the first section is a key put out of use by hand, as
            // administrators do: no reader asks for a key of that name, so it is a comment there.
            if (line[0] == '#') keepAsComment();
            else ++p.stray_;
            continue;
        }
        std::string_view value = TrimView(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        p.items_.push_back(Item{offset(raw), uint32_t(raw.size()), offset(key), uint32_t(key.size()), offset(value),
                                uint32_t(value.size())});
        ++p.sections_.back().count;
        setApart = npos;
    }
    if (!p.sections_.empty()) p.trailing_ = takeSetApart();
    p.Index();
    return p;
}

void ProfileFile::Index() {
    firstSection_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) firstSection_.emplace(Folded(std::string(SectionName(i))), i);
    size_t entries = 0;
    for (const Item& item : items_) entries += item.keyLen != 0;
    size_t size = 16;
    while (size < entries * 2) size *= 2;
    slots_.assign(entries ? size : 0, 0);
    for (size_t s = 0; s < sections_.size(); ++s) {
        SectionSpan& span = sections_[s];
        span.keys = 0;
        // A later section of the same name is never read, so it is not indexed.
        if (firstSection_.at(Folded(std::string(SectionName(s)))) != s) continue;
        for (size_t i = span.first; i < span.first + span.count; ++i) {
            const Item& item = items_[i];
            if (item.keyLen == 0) continue;
            const std::string_view key = Span(item.key, item.keyLen);
            size_t slot = KeyHash(s, key) & (slots_.size() - 1);
            bool duplicate = false;
            while (slots_[slot] != 0) {
                const Item& other = items_[slots_[slot] - 1];
                if (slots_[slot] - 1 >= span.first && SameNoCase(Span(other.key, other.keyLen), key)) {
                    duplicate = true;  // the first key wins
                    break;
                }
                slot = (slot + 1) & (slots_.size() - 1);
            }
            if (duplicate) continue;
            slots_[slot] = static_cast<uint32_t>(i + 1);
            ++span.keys;
        }
    }
}

size_t ProfileFile::FindItem(size_t section, std::string_view key) const {
    if (section == npos || slots_.empty()) return npos;
    const SectionSpan& span = sections_[section];
    size_t slot = KeyHash(section, key) & (slots_.size() - 1);
    while (slots_[slot] != 0) {
        const size_t i = slots_[slot] - 1;
        const Item& item = items_[i];
        if (i >= span.first && i < span.first + span.count && SameNoCase(Span(item.key, item.keyLen), key)) return i;
        slot = (slot + 1) & (slots_.size() - 1);
    }
    return npos;
}

ProfileFile::Entry ProfileFile::View(const Item& item) const {
    return Entry{Span(item.key, item.keyLen), Span(item.value, item.valueLen), Span(item.line, item.lineLen)};
}

std::string_view ProfileFile::SectionName(size_t section) const {
    return Span(sections_[section].name, sections_[section].nameLen);
}

std::vector<std::string_view> ProfileFile::LeadingComments() const {
    std::vector<std::string_view> lines;
    for (size_t i = 0; i < leading_; ++i) lines.push_back(Span(items_[i].line, items_[i].lineLen));
    return lines;
}

std::vector<std::string_view> ProfileFile::HeaderComments(size_t section) const {
    std::vector<std::string_view> lines;
    const SectionSpan& span = sections_[section];
    for (size_t i = span.first - span.notes; i < span.first; ++i) lines.push_back(Span(items_[i].line, items_[i].lineLen));
    return lines;
}

std::vector<std::string_view> ProfileFile::TrailingComments() const {
    std::vector<std::string_view> lines;
    for (size_t i = items_.size() - trailing_; i < items_.size(); ++i) lines.push_back(Span(items_[i].line, items_[i].lineLen));
    return lines;
}

size_t ProfileFile::SectionIndex(std::string_view name) const {
    const auto it = firstSection_.find(Folded(std::string(TrimView(name))));
    return it == firstSection_.end() ? npos : it->second;
}

std::optional<std::string_view> ProfileFile::ValueIn(size_t section, std::string_view key) const {
    const size_t i = FindItem(section, TrimView(key));
    if (i == npos) return std::nullopt;
    return Span(items_[i].value, items_[i].valueLen);
}

size_t ProfileFile::MemoryBytes() const {
    return text_.capacity() + items_.capacity() * sizeof(Item) + sections_.capacity() * sizeof(SectionSpan) +
           slots_.capacity() * sizeof(uint32_t) + firstSection_.size() * 64;
}

std::optional<std::string> ProfileFile::Find(const std::string& section, const std::string& key) const {
    const auto v = ValueIn(SectionIndex(section), key);
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                                   size_t bufferSize) const {
    const auto v = ValueIn(SectionIndex(section), key);
    return Cut(v ? *v : std::string_view(def), bufferSize);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int def) const {
    const auto v = ValueIn(SectionIndex(section), key);
    if (!v) return def;
    return ParseLeadingInt(std::string(*v)).value_or(def);
}

bool ProfileFile::HasSection(const std::string& section) const { return SectionIndex(section) != npos; }

std::vector<std::string> ProfileFile::Sections() const {
    std::vector<std::string> names;
    for (size_t s = 0; s < sections_.size(); ++s)
        if (SectionIndex(SectionName(s)) == s) names.emplace_back(SectionName(s));  // a later duplicate is never read
    return names;
}

std::vector<std::string> ProfileFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    const size_t s = SectionIndex(section);
    if (s == npos) return keys;
    const SectionSpan& span = sections_[s];
    for (size_t i = span.first; i < span.first + span.count; ++i) {
        const Item& item = items_[i];
        if (item.keyLen != 0 && FindItem(s, Span(item.key, item.keyLen)) == i) keys.emplace_back(Span(item.key, item.keyLen));
    }
    return keys;
}

// One change, applied while the text is rendered again.
struct ProfileFile::EditStep {
    enum Kind { kSet, kDeleteKey, kDeleteSection } kind;
    std::string section, key, value;
};

std::string ProfileFile::Render(const EditStep* edit) const {
    std::string out;
    auto comments = [&](const std::vector<std::string_view>& lines) {
        for (std::string_view line : lines) out.append(line).append("\r\n");
    };
    comments(LeadingComments());
    bool first = true;
    const size_t target = edit ? SectionIndex(edit->section) : npos;
    const size_t targetItem = edit && edit->kind == EditStep::kSet ? FindItem(target, edit->key) : npos;
    for (size_t s = 0; s < sections_.size(); ++s) {
        // A deleted section's header comments were about it: they go with it.
        if (edit && edit->kind == EditStep::kDeleteSection && SameNoCase(SectionName(s), edit->section)) continue;
        // Set apart from the top of the file as after any other section, so that they are read
        // back as this section's and not as the top's, whichever section now comes first.
        if (std::exchange(first, false) && sections_[s].notes > 0) out.append("\r\n");
        comments(HeaderComments(s));
        out.append("[").append(SectionName(s)).append("]").append(AfterHeader(s)).append("\r\n");
        const SectionSpan& span = sections_[s];
        // A key added goes after the section's last key, before the comments of its end.
        size_t end = span.first + span.count, added = end;
        if (s == target && edit->kind == EditStep::kSet && targetItem == npos) {
            while (added > span.first && items_[added - 1].keyLen == 0) --added;
            if (added == span.first) added = end;
        } else {
            added = npos;
        }
        for (size_t i = span.first; i <= end; ++i) {
            if (i == added) out.append(edit->key).append("=").append(ValueText(edit->value)).append("\r\n");
            if (i == end) break;
            const Entry e = View(items_[i]);
            if (e.IsComment()) {
                out.append(e.line).append("\r\n");
                continue;
            }
            if (s == target && edit->kind == EditStep::kDeleteKey && SameNoCase(e.key, edit->key)) continue;
            const std::string value = i == targetItem ? edit->value : std::string(e.value);
            out.append(e.key).append("=").append(ValueText(value)).append("\r\n");
        }
        out.append("\r\n");
    }
    if (edit && edit->kind == EditStep::kSet && target == npos)
        out.append("[").append(edit->section).append("]\r\n").append(edit->key).append("=").append(ValueText(edit->value)).append("\r\n\r\n");
    // After a blank line, as read, so that they are the file's end again.
    comments(TrailingComments());
    return out;
}

void ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    const EditStep edit{EditStep::kSet, Trim(OneLine(section)), Trim(OneLine(key)), OneLine(value)};
    *this = Parse(Render(&edit));
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
    const size_t s = SectionIndex(section);
    if (s == npos || FindItem(s, Trim(key)) == npos) return false;
    const EditStep edit{EditStep::kDeleteKey, section, Trim(key), {}};
    *this = Parse(Render(&edit));
    return true;
}

bool ProfileFile::DeleteSection(const std::string& section) {
    if (SectionIndex(section) == npos) return false;
    const EditStep edit{EditStep::kDeleteSection, Trim(section), {}, {}};
    *this = Parse(Render(&edit));
    return true;
}

std::string ProfileFile::ToText() const { return Render(nullptr); }

std::string ProfileDamage(const ProfileLoadResult& load, const ProfileFile& file) {
    if (load.status == ProfileLoad::kMissing) return {};
    if (load.status == ProfileLoad::kUnreadable) return "cannot read " + load.reason;
    std::vector<std::string> found;
    if (load.zeroByte) {
        // Named where it is: a text ends at a zero byte, so the rest of that line is not used.
        std::string where;
        auto comments = [&](size_t s, const std::vector<std::string_view>& lines) {
            for (std::string_view line : lines)
                if (where.empty() && line.find('\0') != std::string_view::npos)
                    where = "[" + PrintableText(file.SectionName(s)) + "] a comment";
        };
        for (size_t s = 0; s < file.SectionCount() && where.empty(); ++s) {
            comments(s, file.HeaderComments(s));
            comments(s, {file.AfterHeader(s)});
            for (size_t i = 0; i < file.EntryCount(s) && where.empty(); ++i)
                if (const ProfileFile::Entry e = file.EntryAt(s, i); e.line.find('\0') != std::string_view::npos)
                    where = "[" + PrintableText(file.SectionName(s)) + "] " +
                            (e.key.empty() ? std::string("a comment") : PrintableText(e.key));
        }
        if (file.SectionCount() > 0) comments(file.SectionCount() - 1, file.TrailingComments());
        found.push_back(where.empty() ? "a zero byte outside the settings: the file is damaged or not a settings file"
                                      : "a zero byte in " + where + ": its text ends there");
    }
    if (file.StrayEntries() > 0)
        found.push_back(std::to_string(file.StrayEntries()) +
                        " entries stand outside any section: a section header was lost, and they are not used");
    auto headers = [&](const ProfileFile::OddLines& odd, const char* what, const char* effect) {
        if (odd.count == 0) return;
        const std::string line = "\"" + PrintableText(odd.first, 40) + "\"";
        found.push_back(odd.count == 1 ? std::string("a section header ") + what + " (" + line + "): " + effect
                                       : std::to_string(odd.count) + " section headers " + what + " (the first: " + line +
                                             "): " + effect);
    };
    headers(file.UnclosedHeaders(), "without its closing bracket", "the lines after it belong to no section");
    headers(file.HeadersWithText(), "with text after its closing bracket", "that text is not read");
    if (file.SectionCount() == 0) {
        // Comments alone (";" or "#") are no damage; anything else without a section is no
        // settings file.
        const std::vector<std::string_view> lines = file.LeadingComments();
        const bool other = std::any_of(lines.begin(), lines.end(), [](std::string_view l) {
            const std::string_view t = TrimView(l);
            return t[0] != ';' && t[0] != '#';
        });
        if (other || file.StrayEntries() > 0) found.push_back("the file holds no settings section");
    }
    std::string all;
    for (const std::string& f : found) all += (all.empty() ? "" : "; ") + f;
    return all;
}

// ---------------------------------------------------------------------------------------------

bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string* error) {
    auto fail = [error](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    // Only a regular file is replaced: a rename would silently put a file where a symbolic link,
    // FIFO, folder or device stands (a link's target would be left stale, the link gone).
    const PathKind kind = KindOfPath(path);
    if (kind != PathKind::Missing && kind != PathKind::Regular && kind != PathKind::Error) {
        if (error) *error = "\"" + path + "\" is not a regular file (a symbolic link, FIFO, folder or device), so it is left as it is";
        errno = EEXIST;
        return false;
    }
    PendingFile file;
    if (!file.Create(path, mode)) return fail("cannot create a temporary file beside \"" + path + "\"");
    if (!WriteAllTo(file.Fd(), content.data(), content.size())) {
        const int saved = errno;
        file.Discard();
        errno = saved;
        return fail("cannot write \"" + file.TempPath() + "\"");
    }
    if (!file.Commit()) return fail("cannot flush or rename the new \"" + path + "\"");
    return true;
}

}  // namespace vg
