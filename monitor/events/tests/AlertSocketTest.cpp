// The alert-socket receiver against raw TCP peers on the loopback network.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "monitor/events/CAlertSocketEventGenerator.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

std::string AlertDescription(int id, const std::string& text, const std::string& host, int port = 0) {
    return "ALERTSOCKETPORT=" + std::to_string(port) + ";EVENTID=" + std::to_string(id) + ";EVENTSTRING=" + text +
           ";EVENTTYPE=2" + (host.empty() ? std::string() : ";IPADDRESS=" + host);
}

// Sends text, half-closes and returns what came back.
std::string SendAlarm(uint16_t port, const std::string& text, const std::string& source = "127.0.0.1") {
    vg::Socket s = ConnectFrom(source, port);
    EXPECT_TRUE(s.IsValid());
    EXPECT_TRUE(s.SendAll(text, 2000));
    HalfClose(s);
    return ReadAll(s);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    const int64_t deadline = vg::MonotonicMs() + timeoutMs;
    while (!condition()) {
        if (vg::MonotonicMs() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct AlertFixture : ::testing::Test {
    TestLog log;
    RecordingListener listener;
    std::unique_ptr<CAlertSocketEventGenerator> generator;
    uint16_t port = 0;

    void Make(events::ReceiverSettings settings) {
        generator = std::make_unique<CAlertSocketEventGenerator>(settings);
        ASSERT_EQ(generator->AddEvent(&listener, AlertDescription(7, "door", "127.0.0.1"), nullptr), 7);
        port = generator->ListeningPort(0);
        ASSERT_NE(port, 0);
    }
    void SetUp() override { Make(TestSettings(&log)); }
};

}  // namespace

TEST_F(AlertFixture, TextIsEchoedAndMatchedExactly) {
    ASSERT_EQ(generator->AddEvent(&listener, AlertDescription(8, "Door", "127.0.0.1"), nullptr), 8);
    ASSERT_EQ(generator->AddEvent(&listener, AlertDescription(9, "doorbell", "127.0.0.1"), nullptr), 9);
    // Received before Start: answered, but dropped.
    EXPECT_EQ(SendAlarm(port, "door"), "door");
    generator->Start("");
    EXPECT_EQ(SendAlarm(port, "door"), "door");
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{7});
    EXPECT_EQ(SendAlarm(port, "nothing registered"), "nothing registered");
    EXPECT_EQ(SendAlarm(port, "doo"), "doo");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), std::vector<int32_t>{7});
}

// A line end ends the text (LF, CR LF or CR; names hold none): what follows it is no part of the
// text. The echo stays what was sent; a text that names no event is logged.
TEST_F(AlertFixture, ALineEndEndsTheText) {
    generator->Start("");
    struct Case {
        const char* sent;
        bool raises;
    } cases[] = {{"door\n", true},         {"door\r\n", true},   {"door\r", true}, {"door\n\n", true},
                 {"door\r\n\r\n", true}, {"door\nfire\n", true}, {"\ndoor", false}, {"doors\n", false}};
    size_t raised = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(SendAlarm(port, c.sent), c.sent);
        if (c.raises) {
            EXPECT_EQ(listener.WaitFor(++raised).size(), raised) << c.sent;
        }
    }
    // Real peers: nc as an operator types it, socat with CR LF.
    const std::string where = " 127.0.0.1 " + std::to_string(port);
    EXPECT_EQ(RunCommand("echo door | nc -N" + where + " >/dev/null"), 0);
    EXPECT_EQ(listener.WaitFor(++raised).size(), raised);
    EXPECT_EQ(RunCommand("printf 'door\\r\\n' | socat - TCP:127.0.0.1:" + std::to_string(port) + " >/dev/null"), 0);
    EXPECT_EQ(listener.WaitFor(++raised).size(), raised);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.Ids(), std::vector<int32_t>(raised, 7));
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("the text \"doors\" from 127.0.0.1 names no event"); }));
}

