// The recorder's receiver keys of [General] survive the administration program's load and save,
// and a load-then-save keeps every key of the main settings file with its value.
#include <gtest/gtest.h>

#include "common/config/MainSettings.h"
#include "common/config/PasswordCipher.h"
#include "common/config/ReceiverLogin.h"
#include "common/config/tests/TestConfig.h"
#include "platform/Profile.h"

namespace vg::config::test {
namespace {

// Every (section, key) -> value of a file, keys compared as the readers compare them. The device
// list is compared as a set: devices that share a bucket of the device map come back in the
// other order after a load (the map puts the device entered last first).
std::map<std::string, std::string> AllValues(const std::string& text) {
    // Each key becomes lowercase "section/key", so only spelling differences in case are ignored.
    // Values are kept exactly as written.
    const ProfileFile f = ProfileFile::Parse(text);
    std::map<std::string, std::string> out;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const std::string& s : f.Sections())
        for (const std::string& k : f.Keys(s)) {
            const std::string key = lower(s) + "/" + lower(k);
            // rfind with position 0 is a prefix test. Every device key is folded into "device
            // <value>", so only which devices are listed counts, not which numbered key holds each
            // one.
            if (key.rfind("devices/device", 0) == 0) out["device " + *f.Find(s, k)] = "listed";
            else out[key] = *f.Find(s, k);
        }
    return out;
}

// The text is written as Vigilor2.ini in a fresh folder, loaded with the Steward() defaults and no
// user store, then saved over the same file. The new text is returned. The save is expected to
// succeed, and the load report is copied out only when asked for.
std::string LoadThenSave(const FakeDrivers& drivers, const std::string& text, LoadReport* reportOut = nullptr) {
    TempFolder folder;
    WriteFile(folder.File("Vigilor2.ini"), text);
    MainSettings s;
    CDeviceMap map;
    LoadReport report = LoadMainSettings(folder.File("Vigilor2.ini"), drivers.Lookup(),
                                         MainSettingsDefaults::Steward(folder.Path()), s, map, nullptr);
    if (reportOut) *reportOut = report;
    std::string error;
    EXPECT_TRUE(SaveMainSettings(folder.File("Vigilor2.ini"), s, map, nullptr, &error)) << error;
    return ReadFile(folder.File("Vigilor2.ini"));
}

TEST(ConfigReceiverKeys, LoadThenSaveKeepsEveryKeyAndTheReceiverKeys) {
    FakeDrivers drivers;
    std::string original = Golden("full", "Vigilor2.ini");
    const std::string receiver =
        "ReceiverAddress     = \"10.0.0.2\"\r\nAlarmFromAnyAddress = 1\r\n"
        "FtpReceiverUser     = \"camera\"\r\nFtpReceiverPassword = \"0a46fc85654be9ab03e7805a8788162e\"\r\n";
    const size_t at = original.find("SendSMSOnFailure");
    ASSERT_NE(at, std::string::npos);
    // find gives the start of the line's CR LF, and +2 steps past it, so the receiver keys begin
    // on the line right after SendSMSOnFailure.
    original.insert(original.find("\r\n", at) + 2, receiver);

    const std::string saved = LoadThenSave(drivers, original);
    // Saving must keep every (section, key) value of the input and add none.
    EXPECT_EQ(AllValues(saved), AllValues(original));
    EXPECT_NE(saved.find(receiver), std::string::npos) << "aligned like the other [General] keys, after SendSMSOnFailure";
    // A second round changes nothing.
    EXPECT_EQ(AllValues(LoadThenSave(drivers, saved)), AllValues(saved));
}

TEST(ConfigReceiverKeys, AFileWithoutThemGetsNoneAndEmptyValuesStay) {
    FakeDrivers drivers;
    const std::string golden = Golden("full", "Vigilor2.ini");
    const std::string again = LoadThenSave(drivers, golden);
    EXPECT_EQ(AllValues(again), AllValues(golden));
    // A file that had no receiver keys gets none after the round trip; the word Receiver appears
    // nowhere in the saved text.
    EXPECT_EQ(again.find("Receiver"), std::string::npos);

    // Both a quoted empty value and a bare one come back as present but empty. AlarmFromAnyAddress
    // was not in the input and is not added.
    const std::string empty = "[General]\r\nReceiverAddress = \"\"\r\nFtpReceiverPassword = \r\n";
    const auto values = AllValues(LoadThenSave(drivers, empty));
    EXPECT_EQ(values.at("general/receiveraddress"), "");
    EXPECT_EQ(values.at("general/ftpreceiverpassword"), "");
    EXPECT_EQ(values.count("general/alarmfromanyaddress"), 0u);
}

TEST(ConfigReceiverKeys, TheReadableLoginIsKeptExactlyAndWinsOverTheOlderForm) {
    FakeDrivers drivers;
    // The user name holds inner quotes. The readable FtpReceiverPass has blanks at both ends and a
    // quote. An older enciphered FtpReceiverPassword holding "old" sits beside it.
    const std::string text = "[General]\r\nFtpReceiverUser = \"say \"hi\"\"\r\nFtpReceiverPass = \" p\"w \"\r\n"
                             "FtpReceiverPassword = \"" + EncipherPassword("old") + "\"\r\n";
    const std::string saved = LoadThenSave(drivers, text);
    const auto values = AllValues(saved);
    // Only the input's keys are checked: each must come back with its value unchanged, whatever
    // else the save adds.
    for (const auto& [key, value] : AllValues(text)) EXPECT_EQ(values.at(key), value) << key;
    const ReceiverLogin login = ReadReceiverLogin(ProfileFile::Parse(saved));
    EXPECT_EQ(login.user, "say \"hi\"");
    EXPECT_EQ(login.password, " p\"w ");
    EXPECT_TRUE(login.Readable());
    EXPECT_TRUE(login.Matches("say \"hi\"", " p\"w "));
    // The readable form wins, so the password in the enciphered key is not admitted.
    EXPECT_FALSE(login.Matches("say \"hi\"", "old"));
}

// What each stored form lets in and whether devices can be given it.
TEST(ConfigReceiverKeys, ReceiverLoginFromEachStoredForm) {
    struct Case {
        std::string general;
        const char* password;  // what devices are given ("" none)
        const char* admits;    // a password the receiver takes ("" none)
        bool problem;
    };
    // With no keys the login falls back to kelp. An enciphered kelp acts like that fallback. Any
    // other enciphered password still admits its owner but cannot be given to devices and is
    // flagged. Empty values give nothing and are flagged. The readable key wins over the
    // enciphered one.
    const Case cases[] = {
        {"", "kelp", "kelp", false},
        {"FtpReceiverPass = Fj0rd\r\n", "Fj0rd", "Fj0rd", false},
        {"FtpReceiverPass = \r\n", "", "", true},
        {"FtpReceiverPassword = " + EncipherPassword("kelp") + "\r\n", "kelp", "kelp", false},
        {"FtpReceiverPassword = " + EncipherPassword("Fj0rd") + "\r\n", "", "Fj0rd", true},
        {"FtpReceiverPassword = \r\n", "", "", true},
        {"FtpReceiverPass = new\r\nFtpReceiverPassword = " + EncipherPassword("old") + "\r\n", "new", "new", false},
    };
    for (const Case& c : cases) {
        const ReceiverLogin login = ReadReceiverLogin(ProfileFile::Parse("[General]\r\n" + c.general));
        EXPECT_EQ(login.password, c.password) << c.general;
        // Readable holds exactly when devices can be given a password.
        EXPECT_EQ(login.Readable(), *c.password != 0) << c.general;
        if (*c.admits) {
            EXPECT_TRUE(login.Matches("user", c.admits)) << c.general;
        }
        EXPECT_FALSE(login.Matches("user", "")) << c.general;
        EXPECT_FALSE(login.Matches("user", "wrong")) << c.general;
        // The user name is compared case-sensitively: "User" is refused even with a password that
        // "user" would get in with.
        EXPECT_FALSE(login.Matches("User", *c.admits ? c.admits : "kelp")) << c.general;
        // A problem text is returned exactly for the rows marked true. An empty text means no
        // problem.
        EXPECT_EQ(!ReceiverLoginProblem(login).empty(), c.problem) << c.general;
    }
}

TEST(ConfigReceiverKeys, ARelativeLogPathIsReportedAndOnlyAbsolutePathsAreAccepted) {
    EXPECT_TRUE(IsAcceptableLogPath("/var/log/vigilor/"));
    // Only an absolute path is accepted. Empty, bare, dot-relative, drive-letter and tilde forms
    // are all refused.
    for (const char* bad : {"", "logs", "./logs", "C:\\logs", "~/logs"}) EXPECT_FALSE(IsAcceptableLogPath(bad)) << bad;
    FakeDrivers drivers;
    LoadReport report;
    LoadThenSave(drivers, "[General]\r\nLogPath = \"logs\"\r\n", &report);
    // Loading a relative LogPath gives exactly one warning, and that warning names the key.
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find("LogPath"), std::string::npos);
}

}  // namespace
}  // namespace vg::config::test
