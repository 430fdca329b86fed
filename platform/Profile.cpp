#include "platform/Profile.h"

#include "platform/PendingFile.h"

#include <cerrno>
#include <climits>
#include <new>
#include <cstring>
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

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

std::string Cut(const std::string& s, size_t bufferSize) {
    if (bufferSize == 0) return {};
    return s.size() < bufferSize ? s : s.substr(0, bufferSize - 1);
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
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return ProfileFile();  // missing: the defaults apply
        return unreadable(std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int saved = errno;
        close(fd);
        return unreadable(std::strerror(saved));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return unreadable("not a regular file");
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize) {
        close(fd);
        return unreadable("larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
    }
    std::string text;
    try {
        text.reserve(static_cast<size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int saved = errno;
                close(fd);
                return unreadable(std::string("read failed: ") + std::strerror(saved));
            }
            if (n == 0) break;
            text.append(buf, static_cast<size_t>(n));
            if (text.size() > kMaxFileSize) {  // grew while being read
                close(fd);
                return unreadable("larger than " + std::to_string(kMaxFileSize >> 20) + " MiB");
            }
        }
        close(fd);
        ProfileFile file = Parse(text);
        result.status = ProfileLoad::kRead;
        result.size = text.size();
        result.zeroByte = text.find('\0') != std::string::npos;
        return file;
    } catch (const std::bad_alloc&) {
        close(fd);
        return unreadable("not enough memory to read it");
    }
}

ProfileFile ProfileFile::Parse(const std::string& text) {
    ProfileFile p;
    Section* current = nullptr;
    // A UTF-8 byte order mark (left by some editors) is not part of the first line.
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = Trim(raw);
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos) {
                current = nullptr;  // a broken header: its lines belong to no section
                continue;
            }
            current = &p.AddSection(Trim(line.substr(1, close - 1)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (current == nullptr) {
            ++p.stray_;
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        p.AddEntry(*current, Entry{key, Unquote(Trim(line.substr(eq + 1))), std::move(raw)});
    }
    return p;
}

ProfileFile::Section& ProfileFile::AddSection(const std::string& name) {
    firstSection_.emplace(Folded(name), sections_.size());  // a later duplicate is never found
    sections_.push_back(Section{name, {}, {}});
    return sections_.back();
}

void ProfileFile::AddEntry(Section& section, Entry entry) {
    section.firstEntry.emplace(Folded(entry.key), section.entries.size());
    section.entries.push_back(std::move(entry));
}

void ProfileFile::IndexSections() {
    firstSection_.clear();
    for (size_t i = 0; i < sections_.size(); ++i) {
        Section& s = sections_[i];
        firstSection_.emplace(Folded(s.name), i);
        s.firstEntry.clear();
        for (size_t j = 0; j < s.entries.size(); ++j) s.firstEntry.emplace(Folded(s.entries[j].key), j);
    }
}

const ProfileFile::Section* ProfileFile::FindSection(const std::string& name) const {
    const auto it = firstSection_.find(Folded(Trim(name)));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

ProfileFile::Section* ProfileFile::FindSection(const std::string& name) {
    return const_cast<Section*>(static_cast<const ProfileFile*>(this)->FindSection(name));
}

std::optional<std::string> ProfileFile::Find(const std::string& section, const std::string& key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::nullopt;
    const auto it = s->firstEntry.find(Folded(Trim(key)));
    if (it == s->firstEntry.end()) return std::nullopt;
    return s->entries[it->second].value;
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key, const std::string& def,
                                   size_t bufferSize) const {
    std::optional<std::string> v = Find(section, key);
    return Cut(v ? *v : def, bufferSize);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int def) const {
    std::optional<std::string> v = Find(section, key);
    if (!v) return def;
    return ParseLeadingInt(*v).value_or(def);
}

bool ProfileFile::HasSection(const std::string& section) const { return FindSection(section) != nullptr; }

std::vector<std::string> ProfileFile::Sections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_)
        if (FindSection(s.name) == &s) names.push_back(s.name);  // a later duplicate is never read
    return names;
}

std::vector<std::string> ProfileFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    const Section* s = FindSection(section);
    if (s == nullptr) return keys;
    for (size_t i = 0; i < s->entries.size(); ++i)
        if (s->firstEntry.at(Folded(s->entries[i].key)) == i) keys.push_back(s->entries[i].key);  // the first wins
    return keys;
}

void ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string sectionName = Trim(OneLine(section));
    const std::string keyName = Trim(OneLine(key));
    Section* s = FindSection(sectionName);
    if (s == nullptr) s = &AddSection(sectionName);
    if (const auto it = s->firstEntry.find(Folded(keyName)); it != s->firstEntry.end()) {
        Entry& e = s->entries[it->second];
        e.value = OneLine(value);
        e.line = e.key + "=" + ValueText(e.value);
        return;
    }
    AddEntry(*s, Entry{keyName, OneLine(value), keyName + "=" + ValueText(OneLine(value))});
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
    Section* s = FindSection(section);
    if (s == nullptr) return false;
    const std::string wanted = Trim(key);
    const size_t before = s->entries.size();
    std::erase_if(s->entries, [&](const Entry& e) { return EqualNoCase(e.key, wanted); });
    if (s->entries.size() == before) return false;
    IndexSections();
    return true;
}

bool ProfileFile::DeleteSection(const std::string& section) {
    const std::string wanted = Trim(section);
    const size_t before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return EqualNoCase(s.name, wanted); });
    if (sections_.size() == before) return false;
    IndexSections();
    return true;
}

std::string ProfileFile::ToText() const {
    std::string out;
    for (const Section& s : sections_) {
        out += "[" + s.name + "]\r\n";
        for (const Entry& e : s.entries) out += e.key + "=" + ValueText(e.value) + "\r\n";
        out += "\r\n";
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

bool WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode, std::string* error) {
    auto fail = [error](const std::string& what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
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
