// The receivers compare the texts devices send with the event names one way: the alert socket
// and the SMTP receiver, driven by a raw TCP peer and by curl, raise the same events for the same
// texts.
#include <gtest/gtest.h>

#include "monitor/events/CAlertSocketEventGenerator.h"
#include "monitor/events/CSmtpServer.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

// Sends one line to the alert socket and reads the echo until the receiver closes.
std::string SendLine(uint16_t port, const std::string& text) {
    vg::Socket s = Connect(port);
    EXPECT_TRUE(s.SendAll(text + "\n", 2000));
    return ReadAll(s);
}

int SendMail(uint16_t port, const std::string& subject) {
    const std::string mail = TempFile("names_mail.txt", "Subject: " + subject + "\r\n\r\nAlarm.\r\n");
    return RunCommand("curl -s -S smtp://127.0.0.1:" + std::to_string(port) + " --mail-from a@b --mail-rcpt c@d -T " +
                      mail);
}

}  // namespace

// Names are compared as letters: a name in "Events.ini" written on Windows in its code page
// equals the same letters sent in UTF-8, a name in UTF-8 equals a device sending Windows-1252,
// and equal bytes stay equal; letter case counts. Blanks at either end of a name or a text are
// no part of it (mail reads a subject without them). A name of blanks alone is refused.
TEST(ReceiverNames, AlertTextsAndMailSubjectsMatchNamesAsLettersWithoutEndBlanks) {
    TestLog log;
    auto settings = TestSettings(&log);
    RecordingListener alertListener, mailListener;
    CAlertSocketEventGenerator alert(settings);
    CSmtpWrapper smtp(settings);
    const struct {
        int32_t id;
        const char* name;  // as "Events.ini" holds it
    } names[] = {{10, "Caf\xE9"}, {11, "T\u00fcr 3"}, {12, " Gate "}};
    for (const auto& n : names) {
        ASSERT_EQ(alert.AddEvent(&alertListener,
                                 "ALERTSOCKETPORT=0;EVENTID=" + std::to_string(n.id) + ";EVENTSTRING=" + n.name +
                                     ";EVENTTYPE=2;IPADDRESS=127.0.0.1",
                                 nullptr),
                  n.id);
        ASSERT_EQ(smtp.AddEvent(&mailListener,
                                "EVENTID=" + std::to_string(n.id) + ";EVENTTYPE=8;SMTPPORT=0;SUBJECT=" + n.name +
                                    ";IPADDRESS=127.0.0.1",
                                nullptr),
                  n.id);
    }
    EXPECT_EQ(alert.AddEvent(&alertListener, "ALERTSOCKETPORT=0;EVENTID=13;EVENTSTRING= \t ;EVENTTYPE=2;IPADDRESS=127.0.0.1",
                             nullptr),
              0);
    EXPECT_EQ(smtp.AddEvent(&mailListener, "EVENTID=13;EVENTTYPE=8;SMTPPORT=0;SUBJECT=  ;IPADDRESS=127.0.0.1", nullptr), 0);
    alert.Start("");
    smtp.Start("");
    const uint16_t alertPort = alert.ListeningPort(0), smtpPort = smtp.ListeningPort(0);
    const struct {
        const char* sent;
        int32_t id;  // 0: raises nothing
    } cases[] = {
        {"Caf\u00e9", 10}, {"Caf\xE9", 10},  {"T\xFCr 3", 11}, {"T\u00fcr 3", 11}, {"Gate", 12},
        {" Gate ", 12},    {"Gate\t", 12},   {"gate", 0},      {"Cafe", 0},        {"T\xFCr  3", 0},
    };
    std::vector<int32_t> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(SendLine(alertPort, c.sent), c.sent + std::string("\n"));
        EXPECT_EQ(SendMail(smtpPort, c.sent), 0) << c.sent;
        if (c.id) expected.push_back(c.id);
        EXPECT_EQ(alertListener.WaitFor(expected.size()), expected) << "alert socket: " << c.sent;
        EXPECT_EQ(mailListener.WaitFor(expected.size()), expected) << "mail: " << c.sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(alertListener.Ids(), expected);
    EXPECT_EQ(mailListener.Ids(), expected);
    // The alert socket logs a text that names no event with its letters.
    EXPECT_TRUE(log.Contains("the text \"Cafe\" from 127.0.0.1 names no event"));
}
