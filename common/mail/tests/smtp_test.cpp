#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/mail/Mailer.h"
#include "common/mail/MimeMessage.h"
#include "common/mail/SmtpConnection.h"
#include "platform/Socket.h"

using namespace vg;
namespace fs = std::filesystem;

namespace {

// A scripted server for the replies a real server rarely gives: answers each command line with
// what the script returns for it, records every line it received.
class ScriptedServer {
public:
    using Script = std::function<std::string(const std::string& line)>;
    // Listening on port 0 lets the kernel pick a free port, which Port() reads back. The serving
    // thread starts only after the listener is set up.
    ScriptedServer(std::string greeting, Script script) : greeting_(std::move(greeting)), script_(std::move(script)) {
        EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
        thread_ = std::thread([this] { Run(); });
    }
    // Setting stop_ makes both loops in Run stop within one 50 ms poll, so the join returns.
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }
    uint16_t Port() const { return listener_.LocalPort(); }
    // Returns a copy taken under the lock, because the serving thread keeps appending to lines_.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> g(mu_);
        return lines_;
    }

private:
    // Serves one client at a time. It greets the client, cuts the received bytes into CR LF lines,
    // passes each command line to the script and sends back the reply. Polling in 50 ms steps lets
    // stop_ be seen promptly.
    void Run() {
        while (!stop_) {
            if (!listener_.Readable(50)) continue;
            // accept runs only after Readable reported a waiting connection, so it does not block
            // the loop.
            Socket client(::accept(listener_.Fd(), nullptr, nullptr));
            client.SendAll(greeting_, 1000);
            std::string buf;
            bool inData = false;
            while (!stop_) {
                char tmp[512];
                long n = client.Receive(tmp, sizeof(tmp), 50);
                // -2 is taken as "nothing arrived yet" and the loop keeps waiting; 0 or any other
                // negative value ends this client.
                if (n == -2) continue;
                if (n <= 0) break;
                buf.append(tmp, size_t(n));
                size_t pos;
                while ((pos = buf.find("\r\n")) != std::string::npos) {
                    std::string line = buf.substr(0, pos);
                    buf.erase(0, pos + 2);
                    // Between a 354 reply and the lone "." line, the message lines are neither
                    // recorded nor scripted. The end of the data is answered with 250, as a server
                    // would answer it.
                    if (inData) {
                        if (line == ".") {
                            inData = false;
                            client.SendAll(std::string("250 queued\r\n"), 1000);
                        }
                        continue;
                    }
                    {
                        std::lock_guard<std::mutex> g(mu_);
                        lines_.push_back(line);
                    }
                    std::string reply = script_(line);
                    // A script reply that starts with 354 switches to data mode, so the message
                    // body that follows is swallowed.
                    if (reply.rfind("354", 0) == 0) inData = true;
                    // An empty script reply sends nothing, which lets a script keep the client
                    // waiting.
                    if (!reply.empty()) client.SendAll(reply, 1000);
                }
            }
        }
    }
    Socket listener_;
    std::string greeting_;
    Script script_;
    std::thread thread_;
    // Atomic because the destructor sets it on the test's thread while Run reads it on the serving
    // thread.
    std::atomic<bool> stop_{false};
    // Guards lines_ between the serving thread and Lines().
    std::mutex mu_;
    std::vector<std::string> lines_;
};

std::string Plain(const std::string& line) {
    if (line.rfind("EHLO", 0) == 0) return "250-localhost\r\n250 AUTH LOGIN\r\n";
    if (line.rfind("HELO", 0) == 0) return "250 hello\r\n";
    if (line.rfind("MAIL", 0) == 0) return "250 ok\r\n";
    if (line.rfind("RCPT", 0) == 0) return "250 ok\r\n";
    if (line == "DATA") return "354 go\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "500 what\r\n";
}

}  // namespace

