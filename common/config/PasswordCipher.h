#pragma once
// The keyed scrambler that turns a password into its stored text: the hexadecimal form of a
// 16-byte block. The administration program stores the administrator password this way and the
// recorder checks a typed password by scrambling it the same way and comparing the texts.
//
// The key is a setting (kCipherKeySection / kCipherKeyName of the per-user profile); its default
// is the key every existing stored password was made with.
#include <array>
#include <cstdint>
#include <string>

namespace vg::config {

using Block16 = std::array<uint8_t, 16>;

constexpr const char* kDefaultCipherKey = "Tessarine0Vault8";

// The block product in GF(2^128) with reduction 0x87, looking only at bits 0..30 of each of m's
// four little-endian words.
Block16 MulBlock128(const Block16& a, const Block16& m);

// The keyed transform, in place over data[0..length).
void ScrambleBlock16(const Block16& key, uint8_t* data, size_t length);

// Returns 0 and leaves the text alone when bufferSize < 16. Otherwise pads the text with zero
// bytes to 16 (setting *length to 16) when it is shorter, scrambles it in place and returns 1.
int ScramblePassword(const uint8_t* key, size_t keyLength, uint8_t* text, size_t* length, size_t bufferSize);

// Each byte printed as "%02x" of its sign-extended value at 2 * i: a byte of 0x80 or more shows
// "ff" in its place, and as the last byte it ends the text with "ffffff" and its two digits.
std::string HexEncode(const uint8_t* bytes, size_t count);

// The stored text of a password: HexEncode of the first 16 bytes of the scrambled text (the text
// cut to 255 bytes, as the 256-byte working buffer holds). key: the first 16 bytes count.
std::string EncipherPassword(const std::string& password, const std::string& key = kDefaultCipherKey);

// True when the password matches the stored text, byte for byte: what a peer sends (a device's
// FTP login) is compared as sent. An empty stored text is matched only by an empty password; with
// encipher false the texts are compared as they are.
bool PasswordMatches(const std::string& stored, const std::string& typed, bool encipher,
                     const std::string& key = kDefaultCipherKey);

// As PasswordMatches, for a password a person typed (UTF-8): enciphered, it matches also in its
// Windows-1252 bytes when that code page writes every letter of it, for a password set on
// Windows was enciphered from those.
bool TypedPasswordMatches(const std::string& stored, const std::string& typed, bool encipher,
                          const std::string& key = kDefaultCipherKey);

}  // namespace vg::config