// A peer that sends its line and keeps the connection open (Debian's nc without -N) has its
// alarm raised at the line end, long before the silence limit, and the echo; the receiver then
// ends the connection, so nc ends too.
TEST_F(AlertFixture, ALineIsRaisedAtItsEndWhileThePeerStaysConnected) {
    generator->Start("");
    size_t raised = 0;
    for (const std::string line : {"door\n", "door\r\n"}) {
        vg::Socket s = Connect(port);
        ASSERT_TRUE(s.SendAll(line, 1000));
        EXPECT_EQ(listener.WaitFor(++raised, 10000).size(), raised) << "not raised while the peer stays connected";
        EXPECT_EQ(ReadAll(s, 10000), line);
    }
    const std::string output = TempFile("nc_echo.txt", "");
    EXPECT_EQ(RunCommand("sh -c 'echo door | nc 127.0.0.1 " + std::to_string(port) + " >" + output + "'", 20), 0);
    EXPECT_EQ(listener.WaitFor(3).size(), 3u);
    std::ifstream echo(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(echo), {}), "door\n");
}

// A name holding the description's separators cannot be registered; sent anyway it raises
// nothing and is logged, never matched to an event registered under a cut or empty name.
TEST_F(AlertFixture, NamesWithSeparatorsAreLoggedNotRaised) {
    generator->Start("");
    for (const char* text : {"Zone=3 offen\n", "Tor; hinten"}) EXPECT_EQ(SendAlarm(port, text), text);
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("\"Zone=3 offen\" from 127.0.0.1 names no event"); }));
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("\"Tor; hinten\" from 127.0.0.1 names no event"); }));
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(AlertFixture, PiecesAreEchoedAndJoined) {
    generator->Start("");
    vg::Socket s = Connect(port);
    for (const char* piece : {"do", "o", "r"}) {
        ASSERT_TRUE(s.SendAll(std::string(piece), 1000));
        char back[8] = {};
        EXPECT_EQ(s.Receive(back, sizeof(back), 2000), long(strlen(piece)));
        EXPECT_STREQ(back, piece);
    }
    EXPECT_TRUE(listener.Ids().empty());  // nothing before the close
    HalfClose(s);
    EXPECT_EQ(ReadAll(s), "");
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{7});
}

TEST_F(AlertFixture, FullBufferIsDeliveredWithoutClose) {
    const std::string text(CAlertListener::kMaxText, 'x');
    ASSERT_EQ(generator->AddEvent(&listener, AlertDescription(11, text, "127.0.0.1"), nullptr), 11);
    generator->Start("");
    vg::Socket s = Connect(port);
    ASSERT_TRUE(s.SendAll(text + "yyyy", 2000));  // the rest is never read as text
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{11});
}

TEST_F(AlertFixture, OtherPeerIsRefusedUnlessAllowed) {
    generator->Start("");
    // Refused when it connects: no echo, a log line.
    EXPECT_EQ(SendAlarm(port, "door", "127.0.0.2"), "");
    EXPECT_TRUE(WaitUntil([&] { return log.Contains("127.0.0.2"); }));
    EXPECT_TRUE(listener.Ids().empty());

    auto settings = TestSettings();
    settings.acceptAnyPeer = true;
    CAlertSocketEventGenerator open(settings);
    RecordingListener any;
    ASSERT_EQ(open.AddEvent(&any, AlertDescription(3, "door", ""), nullptr), 3);
    open.Start("");
    SendAlarm(open.ListeningPort(0), "door", "127.0.0.2");
    EXPECT_EQ(any.WaitFor(1), std::vector<int32_t>{3});
}

