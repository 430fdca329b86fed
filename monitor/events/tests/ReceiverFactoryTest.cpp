// The road of one alarm with the real generators: registration, a peer on the receiver, the
// event-name map, the window's queue.
#include <gtest/gtest.h>

#include "common/config/PasswordCipher.h"
#include "monitor/events/CAlertSocketEventGenerator.h"
#include "monitor/events/CEventRegistrar.h"
#include "monitor/events/CFtpServer.h"
#include "monitor/events/ReceiverFactory.h"
#include "monitor/events/tests/ReceiverTestUtil.h"
#include "platform/Profile.h"

using namespace receivers_test;

namespace {
// The registrar learns the driver's answer through QuerySendFtp. The test switches it between the
// two registrations, and the alarms below show the result: with 0, "Door open" became an
// alert-socket event; with 1, "Uploaded" became an FTP-upload event.
int g_sendFtp = 0;
int QuerySendFtp() { return g_sendFtp; }
}  // namespace

TEST(ReceiverFactory, MakesEveryGeneratorType) {
    const auto settings = TestSettings();
    // 1, 2, 8 and 16 are the EVENTTYPE values of FTP, alert socket, SMTP and polling. Any other
    // type yields no generator.
    for (int type : {1, 2, 8, 16}) {
        auto generator = events::MakeReceiverGenerator(type, settings);
        ASSERT_TRUE(generator) << type;
        EXPECT_EQ(generator->GetType(), type);
    }
    EXPECT_FALSE(events::MakeReceiverGenerator(4, settings));
    EXPECT_FALSE(events::MakeReceiverGenerator(3, settings));
}

TEST(ReceiverFactory, AlarmsReachTheWindowByName) {
    vg::MessageQueue window;
    // The manager builds its generators through the factory with the test settings.
    CEventManager manager(events::MakeReceiverGeneratorFactory(TestSettings()));
    CEventNameMap names;
    // Names that reach the map are posted to the window's queue with id kEventNameMessage.
    names.SetTarget(&window, CEventNameMap::kEventNameMessage);
    CEventRegistrar registrar;
    registrar.SetContext(&manager, &names, 0, 0, 0, 10);
    CDeviceDriver driver;
    driver.pfnQuerySendFtp = QuerySendFtp;
    g_sendFtp = 0;
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "127.0.0.1:21:80", "", "Door open", "pw")) << registrar.GetErrorText();
    g_sendFtp = 1;
    ASSERT_TRUE(registrar.RegisterEvent(&driver, "127.0.0.1:21:80", "", "Uploaded", "pw")) << registrar.GetErrorText();
    // Started after both registrations, so each receiver already holds its event when it begins
    // listening.
    manager.Start("");

    auto* alert = dynamic_cast<CAlertSocketEventGenerator*>(manager.GetGenerator(events::kTypeAlertSocket));
    ASSERT_TRUE(alert);
    vg::Socket s = Connect(alert->ListeningPort(0));
    s.SendAll(std::string("Door open"), 1000);
    // Half-closing marks the end of the alarm text. The receiver echoes the text back before
    // closing, which ReadAll collects.
    HalfClose(s);
    EXPECT_EQ(ReadAll(s), "Door open");
    auto message = window.Take(std::chrono::milliseconds(3000));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, CEventNameMap::kEventNameMessage);
    EXPECT_EQ(message->text, "Door open");

    auto* ftp = dynamic_cast<CFtpWrapper*>(manager.GetGenerator(events::kTypeFtpUpload));
    ASSERT_TRUE(ftp);
    const std::string file = TempFile("up.jpg", "jpeg");
    // Uploads with the default FTP login shown in the settings test below. --disable-epsv makes
    // curl use PASV. RunCommand's 0 means curl succeeded.
    EXPECT_EQ(RunCommand("curl -s -S --disable-epsv -u user:kelp -T " + file + " ftp://127.0.0.1:" +
                  std::to_string(ftp->ListeningPort(0)) + "/image"),
              0);
    message = window.Take(std::chrono::milliseconds(3000));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, "Uploaded");
}

TEST(ReceiverSettings, ReadFromTheMainSettings) {
    // An empty profile gives the defaults. The password must match exactly, so a trailing space or
    // an empty password is refused.
    const auto defaults = events::LoadReceiverSettings(vg::ProfileFile::Parse(""));
    EXPECT_EQ(defaults.ftpLogin.user, "user");
    EXPECT_TRUE(events::FtpLoginMatches(defaults, "user", "kelp"));
    EXPECT_FALSE(events::FtpLoginMatches(defaults, "user", "kelp "));
    EXPECT_FALSE(events::FtpLoginMatches(defaults, "user", ""));
    EXPECT_FALSE(defaults.acceptAnyPeer);
    EXPECT_EQ(defaults.bindAddress, "");
    // Keys in [General] override the defaults. The inner space of "p w" is kept as part of the
    // password.
    const auto set = events::LoadReceiverSettings(vg::ProfileFile::Parse(
        "[General]\r\nFtpReceiverUser = cam\r\nFtpReceiverPass = p w\r\nAlarmFromAnyAddress = 1\r\n"
        "ReceiverAddress = 10.0.0.2\r\n"));
    EXPECT_EQ(set.ftpLogin.user, "cam");
    EXPECT_TRUE(events::FtpLoginMatches(set, "cam", "p w"));
    EXPECT_FALSE(events::FtpLoginMatches(set, "user", "kelp"));
    EXPECT_TRUE(set.acceptAnyPeer);
    EXPECT_EQ(set.bindAddress, "10.0.0.2");
    // A file holding only the older one-way form still admits that password.
    const auto older = events::LoadReceiverSettings(vg::ProfileFile::Parse(
        "[General]\r\nFtpReceiverUser = cam\r\nFtpReceiverPassword = " + vg::config::EncipherPassword("p w") + "\r\n"));
    EXPECT_TRUE(events::FtpLoginMatches(older, "cam", "p w"));
    EXPECT_FALSE(events::FtpLoginMatches(older, "cam", "kelp"));
}
