// The SMTP receiver: its session reader on its own, and the server against curl and raw peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "monitor/events/CSmtpServer.h"
#include "monitor/events/CSmtpSession.h"
#include "monitor/events/MailSubject.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

// Feeds each line as its own read and returns the replies in order.
std::vector<std::string> Talk(CSmtpSession& session, const std::vector<std::string>& lines, bool* quit = nullptr) {
    std::vector<std::string> replies;
    for (const std::string& line : lines) {
        std::string reply;
        const bool more = session.Feed(line.data(), line.size(), reply);
        replies.push_back(reply);
        if (!more) {
            if (quit) *quit = true;
            break;
        }
    }
    return replies;
}

std::string SmtpDescription(int id, const std::string& subject, const std::string& host) {
    return "EVENTID=" + std::to_string(id) + ";EVENTTYPE=8;SMTPPORT=0;SUBJECT=" + subject +
           (host.empty() ? std::string() : ";IPADDRESS=" + host);
}

}  // namespace

TEST(SmtpSession, MailWithSubjectIsReportedAtQuit) {
    CSmtpSession session;
    bool quit = false;
    const auto replies = Talk(session,
                              {"HELO camera7\r\n", "MAIL FROM:<camera7>\r\n", "RCPT TO:<recorder>\r\n", "DATA\r\n",
                               "From: camera7\r\nSubject: Door 1\r\n\r\nbody\r\n.\r\n", "QUIT\r\n"},
                              &quit);
    EXPECT_EQ(replies, (std::vector<std::string>{CSmtpSession::ReplyText(250), CSmtpSession::ReplyText(250),
                                                 CSmtpSession::ReplyText(250), CSmtpSession::ReplyText(354),
                                                 CSmtpSession::ReplyText(250), CSmtpSession::ReplyText(221)}));
    EXPECT_TRUE(quit);
    EXPECT_TRUE(session.HasNotification());
    EXPECT_EQ(session.Subject(), "Door 1");
    EXPECT_EQ(session.Sender(), "camera7");
    EXPECT_EQ(session.HeloName(), "camera7");
    EXPECT_EQ(session.History(), (std::vector<int>{1, 3, 4, 5, 8}));
}