TEST(AlertSocket, RegistrationRules) {
    auto settings = TestSettings();
    CAlertSocketEventGenerator generator(settings);
    RecordingListener listener;
    // No device address to accept the alarm from.
    EXPECT_EQ(generator.AddEvent(&listener, AlertDescription(1, "door", ""), nullptr), 0);
    EXPECT_NE(generator.GetErrorText().find("door"), std::string::npos);
    EXPECT_EQ(generator.AddEvent(&listener, "EVENTID=1;EVENTTYPE=2;IPADDRESS=127.0.0.1", nullptr), 0);
    // Same port: one listener; the same text keeps its first id but is accepted.
    EXPECT_EQ(generator.AddEvent(&listener, AlertDescription(1, "a", "127.0.0.1"), nullptr), 1);
    EXPECT_EQ(generator.AddEvent(&listener, AlertDescription(2, "a", "127.0.0.1"), nullptr), 2);
    EXPECT_EQ(generator.FindEvent("a"), 1);
    // A port of 0 is refused where any free port is not allowed.
    events::ReceiverSettings strictSettings;
    strictSettings.log = [](const std::string&) {};
    CAlertSocketEventGenerator strict(strictSettings);
    EXPECT_EQ(strict.AddEvent(&listener, AlertDescription(4, "b", "127.0.0.1", 0), nullptr), 0);
    // A port in use is refused.
    vg::Socket busy;
    ASSERT_TRUE(busy.Listen("127.0.0.1", 0));
    auto bound = settings;
    bound.allowAnyFreePort = false;
    CAlertSocketEventGenerator second(bound);
    EXPECT_EQ(second.AddEvent(&listener, AlertDescription(5, "c", "127.0.0.1", busy.LocalPort()), nullptr), 0);
    EXPECT_FALSE(second.GetErrorText().empty());
    std::ostringstream dump;
    generator.Dump(dump);
    EXPECT_EQ(dump.str(), "AlertSocket EventGenerator\n   1   a\n");
}

// Texts a device sends in a burst, one connection each and without waiting for the echo, are
// all in the kernel before the server has read the first: each is raised, none closed unread.
// The first connections of the burst are still being read while the rest arrive.
TEST_F(AlertFixture, EveryTextOfABurstFromOneAddressIsRaised) {
    generator->Start("");
    std::vector<vg::Socket> first, rest;
    for (int i = 0; i < 4; ++i) first.push_back(Connect(port));  // the address's four places
    for (int i = 0; i < 8; ++i) {
        rest.push_back(Connect(port));
        ASSERT_TRUE(rest.back().SendAll(std::string("door\n"), 1000));
    }
    for (vg::Socket& s : first) ASSERT_TRUE(s.SendAll(std::string("door\n"), 1000));
    EXPECT_EQ(listener.WaitFor(12, 10000).size(), 12u);
    for (vg::Socket& s : rest) EXPECT_EQ(ReadAll(s), "door\n");
}

// A connection over the limit waits for a place and is served once one is free; as many more
// may wait, and one beyond them is closed without an echo.
TEST_F(AlertFixture, AConnectionOverTheLimitWaitsForAPlaceAndOnlyTheWaitIsBounded) {
    auto settings = TestSettings(&log);
    settings.maxConnections = 3;
    settings.maxConnectionsPerAddress = 3;
    generator.reset();
    Make(settings);
    generator->Start("");
    std::vector<vg::Socket> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(Connect(port));
        ASSERT_TRUE(held.back().SendAll(std::string("x"), 1000));
        char c = 0;
        ASSERT_EQ(held.back().Receive(&c, 1, 2000), 1);  // the echo: a thread serves it
    }
    std::vector<vg::Socket> waiting;
    for (int i = 0; i < 3; ++i) {
        waiting.push_back(Connect(port));
        ASSERT_TRUE(waiting.back().SendAll(std::string("door\n"), 1000));
    }
    vg::Socket beyond = Connect(port);
    beyond.SendAll(std::string("door\n"), 1000);
    EXPECT_EQ(ReadAll(beyond), "");  // closed without an echo
    EXPECT_TRUE(listener.Ids().empty());
    held.clear();  // places free: the waiting ones are served, in turn
    for (vg::Socket& s : waiting) EXPECT_EQ(ReadAll(s, 10000), "door\n");
    EXPECT_EQ(listener.WaitFor(3, 10000), (std::vector<int32_t>{7, 7, 7}));
}

