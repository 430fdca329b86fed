// The password scrambler and its hexadecimal form. Reference texts come from a separate reading
// of the scrambler's description (not from this code).
#include <gtest/gtest.h>

#include <cstring>

#include "common/config/PasswordCipher.h"

namespace vg::config {
namespace {

TEST(ConfigPasswordCipher, StoredTextsMatchTheReference) {
    const struct {
        const char* password;
        const char* key;
        const char* stored;
    } cases[] = {
        {"admin", kDefaultCipherKey, "ff2e210effff3eff55ff47606b726cffffffcc"},
        {"", kDefaultCipherKey, "4963ffff2dffffff0e3f0f3fffff4f6c"},
        {"0123456789abcdef", kDefaultCipherKey, "ff501c09ff05ff5fffff3fff59ff65ffffffc2"},
        {"secret", kDefaultCipherKey, "ffffff32ff12ffffff134920ffffffffffff9c"},
        {"pw0", kDefaultCipherKey, "07207817ffff29ffffffff43ff45ffffffff84"},  // last byte >= 0x80: 38 characters
        {"pw1", kDefaultCipherKey, "402cff6dff0a0bff2d6dff483d06ff38"},        // such bytes only inside: 32
        {"admin", "OtherKey12345678", "ff7bff4a20ff28ffffff0b7fff1cff45"},
    };
    for (const auto& c : cases) EXPECT_EQ(EncipherPassword(c.password, c.key), c.stored) << c.password;
}

TEST(ConfigPasswordCipher, OnlyTheFirst31BytesOfALongPasswordCount) {
    const std::string base = "0123456789abcdefghijklmnopqrstu";  // 31 bytes
    ASSERT_EQ(base.size(), 31u);
    EXPECT_EQ(EncipherPassword(base + "X"), EncipherPassword(base + "Y"));
    EXPECT_NE(EncipherPassword(base.substr(0, 30) + "X"), EncipherPassword(base.substr(0, 30) + "Y"));
    EXPECT_NE(EncipherPassword(base.substr(0, 16) + "X"), EncipherPassword(base.substr(0, 16)));
}

TEST(ConfigPasswordCipher, ShortTextsArePaddedAndSmallBuffersRefused) {
    uint8_t a[256] = {'a', 'b', 'c'};
    uint8_t b[256] = {'a', 'b', 'c'};
    size_t la = 3, lb = 16;
    const uint8_t* key = reinterpret_cast<const uint8_t*>(kDefaultCipherKey);
    ASSERT_EQ(ScramblePassword(key, 16, a, &la, sizeof a), 1);
    ASSERT_EQ(ScramblePassword(key, 16, b, &lb, sizeof b), 1);
    EXPECT_EQ(la, 16u);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);

    uint8_t small[15] = {'x', 'y'};
    size_t ls = 2;
    EXPECT_EQ(ScramblePassword(key, 16, small, &ls, sizeof small), 0);
    EXPECT_EQ(ls, 2u);
    EXPECT_EQ(small[0], 'x');
    EXPECT_EQ(small[2], 0);
}

TEST(ConfigPasswordCipher, HexEncodeSignExtendsBytes) {
    const uint8_t inside[] = {0x01, 0x80, 0x7f};
    EXPECT_EQ(HexEncode(inside, 3), "01ff7f");
    const uint8_t last[] = {0x0a, 0xc3};
    EXPECT_EQ(HexEncode(last, 2), "0affffffc3");
}

TEST(ConfigPasswordCipher, BlockProductLooksAt31BitsPerWordAndReduces) {
    Block16 a{};
    for (size_t i = 0; i < 16; ++i) a[i] = static_cast<uint8_t>(i + 1);
    Block16 one{};
    one[0] = 1;
    EXPECT_EQ(MulBlock128(a, one), a);
    Block16 bit31{};
    bit31[3] = 0x80;  // bit 31 of w0 is never looked at
    EXPECT_EQ(MulBlock128(a, bit31), Block16{});
    Block16 top{}, two{};
    top[15] = 0x80;
    two[0] = 2;
    Block16 reduced{};
    reduced[0] = 0x87;
    EXPECT_EQ(MulBlock128(top, two), reduced);
}

TEST(ConfigPasswordCipher, MatchingComparesStoredTexts) {
    const std::string stored = EncipherPassword("letmein");
    EXPECT_TRUE(PasswordMatches(stored, "letmein", true));
    EXPECT_FALSE(PasswordMatches(stored, "letmeout", true));
    EXPECT_TRUE(PasswordMatches("", "", true));
    EXPECT_FALSE(PasswordMatches("", "x", true));
    EXPECT_TRUE(PasswordMatches("plain", "plain", false));

    // Letters outside ASCII: a password set on Windows was enciphered from its Windows-1252
    // bytes, one set here from UTF-8; either matches the letters typed (UTF-8), and only those.
    const struct {
        std::string enciphered;  // the bytes the password was enciphered from
        const char* typed;
        bool matches;
    } letters[] = {
        {"P\xE4ss", "P\xC3\xA4ss", true},             // "Päss" set on Windows
        {"P\xC3\xA4ss", "P\xC3\xA4ss", true},         // set here
        {"\x80uro\x9F", "\xE2\x82\xACuro\xC5\xB8", true},  // "€uroŸ": 0x80 to 0x9F are no Latin-1
        {"P\xE4ss", "Pass", false},
        {"P\xE4ss", "P\xC3\x84ss", false},             // "PÄss"
        {"Pss", "P\xC4\x81ss", false},                 // "Pāss": no Windows-1252 letter, nothing dropped
        {"P?ss", "P\xC4\x81ss", false},
        {"P\xE4ss", "P\xE4ss", true},                  // bytes that are no UTF-8 are compared as they are
    };
    for (const auto& l : letters)
        EXPECT_EQ(TypedPasswordMatches(EncipherPassword(l.enciphered), l.typed, true), l.matches) << l.typed;
    // What a peer sends is compared as sent.
    EXPECT_FALSE(PasswordMatches(EncipherPassword("P\xE4ss"), "P\xC3\xA4ss", true));
}

}  // namespace
}  // namespace vg::config
