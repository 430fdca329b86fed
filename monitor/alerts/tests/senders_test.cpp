// The alert senders against real peers: aiosmtpd, a pty modem, a UDP socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "AlertPeers.h"
#include "common/mail/tests/PhoneNumberCases.h"
#include "common/base/CLogFile.h"
#include "monitor/alerts/AlertSenders.h"
#include "platform/Socket.h"
#include "platform/Utf8Text.h"

using namespace alerts_test;

namespace {

struct SendersFixture : ::testing::Test {
    fs::path dir;
    vg::CLogFile log;
    void SetUp() override {
        dir = TestFolder("senders");
        log.SetFolder(dir.string() + "/", 5);
    }
    std::string LogText() { return DailyLogText(dir); }
};

}  // namespace

// The modem is the device the settings name for the chosen port (here a pty as "COM2"), and
// every number of the table reaches it as the administration program's test SMS sends it; a
// number that is none is refused with a log line and sends nothing.
TEST_F(SendersFixture, SmsLeavesThroughTheDeviceOfTheSettingsForEveryNumberOfTheTable) {
    ModemPeer modem;
    fs::create_directories(dir / "modem");
    ASSERT_TRUE(modem.Start(dir / "modem"));
    fs::create_directories(dir / "home");
    setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
    vg::UserProfile profile = vg::config::OpenUserProfile();
    ASSERT_TRUE(profile.WriteInt("SMS", "Enabled", 1));
    ASSERT_TRUE(profile.WriteString("SMS", "COMPort", "COM2"));
    ASSERT_TRUE(profile.WriteString("SMS", "COM1Device", (dir / "nothing").string()));
    ASSERT_TRUE(profile.WriteString("SMS", "COM2Device", modem.HostPath()));
    alerts::CAlertSenders::Seams seams;  // no port seam: the settings' devices
    seams.modemReadTimeoutMs = 1000;
    seams.modemRegistrationWaitMs = 50;
    std::vector<std::string> expected;
    for (const auto& c : vg::test::kPhoneNumberCases) {
        ASSERT_TRUE(profile.WriteString("SMS", "Recipient", c.typed));
        alerts::AlertConfig config;
        config.sms = vg::config::ReadSmsSettings(profile, 0);
        ASSERT_EQ(config.sms.COM2Device, modem.HostPath());
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        senders.SendSmsAlert("Gate");
        ASSERT_TRUE(senders.SmsOutbox().WaitIdle(15000)) << c.typed;
        senders.Close();
        if (*c.sent) expected.push_back("AT+CMGS=\"" + std::string(c.sent) + "\"");
    }
    unsetenv("XDG_CONFIG_HOME");
    std::vector<std::string> sent;
    for (const auto& line : modem.Lines())
        if (line.rfind("AT+CMGS=", 0) == 0) sent.push_back(line);
    EXPECT_EQ(sent, expected);
    const std::string text = LogText();
    EXPECT_NE(text.find("SMS recipient \"0176 12x4567\" is no telephone number"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be prepared"), std::string::npos) << text;
}

// Mail with the snapshot attached and a UTF-8 camera name; SMS as AT+CMGS with the normalised
// number; the UDP responder answers; an invalid number is refused with a log line.
TEST_F(SendersFixture, MailSmsAndUdpReachRealPeers) {
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    ModemPeer modem;
    fs::create_directories(dir / "modem");
    ASSERT_TRUE(modem.Start(dir / "modem"));
    vg::CMailer::SetTempFolder(dir.string());

    alerts::CAlertSenders::Seams seams;
    const int port = smtp.port;
    seams.makeMailer = [port](bool useSmtp) -> std::unique_ptr<vg::CMailer> {
        EXPECT_TRUE(useSmtp);
        auto mailer = std::make_unique<vg::CSmtpMailer>();
        mailer->SetPort(uint16_t(port));
        return mailer;
    };
    const std::string host = modem.HostPath();
    seams.modemPorts = [host](int n) { return n == 2 ? host : std::string("/nonexistent"); };
    seams.modemReadTimeoutMs = 1000;
    seams.modemRegistrationWaitMs = 50;
    seams.udpAddress = "127.0.0.1";
    seams.udpListenPort = 0;
    // The UDP responder answers to a port of ours.
    int answer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ASSERT_EQ(::bind(answer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(answer, reinterpret_cast<sockaddr*>(&a), &len);
    seams.udpReplyPort = ntohs(a.sin_port);

    alerts::AlertConfig config;
    config.mail.Enabled = 1;
    config.mail.UseSMTP = 1;
    config.mail.SMTPServer = "127.0.0.1";
    config.mail.SMTPSender = "recorder@example.org";
    config.mail.Recipients = "ops@example.org";
    config.mail.Subject = "Alarm in der Küche";
    config.mail.AttachImage = 1;
    config.sms.Enabled = 1;
    config.sms.COMPort = "COM2";
    config.sms.Recipient = "+49 (176) 123-45.67";
    config.sms.SMSCentral = "+49 171 0760000";
    config.udpMonitor = true;
    {
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        const std::string snapshot = (dir / "00408C000001_1.jpg").string();
        std::ofstream(snapshot, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0 snapshot", 14);
        senders.SendMailAlert("Bewegung in Küche\nMessage", true, snapshot);
        senders.SendMailAlert("no attachment asked", false, snapshot);
        senders.SendSmsAlert("Bewegung in Küche");

        // Each mail leaves on its own delivery thread: they may arrive in either order.
        ASSERT_TRUE(WaitFor([&] { return smtp.Count() == 2; }));
        int withImage = 0, withText = 0;
        for (int n : {1, 2}) {
            QJsonObject mail = smtp.Mail(n);
            EXPECT_EQ(mail["subject"].toString(), QString::fromUtf8("Alarm in der Küche"));
            bool text = false, image = false;
            for (const auto& p : mail["parts"].toArray()) {
                const QJsonObject part = p.toObject();
                if (part["type"].toString() == "text/plain") {
                    // The server summary holds the payload bytes as Latin-1 characters.
                    const QByteArray bytes = part["text"].toString().toLatin1();
                    text = QString::fromUtf8(bytes).contains(QString::fromUtf8("Bewegung in Küche"));
                }
                if (part["filename"].toString() == "Image.jpg") image = true;
            }
            EXPECT_EQ(text, image) << QJsonDocument(mail).toJson().toStdString();  // attach flag 0: none
            withImage += image;
            withText += text;
        }
        EXPECT_EQ(withImage, 1);
        EXPECT_EQ(withText, 1);

        ASSERT_TRUE(senders.SmsOutbox().WaitIdle(10000));
        // A text with a letter outside ASCII goes as UCS2, so the phone shows it as written.
        EXPECT_TRUE(WaitFor([&] { return modem.PhoneHas("TO +491761234567"); }));
        EXPECT_TRUE(modem.Has("AT+CSCA=\"+491710760000\""));
        EXPECT_TRUE(WaitFor([&] { return modem.PhoneHas("SHOWN Bewegung in Küche"); }));

        ASSERT_NE(senders.UdpMonitor(), nullptr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(senders.UdpMonitor()->LocalPort());
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const std::string request = "127.0.0.1-alive";
        ::sendto(answer, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        char buffer[64] = {};
        timeval tv{5, 0};
        ::setsockopt(answer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        const ssize_t n = ::recv(answer, buffer, sizeof buffer, 0);
        EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "alive");
    }
    ::close(answer);

    // A number that is still no number is refused with a log line.
    config.sms.Recipient = "call 0176";
    config.sms.SMSCentral.clear();
    config.mail.Enabled = 0;
    config.udpMonitor = false;
    alerts::CAlertSenders refused(&log, seams);
    refused.Load(config);
    refused.SendSmsAlert("x");
    ASSERT_TRUE(refused.SmsOutbox().WaitIdle(10000));
    EXPECT_NE(LogText().find("\"call 0176\" is no telephone number"), std::string::npos) << LogText();
    vg::CMailer::SetTempFolder("");
}

// Long texts in every script, read from the per-user store as the recorder reads them, reach the
// mail server and the phone whole: 255 letters of subject and text, 255 letters of SMS (in as many
// messages as it takes).
TEST_F(SendersFixture, LongTextsInEveryScriptReachMailAndPhoneWhole) {
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    ModemPeer modem;
    fs::create_directories(dir / "modem");
    ASSERT_TRUE(modem.Start(dir / "modem"));
    vg::CMailer::SetTempFolder(dir.string());
    fs::create_directories(dir / "home");
    setenv("XDG_CONFIG_HOME", (dir / "home").c_str(), 1);
    vg::UserProfile profile = vg::config::OpenUserProfile();
    alerts::CAlertSenders::Seams seams = PeerSeams(smtp, modem);
    // 255 letters of one script each; the last mostly Latin, so its text goes as 8bit and is
    // wrapped at 76 bytes where a "ü" would straddle the width.
    const std::vector<std::string> letters = {"a", "\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5", "\xf0\x9f\x9a\xa8",
                                              std::string(75, 'a') + "\xc3\xbc"};
    std::vector<std::string> smsSent;
    for (size_t n = 0; n < letters.size(); ++n) {
        std::string text;
        while (vg::Utf8Length(text) < 255) text += letters[n];
        text = std::string(vg::Utf8Prefix(text, 255));
        for (const char* key : {"Subject", "Message"}) ASSERT_TRUE(profile.WriteString("Mail", key, text));
        ASSERT_TRUE(profile.WriteString("SMS", "Message", text));
        alerts::AlertConfig config;
        config.mail = vg::config::ReadMailSettings(profile);
        config.sms = vg::config::ReadSmsSettings(profile, 0);
        ASSERT_EQ(config.mail.Subject, text) << letters[n];
        ASSERT_EQ(config.sms.Message, text) << letters[n];
        config.mail.Enabled = config.mail.UseSMTP = 1;
        config.mail.SMTPServer = "127.0.0.1";
        config.mail.SMTPSender = "recorder@example.org";
        config.mail.Recipients = "ops@example.org";
        config.sms.Enabled = 1;
        config.sms.Recipient = "+4917612345";
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        senders.SendMailAlert(config.mail.Message, false, "");
        ASSERT_TRUE(WaitFor([&] { return smtp.Count() == int(n + 1); }, 20000)) << letters[n];
        const QJsonObject mail = smtp.Mail(int(n + 1));
        EXPECT_EQ(mail["subject"].toString().toStdString(), text) << letters[n];
        // Whole, and no line of the text part ends inside a letter (long lines of 7bit and 8bit
        // text are wrapped).
        std::string body;
        for (const auto& p : mail["parts"].toArray())
            if (p.toObject()["type"].toString() == "text/plain") body = p.toObject()["text"].toString().toLatin1().toStdString();
        std::string joined;
        for (size_t at = 0; at < body.size();) {
            const size_t end = std::min(body.find("\r\n", at), body.size());
            const std::string line = body.substr(at, end - at);
            for (size_t i = 0; i < line.size(); i += vg::DecodeUtf8(line, i).length)
                ASSERT_TRUE(vg::DecodeUtf8(line, i).valid) << "a line of mail " << n << " ends inside a letter";
            joined += line;
            at = end + 2;
        }
        EXPECT_NE(joined.find(text), std::string::npos) << letters[n] << " " << QJsonDocument(mail).toJson().toStdString();
        // An ASCII text goes to the modem as one message, which holds 160 letters: the others only.
        if (n > 0) {
            senders.SendSmsAlert(config.sms.Message);
            ASSERT_TRUE(senders.SmsOutbox().WaitIdle(30000)) << letters[n];
            smsSent.push_back(text);
        }
        senders.Close();
    }
    unsetenv("XDG_CONFIG_HOME");
    vg::CMailer::SetTempFolder("");
    // The phone shows each text whole, in the parts it came in.
    std::vector<std::string> shown(1);
    std::ifstream phone(modem.dir / "log.phone");
    for (std::string line; std::getline(phone, line);) {
        if (line.rfind("SHOWN ", 0) != 0) continue;
        shown.back() += line.substr(6);
        for (const std::string& t : smsSent)
            if (shown.back() == t) shown.emplace_back();
    }
    shown.pop_back();
    EXPECT_EQ(shown, smsSent);
}

namespace {
struct ProbeMailer : vg::CSmtpMailer {
    std::string User() const { return user; }
    std::string Password() const { return password; }
    std::string Server() const { return server; }
};
}  // namespace

TEST(AlertSenders, SettingsChooseTheMailerAndItsLogin) {
    struct Case {
        int useSmtp, auth;
        bool smtpMade;
        const char* user;
    };
    for (const Case c : {Case{1, 0, true, ""}, Case{1, 1, true, "u"}, Case{0, 1, false, "u"}}) {
        bool madeSmtp = false;
        alerts::CAlertSenders::Seams seams;
        ProbeMailer* probe = nullptr;
        seams.makeMailer = [&](bool useSmtp) -> std::unique_ptr<vg::CMailer> {
            madeSmtp = useSmtp;
            auto mailer = std::make_unique<ProbeMailer>();
            probe = mailer.get();
            return mailer;
        };
        alerts::CAlertSenders senders(nullptr, seams);
        alerts::AlertConfig config;
        config.mail.Enabled = 1;
        config.mail.UseSMTP = c.useSmtp;
        config.mail.SMTPAuth = c.auth;
        config.mail.SMTPUser = "u";
        config.mail.SMTPPass = "p";
        config.mail.SMTPServer = "mail.example.org";
        senders.Load(config);
        EXPECT_EQ(madeSmtp, c.smtpMade);
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->Server(), "mail.example.org");
        EXPECT_EQ(probe->User(), c.user);
        EXPECT_EQ(probe->Password(), c.auth ? "p" : "");
    }
}

namespace {
// A local mail program that does not end until it is let go.
struct MailGate {
    std::mutex mu;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> sent{0};
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mu);
            release = true;
        }
        cv.notify_all();
    }
};
struct SlowMailProgram : vg::CMapiMailer {
    explicit SlowMailProgram(MailGate& g) : gate(g) {}
    MailGate& gate;
    bool Send() override {
        std::unique_lock<std::mutex> lock(gate.mu);
        gate.cv.wait(lock, [this] { return gate.release; });
        ++gate.sent;
        return true;
    }
};
auto SlowMailProgramsOf(MailGate& gate) {
    return [&gate](bool) -> std::unique_ptr<vg::CMailer> { return std::make_unique<SlowMailProgram>(gate); };
}
auto SmtpMailersOn(uint16_t port) {
    return [port](bool) -> std::unique_ptr<vg::CMailer> {
        auto mailer = std::make_unique<vg::CSmtpMailer>();
        mailer->SetPort(port);  // the reply time-out stays at its 30 s
        return mailer;
    };
}
// Mail by SMTP to this machine and SMS through the modem on COM1.
alerts::AlertConfig MailAndSms() {
    alerts::AlertConfig config;
    config.mail.Enabled = 1;
    config.mail.UseSMTP = 1;
    config.mail.SMTPServer = "127.0.0.1";
    config.mail.SMTPSender = "recorder@example.org";
    config.mail.Recipients = "ops@example.org";
    config.sms.Enabled = 1;
    config.sms.COMPort = "COM1";
    config.sms.Recipient = "0176 1234567";
    return config;
}
}  // namespace

TEST(AlertSenders, LocalMailProgramNeverHoldsTheCaller) {
    MailGate gate;
    alerts::CAlertSenders::Seams seams;
    seams.makeMailer = SlowMailProgramsOf(gate);
    alerts::CAlertSenders senders(nullptr, seams);
    alerts::AlertConfig config;
    config.mail.Enabled = 1;
    config.mail.UseSMTP = 0;
    config.mail.Recipients = "ops@example.org";
    senders.Load(config);
    // Returns while the mail program still runs (it would hang here if sent in line).
    senders.SendMailAlert("first", false, std::string());
    senders.SendMailAlert("second", false, std::string());
    EXPECT_EQ(gate.sent.load(), 0);
    gate.Open();
    ASSERT_TRUE(senders.MailOutbox().WaitIdle(20000));
    EXPECT_EQ(gate.sent.load(), 2);
}

// Messages queued just before an orderly shutdown still leave: the SMS waits behind the modem's
// preparation, the mail is on its way to the server, the local mail program has a queue.
TEST_F(SendersFixture, QueuedMessagesLeaveAtShutdown) {
    SmtpPeer smtp;
    ASSERT_TRUE(smtp.Start(dir / "smtp"));
    ModemPeer modem;
    fs::create_directories(dir / "modem");
    ASSERT_TRUE(modem.Start(dir / "modem"));
    alerts::CAlertSenders::Seams seams;
    seams.makeMailer = SmtpMailersOn(uint16_t(smtp.port));
    const std::string host = modem.HostPath();
    seams.modemPorts = [host](int) { return host; };
    seams.modemReadTimeoutMs = 1000;
    seams.modemRegistrationWaitMs = 50;
    alerts::AlertConfig config = MailAndSms();
    config.mail.Subject = "Last alarm";
    {
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        senders.SendMailAlert("closing", false, std::string());
        senders.SendSmsAlert("first");
        senders.SendSmsAlert("second");
        senders.Close(30000);  // returns once both have left; the bound is for dead peers
    }
    EXPECT_TRUE(WaitFor([&] { return smtp.Count() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return modem.Has("TEXT " + Hex("first\x1a")); }));
    EXPECT_TRUE(WaitFor([&] { return modem.Has("TEXT " + Hex("second\x1a")); }));
    EXPECT_EQ(LogText().find("not sent"), std::string::npos) << LogText();

    // The local mail program's queue drains too.
    MailGate gate;
    gate.Open();
    seams.makeMailer = SlowMailProgramsOf(gate);
    config.mail.UseSMTP = 0;
    config.sms.Enabled = 0;
    alerts::CAlertSenders local(&log, seams);
    local.Load(config);
    for (int i = 0; i < 5; ++i) local.SendMailAlert("m" + std::to_string(i), false, std::string());
    local.Close(30000);
    EXPECT_EQ(gate.sent.load(), 5);
}

// A server that takes the connection and never answers and a modem that never answers hold the
// shutdown no longer than the drain time (plus the one modem exchange under way); what did not
// leave is logged by count.
TEST_F(SendersFixture, DeadPeersDoNotHoldTheShutdown) {
    vg::Socket silent;  // listens, never accepts: connections complete, no greeting ever comes
    ASSERT_TRUE(silent.Listen("127.0.0.1", 0));
    const uint16_t port = silent.LocalPort();
    fs::create_directories(dir / "pty");
    pid_t socat = Spawn({"/usr/bin/socat", "pty,raw,echo=0,link=" + (dir / "pty" / "modem").string(),
                         "pty,raw,echo=0,link=" + (dir / "pty" / "host").string()});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "pty" / "host"); }));
    alerts::CAlertSenders::Seams seams;
    seams.makeMailer = SmtpMailersOn(port);
    const std::string host = (dir / "pty" / "host").string();
    seams.modemPorts = [host](int) { return host; };
    seams.modemReadTimeoutMs = 500;  // preparing the silent modem takes 4 exchanges: 2 s
    const alerts::AlertConfig config = MailAndSms();
    const auto start = std::chrono::steady_clock::now();
    {
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        senders.SendMailAlert("one", false, std::string());
        senders.SendMailAlert("two", false, std::string());
        senders.SendSmsAlert("first");
        senders.SendSmsAlert("second");
        senders.Close(1000);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    Kill(socat);
    EXPECT_LT(took, std::chrono::seconds(15));  // a server's reply time-out alone is 30 s
    const std::string text = LogText();
    EXPECT_NE(text.find("2 e-mail(s) not sent"), std::string::npos) << text;
    EXPECT_NE(text.find("2 SMS not sent"), std::string::npos) << text;
}

// A local mail program that hangs is ended at the shutdown deadline instead of holding it.
TEST_F(SendersFixture, HungLocalMailProgramDoesNotHoldTheShutdown) {
    const fs::path program = dir / "sendmail";
    std::ofstream(program) << "#!/bin/sh\ncat > /dev/null\nexec sleep 120\n";
    fs::permissions(program, fs::perms::owner_all);
    alerts::CAlertSenders::Seams seams;
    seams.makeMailer = [program](bool) -> std::unique_ptr<vg::CMailer> {
        return std::make_unique<vg::CMapiMailer>(program.string());
    };
    alerts::AlertConfig config;
    config.mail.Enabled = 1;
    config.mail.UseSMTP = 0;
    config.mail.Recipients = "ops@example.org";
    const auto start = std::chrono::steady_clock::now();
    {
        alerts::CAlertSenders senders(&log, seams);
        senders.Load(config);
        senders.SendMailAlert("one", false, std::string());
        senders.SendMailAlert("two", false, std::string());
        senders.Close(1000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // the program sleeps 120 s
    EXPECT_NE(LogText().find("e-mail(s) not sent"), std::string::npos) << LogText();  // the queued one
}
