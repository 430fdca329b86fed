/*
 * Keeps an event definition's pairs in a sorted map. Parse splits text on ";" and "=" and feeds
 * each pair to Insert, which refuses separators and repeated keys. Get and GetInt read values
 * back, ToText and KeyList write them out in key order, and CountDifferences parses another text
 * and compares its pairs with these.
 */
#include "drivers/framework/TaskList.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vg::drv {

int CTaskList::Parse(const std::string& text, bool clearFirst) {
    if (clearFirst) pairs_.clear();
    size_t start = 0;
    // The test is "<=" so that the piece after the last ";" is handled too. For "A=1;;B=2" the
    // pieces are "A=1", an empty one that is skipped, and "B=2"; start then becomes size+1 and the
    // loop ends.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) {
            const std::string piece = text.substr(start, end - start);
            const size_t eq = piece.find('=');
            // Returns at the first bad piece, and pairs inserted before it stay in the map.
            if (eq == std::string::npos) return 2;
            // For "A=1=2" the value is "1=2", which Insert refuses, so this returns 3.
            if (!Insert(piece.substr(0, eq), piece.substr(eq + 1))) return 3;
        }
        start = end + 1;
    }
    return 0;
}

bool CTaskList::Insert(const std::string& key, const std::string& value) {
    if (key.find_first_of(";=") != std::string::npos || value.find_first_of(";=") != std::string::npos) return false;
    return pairs_.emplace(key, value).second;
}

bool CTaskList::Get(const std::string& key, std::string* value) const {
    auto it = pairs_.find(key);
    if (it == pairs_.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool CTaskList::GetInt(const std::string& key, int* value) const {
    std::string text;
    if (!Get(key, &text) || text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Refuses text with no digits, trailing characters as in "12x", or a value that overflows long
    // or lies outside int. strtol still accepts leading blanks and a sign.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    if (value) *value = static_cast<int>(v);
    return true;
}

std::string CTaskList::ToText() const {
    std::string text;
    for (const auto& [key, value] : pairs_) {
        if (!text.empty()) text += ';';
        text += key + '=' + value;
    }
    return text;
}

std::string CTaskList::KeyList(int* count) const {
    std::string keys;
    for (const auto& pair : pairs_) {
        if (!keys.empty()) keys += ';';
        keys += pair.first;
    }
    if (count) *count = Size();
    return keys;
}

int CTaskList::CountDifferences(const std::string& other) const {
    CTaskList theirs;
    if (theirs.Parse(other) != 0) return -1;
    int same = 0;
    for (const auto& [key, value] : theirs.pairs_) {
        auto it = pairs_.find(key);
        if (it != pairs_.end() && it->second == value) ++same;
    }
    // With A=1 and B=2 here and other "A=1;B=3;C=4", one pair is the same, so the result is 3-1=2.
    // Keys present only here are not counted.
    return theirs.Size() - same;
}

}  // namespace vg::drv