// Connections of one address that hold every place and fill the room where connections wait
// do not shut out a device's burst: the device's connections take their share of that room from
// the address holding most of it.
TEST_F(AlertFixture, OneAddressFillingTheWaitingRoomDoesNotShutOutADevice) {
    auto settings = TestSettings(&log);
    settings.acceptAnyPeer = true;
    settings.maxConnections = 4;
    settings.maxConnectionsPerAddress = 2;
    generator.reset();
    Make(settings);
    generator->Start("");
    std::vector<vg::Socket> idle;
    for (int i = 0; i < 6; ++i) {  // two in their exchange, four waiting: the room is full
        idle.push_back(ConnectFrom("127.0.0.2", port));
        ASSERT_TRUE(idle.back().IsValid());
        if (i < 2) {
            ASSERT_TRUE(idle.back().SendAll(std::string("x"), 1000));
            char c = 0;
            ASSERT_EQ(idle.back().Receive(&c, 1, 5000), 1);  // the echo: a thread serves it
        }
    }
    // Two take the last places and hold them until their texts come; the third finds the room
    // full: one of the idle address's waiting connections gives way to it.
    std::vector<vg::Socket> burst;
    for (int i = 0; i < 4; ++i) burst.push_back(Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("Too many"); }));
    EXPECT_TRUE(log.Contains("Too many connections from 127.0.0.2"));
    for (vg::Socket& s : burst) ASSERT_TRUE(s.SendAll(std::string("door\n"), 1000));
    for (vg::Socket& s : burst) EXPECT_EQ(ReadAll(s, 10000), "door\n");
    EXPECT_EQ(listener.WaitFor(4, 10000), (std::vector<int32_t>{7, 7, 7, 7}));
}

