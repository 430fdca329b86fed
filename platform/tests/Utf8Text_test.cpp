#include "platform/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

#include "TempFolder.h"
#include "platform/Profile.h"
#include "platform/UserProfile.h"

namespace {

std::string Times(const std::string& letter, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += letter;
    return out;
}

// One letter of each width: Latin, Latin with an accent, Greek, Japanese, an emoji.
const struct Script {
    const char* name;
    std::string letter;
} kScripts[] = {
    {"latin", "a"}, {"accent", "\xc3\xa9"}, {"greek", "\xce\xa9"}, {"japanese", "\xe6\x97\xa5"}, {"emoji", "\xf0\x9f\x9a\xa8"},
};

}  // namespace

TEST(Utf8Text, CountsAndCutsWholeLettersOnly) {
    for (const Script& s : kScripts) {
        const std::string text = "x" + Times(s.letter, 9);
        EXPECT_EQ(vg::Utf8Length(text), 10u) << s.name;
        EXPECT_EQ(vg::Utf8Prefix(text, 4), "x" + Times(s.letter, 3)) << s.name;
        EXPECT_EQ(vg::Utf8Prefix(text, 99), text) << s.name;
        // A byte budget that ends inside a letter keeps the letters before it.
        EXPECT_EQ(vg::Utf8PrefixBytes(text, 1 + 2 * s.letter.size() - 1), "x" + s.letter) << s.name;
    }
    // Bytes that start no well-formed letter count one each and are cut like letters; a truncated
    // letter at the end is two such bytes; an overlong form or a surrogate is no letter.
    const struct {
        std::string text;
        size_t length;
    } damaged[] = {{"\xff\xfe", 2}, {"a\xe6\x97", 3}, {"\xc0\xaf", 2}, {"\xed\xa0\x80", 3}, {"\x80\xce\xa9", 2}};
    for (const auto& d : damaged) EXPECT_EQ(vg::Utf8Length(d.text), d.length) << d.text;
    EXPECT_EQ(vg::Utf8Prefix("\xff\xce\xa9\xce\xa9", 2), "\xff\xce\xa9");
    const vg::Utf8Char emoji = vg::DecodeUtf8("\xf0\x9f\x9a\xa8", 0);
    EXPECT_TRUE(emoji.valid);
    EXPECT_EQ(emoji.code, U'\U0001F6A8');
    EXPECT_EQ(vg::DecodeUtf8("\xf0\x9f\x9a", 0).code, U'\uFFFD');
}

// The readers' limit of 255 counts letters: a value of 255 letters in any script comes back whole
// (150 "Ω" are 300 bytes), a longer one as its first 255 letters, never with half a letter.
TEST(Utf8Text, SettingsReaderGivesLongValuesBackWholeInEveryScript) {
    vg::test::TempFolder home;
    vg::test::ScopedEnv config("XDG_CONFIG_HOME", home.Path());
    vg::UserProfile user("Company", "Profile");
    for (const Script& s : kScripts) {
        const struct {
            size_t stored, buffer, read;
        } cases[] = {{255, 256, 255}, {256, 256, 255}, {150, 256, 150}, {600, 1024, 600}, {12, 11, 10}};
        for (const auto& c : cases) {
            const std::string value = Times(s.letter, c.stored);
            const vg::ProfileFile file = vg::ProfileFile::Parse("[Mail]\r\nMessage=" + value + "\r\n");
            EXPECT_EQ(file.GetString("Mail", "Message", "", c.buffer), Times(s.letter, c.read)) << s.name << " " << c.stored;
            EXPECT_EQ(file.GetString("Mail", "Missing", value, c.buffer), Times(s.letter, c.read)) << "the default too";
            ASSERT_TRUE(user.WriteString("Mail", "Message", value));
            EXPECT_EQ(user.GetString("Mail", "Message", "", c.buffer), Times(s.letter, c.read)) << s.name << " " << c.stored;
        }
    }
}

// Names read from a damaged file go into messages: printable letters of any script stay, every
// other byte is shown escaped, and a long name is cut at a letter.
// A name one file holds in Windows-1252 and another in UTF-8 is the same name; letter case and
// other letters still tell names apart.
TEST(Utf8Text, SettingsNamesAreTheSameWhenTheyHoldTheSameLetters) {
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {"T\xfcr", "T\xc3\xbcr", true},
        {"\x80 Alarm \x93", "\xe2\x82\xac Alarm \xe2\x80\x9c", true},
        {"Door", "Door", true},
        {"\xff\xfe", "\xff\xfe", true},
        {"T\xfcr", "t\xc3\xbcr", false},
        {"Door", "door", false},
        {"T\xfcr", "Tuer", false},
        {"Tor", "Tor ", false},
        {"", "Door", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vg::SameSettingsName(c.a, c.b), c.same) << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
        EXPECT_EQ(vg::SameSettingsName(c.b, c.a), c.same);
        EXPECT_EQ(vg::SettingsNameKey(c.a) == vg::SettingsNameKey(c.b), c.same);
    }
}

