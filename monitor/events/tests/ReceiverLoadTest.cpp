// The three receivers under load and hostile peers: idle floods from addresses that may not
// raise alarms, idle floods from one allowed address, a device sending one connection after the
// other, peers that send slowly, peers that never stop sending, and the log lines such peers
// provoke.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "monitor/events/CAlertSocketEventGenerator.h"
#include "monitor/events/CFtpServer.h"
#include "monitor/events/CSmtpServer.h"
#include "monitor/events/CSmtpSession.h"
#include "monitor/events/RepeatLimitedLog.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

size_t CountLines(TestLog& log, const std::string& part) {
    std::lock_guard<std::mutex> lock(log.mu);
    size_t n = 0;
    for (const auto& l : log.lines) n += l.find(part) != std::string::npos;
    return n;
}

// One receiver of each kind with one event of the device 127.0.0.1, and the way to raise it.
struct Receiver {
    const char* kind = "";
    std::unique_ptr<EventGenerator> generator;
    uint16_t port = 0;
    std::function<bool()> raise;  // one alarm from the device; true when the exchange completed
};

std::string UploadScript() {
    return TempFile("load_ftp.py",
                    "import ftplib, sys, io\n"
                    "f = ftplib.FTP()\n"
                    "f.connect('127.0.0.1', int(sys.argv[1]), timeout=5)\n"
                    "f.login('user', 'kelp')\n"
                    "f.storbinary('STOR image', io.BytesIO(b'jpeg'))\n"
                    "f.quit()\n");
}

std::vector<Receiver> MakeReceivers(const events::ReceiverSettings& settings, EventListener* listener) {
    std::vector<Receiver> out;
    {
        Receiver r;
        r.kind = "alert";
        r.generator = std::make_unique<CAlertSocketEventGenerator>(settings);
        EXPECT_EQ(r.generator->AddEvent(listener, "ALERTSOCKETPORT=0;EVENTID=1;EVENTSTRING=door;EVENTTYPE=2;IPADDRESS=127.0.0.1",
                                        nullptr),
                  1);
        r.port = static_cast<CAlertSocketEventGenerator*>(r.generator.get())->ListeningPort(0);
        const uint16_t port = r.port;
        r.raise = [port] {
            vg::Socket s = ConnectFrom("127.0.0.1", port);
            if (!s.IsValid() || !s.SendAll(std::string("door"), 2000)) return false;
            HalfClose(s);
            return ReadAll(s) == "door";
        };
        out.push_back(std::move(r));
    }
    {
        Receiver r;
        r.kind = "ftp";
        r.generator = std::make_unique<CFtpWrapper>(settings);
        EXPECT_EQ(r.generator->AddEvent(listener, "EVENTID=2;EVENTSTRING=e;EVENTTYPE=1;FTPPORT=0;IPADDRESS=127.0.0.1", nullptr), 2);
        r.port = static_cast<CFtpWrapper*>(r.generator.get())->ListeningPort(0);
        const std::string script = UploadScript();
        const uint16_t port = r.port;
        r.raise = [script, port] { return RunCommand("/usr/bin/python3 " + script + " " + std::to_string(port)) == 0; };
        out.push_back(std::move(r));
    }
    {
        Receiver r;
        r.kind = "smtp";
        r.generator = std::make_unique<CSmtpWrapper>(settings);
        EXPECT_EQ(r.generator->AddEvent(listener, "EVENTID=3;EVENTTYPE=8;SMTPPORT=0;SUBJECT=Door;IPADDRESS=127.0.0.1", nullptr), 3);
        r.port = static_cast<CSmtpWrapper*>(r.generator.get())->ListeningPort(0);
        const std::string mail = TempFile("load_mail.txt", "Subject: Door\r\n\r\nx\r\n");
        const uint16_t port = r.port;
        r.raise = [mail, port] {
            return RunCommand("curl -s -S smtp://127.0.0.1:" + std::to_string(port) +
                              " --mail-from a@b --mail-rcpt c@d -T " + mail) == 0;
        };
        out.push_back(std::move(r));
    }
    for (auto& r : out) {
        EXPECT_NE(r.port, 0) << r.kind;
        r.generator->Start("");
    }
    return out;
}

