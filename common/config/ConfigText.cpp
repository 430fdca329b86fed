#include "common/config/ConfigText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vg::config {

bool IsStorableText(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\"\0", 4)) == std::string_view::npos;
}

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
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    return big;
}

void IniWriter::Section(const std::string& name) {
    section_ = name;
    if (!IsStorableText(name) || name.find_first_of("[]") != std::string::npos)
        Fail("a section name holds a character the file cannot store");
    out_ += "[" + name + "]\r\n";
}

void IniWriter::Line(const std::string& key, int spaces, const std::string& value) {
    out_ += key;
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
        Fail("[" + section_ + "] " + k + ": the text holds a line break or a double quote");
    }
    Line(key, spaces, "\"" + value + "\"");
}

void IniWriter::Plain(const std::string& key, int spaces, const std::string& value) { Line(key, spaces, value); }

bool IniWriter::Finish(std::string& text, std::string* error) const {
    if (!Ok()) {
        if (error) *error = ErrorText();
        return false;
    }
    text = out_;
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
    const char* blanks = " \t\r\v\f";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

IniIndex::IniIndex(const ProfileFile& file) {
    // The profile's own text form: "[name]" and "key=value" lines, a value quoted exactly when
    // the reader would otherwise change it.
    const std::string text = file.ToText();
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '[') {
            const std::string name = Lower(line.substr(1, line.size() - 2));
            // A later section of the same name is never read.
            current = sections_.count(name) ? nullptr : &sections_[name];
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string::npos) continue;
        std::string value = TrimBlanks(line.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        current->values.emplace(Lower(line.substr(0, eq)), std::move(value));  // the first key wins
    }
}

const std::string* IniIndex::Find(const std::string& section, const std::string& key) const {
    auto s = sections_.find(Lower(TrimBlanks(section)));
    if (s == sections_.end()) return nullptr;
    auto v = s->second.values.find(Lower(TrimBlanks(key)));
    return v == s->second.values.end() ? nullptr : &v->second;
}

std::string IniIndex::GetString(const std::string& section, const std::string& key, const std::string& def,
                                size_t bufferSize) const {
    const std::string* v = Find(section, key);
    const std::string& text = v ? *v : def;
    if (bufferSize == 0) return {};
    return text.size() < bufferSize ? text : text.substr(0, bufferSize - 1);
}

int IniIndex::GetInt(const std::string& section, const std::string& key, int def) const {
    const std::string* v = Find(section, key);
    return v ? ParseLeadingInt(*v).value_or(def) : def;
}

bool IniIndex::Has(const std::string& section, const std::string& key) const { return Find(section, key) != nullptr; }

int IniIndex::KeyCount(const std::string& section) const {
    auto s = sections_.find(Lower(TrimBlanks(section)));
    return s == sections_.end() ? 0 : static_cast<int>(s->second.values.size());
}

int CountBudget::Take(int requested, int formatMax) {
    if (requested <= 0) return 0;
    int n = std::min({requested, formatMax, remaining_});
    if (n < requested) cut_ = true;
    remaining_ -= n;
    return n;
}

bool SaveText(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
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
            if (*p == '-' || *p == '+') negative = *p++ == '-';
            if (*p < '0' || *p > '9') return read;
            long long v = 0;
            while (*p >= '0' && *p <= '9') {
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
