/*
 * Tests CPropertyList, a list of key=value pairs that is read from and written as text with ';'
 * between pairs. A table of ParseCase rows runs each text through Parse with clearing, then checks
 * the return code, the pairs held and the Format output. The single tests cover adding without
 * clearing, the refusals of SetString, reading integers, absent keys, joining with GetStrings and
 * GetKeys, and a round trip of long texts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "common/props/CPropertyList.h"

namespace {

using Pairs = std::map<std::string, std::string>;

// One row of the table. In these rows result 0 means accepted, 2 means a piece without '=', and 3
// means a second '=' or a key already held; the pairs read before the failing piece stay.
struct ParseCase {
    const char* name;
    std::string text;
    int result;
    Pairs pairs;         // what the list holds afterwards
    std::string format;  // its text form
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, ResultPairsAndTextForm) {
    const ParseCase& c = GetParam();
    CPropertyList list;
    // With true the list is cleared first, so each row starts empty even though a fresh list is
    // made anyway.
    EXPECT_EQ(list.Parse(c.text, true), c.result);
    EXPECT_EQ(list.Pairs(), c.pairs);
    // Format writes the pairs ordered by key byte by byte, joined with ';', with no separator at
    // either end.
    EXPECT_EQ(list.Format(), c.format);
}

// The lambda names each test after its row, so row names must be unique and made of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTable,
    ::testing::Values(
        ParseCase{"Empty", "", 0, {}, ""},
        ParseCase{"OnlySeparators", ";;;", 0, {}, ""},
        ParseCase{"EmptyPairsSkipped", ";A=1;;B=;", 0, {{"A", "1"}, {"B", ""}}, "A=1;B="},
        ParseCase{"PairWithoutEqualsKeepsEarlier", "A=1;B", 2, {{"A", "1"}}, "A=1"},
        ParseCase{"EqualsInValueRefused", "A=1=2", 3, {}, ""},
        ParseCase{"DuplicateKeyRefusedFirstStays", "A=1;A=2", 3, {{"A", "1"}}, "A=1"},
        ParseCase{"EmptyKey", "=5", 0, {{"", "5"}}, "=5"},
        ParseCase{"BlanksBelongToKeysAndValues", " A = x ", 0, {{" A ", " x "}}, " A = x "},
        ParseCase{"KeysSortedOnOutput", "EVENTTYPE=2;ALERTSOCKETPORT=1234;EVENTSTRING=door;EVENTID=7", 0,
                  {{"EVENTTYPE", "2"}, {"ALERTSOCKETPORT", "1234"}, {"EVENTSTRING", "door"}, {"EVENTID", "7"}},
                  "ALERTSOCKETPORT=1234;EVENTID=7;EVENTSTRING=door;EVENTTYPE=2"},
        ParseCase{"CaseSensitiveKeys", "a=1;A=2", 0, {{"a", "1"}, {"A", "2"}}, "A=2;a=1"},
        // Bytes above 127 sort after ASCII (unsigned comparison), a shorter prefix first.
        ParseCase{"ByteOrder", "\xC3\xA9=1;AB=2;A=3", 0, {{"\xC3\xA9", "1"}, {"AB", "2"}, {"A", "3"}},
                  "A=3;AB=2;\xC3\xA9=1"},
        ParseCase{"MissingEqualsAtStart", "novalue", 2, {}, ""},
        ParseCase{"ValueWithSpacesAndSlash", "EVENTSTRING=door open /I3", 0, {{"EVENTSTRING", "door open /I3"}},
                  "EVENTSTRING=door open /I3"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Trace: "B=2" then "A=1" without clearing gives A=1;B=2, since the output is sorted and not in
// insertion order.
TEST(PropertyList, ParseWithoutClearAddsToExistingPairs) {
    CPropertyList list;
    ASSERT_EQ(list.Parse("B=2", true), 0);
    EXPECT_EQ(list.Parse("A=1", false), 0);
    EXPECT_EQ(list.Format(), "A=1;B=2");
    // An existing key is refused, not replaced; clearing drops the old pairs.
    EXPECT_EQ(list.Parse("B=3", false), 3);
    EXPECT_EQ(list.Format(), "A=1;B=2");
    EXPECT_EQ(list.Parse("C=3", true), 0);
    EXPECT_EQ(list.Format(), "C=3");
}

// SetString refuses ';' in a key or value, '=' in a key or value, and a key already held; every
// refusal leaves the list as it was.
TEST(PropertyList, SetStringRefusesSeparatorsAndDuplicates) {
    CPropertyList list;
    ASSERT_TRUE(list.SetString("K", "v"));
    struct { const char* key; const char* value; } refused[] = {
        {"K", "x;y"}, {"K2", "x;y"}, {"K2", "a=b"}, {"K=", "x"}, {"K;", "x"}, {"K", "other"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(list.SetString(r.key, r.value)) << r.key << " " << r.value;
        EXPECT_EQ(list.Format(), "K=v");
    }
    // An empty key with an empty value is accepted, and it sorts before "K", giving "=;K=v".
    EXPECT_TRUE(list.SetString("", ""));
    EXPECT_EQ(list.Format(), "=;K=v");
}

// GetInt reads a stored text like atoi: it skips leading blanks, takes one sign and the digits up
// to the first other character, returns true even with no digits, and clamps at the 32-bit bounds
// instead of overflowing.
TEST(PropertyList, IntegersReadLikeAtoiWithoutOverflow) {
    CPropertyList list;
    ASSERT_TRUE(list.SetInt("N", -42));
    ASSERT_TRUE(list.SetInt("Z", 0));
    ASSERT_TRUE(list.SetInt("MIN", INT32_MIN));
    std::string text;
    ASSERT_TRUE(list.GetString("N", text));
    EXPECT_EQ(text, "-42");
    EXPECT_FALSE(list.SetInt("N", 5));  // duplicate

    // Trace: "12abc" stops at 'a' and gives 12; "- 3" has a blank after the sign and gives 0;
    // "2147483648" is one past INT32_MAX and clamps to it.
    struct { const char* stored; int32_t expected; } cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 0}, {"  +7", 7}, {"\t-3x", -3}, {"- 3", 0}, {"0012", 12},
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string key = "K" + std::to_string(i++);
        ASSERT_TRUE(list.SetString(key, c.stored));
        // The 999 sentinel shows that GetInt writes its output even when the answer is 0.
        int32_t value = 999;
        EXPECT_TRUE(list.GetInt(key, value));
        EXPECT_EQ(value, c.expected) << '"' << c.stored << '"';
    }
    int32_t value = 999;
    EXPECT_TRUE(list.GetInt("MIN", value));
    EXPECT_EQ(value, INT32_MIN);
}

TEST(PropertyList, AbsentKeyLeavesOutputUntouched) {
    CPropertyList list;
    ASSERT_EQ(list.Parse("A=1", true), 0);
    std::string text = "before";
    int32_t value = 77;
    EXPECT_FALSE(list.GetString("B", text));
    EXPECT_FALSE(list.GetInt("B", value));
    EXPECT_EQ(text, "before");
    EXPECT_EQ(value, 77);
}

TEST(PropertyList, GetStringsAndGetKeys) {
    CPropertyList list;
    ASSERT_EQ(list.Parse("B=2;A=1;C=", true), 0);

    std::string out;
    // A ';' is added only before a value when out is already non-empty. Trace: C adds "" (out ""),
    // A adds "1", B adds ";2".
    EXPECT_TRUE(list.GetStrings({"C", "A", "B"}, out));
    EXPECT_EQ(out, "1;2");  // the first value is empty, so out is still empty before "1"

    out.clear();
    // Reading stops at the first absent key and returns false.
    EXPECT_FALSE(list.GetStrings({"B", "X", "A"}, out));
    EXPECT_EQ(out, "2");  // what was appended before the absent key stays

    out = "pre";
    // Text already in out counts as non-empty, so ';' comes before the first value.
    EXPECT_TRUE(list.GetStrings({"A"}, out));
    EXPECT_EQ(out, "pre;1");

    std::string keys;
    // GetKeys returns the number of keys and writes them sorted and joined like values; an empty
    // list gives 0 and "".
    EXPECT_EQ(list.GetKeys(keys), 3);
    EXPECT_EQ(keys, "A;B;C");
    CPropertyList empty;
    keys.clear();
    EXPECT_EQ(empty.GetKeys(keys), 0);
    EXPECT_EQ(keys, "");
}

// A key of 5000 and a value of 100000 characters, the value with a zero byte, survive Format and
// Parse. The size check shows nothing is escaped: key, '=', value.
TEST(PropertyList, LongTextsAndEmbeddedZeroBytesRoundTrip) {
    std::string key(5000, 'K');
    std::string value(100000, 'v');
    value[10] = '\0';
    CPropertyList list;
    ASSERT_TRUE(list.SetString(key, value));
    std::string text = list.Format();
    EXPECT_EQ(text.size(), key.size() + 1 + value.size());
    CPropertyList again;
    ASSERT_EQ(again.Parse(text, true), 0);
    std::string read;
    ASSERT_TRUE(again.GetString(key, read));
    EXPECT_EQ(read, value);
}

}  // namespace