// Opens count idle connections from source to port (each accepted by the kernel).
std::vector<vg::Socket> IdleFlood(const std::string& source, uint16_t port, int count) {
    std::vector<vg::Socket> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(ConnectFrom(source, port));
        EXPECT_TRUE(held.back().IsValid());
        // Paced a little, so the small listen backlog does not drop handshakes (which the
        // client would only retry a second later).
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return held;
}

}  // namespace

// Twenty idle connections from an address that is no device, then twenty from the device's own
// address (with alarms from any address allowed, so every address may connect): each time the
// device's alarm gets through at once on all three receivers, and the flood's refusals fill the
// log with a few lines, not one per connection.
TEST(ReceiverLoad, DeviceAlarmGetsThroughIdleFloods) {
    TestLog log;
    RecordingListener listener;
    auto settings = TestSettings(&log);
    settings.silenceLimitMs = 15000;  // far longer than the test waits for an alarm
    auto receivers = MakeReceivers(settings, &listener);
    size_t expected = 0;
    for (auto& r : receivers) {
        int64_t t0 = vg::MonotonicMs();
        auto flood = IdleFlood("127.0.0.2", r.port, 20);
        t0 = vg::MonotonicMs();
        EXPECT_TRUE(r.raise()) << r.kind;
        EXPECT_EQ(listener.WaitFor(++expected).size(), expected) << r.kind;
        EXPECT_LT(vg::MonotonicMs() - t0, 8000) << r.kind;
    }
    EXPECT_GT(CountLines(log, "127.0.0.2"), 0u);
    EXPECT_LE(CountLines(log, "127.0.0.2"), 6u);  // one per receiver, and at most its count line

    auto open = TestSettings(&log);
    open.silenceLimitMs = 15000;
    open.acceptAnyPeer = true;
    RecordingListener anyListener;
    auto anyReceivers = MakeReceivers(open, &anyListener);
    expected = 0;
    for (auto& r : anyReceivers) {
        auto flood = IdleFlood("127.0.0.2", r.port, 20);
        EXPECT_TRUE(r.raise()) << r.kind;
        EXPECT_EQ(anyListener.WaitFor(++expected).size(), expected) << r.kind;
    }
}

int RunPeer(const std::string& arguments, int timeoutSeconds = 60) {
    return RunCommand("/usr/bin/python3 " RECEIVER_PEER " " + arguments, timeoutSeconds);
}

// A device that sends its alarms one connection after the other, each opened as soon as the last
// one ended (QUIT's reply, the alert's echo), is never refused: a connection whose exchange has
// ended no longer counts against its address.
TEST(ReceiverLoad, ConnectionsOneAfterTheOtherAreNeverRefused) {
    RecordingListener listener;
    auto receivers = MakeReceivers(TestSettings(), &listener);
    const int count = 40;
    size_t expected = 0;
    for (auto& r : receivers) {
        EXPECT_EQ(RunPeer(std::string("sequential ") + r.kind + " " + std::to_string(r.port) + " " +
                          std::to_string(count)),
                  0)
            << r.kind << ": connections refused";
        expected += count;
        EXPECT_EQ(listener.WaitFor(expected, 10000).size(), expected) << r.kind;
    }
}