TEST(SmtpSession, RepliesToBadSequencesAndAddresses) {
    const std::string r250 = CSmtpSession::ReplyText(250), r503 = CSmtpSession::ReplyText(503),
                      r500 = CSmtpSession::ReplyText(500), r354 = CSmtpSession::ReplyText(354);
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> replies;
    } cases[] = {
        {{"RCPT TO:<r>\r\n"}, {r503}},
        {{"MAIL FROM:<s>\r\n", "DATA\r\n"}, {r250, r503}},
        {{"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "RCPT TO:<r2>\r\n"}, {r250, r250, r503}},
        {{"MAIL FROM:<a,b>\r\n", "MAIL FROM:<a:b>\r\n", "MAIL FROM:<>\r\n", "MAIL FROM:nobrackets\r\n"},
         {r503, r503, r503, r503}},
        // Commands are case-insensitive, as SMTP has them.
        {{"helo x\r\n", "NOOP\r\n", "VRFY x\r\n", "RSET\r\n"}, {r250, r250, r500, r250}},
        // Commands sent together are answered one by one, also after RSET.
        {{"RSET\r\nNOOP\r\nMAIL FROM:<s>\r\n"}, {r250 + r250 + r250}},
        // A mail body that holds command words in capitals is still mail.
        {{"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "Subject: QUIT DATA\r\n\r\nHELO\r\n.\r\n"},
         {r250, r250, r354, r250}},
    };
    for (const Case& c : cases) {
        CSmtpSession session;
        EXPECT_EQ(Talk(session, c.lines), c.replies) << c.lines.front();
    }
}

TEST(SmtpSession, NoNotificationWithoutSenderOrSubject) {
    CSmtpSession noSubject;
    Talk(noSubject, {"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "just text\r\n.\r\n", "QUIT\r\n"});
    EXPECT_FALSE(noSubject.HasNotification());
    CSmtpSession noSender;
    Talk(noSender, {"DATA\r\n", "Subject: x\r\n.\r\n", "QUIT\r\n"});
    EXPECT_FALSE(noSender.HasNotification());
    // RSET forgets what was given.
    CSmtpSession reset;
    Talk(reset, {"MAIL FROM:<s>\r\n", "RCPT TO:<r>\r\n", "DATA\r\n", "Subject: a\r\n.\r\n", "RSET\r\n", "QUIT\r\n"});
    EXPECT_FALSE(reset.HasNotification());
}

TEST(SmtpSession, ReadsSplitAndJoinedAnyway) {
    // Byte by byte: the end-of-data line split across reads, an empty mail, pipelined commands.
    const std::string stream =
        "EHLO x\r\nMAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\nsubject:   Alarm 2  \r\nX: y\r\n.\r\n"
        "MAIL FROM:<e@f>\r\nRCPT TO:<c@d>\r\nDATA\r\n.\r\nQUIT\r\n";
    CSmtpSession session;
    std::string replies;
    bool more = true;
    for (char c : stream) {
        ASSERT_TRUE(more);
        more = session.Feed(&c, 1, replies);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(session.Subject(), "Alarm 2");  // the last mail had none; the last one seen stays
    EXPECT_EQ(session.Sender(), "e@f");
    EXPECT_EQ(replies.substr(replies.size() - CSmtpSession::ReplyText(221).size()), CSmtpSession::ReplyText(221));
}

TEST(SmtpSession, InputIsBounded) {
    CSmtpSession session;
    std::string replies;
    const std::string longLine(CSmtpSession::kMaxLine + 10, 'A');
    EXPECT_TRUE(session.Feed(longLine.data(), longLine.size(), replies));
    EXPECT_EQ(replies, CSmtpSession::ReplyText(500));
    replies.clear();
    const std::string tail = "still the long line\r\nNOOP\r\n";
    session.Feed(tail.data(), tail.size(), replies);
    EXPECT_EQ(replies, CSmtpSession::ReplyText(250));

    // A large mail is read through; only its start is kept for the subject.
    const std::string head = "MAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nSubject: big\r\n\r\n";
    replies.clear();
    session.Feed(head.data(), head.size(), replies);
    const std::string chunk(64 * 1024, 'z');
    for (int i = 0; i < 40; ++i) session.Feed(chunk.data(), chunk.size(), replies);
    const std::string end = "\r\n.\r\nQUIT\r\n";
    EXPECT_FALSE(session.Feed(end.data(), end.size(), replies));
    EXPECT_EQ(session.Subject(), "big");
}

// What real peers rarely send but the mail standards allow, read as those standards have it.
TEST(MailSubject, ReadAsMailDefinesIt) {
    using Status = events::MailSubject::Status;
    struct Case {
        const char* mail;
        Status status;
        const char* subject;
    } cases[] = {
        {"From: a\r\nSubject: =?UTF-8?Q?Door_1?=\r\n\r\nx", Status::Read, "Door 1"},
        // One letter split between two words (of one charset) is read whole.
        {"Subject: =?utf-8?q?=CE?= =?utf-8?b?qQ==?=\r\n", Status::Read, "\u03a9"},
        {"Subject: =?iso-8859-7?q?=D9=EC=DD=E3=E1?= 2\r\n", Status::Read, "\u03a9\u03bc\u03ad\u03b3\u03b1 2"},
        {"Subject: =?utf-8*en?q?Gate?=\t=?iso-8859-1?q?=FC?=\r\n", Status::Read, "Gate\u00fc"},
        // Blanks beside plain text stay; the field name is read without regard to case.
        {"SUBJECT :  Door\n\t=?utf-8?q?1?=  x \n\nSubject: y", Status::Read, "Door\t1  x"},
        {"Subject: Door\r 1\r\rSubject: x", Status::Read, "Door 1"},
        // A word that cannot be converted stays as written.
        {"Subject: =?x-none?q?a?= =?utf-8?q?=FF?= b\r\n", Status::Read, "=?x-none?q?a?= =?utf-8?q?=FF?= b"},
        {"Subject: =?utf-8//IGNORE?q?a?= =?utf-8?x?a?=\r\n", Status::Read, "=?utf-8//IGNORE?q?a?= =?utf-8?x?a?="},
        // B text outside its alphabet is no encoded word; one without its padding is.
        {"Subject: Door =?utf-8?b?%%%?=\r\n", Status::Read, "Door =?utf-8?b?%%%?="},
        {"Subject: =?utf-8?b?zqk?=\r\n", Status::Read, "\u03a9"},
        // Only the field named Subject, and only in the header section.
        {"X-Subject: Door 1\r\nComments: Subject: Door 1\r\n\r\nSubject: Door 1\r\n", Status::None, ""},
        {"Alarm.\r\nSubject: Door 1\r\n", Status::None, ""},
        {"Subject: a\r\nSubject: b\r\n", Status::Read, "a"},
        // Raw bytes that are not UTF-8 are Windows-1252, beside encoded words too.
        {"Subject: Caf\xE9 \x80 =?utf-8?q?=C3=A9t=C3=A9?=\r\n", Status::Read, "Caf\u00e9 \u20ac \u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        const events::MailSubject read = events::ReadMailSubject(c.mail);
        EXPECT_EQ(read.status, c.status) << c.mail;
        EXPECT_EQ(read.text, c.subject) << c.mail;
    }
    EXPECT_EQ(events::ReadMailSubject("Subject: =?x-none?q?a?=").unreadCharset, "x-none");
    // Of a text that is only the start of a mail, a field that runs to its end is not read.
    EXPECT_EQ(events::ReadMailSubject("Subject: Door 1\r\n", false).status, Status::TooLong);
    EXPECT_EQ(events::ReadMailSubject("Subject: Door 1\r\nX: y", false).text, "Door 1");

    // Unfolded past its bound the field is not read, however it is folded.
    std::string folded = "Subject: Door 1";
    for (size_t unfolded = 7; unfolded <= events::kMaxSubjectField; unfolded += 71)
        folded += "\r\n " + std::string(70, ' ');
    EXPECT_EQ(events::ReadMailSubject(folded + "\r\n\r\n").status, Status::TooLong);
    EXPECT_EQ(events::ReadMailSubject("Subject: " + std::string(events::kMaxSubjectField + 1, 'a')).status,
              Status::TooLong);
}

TEST(SmtpSession, OverlongSubjectIsNoSubject) {
    const std::string word = " =?utf-8?q?a?=";
    std::string folded = "Subject: Door 1";
    for (size_t unfolded = 7; unfolded <= events::kMaxSubjectField; unfolded += word.size()) folded += "\r\n" + word;
    // A header longer than the mail text kept, its subject cut after "Door 1" (the mail text
    // starts with the line end put before it at DATA).
    const std::string cut = "X-Pad: " + std::string(CSmtpSession::kMaxMessage - 26, 'p') +
                            "\r\nSubject: Door 1 of hall 2";
    // A header cut before its Subject field.
    const std::string cutBefore = "X-Pad: " + std::string(CSmtpSession::kMaxMessage, 'p') + "\r\nSubject: Door 1";
    for (const std::string& header : {folded, cut, cutBefore}) {
        CSmtpSession session;
        // The subject of an earlier mail of the session is not this mail's.
        Talk(session, {"MAIL FROM:<a>\r\n", "RCPT TO:<b>\r\n", "DATA\r\n", "Subject: Window\r\n.\r\n",
                       "MAIL FROM:<a>\r\n", "RCPT TO:<b>\r\n", "DATA\r\n", header + "\r\n\r\nx\r\n.\r\n", "QUIT\r\n"});
        EXPECT_FALSE(session.HasNotification()) << session.Subject().substr(0, 20);
        EXPECT_NE(session.SubjectNote().find("longer than"), std::string::npos);
    }
}

namespace {

struct SmtpFixture : ::testing::Test {
    TestLog log;
    RecordingListener listener;
    std::unique_ptr<CSmtpWrapper> smtp;
    uint16_t port = 0;
    std::string mail;

    void SetUp() override {
        smtp = std::make_unique<CSmtpWrapper>(TestSettings(&log));
        ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(3, "Door 1", "127.0.0.1"), nullptr), 3);
        ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(4, "Window", "127.0.0.1"), nullptr), 4);
        port = smtp->ListeningPort(0);
        ASSERT_NE(port, 0);
        smtp->Start("");
        mail = TempFile("mail.txt", "From: camera <a@b>\r\nTo: c@d\r\nSubject: Door 1\r\n\r\nAlarm.\r\n");
    }
    int Curl(const std::string& extra = "") {
        return RunCommand("curl -s -S " + extra + " smtp://127.0.0.1:" + std::to_string(port) +
                   " --mail-from a@b --mail-rcpt c@d -T " + mail);
    }
};

}  // namespace

TEST_F(SmtpFixture, CurlMailRaisesTheEventOfItsSubject) {
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{3});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listener.Ids().size(), 1u);
    // Two events on one port share one server: the same port raises the other subject too.
    mail = TempFile("mail4.txt", "Subject: Window\r\n\r\nx\r\n");
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(2), (std::vector<int32_t>{3, 4}));
}