TEST(SmtpConnection, EhloRefusedFallsBackToHeloWithoutLogin) {
    // EHLO is refused, so the client must fall back to HELO, mark the server as not ESMTP, and
    // skip AUTH LOGIN even though a user is set.
    ScriptedServer server("220 hi\r\n", [](const std::string& l) {
        return l.rfind("EHLO", 0) == 0 ? std::string("500 no\r\n") : Plain(l);
    });
    CSmtpConnection c;
    c.port = server.Port();
    c.user = "someone";
    ASSERT_TRUE(c.Connect("127.0.0.1"));
    EXPECT_FALSE(c.esmtp);
    c.Disconnect();
    auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    // lines[0] is the refused EHLO, so HELO has to be the second command.
    EXPECT_EQ(lines[1], "HELO " + HostName());
    for (const auto& l : lines) EXPECT_NE(l, "AUTH LOGIN");
}

TEST(SmtpConnection, GreetingOtherThan220FailsWithoutQuit) {
    ScriptedServer server("421 busy\r\n", Plain);
    CSmtpConnection c;
    c.port = server.Port();
    EXPECT_FALSE(c.Connect("127.0.0.1"));
    // The pause gives the server thread time to record any command that might still arrive; none
    // may arrive, not even QUIT.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.Lines().empty());
}

TEST(SmtpConnection, UnknownPromptEndsLoginWith334) {
    ScriptedServer server("220 hi\r\n", [](const std::string& l) {
        if (l == "AUTH LOGIN") return std::string("334 ") + "V2hvPw==" + "\r\n";  // "Who?"
        return Plain(l);
    });
    CSmtpConnection c;
    c.port = server.Port();
    c.user = "u";
    ASSERT_TRUE(c.Connect("127.0.0.1"));
    // An unknown 334 prompt ends the login with 334 itself. It does not count as a refused login.
    EXPECT_EQ(c.AuthLogin(), 334);
    EXPECT_FALSE(c.authFailed);
}

TEST(SmtpConnection, MailFrom530RetryIsBounded) {
    ScriptedServer server("220 hi\r\n", [](const std::string& l) {
        if (l.rfind("MAIL", 0) == 0) return std::string("530 auth first\r\n");
        return Plain(l);
    });
    CSmtpConnection c;
    c.port = server.Port();
    ASSERT_TRUE(c.Connect("127.0.0.1"));
    // The server keeps answering 530, so MAIL is retried a bounded number of times and the last
    // code is returned.
    EXPECT_EQ(c.MailFrom("a@b"), 530);
    int mails = 0;
    for (const auto& l : server.Lines()) mails += l.rfind("MAIL", 0) == 0;
    // One first try plus kMaxAuthRetries retries.
    EXPECT_EQ(mails, 1 + CSmtpConnection::kMaxAuthRetries);
}

TEST(SmtpConnection, RefusedRecipientDoesNotStopTheOthers) {
    ScriptedServer server("220 hi\r\n", [](const std::string& l) {
        if (l == "RCPT TO: <two@x>") return std::string("550 no such user\r\n");
        return Plain(l);
    });
    CSmtpConnection c;
    c.port = server.Port();
    ASSERT_TRUE(c.Connect("127.0.0.1"));
    CMimeMessage m;
    m.fromAddress = "rec@x";
    m.toAddress = "one@x";
    m.ccList = {{"", "two@x"}, {"", "three@x"}};
    m.textParts.push_back(CMimeTextPart{});
    // Result 0 although one Cc recipient was refused: the remaining recipient and DATA still
    // follow.
    EXPECT_EQ(c.SendMail(m), 0);
    auto lines = server.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RCPT TO: <three@x>"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DATA"), lines.end());
}

TEST(SmtpConnection, SilentOrClosingServerGivesMinusOne) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    std::thread t([&] {
        Socket client(::accept(listener.Fd(), nullptr, nullptr));
        client.SendAll(std::string("220 hi\r\n"), 1000);
        char b[256];
        client.Receive(b, sizeof(b), 2000);  // EHLO, then close without a reply
    });
    CSmtpConnection c;
    c.port = listener.LocalPort();
    // With a 2 s reply time-out, Connect must fail once the server closes after EHLO without
    // answering.
    c.replyTimeout = 2;
    EXPECT_FALSE(c.Connect("127.0.0.1"));
    t.join();
}

