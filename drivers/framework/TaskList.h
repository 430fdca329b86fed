#pragma once
// The key=value list of an event definition ("INPUT=1;TRIGGER=/;EVENTTYPE=2;..."): keys in
// ascending order, one value per key, pairs joined by ";", key and value by "=".
#include <map>
#include <string>

namespace vg::drv {

class CTaskList {
public:
    // 0 every piece was taken; 2 a piece without "="; 3 a piece that could not be inserted
    // (a second "=", or a key given twice). Empty pieces are skipped.
    int Parse(const std::string& text, bool clearFirst = true);
    // Refused (false) when key or value holds ";" or "=", or the key is already present.
    bool Insert(const std::string& key, const std::string& value);
    bool Insert(const std::string& key, int value) { return Insert(key, std::to_string(value)); }
    bool Get(const std::string& key, std::string* value) const;
    // False when absent or not a decimal number.
    bool GetInt(const std::string& key, int* value) const;
    // "k1=v1;k2=v2" in key order.
    std::string ToText() const;
    // The keys joined by ";"; *count receives their number when set.
    std::string KeyList(int* count = nullptr) const;
    // Number of the other text's keys that are absent here or hold another value; -1 when the
    // other text does not parse. 0: every pair of the other text is present here.
    int CountDifferences(const std::string& other) const;

    int Size() const { return static_cast<int>(pairs_.size()); }
    void Clear() { pairs_.clear(); }

private:
    std::map<std::string, std::string> pairs_;
};

}  // namespace vg::drv