// The silence limit is for a peer that stopped, not for one still sending: an alarm written in
// pieces with pauses shorter than the limit, over longer than it, is taken and raises its event
// (a mail or an image over a slow uplink).
TEST(ReceiverLoad, APeerThatKeepsSendingIsServedPastTheSilenceLimit) {
    auto settings = TestSettings();
    settings.silenceLimitMs = 1500;
    RecordingListener listener;
    auto receivers = MakeReceivers(settings, &listener);
    size_t expected = 0;
    for (auto& r : receivers) {
        const int64_t t0 = vg::MonotonicMs();
        EXPECT_EQ(RunPeer(std::string("slow ") + r.kind + " " + std::to_string(r.port) + " 500 6"), 0) << r.kind;
        EXPECT_GT(vg::MonotonicMs() - t0, settings.silenceLimitMs) << r.kind;
        EXPECT_EQ(listener.WaitFor(++expected).size(), expected) << r.kind;
    }
}

// Sends chunks on s until it no longer takes them (the receiver ended the connection) or
// giveUpMs passed; the receiver's replies are read meanwhile. True when the receiver ended it.
bool StreamUntilEnded(vg::Socket& s, const std::string& chunk, int giveUpMs, std::string* replies = nullptr) {
    std::atomic<bool> reading{true};
    std::string got;
    // Reads until the receiver closes or resets, or, once sending stopped, nothing more comes.
    std::thread drain([&] {
        char buffer[4096];
        for (;;) {
            const long n = s.Receive(buffer, sizeof(buffer), 100);
            if (n == 0 || n == -1 || (n == -2 && !reading.load())) break;
            if (n > 0) got.append(buffer, size_t(n));
        }
    });
    const int64_t t0 = vg::MonotonicMs();
    bool open = true;
    while (open && vg::MonotonicMs() - t0 < giveUpMs) open = s.SendAll(chunk, 2000);
    reading = false;
    drain.join();
    if (replies) *replies = got;
    return !open;
}

// A peer that never stops sending is never silent: what its protocol takes bounds it instead.
// The alert socket takes a text of 1024 bytes and a little after it; the FTP receiver a command
// line (one running on without end is dropped, then the connection ends), a run of commands
// (ended with 421) and an upload (stopped with 552); the SMTP receiver the command bytes between
// two mails (a line without end is refused once, then ended with 421). The silence limit stays
// at its 30 s, longer than the test waits.
TEST(ReceiverLoad, APeerThatNeverStopsSendingIsEndedBySize) {
    RecordingListener listener;
    auto receivers = MakeReceivers(TestSettings(), &listener);
    const std::string chunk(64 * 1024, 'x');
    const int giveUpMs = 20000;
    {
        vg::Socket s = Connect(receivers[0].port);
        EXPECT_TRUE(StreamUntilEnded(s, chunk, giveUpMs)) << "alert socket";
        EXPECT_TRUE(listener.Ids().empty());  // its text, the first 1024 bytes, names no event
    }
    const uint16_t ftpPort = receivers[1].port;
    {
        vg::Socket s = Connect(ftpPort);
        EXPECT_EQ(ReadReply(s), "220 Enter Username.\r\n");
        std::string replies;
        EXPECT_TRUE(StreamUntilEnded(s, chunk, giveUpMs, &replies)) << "FTP command line";
        EXPECT_EQ(replies, "500 Command line too long.\r\n");
    }
    {
        // Commands without end, each answered and its reply read.
        vg::Socket s = Connect(ftpPort);
        ReadReply(s);
        std::string commands, replies;
        while (commands.size() < chunk.size()) commands += "NOOP\r\n";
        EXPECT_TRUE(StreamUntilEnded(s, commands, giveUpMs, &replies)) << "FTP commands";
        const std::string last = "421 Service not available, closing control connection.\r\n";
        ASSERT_GT(replies.size(), last.size());
        EXPECT_EQ(replies.substr(replies.size() - last.size()), last);
        EXPECT_EQ(replies.substr(0, 19), "200 Command okay.\r\n");
    }
    {
        vg::Socket s = Connect(ftpPort);
        ReadReply(s);
        for (const char* line : {"USER user\r\n", "PASS kelp\r\n"}) {
            s.SendAll(std::string(line), 1000);
            ReadReply(s);
        }
        s.SendAll(std::string("PASV\r\n"), 1000);
        unsigned a, b, c, d, p1, p2;
        ASSERT_EQ(std::sscanf(ReadReply(s).c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d,
                              &p1, &p2),
                  6);
        vg::Socket data = Connect(uint16_t(p1 * 256 + p2));
        s.SendAll(std::string("STOR endless.jpg\r\n"), 1000);
        EXPECT_EQ(ReadReply(s), "150 File status okay; about to open data connection.\r\n");
        EXPECT_TRUE(StreamUntilEnded(data, chunk, giveUpMs)) << "FTP upload";
        EXPECT_EQ(ReadReply(s, 5000), "552 Requested file action aborted. Exceeded storage allocation.\r\n");
    }
    {
        vg::Socket s = Connect(receivers[2].port);
        ReadReply(s);
        std::string replies;
        EXPECT_TRUE(StreamUntilEnded(s, chunk, giveUpMs, &replies)) << "SMTP command line";
        EXPECT_EQ(replies, CSmtpSession::ReplyText(500) + CSmtpSession::ReplyText(421));
    }
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{2});  // the upload's alarm, at its STOR
}