TEST(Utf8Text, PrintableTextKeepsLettersAndEscapesOtherBytes) {
    const struct {
        std::string text;
        size_t maxChars;
        std::string shown;
    } cases[] = {
        {"General", 80, "General"},
        {"T\xc3\xbcr \xce\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\xa8", 80, "T\xc3\xbcr \xce\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\xa8"},
        {std::string("a\0b\x1b\x7f", 5), 80, "a\\x00b\\x1B\\x7F"},
        {"\xff\xc3(\xe6\x97", 80, "\\xFF\\xC3(\\xE6\\x97"},  // bytes of no well-formed letter
        {"\xc2\x85|\xe2\x80\xa8", 80, "\\xC2\\x85|\\xE2\\x80\\xA8"},  // a C1 control, a line separator
        {"\r\n", 80, "\\x0D\\x0A"},
        {Times("\xce\xa9", 50), 3, "\xce\xa9\xce\xa9\xce\xa9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(vg::PrintableText(c.text, c.maxChars), c.shown) << ::testing::PrintToString(c.text);
}

// A C buffer at a library boundary gets whole letters: the letter limit first, then what fits
// beside the zero; the bytes past the zero are left as they were.
TEST(Utf8Text, CopiesIntoACallersBufferWithoutCuttingALetter) {
    for (const Script& s : kScripts) {
        const std::string name = Times(s.letter, 255);
        const struct {
            size_t buffer, maxChars, letters;
        } cases[] = {{255 * 4 + 1, 255, 255}, {256, 255, 255 / s.letter.size()}, {255 * 4 + 1, 10, 10}, {2, 255, s.letter.size() == 1}};
        for (const auto& c : cases) {
            std::string buffer(c.buffer + 1, '#');
            const size_t copied = vg::CopyUtf8(buffer.data(), c.buffer, name, c.maxChars);
            const std::string expected = Times(s.letter, c.letters);
            EXPECT_EQ(copied, expected.size()) << s.name << " " << c.buffer;
            EXPECT_EQ(std::string(buffer.c_str()), expected) << s.name << " " << c.buffer;
            EXPECT_EQ(buffer.back(), '#') << s.name << " " << c.buffer;
        }
    }
    char one = '#';
    EXPECT_EQ(vg::CopyUtf8(&one, 1, "abc"), 0u);
    EXPECT_EQ(one, '\0');
    EXPECT_EQ(vg::CopyUtf8(nullptr, 10, "abc"), 0u);
}

// Settings texts written on Windows hold Windows-1252: a text that is not UTF-8 is read byte for
// byte in that code page (0x80-0x9F by its table, the five bytes it leaves undefined as the
// controls of their own number); a text that is UTF-8 stays as it is, and so does one that holds
// no byte above 0x7F.
TEST(Utf8Text, SettingsTextsThatAreNotUtf8AreReadAsWindows1252) {
    const struct {
        std::string stored, shown;
    } cases[] = {
        {"", ""},
        {"Gate 1", "Gate 1"},
        {"T\xc3\xbcr \xce\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\xa8", "T\xc3\xbcr \xce\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\xa8"},
        {"Caf\xe9 T\xfcr", "Caf\xc3\xa9 T\xc3\xbcr"},
        {"\x80\x8a\x8c\x9f \xa0\xff", "\xe2\x82\xac\xc5\xa0\xc5\x92\xc5\xb8 \xc2\xa0\xc3\xbf"},
        {"\x93quoted\x94 \x96 \x85", "\xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\xa6"},
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},
        // One byte that is not UTF-8 makes the whole text Windows-1252: "Ã©" stays two letters.
        {"\xc3\xa9\xe9", "\xc3\x83\xc2\xa9\xc3\xa9"},
        // A letter cut short is no UTF-8 either.
        {"Tor \xce", "Tor \xc3\x8e"},
    };
    for (const auto& c : cases) {
        const std::string shown = vg::SettingsTextToUtf8(c.stored);
        EXPECT_EQ(shown, c.shown) << ::testing::PrintToString(c.stored);
        EXPECT_TRUE(vg::IsUtf8(shown));
        EXPECT_EQ(vg::SettingsTextToUtf8(shown), shown);  // converting twice changes nothing
        // Every byte of a text read as Windows-1252 is one letter.
        if (!vg::IsUtf8(c.stored)) {
            EXPECT_EQ(vg::Utf8Length(shown), c.stored.size());
        }
    }
}
