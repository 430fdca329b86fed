/*
 * Keeps a property list's pairs in a map sorted by key and converts them to and from the text
 * form. SetInt and Parse both insert through SetString, which refuses separators and duplicate
 * keys, so Format's output parses back into the same pairs. GetInt reads the stored text through a
 * saturating parser instead of atoi.
 */
#include "common/props/CPropertyList.h"

#include <climits>

bool CPropertyList::IsStorable(std::string_view text) {
    return text.find(kPairSeparator) == std::string_view::npos &&
           text.find(kKeySeparator) == std::string_view::npos;
}

bool CPropertyList::SetString(const std::string& key, const std::string& value) {
    if (!IsStorable(key) || !IsStorable(value)) return false;
    // emplace leaves an existing entry untouched and reports false, so a duplicate key keeps its
    // first value.
    return m_pairs.emplace(key, value).second;
}

bool CPropertyList::SetInt(const std::string& key, int32_t value) {
    return SetString(key, std::to_string(value));
}

bool CPropertyList::GetString(const std::string& key, std::string& out) const {
    auto it = m_pairs.find(key);
    if (it == m_pairs.end()) return false;
    out = it->second;
    return true;
}

namespace {

// atoi without its undefined behaviour on overflow: the result saturates at the 32-bit range.
int32_t ReadLeadingInt(const std::string& text) {
    size_t i = 0;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    // The negative limit is 2147483648 so that "-2147483648" reaches INT32_MIN; magnitude never
    // exceeds it, so magnitude * 10 + 9 cannot overflow int64.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // For "99999999999" the tenth digit gives 9999999999, which is clamped to 2147483647; the
        // eleventh digit pushes it over again and it is clamped again.
        if (magnitude >= limit) {
            magnitude = limit;
            // keep consuming digits, the value stays at the limit
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

bool CPropertyList::GetInt(const std::string& key, int32_t& out) const {
    auto it = m_pairs.find(key);
    if (it == m_pairs.end()) return false;
    out = ReadLeadingInt(it->second);
    return true;
}

bool CPropertyList::GetStrings(const std::vector<std::string>& keys, std::string& out) const {
    for (const auto& key : keys) {
        auto it = m_pairs.find(key);
        if (it == m_pairs.end()) return false;
        // The separator depends on out, not on position: values "", "" and "x" give "x", and an
        // out that is non-empty on entry gets ";" before the first value.
        if (!out.empty()) out += kPairSeparator;
        out += it->second;
    }
    return true;
}

int CPropertyList::GetKeys(std::string& out) const {
    bool first = true;
    for (const auto& [key, value] : m_pairs) {
        // Unlike GetStrings, the first key is appended without ";" even when out already holds
        // text.
        if (!first) out += kPairSeparator;
        out += key;
        first = false;
    }
    return static_cast<int>(m_pairs.size());
}

std::string CPropertyList::Format() const {
    std::string text;
    bool first = true;
    for (const auto& [key, value] : m_pairs) {
        if (!first) text += kPairSeparator;
        text += key;
        text += kKeySeparator;
        text += value;
        first = false;
    }
    return text;
}

int CPropertyList::Parse(std::string_view text, bool clear) {
    if (clear) Clear();
    // For ";;a=1;;b=2;" p starts at 2, the tokens are "a=1" and "b=2", and the search after the
    // last ";" returns npos, ending the loop.
    size_t p = text.find_first_not_of(kPairSeparator);
    while (p != std::string_view::npos) {
        size_t e = text.find(kPairSeparator, p);
        if (e == std::string_view::npos) e = text.size();
        std::string_view token = text.substr(p, e - p);
        // Only the first "=" splits the token, so "a=b=c" yields value "b=c", which SetString
        // refuses, while "=v" stores an empty key.
        size_t q = token.find(kKeySeparator);
        if (q == std::string_view::npos) return kParseMissingEquals;
        if (!SetString(std::string(token.substr(0, q)), std::string(token.substr(q + 1))))
            return kParseRefused;
        if (e >= text.size()) break;
        p = text.find_first_not_of(kPairSeparator, e + 1);
    }
    return kParseOk;
}
