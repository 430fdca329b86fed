#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/mail/GsmModem.h"
#include "common/mail/tests/PhoneNumberCases.h"

using namespace vg;
namespace fs = std::filesystem;

namespace {

pid_t Spawn(std::vector<std::string> args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// A socat pty pair with the scripted modem on one end; the modem under test opens the other.
class ScriptedModem : public ::testing::Test {
protected:
    // submitMs: how long the scripted modem takes to hand a message on (it loses what comes meanwhile).
    // echo: "echo" (command lines and message texts), "lines" (no message text) or "none".
    void Start(const std::string& pinState, const std::string& creg, int submitMs = 0, const std::string& echo = "echo") {
        dir_ = fs::path(::testing::TempDir()) / ("modem_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        socat_ = Spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir_ / "modem").string(),
                        "pty,raw,echo=0,link=" + (dir_ / "host").string()});
        for (int i = 0; i < 100 && !(fs::exists(dir_ / "modem") && fs::exists(dir_ / "host")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(dir_ / "host"));
        script_ = Spawn({"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/fake_modem.py",
                         (dir_ / "modem").string(), (dir_ / "log").string(), pinState, creg, std::to_string(submitMs),
                         echo});
        // The script creates its log once its end is open and raw.
        for (int i = 0; i < 200 && !fs::exists(dir_ / "log"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_TRUE(fs::exists(dir_ / "log")) << "the scripted modem did not start";
        modem_.SetPortResolver([this](int n) { return n == 1 ? (dir_ / "host").string() : std::string("/nonexistent"); });
        modem_.SetReadTimeoutMs(1000);
        modem_.SetRegistrationWaitMs(50);
    }
    void TearDown() override {
        modem_.Close();
        for (pid_t p : {script_, socat_})
            if (p > 0) {
                ::kill(p, SIGTERM);
                ::waitpid(p, nullptr, 0);
            }
    }
    // The modem's answers are not awaited by every step, so wait until it logged `lines` lines.
    std::vector<std::string> Log(size_t atLeast = 0) {
        for (int i = 0; i < 60 && CountLines() < atLeast; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(dir_ / "log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    size_t CountLines() {
        std::ifstream in(dir_ / "log");
        size_t n = 0;
        for (std::string l; std::getline(in, l);) ++n;
        return n;
    }
    fs::path dir_;
    pid_t socat_ = -1, script_ = -1;
    CGsmModem modem_;
};

}  // namespace

TEST_F(ScriptedModem, ReadySimRegistersWithoutPinAndSendsSms) {
    Start("READY", "1");
    ASSERT_TRUE(modem_.Init(1, 19200, "1234", "12345678", "+491720000000"));
    ASSERT_TRUE(modem_.SendSms("+4917612345", "Motion cam 1"));
    std::vector<std::string> expected = {"ATV1", "AT&F", "AT+CPIN?", "AT+CREG?", "AT+CSCA=\"+491720000000\"",
                                         "AT+CMGF=1", "AT+CMGS=\"+4917612345\""};
    auto log = Log(expected.size() + 1);
    ASSERT_GE(log.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]);
    EXPECT_EQ(log[expected.size()], "TEXT 4d6f74696f6e2063616d20311a");  // text byte for byte, then 0x1A
}

// What the phone shows: a plain text goes byte for byte as before; a text with other letters goes
// as UCS2 and reads right; the modem's settings are back afterwards, so a plain text after it
// goes as before.
TEST_F(ScriptedModem, TextsWithOtherLettersReachThePhoneReadable) {
    Start("READY", "1");
    ASSERT_TRUE(modem_.Init(1, 19200, "", "", ""));
    const std::string texts[] = {"Motion cam 1", "T\xc3\xbcr-Alarm K\xc3\xbc" "che \xe2\x82\xac 5", "Gate 2 @ 10:00"};
    for (const std::string& text : texts) ASSERT_TRUE(modem_.SendSms("+4917612345", text));
    std::vector<std::string> shown, to;
    auto log = Log(26);
    for (int i = 0; i < 60 && shown.size() < 3; ++i) {
        shown.clear();
        to.clear();
        std::ifstream phone(dir_ / "log.phone");
        for (std::string line; std::getline(phone, line);) {
            if (line.rfind("SHOWN ", 0) == 0) shown.push_back(line.substr(6));
            if (line.rfind("TO ", 0) == 0) to.push_back(line.substr(3));
        }
        if (shown.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    log = Log();
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i], texts[i]);
        EXPECT_EQ(to[i], "+4917612345");
    }
    // The plain texts are the bytes that were given, unchanged.
    EXPECT_NE(std::find(log.begin(), log.end(), "TEXT 4d6f74696f6e2063616d20311a"), log.end());
    // The second text goes as UCS2, and the modem gets its own settings back right after it.
    const auto second = std::find(log.begin(), log.end(), "AT+CSCS=\"UCS2\"");
    ASSERT_NE(second, log.end());
    ASSERT_LT(second + 5, log.end());
    EXPECT_EQ(*(second + 1), "AT+CSMP=17,167,0,8");
    EXPECT_EQ((second + 2)->rfind("AT+CMGS=\"002B0034", 0), 0u) << *(second + 2);
    EXPECT_EQ((second + 3)->rfind("TEXT ", 0), 0u);
    EXPECT_EQ(*(second + 4), "AT+CSCS=\"IRA\"");
    EXPECT_EQ(*(second + 5), "AT+CSMP=17,167,0,0");
}

// A modem takes seconds to hand a message to the network and loses commands sent meanwhile; a UCS2
// message holds 70 letters. A text of the panel's 100 letters with an umlaut reaches the phone
// whole (as two messages), and the settings given back after it arrive, so the plain text after it
// still reads right.
TEST_F(ScriptedModem, LongUcs2TextOnABusyModemArrivesWholeAndTheSettingsComeBack) {
    Start("READY", "1", 1500);
    ASSERT_TRUE(modem_.Init(1, 19200, "", "", ""));
    std::string longText = "K\xc3\xbc" "che: ";
    while (longText.size() < 101) longText += "Bewegung ";
    longText.resize(101);  // 100 letters
    ASSERT_TRUE(modem_.SendSms("+4917612345", longText));
    ASSERT_TRUE(modem_.SendSms("+4917612345", "Motion cam 1"));
    std::vector<std::string> shown;
    for (int i = 0; i < 100; ++i) {
        shown.clear();
        std::ifstream phone(dir_ / "log.phone");
        for (std::string line; std::getline(phone, line);)
            if (line.rfind("TO ", 0) != 0) shown.push_back(line);
        if (shown.size() >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0] + shown[1].substr(6), "SHOWN " + longText);
    EXPECT_EQ(shown[2], "SHOWN Motion cam 1");
    for (const std::string& line : Log()) EXPECT_NE(line.rfind("LOST ", 0), 0u) << line;
}

// A modem that does not echo a message text, or nothing at all, or sends lines of its own around
// the echo ("RING", "+CREG: 1"): its answers are found all the same. A UCS2 text of two messages goes without waiting out the submit time-out (20 s) for either,
// and the character set read from the modem's answer (not the default) is what it gets back.
class ModemEcho : public ScriptedModem, public ::testing::WithParamInterface<const char*> {};

TEST_P(ModemEcho, AnswersAreFoundAndTwoUcs2PartsGoAtOnce) {
    Start("READY", "1", 0, GetParam());
    ASSERT_TRUE(modem_.Init(1, 19200, "", "", ""));
    std::string reply;
    modem_.Transact("AT+CSCS=\"GSM\"\r\n", &reply, true);
    EXPECT_NE(reply.find("OK"), std::string::npos) << reply;
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xce\xa9";  // 100 x "Ω": two messages of UCS2
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(modem_.SendSms("+4917612345", text));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20)) << "a part waited for an answer that had come";
    std::vector<std::string> shown;
    for (int i = 0; i < 100 && shown.size() < 2; ++i) {
        shown.clear();
        std::ifstream phone(dir_ / "log.phone");
        for (std::string line; std::getline(phone, line);)
            if (line.rfind("SHOWN ", 0) == 0) shown.push_back(line.substr(6));
        if (shown.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0] + shown[1], text);
    const auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CSCS=\"GSM\""), 2) << "the modem's own set comes back";
}

