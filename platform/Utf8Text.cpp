/*
 * Decodes UTF-8 one sequence at a time in DecodeUtf8, and every count, prefix, check and cut is
 * built on it, so a malformed byte is always stepped over as a one-byte character. Settings text
 * that is not UTF-8 is read as Windows-1252 through one 32-entry table for bytes 0x80 to 0x9F.
 * Utf8ToWindows1252 searches the same table in reverse. PrintableText and CopyUtf8 prepare text
 * for log lines and C buffers, cutting only at sequence boundaries.
 */
#include "platform/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace vg {

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return {c, 1, true};
    size_t length = 0;
    char32_t code = 0;
    // The lead byte sets length and payload bits: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
    // gives 4. A continuation byte or 0xF8 and above leaves length 0.
    if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
    const Utf8Char bad{0xFFFD, 1, false};
    // A sequence truncated by the end of the text is bad, with length 1, so callers advance by one
    // byte.
    if (length == 0 || text.size() - at < length) return bad;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xC0) != 0x80) return bad;
        // For C3 A9: (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (d & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms by the smallest code each length may hold (C0 80 decodes to 0, below
    // 0x80), as well as surrogates and anything past U+10FFFF.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return bad;
    return {code, length, true};
}

size_t Utf8Length(std::string_view text) {
    size_t count = 0;
    // Every step advances at least one byte, so the loop always ends.
    for (size_t at = 0; at < text.size(); at += DecodeUtf8(text, at).length) ++count;
    return count;
}

std::string_view Utf8Prefix(std::string_view text, size_t maxChars) {
    size_t at = 0;
    for (size_t n = 0; n < maxChars && at < text.size(); ++n) at += DecodeUtf8(text, at).length;
    return text.substr(0, at);
}

std::string_view Utf8PrefixBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t at = 0;
    // Stops before a character that would pass maxBytes: "aé" (3 bytes) with maxBytes 2 gives "a".
    for (size_t next; at < text.size() && (next = at + DecodeUtf8(text, at).length) <= maxBytes;) at = next;
    return text.substr(0, at);
}

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8(text, at);
        if (!c.valid) return false;
        at += c.length;
    }
    return true;
}

namespace {

// Writes at most three bytes. Callers here pass only single bytes or table entries, all below
// 0x10000.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Windows-1252 at 0x80 to 0x9F; the undefined bytes stand for the control of their own number.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string SettingsTextToUtf8(std::string_view text) {
    // Well-formed text is returned unchanged, so converting twice gives the same result.
    if (IsUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Byte 0xE9 becomes U+00E9 (C3 A9), and 0x80 becomes U+20AC (E2 82 AC). One input byte can
        // take up to three output bytes.
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string SettingsNameKey(std::string_view name) { return SettingsTextToUtf8(name); }

bool SameSettingsName(std::string_view a, std::string_view b) {
    // Equal bytes are the same name whatever they hold; the conversion is only needed otherwise.
    return a == b || SettingsNameKey(a) == SettingsNameKey(b);
}

std::string_view WithoutEndBlanks(std::string_view name) {
    // Only these four count as blanks; line breaks are kept.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    return name;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const Utf8Char c = DecodeUtf8(text, at);
        if (!c.valid) return std::nullopt;
        at += c.length;
        // Below 0x80 and from 0xA0 to 0xFF, the code point is the byte itself.
        if (c.code < 0x80 || (c.code >= 0xA0 && c.code <= 0xFF)) {
            out.push_back(static_cast<char>(c.code));
            continue;
        }
        // The reverse lookup gives index plus 0x80: U+20AC maps to 0x80 and U+0081 maps to 0x81,
        // while U+0080, which the table lacks, gives nullopt.
        const auto* high = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c.code);
        if (high == std::end(kWindows1252High)) return std::nullopt;
        out.push_back(static_cast<char>(0x80 + (high - std::begin(kWindows1252High))));
    }
    return out;
}

std::string PrintableText(std::string_view text, size_t maxChars) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    size_t at = 0;
    for (size_t n = 0; at < text.size() && n < maxChars; ++n) {
        const Utf8Char c = DecodeUtf8(text, at);
        // C0 and C1 controls, DEL, and the line and paragraph separators, which would break a line.
        const bool control = c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0) || c.code == 0x2028 || c.code == 0x2029;
        if (c.valid && !control) {
            out.append(text.substr(at, c.length));
        } else {
            // A bad byte escapes as one "\xNN". A control keeps its full length, so U+2028 (E2 80
            // A8) becomes three escapes. Each counts as one character toward maxChars.
            for (size_t k = 0; k < c.length; ++k) {
                const auto b = static_cast<unsigned char>(text[at + k]);
                out.append("\\x").push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
        }
        at += c.length;
    }
    if (at < text.size()) out.append("...");
    return out;
}

size_t CopyUtf8(char* buffer, size_t bufferSize, std::string_view text, size_t maxChars) {
    if (buffer == nullptr || bufferSize == 0) return 0;
    // Cuts by characters first, then by bytes, leaving one byte for the zero. With bufferSize 3,
    // "aé" copies "a" and returns 1.
    const std::string_view copied = Utf8PrefixBytes(Utf8Prefix(text, maxChars), bufferSize - 1);
    std::memcpy(buffer, copied.data(), copied.size());
    buffer[copied.size()] = '\0';
    return copied.size();
}

}  // namespace vg