TEST_F(SmtpFixture, PythonSmtplibWithLowerCaseCommandsRaisesTheEvent) {
    const std::string script = "import smtplib,sys\n"
                               "s=smtplib.SMTP('127.0.0.1'," + std::to_string(port) + ",timeout=10)\n"
                               "s.sendmail('a@b',['c@d'],'Subject: Window\\r\\n\\r\\nx\\r\\n')\n"
                               "s.quit()\n";
    const std::string file = TempFile("smtplib.py", script);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + file), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
}

TEST_F(SmtpFixture, SubjectMustMatchExactlyAndComeFromTheDevice) {
    mail = TempFile("mail2.txt", "Subject: door 1\r\n\r\nx\r\n");
    EXPECT_EQ(Curl(), 0);
    mail = TempFile("mail3.txt", "Subject: Window\r\n\r\nx\r\n");
    EXPECT_NE(Curl("--interface 127.0.0.2"), 0);  // refused when it connects
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(listener.Ids().empty());
    EXPECT_TRUE(log.Contains("127.0.0.2"));
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
}

TEST_F(SmtpFixture, OnlyTheSubjectFieldCounts) {
    // "Subject:" in another field, in the body, in a mail without a header: no alarm.
    for (const char* text : {"From: a@b\r\nX-Original-Subject: Door 1\r\nComments: Subject: Door 1\r\n\r\n"
                             "Subject: Door 1\r\n",
                             "Alarm.\r\nSubject: Door 1\r\n"}) {
        mail = TempFile("elsewhere.txt", text);
        EXPECT_EQ(Curl(), 0);
    }
    // The field itself, in any letter case, folded.
    mail = TempFile("folded.txt", "From: a@b\r\nSUBJECT:\r\n Window\r\n\r\nSubject: Door 1\r\n");
    EXPECT_EQ(Curl(), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{4});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), std::vector<int32_t>{4});
}