INSTANTIATE_TEST_SUITE_P(WithoutEcho, ModemEcho, ::testing::Values("lines", "none", "urc"));

TEST_F(ScriptedModem, PinThenPukAreEnteredOnce) {
    Start("PIN", "2,5");  // searching, then registered while roaming
    ASSERT_TRUE(modem_.Init(1, 19200, "1234", "12345678", "+49172"));
    auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CPIN=1234"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CREG?"), 2);
}

TEST_F(ScriptedModem, PukLockedSimGetsPuk) {
    Start("PUK", "1");
    ASSERT_TRUE(modem_.Init(1, 19200, "1234", "12345678", "+49172"));
    auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CPIN=12345678"), 1);
}

TEST_F(ScriptedModem, StillSearchingAfterThreeChecksFails) {
    Start("READY", "2");
    EXPECT_FALSE(modem_.Init(1, 19200, "", "", "+49172"));
    auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CREG?"), 3);
    EXPECT_FALSE(modem_.IsOpen());
    EXPECT_FALSE(modem_.SendSms("+49176", "x"));  // a closed port sends nothing
}

TEST_F(ScriptedModem, DeniedRegistrationFailsAtOnce) {
    Start("READY", "3");
    EXPECT_FALSE(modem_.Init(1, 19200, "", "", "+49172"));
    auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AT+CREG?"), 1);
}

TEST_F(ScriptedModem, InjectionThroughNumberOrTextIsRefused) {
    Start("READY", "1");
    ASSERT_TRUE(modem_.Init(1, 19200, "", "", "+49172\"\r\nATD123"));
    EXPECT_FALSE(modem_.SendSms("+49\"\r\nATD0190", "x"));
    ASSERT_TRUE(modem_.SendSms("+49176", std::string("hi\x1A" "ATD0190\r\n", 13)));
    auto log = Log();
    for (const auto& l : log) EXPECT_EQ(l.find("ATD"), std::string::npos) << l;
}

TEST(GsmModem, SettingsAndValidation) {
    EXPECT_EQ(CGsmModem::PortNumberFor("COM2"), 2);
    EXPECT_EQ(CGsmModem::PortNumberFor("com2"), 1);  // letter case is exact
    EXPECT_EQ(CGsmModem::PortNumberFor("COM1"), 1);
    EXPECT_TRUE(CGsmModem::IsValidNumber("+491761234567"));
    EXPECT_FALSE(CGsmModem::IsValidNumber("+"));
    EXPECT_FALSE(CGsmModem::IsValidNumber("0176 123"));
    for (const auto& c : vg::test::kPhoneNumberCases) EXPECT_EQ(CGsmModem::NormaliseNumber(c.typed), c.sent) << c.typed;
    EXPECT_TRUE(CGsmModem::IsValidPin("1234"));
    EXPECT_FALSE(CGsmModem::IsValidPin("12a4"));
    CGsmModem m;
    m.SetPortResolver([](int) { return std::string("/nonexistent/tty"); });
    EXPECT_FALSE(m.Init(1, 19200, "", "", ""));
}
