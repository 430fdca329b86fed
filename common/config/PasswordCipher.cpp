/*
 * Turns a password into a stored hexadecimal text by a keyed scramble of 16-byte blocks built on
 * carry-less multiplication. EncipherPassword copies the password into a zeroed 256-byte buffer.
 * ScramblePassword pads it to 16 bytes and fixes the key block, ScrambleBlock16 derives a
 * multiplier from the key and rewrites the buffer, and HexEncode prints the first 16 bytes. The
 * match functions encipher the typed password afresh and compare texts, so both sides must use the
 * same key.
 */
#include "common/config/PasswordCipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/Utf8Text.h"

namespace vg::config {

namespace {

using Words = std::array<uint32_t, 4>;

// Byte 4*i is the lowest byte of word i, so the bytes {1,0,0,0,...} give word 0 = 1; ToBytes
// undoes this exactly.
Words ToWords(const Block16& b) {
    Words w{};
    for (int i = 0; i < 4; ++i)
        w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
               uint32_t(b[4 * i + 3]) << 24;
    return w;
}

Block16 ToBytes(const Words& w) {
    Block16 b{};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
    return b;
}

Block16 Xor(const Block16& a, const Block16& b) {
    Block16 r{};
    for (size_t i = 0; i < 16; ++i) r[i] = a[i] ^ b[i];
    return r;
}

}  // namespace

// Shift-and-add: acc gathers v for each set bit of m while v doubles once per bit, and a bit
// shifted out of the top of word 3 is folded back by XOR 0x87 into the lowest byte. Example: an m
// with only bit 1 set gives a shifted left by one place.
Block16 MulBlock128(const Block16& a, const Block16& m) {
    Words acc{};
    Words v = ToWords(a);
    const Words mw = ToWords(m);
    for (int word = 0; word < 4; ++word) {
        for (int bit = 0; bit < 31; ++bit) {
            if ((mw[word] >> bit) & 1u)
                for (int i = 0; i < 4; ++i) acc[i] ^= v[i];
            const uint32_t carry = v[3] >> 31;
            v[3] = v[3] << 1 | v[2] >> 31;
            v[2] = v[2] << 1 | v[1] >> 31;
            v[1] = v[1] << 1 | v[0] >> 31;
            v[0] = v[0] << 1;
            if (carry) v[0] ^= 0x87u;
        }
    }
    return ToBytes(acc);
}

void ScrambleBlock16(const Block16& key, uint8_t* data, size_t length) {
    Block16 a{}, b{};
    for (size_t i = 0; i < 16; ++i) {
        // The key enters only here: a is the key with 1..16 added bytewise (mod 256), b is a fixed
        // block, and their product h drives every pass.
        a[i] = static_cast<uint8_t>(i + 1 + key[i]);
        b[i] = static_cast<uint8_t>(17 + i);
    }
    const Block16 h = MulBlock128(b, a);
    Block16 s = h;
    Block16 t = b;
    // h is computed even for empty data; nothing is written then.
    if (length == 0) return;
    size_t p = 0;
    size_t r = length;
    do {
        const size_t n = std::min<size_t>(r, 16);
        // s is chained (s*h xor h) before each pass, so the same bytes give different output in a
        // later pass.
        s = Xor(MulBlock128(s, h), h);
        // Only the first n bytes of t take the complemented data; the rest keep the previous
        // pass's result, or b on the first pass.
        for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>(~data[p + i]);
        const Block16 u = MulBlock128(t, s);
        const Block16 w = MulBlock128(u, u);
        for (size_t i = 0; i < n; ++i) data[p + i] = w[i];
        t = w;
        ++p;
        --r;
    } while (r >= 16);
}

int ScramblePassword(const uint8_t* key, size_t keyLength, uint8_t* text, size_t* length, size_t bufferSize) {
    if (bufferSize < 16) return 0;
    Block16 k{};
    // A key longer than 16 bytes is cut; a shorter one is padded with zero bytes.
    std::memcpy(k.data(), key, std::min<size_t>(keyLength, 16));
    // Example: "abc" (3 bytes) gets 13 zero bytes and *length becomes 16, which the bufferSize
    // check has made room for.
    if (*length < 16) {
        std::memset(text + *length, 0, 16 - *length);
        *length = 16;
    }
    ScrambleBlock16(k, text, *length);
    return 1;
}

std::string HexEncode(const uint8_t* bytes, size_t count) {
    std::string out;
    char buf[16];
    for (size_t i = 0; i < count; ++i) {
        // A sign-extended byte prints as 8 digits; all but its first two are overwritten by the
        // next byte, except after the last byte.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(static_cast<int>(static_cast<int8_t>(bytes[i]))));
        out += (i + 1 < count) ? std::string(buf, 2) : std::string(buf);
    }
    return out;
}

std::string EncipherPassword(const std::string& password, const std::string& key) {
    uint8_t buffer[256] = {};
    // One byte of the buffer is held back, so length is at most 255; the zeroed buffer supplies
    // the padding bytes.
    size_t length = std::min<size_t>(password.size(), sizeof buffer - 1);
    std::memcpy(buffer, password.data(), length);
    ScramblePassword(reinterpret_cast<const uint8_t*>(key.data()), key.size(), buffer, &length, sizeof buffer);
    return HexEncode(buffer, 16);
}

bool PasswordMatches(const std::string& stored, const std::string& typed, bool encipher, const std::string& key) {
    // Skipping encipherment for an empty stored text keeps it from being compared with the cipher
    // of an empty password.
    if (!encipher || stored.empty()) return stored == typed;
    return stored == EncipherPassword(typed, key);
}

bool TypedPasswordMatches(const std::string& stored, const std::string& typed, bool encipher, const std::string& key) {
    if (PasswordMatches(stored, typed, encipher, key)) return true;
    if (!encipher || stored.empty()) return false;
    // A password set on Windows was enciphered from its Windows-1252 bytes, which a settings file
    // written there holds: the same letters typed here are UTF-8.
    const std::optional<std::string> windows = Utf8ToWindows1252(typed);
    // A conversion that leaves the bytes unchanged (plain ASCII) would only repeat the first
    // comparison, so it is skipped; an empty optional means the code page cannot write some
    // letter.
    return windows && *windows != typed && stored == EncipherPassword(*windows, key);
}

}  // namespace vg::config