// Names in Events.ini written on Windows hold its code page; devices send a subject raw in either
// code page. The same letters raise the event, equal bytes still do, other letters do not.
TEST_F(SmtpFixture, WindowsWrittenNamesAndSubjectsMatchAsTexts) {
    ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(5, "Caf\xE9", "127.0.0.1"), nullptr), 5);
    ASSERT_EQ(smtp->AddEvent(&listener, SmtpDescription(6, "Gr\u00fc\u00dfe", "127.0.0.1"), nullptr), 6);
    const struct {
        const char* subject;
        int32_t id;
    } cases[] = {
        {"Caf\xE9", 5}, {"Caf\u00e9", 5}, {"=?windows-1252?q?Caf=E9?=", 5}, {"Gr\xFC\xDF" "e", 6},
        {"Cafe", 0}, {"Gr\xFC\xDF", 0},
    };
    std::vector<int32_t> expected;
    for (const auto& c : cases) {
        mail = TempFile("cp1252.txt", std::string("Subject: ") + c.subject + "\r\n\r\nx\r\n");
        EXPECT_EQ(Curl(), 0) << c.subject;
        if (c.id) expected.push_back(c.id);
        EXPECT_EQ(listener.WaitFor(expected.size()), expected) << c.subject;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), expected);
}

TEST_F(SmtpFixture, NothingWithoutQuit) {
    vg::Socket s = Connect(port);
    EXPECT_EQ(ReadReply(s), CSmtpSession::ReplyText(220));
    s.SendAll(std::string("HELO x\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nSubject: Door 1\r\n.\r\n"), 1000);
    for (int code : {250, 250, 250, 354, 250}) EXPECT_EQ(ReadReply(s), CSmtpSession::ReplyText(code));
    s.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(SmtpFixture, QuitIsReportedWhenTheClientResetsBeforeItsReply) {
    // A device that sends its whole session and resets at once: the mail was received up to QUIT,
    // so its alarm counts although the replies cannot be delivered any more.
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        vg::Socket s = Connect(port);
        ASSERT_EQ(ReadReply(s), CSmtpSession::ReplyText(220));
        ASSERT_TRUE(s.SendAll(
            std::string("HELO x\r\nMAIL FROM:<a>\r\nRCPT TO:<b>\r\nDATA\r\nSubject: Door 1\r\n.\r\nQUIT\r\n"), 1000));
        linger reset{1, 0};
        ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        s.Close();
        ASSERT_EQ(listener.WaitFor(size_t(i + 1), 2000).size(), size_t(i + 1)) << "alarm " << i + 1 << " lost";
    }
}

