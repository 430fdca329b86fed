#include "platform/Utf8Text.h"

#include <cstring>

namespace vg {

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return {c, 1, true};
    size_t length = 0;
    char32_t code = 0;
    if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
    const Utf8Char bad{0xFFFD, 1, false};
    if (length == 0 || text.size() - at < length) return bad;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[at + k]);
        if ((d & 0xC0) != 0x80) return bad;
        code = (code << 6) | (d & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return bad;
    return {code, length, true};
}

size_t Utf8Length(std::string_view text) {
    size_t count = 0;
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
    for (size_t next; at < text.size() && (next = at + DecodeUtf8(text, at).length) <= maxBytes;) at = next;
    return text.substr(0, at);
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
    const std::string_view copied = Utf8PrefixBytes(Utf8Prefix(text, maxChars), bufferSize - 1);
    std::memcpy(buffer, copied.data(), copied.size());
    buffer[copied.size()] = '\0';
    return copied.size();
}

}  // namespace vg