// The wait for a place is bounded too: while the one place stays taken by a peer that keeps
// sending (it is never silent), a waiting connection is refused once it waited the silence
// limit, and the log says why.
TEST_F(AlertFixture, AWaitForAPlaceEndsAtTheSilenceLimitWithItsReason) {
    auto settings = TestSettings(&log);
    settings.maxConnections = 1;
    settings.maxConnectionsPerAddress = 1;
    settings.silenceLimitMs = 800;
    generator.reset();
    Make(settings);
    generator->Start("");
    vg::Socket held = Connect(port);
    ASSERT_TRUE(held.SendAll(std::string("x"), 1000));
    char c = 0;
    ASSERT_EQ(held.Receive(&c, 1, 5000), 1);  // the echo: the place is taken
    vg::Socket waiting = Connect(port);
    ASSERT_TRUE(waiting.SendAll(std::string("door\n"), 1000));
    bool refused = false;
    const int64_t t0 = vg::MonotonicMs();
    while (!refused && vg::MonotonicMs() - t0 < 8000) {
        ASSERT_TRUE(held.SendAll(std::string("x"), 1000));  // never silent, never a whole text
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        refused = log.Contains("Connection from 127.0.0.1 found no place within 1 s");
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadAll(waiting, 2000), "");
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(AlertFixture, FloodIsSurvivedAndEveryWorkerEnds) {
    // Connections the kernel completes only after the client gave up look like silent peers;
    // their silence limit ends them.
    auto settings = TestSettings(&log);
    settings.silenceLimitMs = 1500;
    generator.reset();
    Make(settings);
    generator->Start("");
    // 200 connections opened at once (far more than the backlog and the worker limit); each that
    // gets through within the bounded time closes at once, sends and closes, or sends and
    // half-closes.
    struct Client {
        int fd;
        bool done;
    };
    std::vector<Client> clients;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    for (int i = 0; i < 200; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        clients.push_back({fd, false});
    }
    int connected = 0;
    const int64_t until = vg::MonotonicMs() + 2500;
    while (vg::MonotonicMs() < until && connected < 200) {
        std::vector<pollfd> waiting;
        for (const Client& c : clients)
            if (!c.done) waiting.push_back({c.fd, POLLOUT, 0});
        if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
        for (const pollfd& p : waiting) {
            if (!(p.revents & (POLLOUT | POLLERR | POLLHUP))) continue;
            const int i = int(std::find_if(clients.begin(), clients.end(), [&](const Client& c) { return c.fd == p.fd; }) -
                              clients.begin());
            if (i % 3 == 1) ::send(p.fd, "flood", 5, MSG_NOSIGNAL);
            if (i % 3 == 2) {
                ::send(p.fd, "door", 4, MSG_NOSIGNAL);
                ::shutdown(p.fd, SHUT_WR);
            }
            clients[size_t(i)].done = true;
            ++connected;
        }
    }
    for (const Client& c : clients) ::close(c.fd);
    EXPECT_GT(connected, 0);
    const CAlertListener* l = generator->Listener(0);
    // A handshake the server dropped while its queue was full completes only when a kernel sends
    // its part again (the closed clients' ends are resent for many seconds, with growing gaps):
    // such a connection comes late and takes a worker, up to its silence limit when it is silent.
    // Allow for that.
    EXPECT_TRUE(WaitUntil([&] { return l->Workers() == 0 && l->Threads() == 0; }, 30000))
        << l->Workers() << " workers, " << l->Threads() << " threads";
    EXPECT_TRUE(l->IsListening());
    ASSERT_EQ(generator->AddEvent(&listener, AlertDescription(12, "after", "127.0.0.1"), nullptr), 12);
    // The listener serves alarms again. A straggler of the flood may still hold the workers one
    // address may have, and then the alarm is refused as it should be: the device sends again.
    std::string echo;
    EXPECT_TRUE(WaitUntil([&] {
        echo = SendAlarm(port, "after");
        return echo == "after";
    })) << "last answer \"" << echo << "\"";
    EXPECT_TRUE(WaitUntil([&] {
        const auto ids = listener.Ids();
        return std::find(ids.begin(), ids.end(), 12) != ids.end();
    }));
}

TEST(AlertSocket, SilentPeerEndsAtTheSilenceLimitAndStopIsPrompt) {
    auto settings = TestSettings();
    settings.silenceLimitMs = 500;
    CAlertSocketEventGenerator generator(settings);
    RecordingListener listener;
    ASSERT_EQ(generator.AddEvent(&listener, AlertDescription(1, "door", "127.0.0.1"), nullptr), 1);
    generator.Start("");
    const uint16_t port = generator.ListeningPort(0);
    // A peer that never sends: the server ends the connection at its silence limit.
    vg::Socket silent = Connect(port);
    int64_t t0 = vg::MonotonicMs();
    EXPECT_EQ(ReadAll(silent, 3000), "");
    EXPECT_LT(vg::MonotonicMs() - t0, 2000);
    // A peer that sent a text without a line end and never closes gets it delivered at the limit.
    vg::Socket slow = Connect(port);
    slow.SendAll(std::string("door"), 1000);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{1});

    // Stop with connections held open ends every thread at once.
    auto patient = TestSettings();
    patient.maxConnectionsPerAddress = 5;
    CAlertSocketEventGenerator other(patient);
    ASSERT_EQ(other.AddEvent(&listener, AlertDescription(2, "x", "127.0.0.1"), nullptr), 2);
    std::vector<vg::Socket> held;
    for (int i = 0; i < 5; ++i) held.push_back(Connect(other.ListeningPort(0)));
    ASSERT_TRUE(WaitUntil([&] { return other.Listener(0)->Workers() == 5; }));
    t0 = vg::MonotonicMs();
    other.Stop();
    EXPECT_LT(vg::MonotonicMs() - t0, 1000);
    EXPECT_EQ(other.Listener(0)->Threads(), 0u);
    EXPECT_FALSE(other.Listener(0)->IsListening());
}