TEST_F(SmtpFixture, RefusedEventLeavesItsDeviceUnallowed) {
    // The event of 127.0.0.2 cannot be registered (its port is taken); its device must not be
    // able to raise the event of the same subject that another device registered.
    vg::Socket busy;
    ASSERT_TRUE(busy.Listen("127.0.0.1", 0));
    const std::string refused = "EVENTID=7;EVENTTYPE=8;SMTPPORT=" + std::to_string(busy.LocalPort()) +
                                ";SUBJECT=Door 1;IPADDRESS=127.0.0.2";
    EXPECT_EQ(smtp->AddEvent(&listener, refused, nullptr), 0);
    EXPECT_NE(Curl("--interface 127.0.0.2"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(listener.Ids().empty());
    EXPECT_TRUE(log.Contains("127.0.0.2"));
}

TEST(SmtpReceiver, RegistrationLimitsAndStop) {
    auto settings = TestSettings();
    settings.maxConnections = 2;
    settings.connectionDeadlineMs = 600;
    CSmtpWrapper smtp(settings);
    RecordingListener listener;
    EXPECT_EQ(smtp.AddEvent(&listener, SmtpDescription(1, "x", ""), nullptr), 0);  // no device named
    ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(2, "x", "127.0.0.1"), nullptr), 2);
    ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(3, "x", "127.0.0.1"), nullptr), 3);
    EXPECT_EQ(smtp.FindEvent("x"), 2);
    const uint16_t port = smtp.ListeningPort(0);
    std::vector<vg::Socket> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Connect(port));
        EXPECT_EQ(ReadReply(held.back()), CSmtpSession::ReplyText(220));
    }
    vg::Socket extra = Connect(port);
    EXPECT_EQ(ReadAll(extra), CSmtpSession::ReplyText(421));
    // The silent ones end at their deadline.
    const int64_t t0 = vg::MonotonicMs();
    for (auto& s : held) EXPECT_EQ(ReadAll(s, 3000), "");
    EXPECT_LT(vg::MonotonicMs() - t0, 2000);
    held.clear();
    held.push_back(Connect(port));
    ReadReply(held.back());
    const int64_t t1 = vg::MonotonicMs();
    smtp.Stop();
    EXPECT_LT(vg::MonotonicMs() - t1, 1000);
    EXPECT_EQ(smtp.Server(0)->Threads(), 0u);
    std::ostringstream dump;
    smtp.Dump(dump);
    EXPECT_EQ(dump.str(), "SMTP EventGenerator\n   2   x\n");
}

// Alarm names as mail programs send them: python's email package writes every name four ways
// (alarm_mail_peer.py: encoded words of B and Q, UTF-8 and national charsets, lines folded at 78
// letters) and each of those mails raises the event of that name, also of a name written on
// Windows in its code page.
TEST(SmtpReceiver, EncodedAndFoldedSubjectsRaiseTheirEvents) {
    auto times = [](const std::string& letters, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += letters;
        return text;
    };
    const std::vector<std::string> names = {
        "\u03a9\u03bc\u03ad\u03b3\u03b1",  // Greek
        "\u65e5\u672c",                      // Japanese
        "\U0001F6A8",                         // an emoji
        "T\u00fcr 3 \u2013 \u03a9 \U0001F6A8", times("A", 80), times("Alarm at gate ", 9) + "Alarm",
        times("\u03a9", 254), times("\u8a9e", 254), times("\U0001F6A8", 254), times("a", 254),
        "Caf\u00e9 \u2013 T\u00fcr"};
    // How each name stands in Events.ini, where that differs from the UTF-8 the peer is given.
    const std::map<std::string, std::string> writtenOnWindows = {{"Caf\u00e9 \u2013 T\u00fcr", "Caf\xE9 \x96 T\xFCr"}};
    TestLog log;
    RecordingListener listener;
    auto settings = TestSettings(&log);
    settings.maxConnectionsPerAddress = 20;  // one session a mail, one after the other
    CSmtpWrapper smtp(settings);
    std::string lines;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto windows = writtenOnWindows.find(names[i]);
        const std::string& registered = windows == writtenOnWindows.end() ? names[i] : windows->second;
        ASSERT_EQ(smtp.AddEvent(&listener, SmtpDescription(int(10 + i), registered, "127.0.0.1"), nullptr), int(10 + i));
        lines += (i ? "\n" : "") + names[i];
    }
    smtp.Start("");
    const std::string file = TempFile("names.txt", lines);
    EXPECT_EQ(RunCommand("/usr/bin/python3 " ALARM_MAIL_PEER " " + std::to_string(smtp.ListeningPort(0)) + " " + file,
                         60),
              0);
    std::vector<int32_t> ids = listener.WaitFor(names.size() * 4, 10000);
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected;
    for (size_t i = 0; i < names.size(); ++i) expected.insert(expected.end(), 4, int32_t(10 + i));
    EXPECT_EQ(ids, expected);
}
