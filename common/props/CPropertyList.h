#pragma once
// The key=value list in which every event is described, in the text form
//   KEY1=value1;KEY2=value2
// Pairs are joined by ";" and a key is joined to its value by "="; neither separator can occur
// inside a key or a value. The pairs are kept sorted by the bytes of their keys, so the text form
// always lists them in ascending key order whatever order they were added in. Keys and values
// are 8-bit text, case-sensitive and never trimmed; either may be empty.
//
// A list is used by one thread at a time; it has no lock of its own.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class CPropertyList {
public:
    static constexpr char kPairSeparator = ';';
    static constexpr char kKeySeparator = '=';

    // Results of Parse.
    static constexpr int kParseOk = 0;
    static constexpr int kParseMissingEquals = 2;  // a pair without "="
    static constexpr int kParseRefused = 3;        // a pair SetString refused

    CPropertyList() = default;
    virtual ~CPropertyList() = default;
    CPropertyList(const CPropertyList&) = default;
    CPropertyList& operator=(const CPropertyList&) = default;

    void Clear() { m_pairs.clear(); }

    // Adds the pair. False, and nothing changes, when the key or the value holds a separator or
    // when the key is already present (a duplicate never replaces the stored value).
    bool SetString(const std::string& key, const std::string& value);
    // SetString with the value in decimal.
    bool SetInt(const std::string& key, int32_t value);

    // False (out untouched) when the key is absent.
    bool GetString(const std::string& key, std::string& out) const;
    // False (out untouched) when the key is absent; else the value read like atoi: leading blanks,
    // an optional sign, the digits up to the first non-digit, 0 when there are none. Values
    // beyond the 32-bit range are clamped to it.
    bool GetInt(const std::string& key, int32_t& out) const;
    // Appends the values of the keys, in the given order, each preceded by ";" unless out is still
    // empty. Stops with false at the first absent key (what was appended stays).
    bool GetStrings(const std::vector<std::string>& keys, std::string& out) const;
    // Appends all keys in order joined by ";" and returns their number.
    int GetKeys(std::string& out) const;

    // The text form; an empty list gives an empty text.
    std::string Format() const;
    // Reads a text form into the list, after removing all pairs when clear is set. Empty pairs and
    // leading or trailing ";" are skipped. Returns kParseOk, kParseMissingEquals or
    // kParseRefused; the pairs read before a failure stay.
    int Parse(std::string_view text, bool clear);

    size_t Size() const { return m_pairs.size(); }
    bool IsEmpty() const { return m_pairs.empty(); }
    const std::map<std::string, std::string>& Pairs() const { return m_pairs; }

    // True when the text can be stored as a key or a value (it holds neither separator).
    static bool IsStorable(std::string_view text);

private:
    // std::less<std::string> compares the bytes as unsigned char, shorter prefix first.
    std::map<std::string, std::string> m_pairs;
};
