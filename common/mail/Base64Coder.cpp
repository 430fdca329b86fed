/*
 * Turns bytes into Base64 text and Base64 text back into bytes, keeping each result in the coder
 * until the next call of the same kind. Encode takes three bytes at a time as 24 bits and writes
 * four alphabet characters. Decode adds six bits per recognised character and writes a byte
 * whenever eight are ready.
 */
#include "common/mail/Base64Coder.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vg {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const std::array<int8_t, 256>& ReverseTable() {
    // Built once on first use; every byte outside the alphabet, '=' included, maps to -1.
    static const std::array<int8_t, 256> table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
        return t;
    }();
    return table;
}
}  // namespace

void CBase64Coder::Encode(const void* data, size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    encoded_.clear();
    // Each started group of three bytes gives four characters: a length of 4 reserves 8.
    encoded_.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        encoded_ += kAlphabet[(v >> 18) & 63];
        encoded_ += kAlphabet[(v >> 12) & 63];
        encoded_ += kAlphabet[(v >> 6) & 63];
        encoded_ += kAlphabet[v & 63];
    }
    // One byte left gives two characters and "==", two bytes give three and "=": "M" becomes
    // "TQ==".
    size_t rest = length - i;
    if (rest > 0) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
        encoded_ += kAlphabet[(v >> 18) & 63];
        encoded_ += kAlphabet[(v >> 12) & 63];
        encoded_ += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        encoded_ += '=';
    }
}

void CBase64Coder::EncodeText(const char* text) {
    if (!text) return;
    Encode(text, std::strlen(text));
}

void CBase64Coder::Decode(const std::string& text) { Decode(text.data(), text.size()); }

void CBase64Coder::Decode(const char* text, size_t length) {
    const auto& rev = ReverseTable();
    decoded_.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        int8_t v = rev[static_cast<unsigned char>(text[i])];
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        // Bits left over at the end are dropped: "TQ" gives 12 bits, so one byte and four
        // discarded bits.
        if (bits >= 8) {
            bits -= 8;
            decoded_ += char((acc >> bits) & 0xFF);
        }
    }
}

std::string Base64Encode(const std::string& data) {
    CBase64Coder c;
    c.Encode(data.data(), data.size());
    return c.EncodedText();
}

std::string Base64Decode(const std::string& text) {
    CBase64Coder c;
    c.Decode(text);
    return c.DecodedData();
}

}  // namespace vg