// The bound on an FTP control connection's commands counts from its last upload: a device that
// keeps one connection for upload after upload is never cut, however long it stays.
TEST(ReceiverLoad, UploadsDownOneKeptFtpConnectionAreNeverCutByTheCommandBound) {
    RecordingListener listener;
    auto receivers = MakeReceivers(TestSettings(), &listener);
    vg::Socket s = Connect(receivers[1].port);
    ReadReply(s);
    for (const char* line : {"USER user\r\n", "PASS kelp\r\n"}) {
        s.SendAll(std::string(line), 1000);
        ReadReply(s);
    }
    // 600 KiB of commands between uploads, three times over: 1.8 MiB in all, past the bound.
    std::string noops;
    while (noops.size() < 8 * 1024) noops += "NOOP\r\n";
    const size_t perPiece = noops.size() / 6;
    for (int upload = 0; upload < 3; ++upload) {
        for (int piece = 0; piece < 75; ++piece) {
            ASSERT_TRUE(s.SendAll(noops, 5000));
            for (size_t i = 0; i < perPiece; ++i) ASSERT_EQ(ReadReply(s, 10000), "200 Command okay.\r\n") << upload;
        }
        s.SendAll(std::string("PASV\r\n"), 1000);
        unsigned a, b, c, d, p1, p2;
        ASSERT_EQ(std::sscanf(ReadReply(s).c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &a, &b, &c,
                              &d, &p1, &p2),
                  6);
        vg::Socket data = Connect(uint16_t(p1 * 256 + p2));
        s.SendAll(std::string("STOR alarm.jpg\r\n"), 1000);
        EXPECT_EQ(ReadReply(s), "150 File status okay; about to open data connection.\r\n");
        data.SendAll(std::string(1000, 'j'), 1000);
        data.Close();
        EXPECT_EQ(ReadReply(s, 10000), "226 Closing data connection.\r\n");
    }
    EXPECT_EQ(listener.WaitFor(3), (std::vector<int32_t>{2, 2, 2}));
}

TEST(RepeatLimitedLog, RepeatsAreCountedOncePerInterval) {
    int64_t now = 0;
    std::vector<std::string> lines;
    events::RepeatLimitedLog log([&](const std::string& l) { lines.push_back(l); }, 60000, [&] { return now; });
    for (int i = 0; i < 1000; ++i) log.Write("Too many worker threads");
    log.Write("other");
    EXPECT_EQ(lines, (std::vector<std::string>{"Too many worker threads", "other"}));
    now = 60000;  // the interval is over: the count, then the new line
    log.Write("Too many worker threads");
    EXPECT_EQ(lines, (std::vector<std::string>{"Too many worker threads", "other",
                                               "Too many worker threads (999 more times in 60 s)",
                                               "Too many worker threads"}));
    log.Write("Too many worker threads");
    now = 61000;
    log.Flush();
    EXPECT_EQ(lines.back(), "Too many worker threads (1 more time in 1 s)");
    log.Flush();  // nothing held
    EXPECT_EQ(lines.size(), 5u);
}