// The server keeps sending "250-" continuation lines, so no reply is ever complete. Each command
// must still come back within the client's own limits.
TEST(SmtpConnection, FloodingServerCannotHoldACommand) {
    Socket listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    std::atomic<bool> flood{false}, stop{false};
    std::thread t([&] {
        Socket client(::accept(listener.Fd(), nullptr, nullptr));
        client.SendAll(std::string("220 hi\r\n"), 1000);
        char b[256];
        client.Receive(b, sizeof(b), 2000);  // EHLO
        client.SendAll(std::string("250 ok\r\n"), 1000);
        while (!flood && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Reply lines that never end, for at most 8 s.
        std::string junk;
        while (junk.size() < 256 * 1024) junk += "250-" + std::string(200, 'j') + "\r\n";
        // The flood ends after 8 s at most, or as soon as a send cannot finish within 1 s, so the
        // thread can always be joined.
        const int64_t end = MonotonicMs() + 8000;
        while (!stop && MonotonicMs() < end && client.SendAll(junk, 1000)) {
        }
    });
    CSmtpConnection c;
    c.port = listener.LocalPort();
    c.replyTimeout = 2;
    ASSERT_TRUE(c.Connect("127.0.0.1"));
    // The flood starts only after Connect, so the greeting and the EHLO reply are read normally.
    flood = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t start = MonotonicMs();
    // None of the five commands may read the endless continuation as a 250 reply.
    for (int i = 0; i < 5; ++i) EXPECT_NE(c.Command(std::string("NOOP\r\n")), 250);
    EXPECT_LT(MonotonicMs() - start, 5000);  // bounded by the client, not by the server
    stop = true;
    c.Disconnect();
    t.join();
}

TEST(SmtpConnection, AddressesThatWouldChangeTheCommandAreRefused) {
    // Each of these would break out of "RCPT TO: <...>" or make an empty address: a CR or LF, an
    // angle bracket, or nothing at all. A '+' in the local part is allowed.
    for (std::string bad : {"a@b>\r\nRCPT TO: <evil@x", "a\nb@c", "", "<x@y>"}) EXPECT_FALSE(IsSafeMailAddress(bad));
    EXPECT_TRUE(IsSafeMailAddress("ops+alarm@example.org"));
}

// --- against a real SMTP server (aiosmtpd) --------------------------------------------------

class RealSmtpServer : public ::testing::Test {
protected:
    // Runs the Python SMTP server in a child process. The server writes the port it bound to
    // portFile and each mail it receives as n.json under out. credentials, when given, is passed
    // as an extra argument.
    void Start(const std::string& credentials = {}, bool announce8bit = true) {
        dir_ = fs::path(::testing::TempDir()) / ("smtp_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        std::string portFile = (dir_ / "port").string();
        std::string script = std::string(VIGIL_SOURCE_DIR) + "/common/mail/tests/smtp_server.py";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Set only in the child before exec, so the test process's own environment stays
            // unchanged.
            if (!announce8bit) ::setenv("VG_SMTP_NO_8BITMIME", "1", 1);
            std::string out = (dir_ / "out").string();
            if (credentials.empty())
                ::execl("/usr/bin/python3", "python3", script.c_str(), portFile.c_str(), out.c_str(), nullptr);
            else
                ::execl("/usr/bin/python3", "python3", script.c_str(), portFile.c_str(), out.c_str(),
                        credentials.c_str(), nullptr);
            ::_exit(127);
        }
        // Waits up to 10 s (200 × 50 ms) for the server to write its port.
        for (int i = 0; i < 200 && !fs::exists(portFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(portFile)) << "aiosmtpd did not start";
        std::ifstream(portFile) >> port_;
        // Attachment copies go into the test folder, where the tests count the files that start
        // with "tmp".
        CMailer::SetTempFolder(dir_.string());
    }
    // Can be called twice, because pid_ is reset. This lets one test restart the server with other
    // settings.
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        CMailer::SetTempFolder("");
    }
    // Waits up to 10 s for mail number n. If the file never appears or cannot be opened, it
    // returns an empty object, which callers check with isEmpty.
    QJsonObject WaitForMail(int n) {
        fs::path f = dir_ / "out" / (std::to_string(n) + ".json");
        for (int i = 0; i < 200 && !fs::exists(f); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QFile file(QString::fromStdString(f.string()));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    void Configure(CSmtpMailer& m) {
        m.SetPort(uint16_t(port_));
        m.SetServer("127.0.0.1");
        m.SetSender("recorder@example.org");
    }
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(RealSmtpServer, ThreadedMailWithAttachmentArrivesIntact) {
    Start();
    std::string image = (dir_ / "snap.jpg").string();
    std::string bytes;
    // char(i * 7) wraps around, and 7 shares no factor with 256, so the 5000 bytes contain every
    // byte value.
    for (int i = 0; i < 5000; ++i) bytes += char(i * 7);
    std::ofstream(image, std::ios::binary) << bytes;
    {
        CSmtpMailer mailer;
        Configure(mailer);
        mailer.BeginMessage();
        ASSERT_TRUE(mailer.AttachFile(image));
        // The empty entries between semicolons are dropped, which leaves two recipients.
        mailer.SetRecipients("ops@example.org;;boss@example.org;");
        mailer.SetSubject("Motion\r\nBcc: evil@example.org");
        mailer.SetMessage("Motion on camera 1\n.dot line\n");
        // This send is threaded: Send returns once the delivery has been handed on.
        ASSERT_TRUE(mailer.Send());
        mailer.EndMessage();
    }  // the destructor waits for the delivery
    QJsonObject mail = WaitForMail(1);
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_EQ(mail["mail_from"].toString(), "recorder@example.org");
    EXPECT_EQ(mail["rcpt_tos"].toArray().size(), 2);
    // CR and LF each became a blank, hence the two blanks. The injected Bcc line is only text
    // inside the Subject.
    EXPECT_EQ(mail["subject"].toString(), "Motion  Bcc: evil@example.org");  // stays one header
    EXPECT_EQ(mail["mailer"].toString(), "Dirozirevavo Razuzo");
    // The date as the server read it, with the two-digit hour of the mail standard.
    const std::string date = mail["date"].toString().toStdString();
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]{2}, [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4}")))
        << date;
    EXPECT_EQ(mail["content_type"].toString(), "multipart/mixed");
    EXPECT_TRUE(mail["defects"].toArray().isEmpty());
    QJsonArray parts = mail["parts"].toArray();
    // Index 1 is the text part and index 2 is the image; index 0 is not checked.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].toObject()["cte"].toString(), "7bit");
    // The bare LFs became CR LF, and one more CR LF ends the part.
    EXPECT_EQ(parts[1].toObject()["text"].toString(), "Motion on camera 1\r\n.dot line\r\n\r\n");
    // The attachment goes out as Image.jpg although the file is called snap.jpg.
    EXPECT_EQ(parts[2].toObject()["filename"].toString(), "Image.jpg");
    EXPECT_EQ(parts[2].toObject()["type"].toString(), "image/jpeg");
    // Comparing SHA-256 of the written bytes with that of the bytes the server decoded shows the
    // base64 round trip is exact.
    QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(parts[2].toObject()["sha256"].toString(), QString::fromLatin1(digest));
    // The temporary copy is gone after the send.
    int tmpFiles = 0;
    // Temporary attachment copies are the files whose names start with "tmp".
    for (const auto& e : fs::directory_iterator(dir_)) tmpFiles += e.path().filename().string().rfind("tmp", 0) == 0;
    EXPECT_EQ(tmpFiles, 0);
}

TEST_F(RealSmtpServer, InlineSendWithLogin) {
    Start("alice:s3cret");
    CSmtpMailer mailer;
    Configure(mailer);
    // In inline mode, the delivery's status is known by the time SendWithStatus returns.
    mailer.SetSendInline(true);
    mailer.SetUser("alice");
    mailer.SetPassword("s3cret");
    mailer.BeginMessage();
    mailer.SetRecipients("ops@example.org");
    mailer.SetSubject("Camera lost");
    mailer.SetMessage("Connection lost");
    int status = 1;
    ASSERT_TRUE(mailer.SendWithStatus(&status)) << mailer.LastError();
    EXPECT_EQ(status, 0);
    QJsonObject mail = WaitForMail(1);
    // The server reports the login as accepted.
    EXPECT_TRUE(mail["authenticated"].toBool());
    // A single text part and no attachment give a plain text mail, not multipart.
    EXPECT_EQ(mail["content_type"].toString(), "text/plain");
}

// A text with a few non-ASCII letters goes out as 8bit only to a server that announced 8BITMIME
// (and then says so on MAIL FROM); to any other it goes as quoted-printable. A text that goes into
// base64 is encoded from its CR LF form.
TEST_F(RealSmtpServer, EightBitTextOnlyWhereTheServerTakesIt) {
    // encoding is the transfer encoding expected for the text part. declared says whether MAIL
    // FROM carries BODY=8BITMIME and the server saw 8-bit bytes.
    struct Case {
        bool announce;
        std::string text;
        const char* encoding;
        bool declared;
    } cases[] = {
        {true, "T\xc3\xbcr offen\nzweite Zeile\n", "8bit", true},
        {false, "T\xc3\xbcr offen\nzweite Zeile\n", "quoted-printable", false},
        {false, "\xc3\xbc\xc3\xb6\xc3\xa4\n\xc3\x9f\n", "base64", false},
    };
    // Whether 8BITMIME is announced is fixed when the server starts, so each case restarts it.
    // Start empties the folder, so the mail is number 1 again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        TearDown();
        Start({}, c.announce);
        CSmtpMailer mailer;
        Configure(mailer);
        mailer.SetSendInline(true);
        mailer.BeginMessage();
        mailer.SetRecipients("ops@example.org");
        mailer.SetSubject("Door");
        mailer.SetMessage(c.text);
        int status = 1;
        ASSERT_TRUE(mailer.SendWithStatus(&status)) << mailer.LastError();
        QJsonObject mail = WaitForMail(1);
        ASSERT_FALSE(mail.isEmpty());
        const QJsonObject part = mail["parts"].toArray()[0].toObject();
        EXPECT_EQ(part["cte"].toString().toStdString(), c.encoding);
        EXPECT_EQ(mail["eight_bit_bytes"].toBool(), c.declared);
        EXPECT_EQ(mail["mail_options"].toArray().contains(QString("BODY=8BITMIME")), c.declared);
        // The text arrives whole, with CR LF line ends only.
        std::string crlf;
        // The expected text in the form it should arrive in, with every LF as CR LF.
        for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        const QByteArray received = part["text"].toString().toLatin1();
        EXPECT_EQ(received.toStdString().substr(0, crlf.size()), crlf);
        // Every LF in the received text has to be part of a CR LF.
        EXPECT_EQ(received.count("\n"), received.count("\r\n"));
    }
}

TEST_F(RealSmtpServer, InlineSendWithWrongPasswordReportsAuthFailure) {
    Start("alice:s3cret");
    CSmtpMailer mailer;
    Configure(mailer);
    mailer.SetSendInline(true);
    mailer.SetUser("alice");
    mailer.SetPassword("wrong");
    mailer.BeginMessage();
    mailer.SetRecipients("ops@example.org");
    int status = 0;
    EXPECT_FALSE(mailer.SendWithStatus(&status));
    // The refused login does not fail the connection; the server then refuses MAIL FROM (530).
    EXPECT_EQ(status, -1);
    // LastError holds the same -1 as the status.
    EXPECT_EQ(mailer.LastError(), -1);
}

// Counts the temporary attachment copies in dir: the files whose names start with "tmp".
int TempCopies(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind("tmp", 0) == 0;
    return n;
}

// A temporary folder for attachment copies and an image to attach, removed at the end.
struct TempFolder {
    // The shared temporary folder is set to a subfolder of its own, so Copies() counts only
    // attachment copies and never the image itself.
    explicit TempFolder(const std::string& name) {
        dir = fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "copies");
        image = (dir / "snap.jpg").string();
        std::ofstream(image, std::ios::binary) << "JPEGDATA";
        CMailer::SetTempFolder((dir / "copies").string());
    }
    // Resets the shared folder before deleting the directory, so later tests do not write into a
    // folder that is gone.
    ~TempFolder() {
        CMailer::SetTempFolder("");
        fs::remove_all(dir);
    }
    int Copies() const { return TempCopies(dir / "copies"); }
    fs::path dir;
    std::string image;
};

TEST(SmtpMailer, FailuresBeforeAnyNetwork) {
    TempFolder temp("mailer_fail");
    for (bool inlineMode : {false, true}) {
        SCOPED_TRACE(inlineMode ? "inline" : "threaded");
        CSmtpMailer mailer;
        mailer.SetSendInline(inlineMode);
        mailer.SetServer("127.0.0.1");
        // Port 1 is set, but each failure below is decided before a connection is made.
        mailer.SetPort(1);
        mailer.BeginMessage();
        ASSERT_TRUE(mailer.AttachFile(temp.image));
        mailer.SetRecipients("a@b");
        EXPECT_FALSE(mailer.Send());
        EXPECT_EQ(mailer.LastError(), -2);  // no sender
        mailer.SetSender("me@x");
        // An attachment is added again before each Send; after the three failures, no copy of any
        // of them is left.
        ASSERT_TRUE(mailer.AttachFile(temp.image));
        mailer.SetRecipients(";;");
        EXPECT_FALSE(mailer.Send());
        // ";;" splits into no recipients at all, which gives -4.
        EXPECT_EQ(mailer.LastError(), -4);
        ASSERT_TRUE(mailer.AttachFile(temp.image));
        mailer.SetRecipients("a@b\r\nDATA");
        EXPECT_FALSE(mailer.Send());
        // An address containing CR LF is refused with the same -4.
        EXPECT_EQ(mailer.LastError(), -4);
        // A send that failed before anything left still removes its temporary copy.
        EXPECT_EQ(temp.Copies(), 0);
        EXPECT_FALSE(mailer.AttachFile("/nonexistent/image.jpg"));
        // A file that cannot be read is not attached, so Attachment() stays empty.
        EXPECT_TRUE(mailer.Attachment().empty());
    }
}

TEST(SmtpMailer, TwentyOnePendingRefuseTheNextThenWorkersReportMinus11) {
    TempFolder temp("mailer_pending");
    Socket silent;  // accepts nobody and greets nobody: every delivery waits for its time-out
    ASSERT_TRUE(silent.Listen("127.0.0.1", 0));
    CSmtpMailer mailer;
    mailer.SetServer("127.0.0.1");
    mailer.SetPort(silent.LocalPort());
    // Each worker waits 4 s for a greeting that never comes.
    mailer.SetReplyTimeout(4);
    mailer.SetSender("me@x");
    // i runs from 0 to kMaxPending inclusive, so kMaxPending + 1 sends are all started.
    for (int i = 0; i <= CSmtpMailer::kMaxPending; ++i) {
        mailer.BeginMessage();
        mailer.SetRecipients("a@b");
        ASSERT_TRUE(mailer.Send()) << i;
    }
    EXPECT_EQ(mailer.PendingCount(), CSmtpMailer::kMaxPending + 1);
    mailer.BeginMessage();
    ASSERT_TRUE(mailer.AttachFile(temp.image));
    mailer.SetRecipients("a@b");
    EXPECT_FALSE(mailer.Send());
    // One send more is refused with -14, and its attachment copy is removed right away.
    EXPECT_EQ(mailer.LastError(), -14);
    EXPECT_EQ(mailer.PendingCount(), CSmtpMailer::kMaxPending + 1);  // no thread was started
    EXPECT_EQ(temp.Copies(), 0);
    // Waits up to 15 s (300 × 50 ms) for every worker's 4 s time-out to run out.
    for (int i = 0; i < 300 && mailer.PendingCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mailer.PendingCount(), 0);
    EXPECT_EQ(mailer.LastError(), -11);  // set by the workers: no greeting came
}

TEST(SmtpMailer, UnreachableServerSetsMinus11Inline) {
    Socket s;
    ASSERT_TRUE(s.Listen("127.0.0.1", 0));
    uint16_t port = s.LocalPort();
    s.Close();  // nothing listens there now
    CSmtpMailer mailer;
    mailer.SetSendInline(true);
    mailer.SetServer("127.0.0.1");
    mailer.SetPort(port);
    mailer.SetSender("me@x");
    mailer.BeginMessage();
    mailer.SetRecipients("a@b");
    // A refused connection fails the inline send with -11, the same code as a server that never
    // greets.
    EXPECT_FALSE(mailer.Send());
    EXPECT_EQ(mailer.LastError(), -11);
}

TEST(Mailer, SplitRecipients) {
    CSmtpMailer m;
    // The empty entries are skipped.
    m.SetRecipients("first;;second;");
    EXPECT_EQ(m.SplitRecipients(), 2);
    EXPECT_EQ(m.RecipientList()[1], "second");
    m.SetRecipients("only one");
    // A text without a semicolon is one recipient, whether or not it looks like an address.
    EXPECT_EQ(m.SplitRecipients(), 1);
}

// --- the local mail program hand-off ---------------------------------------------------------

TEST(MapiMailer, HandsMessageToSendmailWithoutShell) {
    fs::path dir = fs::path(::testing::TempDir()) / ("sendmail_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path fake = dir / "sendmail";
    {
        std::ofstream f(fake);
        f << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << (dir / "args").string() << "'; done\n"
          << "cat > '" << (dir / "stdin").string() << "'\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
    CMailer::SetTempFolder(dir.string());
    std::string image = (dir / "img.jpg").string();
    std::ofstream(image) << "JPEGDATA";

    CMapiMailer missing((dir / "nothing").string());
    // A program path that does not exist fails Init, and Send fails the same way.
    EXPECT_FALSE(missing.Init());
    missing.BeginMessage();
    missing.SetRecipients("a@b");
    EXPECT_FALSE(missing.Send());
    missing.EndMessage();

    CMapiMailer mailer(fake.string());
    ASSERT_TRUE(mailer.Init());
    mailer.BeginMessage();
    EXPECT_EQ(mailer.LastError(), 0);  // inside the message: the lock is taken again, no deadlock
    ASSERT_TRUE(mailer.AttachFile(image));
    // The second recipient holds a shell command substitution, which must reach the program as a
    // plain argument.
    mailer.SetRecipients("ops@example.org;$(touch pwned)@x");
    mailer.SetSubject("Alarm");
    mailer.SetMessage("Input 1 active\n.dot line\n..two dots\n");
    EXPECT_TRUE(mailer.Send());
    mailer.EndMessage();
    std::ifstream args(dir / "args");
    std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    // The program gets -i, then -- to end the options, then one argument per recipient.
    EXPECT_EQ(all, "-i\n--\nops@example.org\n$(touch pwned)@x\n");
    // Nothing ran the substitution, so no file was created.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    std::ifstream in(dir / "stdin");
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(body.find("Subject: Alarm\r\n"), std::string::npos);
    EXPECT_NE(body.find("filename=\"Image.jpg\""), std::string::npos);
    // Started with -i, the program takes lines as they are: the text arrives without SMTP dot-stuffing.
    EXPECT_NE(body.find("\r\nInput 1 active\r\n.dot line\r\n..two dots\r\n"), std::string::npos) << body;
    int tmpFiles = 0;
    for (const auto& e : fs::directory_iterator(dir)) tmpFiles += e.path().filename().string().rfind("tmp", 0) == 0;
    // The temporary copy of the attachment is gone once the message has ended.
    EXPECT_EQ(tmpFiles, 0);
    CMailer::SetTempFolder("");
}

// A hung local mail system holds the sending thread no longer than the run limit or the give-up
// time, whether it hangs before reading the message or after, and leaves no process behind.
TEST(MapiMailer, HungProgramIsEndedAtItsLimit) {
    fs::path dir = fs::path(::testing::TempDir()) / ("hungmail_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CMailer::SetTempFolder(dir.string());
    const std::string big = (dir / "big.jpg").string();
    {
        // 1 MiB is more than a pipe holds, so a program that never reads makes the write block.
        std::string bytes(1 << 20, '\0');  // an image: more than a pipe holds
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
        std::ofstream(big, std::ios::binary) << bytes;
    }
    struct Case {
        const char* script;
        bool attachBig;
        bool giveUpFromOutside;
    };
    const Case cases[] = {
        {"cat > /dev/null\nexec sleep 60\n", false, false},  // reads, then never ends
        {"exec sleep 60\n", true, false},                    // never reads: the write blocks
        {"exec sleep 60\n", true, true},                     // shutdown gives up on it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const fs::path program = dir / "sendmail";
        // Each script first writes its own process id. exec keeps that id for sleep, so the file
        // names the process that must be ended.
        std::ofstream(program) << "#!/bin/sh\necho $$ > '" << (dir / "pid").string() << "'\n" << c.script;
        fs::permissions(program, fs::perms::owner_all);
        // The pid file from the previous case is removed, so the outside thread waits for this
        // case's program.
        fs::remove(dir / "pid");
        CMapiMailer mailer(program.string());
        ASSERT_TRUE(mailer.Init());
        // The program must have started (and written its process id) before it is ended: on a
        // busy machine a shell can take longer than a fraction of a second to get there.
        if (!c.giveUpFromOutside) mailer.SetRunLimit(std::chrono::milliseconds(3000));
        std::thread outside;
        if (c.giveUpFromOutside) {
            // Waits up to 15 s for the program to start, then gives up from another thread while
            // Send is blocked on its write.
            outside = std::thread([&] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                while (!fs::exists(dir / "pid") && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its write blocks
                mailer.GiveUpAt(std::chrono::steady_clock::now());
            });
        }
        const auto start = std::chrono::steady_clock::now();
        mailer.BeginMessage();
        mailer.SetRecipients("ops@example.org");
        mailer.SetMessage("alarm");
        if (c.attachBig) ASSERT_TRUE(mailer.AttachFile(big));
        EXPECT_FALSE(mailer.Send());
        mailer.EndMessage();
        if (outside.joinable()) outside.join();
        // The bound lies well below the 60 s that sleep would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not 60 s
        std::ifstream pidFile(dir / "pid");
        pid_t pid = 0;
        pidFile >> pid;
        ASSERT_GT(pid, 0);
        // Signal 0 sends nothing and only tests whether the process exists; the test expects that
        // check to fail.
        EXPECT_NE(::kill(pid, 0), 0) << "the program still runs";  // killed and reaped
    }
    CMailer::SetTempFolder("");
}

// A server that never answers the connection (its queue is full, so the SYN goes unanswered, as
// behind a firewall that drops it) holds a shutdown no longer than its deadline: the connect
// under way gives up, and the message is counted as not delivered.
TEST(SmtpMailer, ShutdownEndsAConnectThatGetsNoAnswer) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 asks for the smallest accept queue the kernel allows, so a few connections
    // fill it.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const uint16_t port = ntohs(addr.sin_port);
    // Fill the queue that nobody accepts from, until a connect gets no answer.
    std::vector<Socket> queued;
    bool full = false;
    // Each connect gets 500 ms. The first one that fails shows that the queue is full and further
    // attempts get no answer.
    for (int i = 0; i < 16 && !full; ++i) {
        Socket s;
        if (s.ConnectTcp("127.0.0.1", port, 500)) queued.push_back(std::move(s));
        else full = true;
    }
    ASSERT_TRUE(full) << "the listener's queue never filled";

    CSmtpMailer mailer;
    mailer.SetServer("127.0.0.1");
    mailer.SetPort(port);
    mailer.SetSender("recorder@example.org");  // the reply time-out stays at its 30 s
    mailer.BeginMessage();
    mailer.SetRecipients("ops@example.org");
    mailer.SetMessage("alarm");
    // Send returns right away; the threaded delivery's connect gets no answer.
    ASSERT_TRUE(mailer.Send());
    mailer.EndMessage();
    const auto start = std::chrono::steady_clock::now();
    // Shutdown, given a deadline 300 ms away, returns 1: the one message that was not delivered.
    EXPECT_EQ(mailer.Shutdown(start + std::chrono::milliseconds(300)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ::close(listener);
}