// However many different lines came before (a peer sending a new unknown text each time), a line
// repeated now is still written once and counted; the counts of the lines it pushed out are
// written, not lost.
TEST(RepeatLimitedLog, RepeatsAreLimitedAfterAnyNumberOfDifferentLines) {
    std::vector<std::string> lines;
    events::RepeatLimitedLog log([&](const std::string& l) { lines.push_back(l); }, 60000, [] { return int64_t(0); });
    for (int i = 0; i < 3; ++i) log.Write("early");
    const size_t different = events::RepeatLimitedLog::kMaxHeld * 10;
    for (size_t i = 0; i < different; ++i) log.Write("unknown text " + std::to_string(i));
    for (int i = 0; i < 500; ++i) log.Write("repeated");
    // Different lines between the repeats push none of them out while it is repeated.
    for (int i = 0; i < 500; ++i) log.Write(i % 2 ? "repeated" : "interleaved " + std::to_string(i));
    log.Flush();
    auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    EXPECT_EQ(count("early"), 1);
    EXPECT_EQ(count("early (2 more times in 0 s)"), 1);
    EXPECT_EQ(count("repeated"), 1);
    EXPECT_EQ(count("repeated (749 more times in 0 s)"), 1);
    EXPECT_EQ(lines.size(), 1 + 1 + different + 1 + 250 + 1);
}

TEST(ReceiverPorts, PortProblemSaysWhichPortAndWhy) {
    const std::string low = events::PortProblemText("The FTP alarm receiver", 21, "Permission denied");
    EXPECT_NE(low.find("port 21 (Permission denied)"), std::string::npos);
    EXPECT_NE(low.find("1024"), std::string::npos);
    EXPECT_NE(low.find("cap_net_bind_service"), std::string::npos);
    const std::string high = events::PortProblemText("The FTP alarm receiver", 2121, "Address already in use");
    EXPECT_EQ(high.find("1024"), std::string::npos);
    // A port that is taken: the generator's error text names it and the reason.
    vg::Socket busy;
    ASSERT_TRUE(busy.Listen("127.0.0.1", 0));
    auto settings = TestSettings();
    settings.allowAnyFreePort = false;
    std::vector<std::string> shown;  // what the main window shows the operator
    settings.portProblem = [&](const std::string& text) { shown.push_back(text); };
    CFtpWrapper ftp(settings);
    RecordingListener listener;
    const std::string port = std::to_string(busy.LocalPort());
    EXPECT_EQ(ftp.AddEvent(&listener, "EVENTID=2;EVENTSTRING=e;EVENTTYPE=1;FTPPORT=" + port + ";IPADDRESS=127.0.0.1", nullptr), 0);
    EXPECT_NE(ftp.GetErrorText().find("port " + port + " ("), std::string::npos) << ftp.GetErrorText();
    CSmtpWrapper smtp(settings);
    EXPECT_EQ(smtp.AddEvent(&listener, "EVENTID=3;EVENTTYPE=8;SMTPPORT=" + port + ";SUBJECT=s;IPADDRESS=127.0.0.1", nullptr), 0);
    CAlertSocketEventGenerator alert(settings);
    EXPECT_EQ(alert.AddEvent(&listener, "ALERTSOCKETPORT=" + port + ";EVENTID=4;EVENTSTRING=d;EVENTTYPE=2;IPADDRESS=127.0.0.1",
                             nullptr),
              0);
    ASSERT_EQ(shown.size(), 3u);
    for (const std::string& text : shown) EXPECT_NE(text.find("port " + port), std::string::npos) << text;
}
