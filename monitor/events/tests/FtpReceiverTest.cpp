// The FTP event receiver against curl, python's ftplib and raw control connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>

#include "common/config/PasswordCipher.h"
#include "monitor/events/CFtpServer.h"
#include "monitor/events/FtpCommandReader.h"
#include "monitor/events/tests/ReceiverTestUtil.h"

using namespace receivers_test;

namespace {

std::string FtpDescription(int id, const std::string& address, int port = 0) {
    return "EVENTID=" + std::to_string(id) + ";EVENTSTRING=e;EVENTTYPE=1;FTPPORT=" + std::to_string(port) +
           ";IPADDRESS=" + address;
}

struct FtpFixture : ::testing::Test {
    TestLog log;
    RecordingListener listener;
    std::unique_ptr<CFtpWrapper> ftp;
    uint16_t port = 0;
    std::string upload;

    void SetUp() override {
        auto settings = TestSettings(&log);
        settings.silenceLimitMs = 5000;
        // Protocol tests: the client's connections may outlive it (resets); the per-address
        // limit has tests of its own.
        settings.maxConnectionsPerAddress = 20;
        ftp = std::make_unique<CFtpWrapper>(settings);
        ASSERT_EQ(ftp->AddEvent(&listener, FtpDescription(5, "127.0.0.1"), nullptr), 5);
        ASSERT_EQ(ftp->AddEvent(&listener, FtpDescription(6, "127.0.0.3"), nullptr), 6);
        port = ftp->ListeningPort(0);
        ASSERT_NE(port, 0);
        ftp->Start("");
        upload = TempFile("alarm.jpg", std::string(200000, 'j'));
    }
    std::string Url() const { return "ftp://user:kelp@127.0.0.1:" + std::to_string(port) + "/ftp/upload/image"; }

    // Logs in on a raw control connection.
    vg::Socket Login(const std::string& source = "127.0.0.1") {
        vg::Socket s = ConnectFrom(source, port);
        EXPECT_EQ(ReadReply(s), "220 Enter Username.\r\n");
        s.SendAll(std::string("USER user\r\n"), 1000);
        EXPECT_EQ(ReadReply(s), "331 User name okay, need password.\r\n");
        s.SendAll(std::string("PASS kelp\r\n"), 1000);
        EXPECT_EQ(ReadReply(s), "230 User logged in, proceed.\r\n");
        return s;
    }
    std::string Ask(vg::Socket& s, const std::string& line) {
        s.SendAll(line, 1000);
        return ReadReply(s);
    }
    // Sends PASV: the data port offered (0 when the reply is no 227), and its address.
    uint16_t Passive(vg::Socket& s, std::string* address = nullptr) {
        const std::string reply = Ask(s, "PASV\r\n");
        unsigned a, b, c, d, p1, p2;
        if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &a, &b, &c, &d, &p1, &p2) != 6) {
            ADD_FAILURE() << reply;
            return 0;
        }
        if (address)
            *address = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
        return uint16_t(p1 * 256 + p2);
    }
};

}  // namespace

TEST_F(FtpFixture, CurlPassiveUploadRaisesTheDevicesEvent) {
    EXPECT_EQ(RunCommand("curl -s -S --disable-epsv -T " + upload + " " + Url()), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{5});
}

TEST_F(FtpFixture, CurlActiveUploadRaisesTheDevicesEvent) {
    EXPECT_EQ(RunCommand("curl -s -S --ftp-port 127.0.0.1 --disable-epsv -T " + upload + " " + Url()), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{5});
}

TEST(FtpReceiver, DeviceConfiguredByNameRaisesItsEvent) {
    TestLog log;
    RecordingListener listener;
    CFtpWrapper ftp(TestSettings(&log));
    ASSERT_EQ(ftp.AddEvent(&listener, FtpDescription(7, "localhost"), nullptr), 7);
    ftp.Start("");
    const std::string file = TempFile("byname.jpg", "jpeg");
    EXPECT_EQ(RunCommand("curl -s -S --disable-epsv -T " + file + " ftp://user:kelp@127.0.0.1:" +
                         std::to_string(ftp.ListeningPort(0)) + "/ftp/upload/image"),
              0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{7});
}

TEST_F(FtpFixture, FtplibUploadsBothWaysAndQuits) {
    const std::string script = TempFile("ftp.py",
                                        "import ftplib, sys\n"
                                        "for passive in (True, False):\n"
                                        "    f = ftplib.FTP()\n"
                                        "    f.connect('127.0.0.1', int(sys.argv[1]), timeout=5)\n"
                                        "    f.login('user', 'kelp')\n"
                                        "    f.set_pasv(passive)\n"
                                        "    f.cwd('/ftp/upload/')\n"
                                        "    f.storbinary('STOR image', open(sys.argv[2], 'rb'))\n"
                                        "    f.quit()\n");
    EXPECT_EQ(RunCommand("/usr/bin/python3 " + script + " " + std::to_string(port) + " " + upload), 0);
    EXPECT_EQ(listener.WaitFor(2), (std::vector<int32_t>{5, 5}));
}

TEST_F(FtpFixture, UploadFromAnotherAddressRaisesNothing) {
    // Refused when it connects, and logged like the other receivers' refusals.
    EXPECT_NE(RunCommand("curl -s -S --interface 127.0.0.2 --disable-epsv -T " + upload + " " + Url()), 0);
    EXPECT_TRUE(log.Contains("127.0.0.2"));
    EXPECT_TRUE(listener.Ids().empty());
    // An upload that reaches the receiver from an address without an event is logged too.
    ftp->OnUpload("127.0.0.9");
    EXPECT_TRUE(log.Contains("upload from 127.0.0.9"));
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(FtpFixture, WrongLoginEndsTheConnection) {
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{"user", "KELP"}, {"User", "kelp"}, {"user", ""}, {"root", "kelp"}};
    for (const Case& c : cases) {
        vg::Socket s = Connect(port);
        ReadReply(s);
        Ask(s, std::string("USER ") + c.user + "\r\n");
        EXPECT_EQ(Ask(s, std::string("PASS ") + c.password + "\r\n"), "530 Not logged in.\r\n") << c.user;
        EXPECT_EQ(ReadAll(s), "") << c.user;
    }
}

TEST_F(FtpFixture, NothingButLoginBeforeTheLogin) {
    vg::Socket s = Connect(port);
    ReadReply(s);
    EXPECT_EQ(Ask(s, "STOR a.jpg\r\n"), "530 Not logged in.\r\n");
    EXPECT_EQ(Ask(s, "PORT 127,0,0,1,4,1\r\n"), "530 Not logged in.\r\n");
    EXPECT_EQ(Ask(s, "PASV\r\n"), "530 Not logged in.\r\n");
    EXPECT_EQ(Ask(s, "LIST\r\n"), "530 Not logged in.\r\n");
    EXPECT_EQ(Ask(s, "NOOP\r\n"), "200 Command okay.\r\n");
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(FtpFixture, LoginComesFromTheSettings) {
    auto settings = TestSettings();
    settings.ftpLogin.user = "cam";
    settings.ftpLogin.password = "s3 cret";  // blanks belong to the password
    CFtpWrapper other(settings);
    ASSERT_NE(other.AddEvent(&listener, FtpDescription(9, "127.0.0.1"), nullptr), 0);
    other.Start("");
    const std::string url = "ftp://127.0.0.1:" + std::to_string(other.ListeningPort(0)) + "/image";
    EXPECT_NE(RunCommand("curl -s --disable-epsv -u user:kelp -T " + upload + " " + url), 0);
    EXPECT_NE(RunCommand("curl -s --disable-epsv -u cam:s3 -T " + upload + " " + url), 0);
    EXPECT_EQ(RunCommand("curl -s -S --disable-epsv -u 'cam:s3 cret' -T " + upload + " " + url), 0);
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{9});
}

// A login of the longest user name and password the receiver takes, 255 letters each, in scripts
// of two, three and four bytes a letter: ftplib and curl each send it as one line in one write.
TEST(FtpReceiver, LoginsOf255LettersInAnyScript) {
    struct Script {
        const char* name;
        const char* userLetter;
        const char* passwordLetter;
    } scripts[] = {{"Greek", "\u03bb", "\u03c9"}, {"Japanese", "\u8a9e", "\u3042"}, {"emoji", "\U0001F600", "\U0001F512"}};
    const std::string file = TempFile("letters.jpg", "jpeg");
    for (const Script& script : scripts) {
        std::string user, password;
        for (int i = 0; i < 255; ++i) user += script.userLetter, password += script.passwordLetter;
        TestLog log;
        RecordingListener listener;
        auto settings = TestSettings(&log);
        settings.ftpLogin.user = user;
        settings.ftpLogin.password = password;
        CFtpWrapper ftp(settings);
        ASSERT_EQ(ftp.AddEvent(&listener, FtpDescription(3, "127.0.0.1"), nullptr), 3);
        ftp.Start("");
        const std::string port = std::to_string(ftp.ListeningPort(0));
        const std::string login = TempFile("login.txt", user + "\n" + password);
        const std::string py = TempFile("login.py",
                                        "import ftplib, sys\n"
                                        "user, password = open(sys.argv[2], encoding='utf-8').read().split('\\n')\n"
                                        "f = ftplib.FTP(encoding='utf-8')\n"
                                        "f.connect('127.0.0.1', int(sys.argv[1]), timeout=5)\n"
                                        "f.login(user, password)\n"
                                        "f.storbinary('STOR image', open(sys.argv[3], 'rb'))\n"
                                        "f.quit()\n");
        EXPECT_EQ(RunCommand("/usr/bin/python3 " + py + " " + port + " " + login + " " + file), 0) << script.name;
        EXPECT_EQ(RunCommand("curl -s -S --disable-epsv -u '" + user + ":" + password + "' -T " + file +
                             " ftp://127.0.0.1:" + port + "/image"),
                  0)
            << script.name;
        EXPECT_EQ(listener.WaitFor(2), (std::vector<int32_t>{3, 3})) << script.name;
        EXPECT_FALSE(log.Contains("failed login")) << script.name;
    }
}

// A user name or password over its limit, as ftplib and curl send it (one line in one write), is
// refused with a refusal code: never answered as if the command had succeeded.
TEST_F(FtpFixture, OverlongLoginWordsAreRefusedForFtplibAndCurl) {
    auto times = [](const std::string& letter, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += letter;
        return text;
    };
    const std::string py = TempFile("overlong.py",
                                    "import ftplib, sys\n"
                                    "user, password = open(sys.argv[2], encoding='utf-8').read().split('\\n')\n"
                                    "f = ftplib.FTP(encoding='utf-8')\n"
                                    "f.connect('127.0.0.1', int(sys.argv[1]), timeout=5)\n"
                                    "try:\n"
                                    "    f.login(user, password)\n"
                                    "except ftplib.error_perm as e:\n"
                                    "    sys.exit(0 if str(e)[:3] in ('500', '501') else 1)\n"
                                    "sys.exit(2)\n");
    // Over the bytes of one read (ASCII, four-byte letters) and, within them, over the letters.
    for (const std::string& word : {std::string(1100, 'a'), times("\U0001F600", 256), times("\u03bb", 256)}) {
        for (const bool asUser : {true, false}) {
            const std::string user = asUser ? word : "user", password = asUser ? "kelp" : word;
            const std::string login = TempFile("overlong.txt", user + "\n" + password);
            EXPECT_EQ(RunCommand("/usr/bin/python3 " + py + " " + std::to_string(port) + " " + login), 0)
                << word.size() << (asUser ? " bytes as user" : " bytes as password");
            // 67: the login was denied (not a failed data connection after a login taken as done).
            EXPECT_EQ(RunCommand("curl -s --disable-epsv -u '" + user + ":" + password + "' -T " + upload +
                                 " ftp://127.0.0.1:" + std::to_string(port) + "/image"),
                      67)
                << word.size() << (asUser ? " bytes as user" : " bytes as password");
        }
    }
    EXPECT_TRUE(listener.Ids().empty());
}

TEST_F(FtpFixture, PortOnlyToTheClientAndAboveTheReservedPorts) {
    vg::Socket s = Login();
    EXPECT_EQ(Ask(s, "PORT 10,0,0,5,4,1\r\n"), "500 Illegal PORT command.\r\n");
    EXPECT_EQ(Ask(s, "PORT 127,0,0,1,3,255\r\n"), "500 Illegal PORT command.\r\n");  // 1023
    EXPECT_EQ(Ask(s, "PORT 127,0,0,1,4,1,9\r\n"), "501 Syntax error in parameters or arguments.\r\n");
    EXPECT_EQ(Ask(s, "PORT 127,0,0,1,4,1\r\n"), "200 Port Command Successful\r\n");  // 1025
}

TEST_F(FtpFixture, RawActiveExchange) {
    vg::Socket data;
    ASSERT_TRUE(data.Listen("127.0.0.1", 0));
    const uint16_t dataPort = data.LocalPort();
    vg::Socket s = Login();
    EXPECT_EQ(Ask(s, "TYPE I\r\n"), "200 Type set to I\r\n");
    EXPECT_EQ(Ask(s, "PORT 127,0,0,1," + std::to_string(dataPort / 256) + "," + std::to_string(dataPort % 256) +
                         "\r\n"),
              "200 Port Command Successful\r\n");
    // Split over two reads and in lower case.
    s.SendAll(std::string("st"), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.SendAll(std::string("or a.jpg\r\n"), 1000);
    EXPECT_EQ(ReadReply(s), "150 File status okay; about to open data connection.\r\n");
    // The event comes with the command, before any data.
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{5});
    int status = 0;
    vg::Socket in = data.Accept(2000, -1, &status);
    ASSERT_TRUE(in.IsValid());
    in.SendAll(std::string(5000, 'd'), 1000);
    in.Close();
    EXPECT_EQ(ReadReply(s), "226 Closing data connection.\r\n");
    EXPECT_EQ(Ask(s, "PWD\r\n"), "257 \"/FtpServer\" is current directory.\r\n");
    EXPECT_EQ(Ask(s, "CWD x\r\n"), "250 CWD command successful.\r\n");
    EXPECT_EQ(Ask(s, "REST 0\r\n"), "350 Requested file action pending further information.\r\n");
    EXPECT_EQ(Ask(s, "SIZE x\r\n"), "502 Command not implemented\r\n");
    // A line longer than the longest line the receiver takes is refused, and the rest of it, up to
    // the line feed that ends it, is no command of its own.
    EXPECT_EQ(Ask(s, std::string(events::CFtpCommandReader::kMaxLine + 2, 'N')), "500 Command line too long.\r\n");
    EXPECT_EQ(Ask(s, "the end of that line\r\nNOOP\r\n"), "200 Command okay.\r\n");
    EXPECT_EQ(Ask(s, "QUIT\r\n"), "221 Service closing control connection.\r\n");
    EXPECT_EQ(ReadAll(s), "");
}

TEST_F(FtpFixture, PassiveDataOnlyFromTheClient) {
    vg::Socket s = Login();
    std::string address;
    const uint16_t dataPort = Passive(s, &address);
    ASSERT_NE(dataPort, 0);
    EXPECT_EQ(address, "127.0.0.1");
    vg::Socket intruder = ConnectFrom("127.0.0.2", dataPort);
    ASSERT_TRUE(intruder.IsValid());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vg::Socket data = ConnectFrom("127.0.0.1", dataPort);
    ASSERT_TRUE(data.IsValid());
    EXPECT_EQ(Ask(s, "STOR a.jpg\r\n"), "150 File status okay; about to open data connection.\r\n");
    EXPECT_EQ(ReadAll(intruder), "");  // closed by the server
    data.SendAll(std::string(3000, 'd'), 1000);
    data.Close();
    EXPECT_EQ(ReadReply(s), "226 Closing data connection.\r\n");
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{5});
    EXPECT_TRUE(log.Contains("127.0.0.2"));
    // The control connection stays for the next command.
    EXPECT_EQ(Ask(s, "QUIT\r\n"), "221 Service closing control connection.\r\n");
}

TEST_F(FtpFixture, StorIsAnnouncedWhenTheClientResetsBeforeTheReply) {
    vg::Socket data;
    ASSERT_TRUE(data.Listen("127.0.0.1", 0));
    const uint16_t p = data.LocalPort();
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        vg::Socket s = Login();
        Ask(s, "PORT 127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) + "\r\n");
        ASSERT_TRUE(s.SendAll(std::string("STOR a.jpg\r\n"), 1000));
        linger reset{1, 0};
        ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        s.Close();
        ASSERT_EQ(listener.WaitFor(size_t(i + 1), 2000).size(), size_t(i + 1)) << "upload " << i + 1 << " lost";
    }
}

TEST_F(FtpFixture, ActiveConnectFailureIsNotReportedAsSuccess) {
    vg::Socket s = Login();
    vg::Socket closed;
    ASSERT_TRUE(closed.Listen("127.0.0.1", 0));
    const uint16_t p = closed.LocalPort();
    closed.Close();  // nobody listens there now
    Ask(s, "PORT 127,0,0,1," + std::to_string(p / 256) + "," + std::to_string(p % 256) + "\r\n");
    EXPECT_EQ(Ask(s, "STOR a\r\n"), "150 File status okay; about to open data connection.\r\n");
    EXPECT_EQ(ReadReply(s), "425 Can't open data connection.\r\n");
}

TEST_F(FtpFixture, LongLinesAreRefused) {
    vg::Socket s = Login();
    EXPECT_EQ(Ask(s, "TYPE " + std::string(300, 'A') + "\r\n"), "501 Syntax error in parameters or arguments.\r\n");
    // One long line, in pieces each shorter and each longer than the longest read taken, gets
    // one refusal: a second one would answer the next command.
    for (const size_t piece : {size_t(400), events::CFtpCommandReader::kMaxLine + 501}) {
        for (int i = 0; i < 3; ++i) {
            s.SendAll(std::string(piece, 'B'), 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_EQ(ReadReply(s), "500 Command line too long.\r\n") << piece;
        s.SendAll(std::string("tail of the long line\r\n"), 1000);
        EXPECT_EQ(Ask(s, "NOOP\r\n"), "200 Command okay.\r\n") << piece;
    }
}

// A client may send its commands ahead of the replies, in one write: every command is answered
// in order, and an over-long line among them gets one refusal without taking the next command.
TEST_F(FtpFixture, CommandsSentAheadAreAnsweredInOrder) {
    vg::Socket s = ConnectFrom("127.0.0.1", port);
    std::string write = "USER user\r\nPASS kelp\r\n", expected = "220 Enter Username.\r\n";
    expected += "331 User name okay, need password.\r\n230 User logged in, proceed.\r\n";
    for (int i = 0; i < 200; ++i) {
        write += "NOOP\r\n";
        expected += "200 Command okay.\r\n";
    }
    write += std::string(1100, 'L') + "\r\nTYPE I\r\nQUIT\r\n";
    expected += "500 Command line too long.\r\n200 Type set to I\r\n221 Service closing control connection.\r\n";
    ASSERT_TRUE(s.SendAll(write, 2000));
    EXPECT_EQ(ReadAll(s, 5000), expected);
}

// Commands sent behind an upload wait on the control connection while its bytes come on the
// data connection, and are answered after its 226. An over-long line in many writes, the last one
// carrying the next command, is refused once and that command is answered.
TEST_F(FtpFixture, CommandsQueuedBehindAnUploadAreAnsweredAfterIt) {
    vg::Socket s = Login();
    const uint16_t dataPort = Passive(s);
    ASSERT_NE(dataPort, 0);
    vg::Socket data = ConnectFrom("127.0.0.1", dataPort);
    ASSERT_TRUE(data.IsValid());
    ASSERT_TRUE(s.SendAll(std::string("STOR a.jpg\r\nNOOP\r\nPWD\r\n"), 1000));
    EXPECT_EQ(ReadReply(s), "150 File status okay; about to open data connection.\r\n");
    EXPECT_EQ(listener.WaitFor(1), std::vector<int32_t>{5});
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(data.SendAll(std::string(10000, 'd'), 1000));
    data.Close();
    EXPECT_EQ(ReadReply(s), "226 Closing data connection.\r\n");
    EXPECT_EQ(ReadReply(s), "200 Command okay.\r\n");
    EXPECT_EQ(ReadReply(s), "257 \"/FtpServer\" is current directory.\r\n");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(s.SendAll(std::string(700, 'L'), 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(s.SendAll(std::string(1100, 'L') + "\r\nNOOP\r\nQUIT\r\n", 1000));
    EXPECT_EQ(ReadAll(s), "500 Command line too long.\r\n200 Command okay.\r\n221 Service closing control connection.\r\n");
}

TEST_F(FtpFixture, PeersThatResetDoNotKillTheProcess) {
    // Replies to peers that are gone must fail quietly, never raise SIGPIPE.
    for (int i = 0; i < 20; ++i) {
        vg::Socket s = Connect(port);
        s.SendAll(std::string("NOOP\r\nNOOP\r\nNOOP\r\n"), 1000);
        linger reset{1, 0};
        ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        s.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // within the small backlog
    }
    vg::Socket s = Login();
    EXPECT_EQ(Ask(s, "NOOP\r\n"), "200 Command okay.\r\n");
}

// The silence limit is for a peer that stopped: commands arriving one after the other keep a
// connection for longer than the limit, and once they stop it ends within the limit.
TEST(FtpReceiver, ConnectionEndsOnceItsPeerIsSilentForTheLimit) {
    auto settings = TestSettings();
    settings.silenceLimitMs = 700;
    CFtpServer server(settings);
    ASSERT_TRUE(server.Start(nullptr, 0));
    vg::Socket s = Connect(server.Port());
    ReadReply(s);
    const int64_t t0 = vg::MonotonicMs();
    while (vg::MonotonicMs() - t0 < 2000) {
        ASSERT_TRUE(s.SendAll(std::string("NOOP\r\n"), 500));
        ASSERT_EQ(ReadReply(s, 1000), "200 Command okay.\r\n") << "ended after " << vg::MonotonicMs() - t0 << " ms";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int64_t t1 = vg::MonotonicMs();
    EXPECT_EQ(ReadAll(s, 5000), "");
    EXPECT_LT(vg::MonotonicMs() - t1, 3000);
}

// Whether the kernel still holds the server's end of the connection from clientPort to
// serverPort on the loopback network (in any state).
bool ServerSideExists(uint16_t serverPort, uint16_t clientPort) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote;
        fields >> slot >> local >> remote;
        auto port = [](const std::string& address) {
            const size_t colon = address.find(':');
            return colon == std::string::npos ? 0u : unsigned(std::stoul(address.substr(colon + 1), nullptr, 16));
        };
        if (port(local) == serverPort && port(remote) == clientPort) return true;
    }
    return false;
}

// A peer that keeps sending commands but never reads the replies: the server's sends block, so
// nothing more is read from it and the connection ends at the silence limit, and the server's
// end is gone then, not minutes later behind replies the peer will never take.
TEST(FtpReceiver, APeerThatNeverReadsIsGoneAtTheSilenceLimit) {
    auto settings = TestSettings();
    settings.silenceLimitMs = 700;
    CFtpServer server(settings);
    ASSERT_TRUE(server.Start(nullptr, 0));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    vg::Socket s(fd);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    sockaddr_in me{};
    socklen_t meLength = sizeof(me);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&me), &meLength), 0);
    const uint16_t myPort = ntohs(me.sin_port);
    const int64_t t0 = vg::MonotonicMs();
    // Commands until the server no longer takes them (its replies fill both buffers), bounded.
    std::string noops;
    for (int i = 0; i < 4096; ++i) noops += "NOOP\r\n";
    int64_t lastProgress = vg::MonotonicMs();
    while (vg::MonotonicMs() - lastProgress < 200 && vg::MonotonicMs() - t0 < 600) {
        if (::send(fd, noops.data(), noops.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) lastProgress = vg::MonotonicMs();
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ServerSideExists(server.Port(), myPort));
    bool gone = false;
    while (!gone && vg::MonotonicMs() - t0 < 700 + 2000) {
        gone = !ServerSideExists(server.Port(), myPort);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone) << "the server's end outlived the connection's silence limit";
}

TEST(FtpReceiver, StopEndsEveryConnectionAndTheLimitHolds) {
    TestLog log;
    auto settings = TestSettings(&log);
    settings.maxConnections = 3;
    CFtpServer server(settings);
    ASSERT_TRUE(server.Start(nullptr, 0));
    std::vector<vg::Socket> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(Connect(server.Port()));
        EXPECT_EQ(ReadReply(held.back()), "220 Enter Username.\r\n");
    }
    // One over the limit waits for a place without a greeting; the stop tells it why it ends.
    vg::Socket extra = Connect(server.Port());
    EXPECT_EQ(ReadAll(extra, 300), "");
    const int64_t t0 = vg::MonotonicMs();
    server.Stop();
    EXPECT_LT(vg::MonotonicMs() - t0, 1000);
    EXPECT_EQ(server.Threads(), 0u);
    EXPECT_EQ(ReadAll(extra, 1000), "421 Service not available, closing control connection.\r\n");
    EXPECT_TRUE(log.Contains("Connection from 127.0.0.1 found no place before the receiver stopped"));
    for (auto& s : held) EXPECT_EQ(ReadAll(s, 1000), "");
}

TEST(FtpCommandReader, SplitsLines) {
    events::CFtpCommandReader reader;
    events::FtpCommand c;
    EXPECT_EQ(reader.Next(c), events::CFtpCommandReader::Result::NeedMore);
    reader.Feed("US", 2);
    EXPECT_EQ(reader.Next(c), events::CFtpCommandReader::Result::NeedMore);
    const std::string rest = "ER  user extra\r\nPASS kelp\r\nPASS  Fj0rd & Co \r\nNOOP\r\n";
    reader.Feed(rest.data(), rest.size());
    ASSERT_EQ(reader.Next(c), events::CFtpCommandReader::Result::Command);
    EXPECT_EQ(c.word, "USER");
    EXPECT_EQ(c.argument, "user");
    EXPECT_EQ(c.text, " user extra");
    ASSERT_EQ(reader.Next(c), events::CFtpCommandReader::Result::Command);  // the second line is kept
    EXPECT_EQ(c.word, "PASS");
    EXPECT_EQ(c.argument, "kelp");
    EXPECT_EQ(c.text, "kelp");
    // A password is everything after the one blank that follows the command, blanks included.
    ASSERT_EQ(reader.Next(c), events::CFtpCommandReader::Result::Command);
    EXPECT_EQ(c.text, " Fj0rd & Co ");
    ASSERT_EQ(reader.Next(c), events::CFtpCommandReader::Result::Command);
    EXPECT_EQ(c.word, "NOOP");
    EXPECT_EQ(c.text, "");
}

// What a reader answers to a sequence of reads: each command word, or "500" for a line refused as
// too long, in order.
std::vector<std::string> Answers(const std::vector<std::string>& reads, size_t* heldAfter = nullptr) {
    events::CFtpCommandReader reader;
    std::vector<std::string> answers;
    for (const std::string& read : reads) {
        reader.Feed(read.data(), read.size());
        events::FtpCommand c;
        for (auto r = reader.Next(c); r != events::CFtpCommandReader::Result::NeedMore; r = reader.Next(c))
            answers.push_back(r == events::CFtpCommandReader::Result::TooLong ? "500"
                              : r == events::CFtpCommandReader::Result::BadWord ? "501"
                                                                                 : c.word);
    }
    if (heldAfter) *heldAfter = reader.Pending();
    return answers;
}

TEST(FtpCommandReader, EveryLineOfAReadIsAnsweredInOrder) {
    const size_t over = events::CFtpCommandReader::kMaxLine + 1;
    const std::string longLine(1100, 'x');
    std::vector<std::string> noops(200, "NOOP");
    std::string pipelined;
    for (int i = 0; i < 200; ++i) pipelined += "NOOP\r\n";
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        V reads;
        V answers;
    } cases[] = {
        {"a long line and the next command in one read", {longLine + "\r\nUSER alarm\r\n"}, {"500", "USER"}},
        {"a long line in pieces, its tail with the next command",
         {std::string(600, 'B'), std::string(600, 'B'), std::string(over, 'B') + "\r\nNOOP\r\n"},
         {"500", "NOOP"}},
        {"the tail alone, then the command", {std::string(over, 'B'), std::string(over, 'B'), "\r\n", "NOOP\r\n"},
         {"500", "NOOP"}},
        {"two long lines and a command in one read", {longLine + "\n" + longLine + "\r\nPASS a\r\nNOOP"},
         {"500", "500", "PASS"}},
        {"the longest line taken, then one byte more",
         {std::string(events::CFtpCommandReader::kMaxLine, 'C') + "\n" + std::string(over, 'D') + "\nQUIT\n"},
         {"501", "500", "QUIT"}},
        {"200 commands sent ahead of the replies", {pipelined}, noops},
    };
    for (const Case& c : cases) {
        size_t held = 0;
        EXPECT_EQ(Answers(c.reads, &held), c.answers) << c.what;
        EXPECT_LE(held, events::CFtpCommandReader::kMaxLine) << c.what;
    }
}

TEST(FtpCommandReader, WordsCountLettersInOneRead) {
    using Result = events::CFtpCommandReader::Result;
    struct Case {
        const char* letter;
        size_t count;
        Result result;
    } cases[] = {
        {"a", 255, Result::Command},          {"a", 256, Result::BadWord},
        {"\u03bb", 255, Result::Command},     {"\u03bb", 256, Result::BadWord},
        {"\u8a9e", 255, Result::Command},     {"\u8a9e", 256, Result::BadWord},
        {"\U0001F600", 255, Result::Command}, {"\U0001F600", 256, Result::TooLong},
    };
    for (const Case& c : cases) {
        std::string word;
        for (size_t i = 0; i < c.count; ++i) word += c.letter;
        const std::string line = "PASS " + word + "\r\n";
        // A line the receiver takes fits one read; a longer one arrives in pieces here.
        const size_t piece = line.size() <= events::CFtpCommandReader::kMaxLine + 1 ? line.size() : 500;
        EXPECT_EQ(piece == line.size(), c.result != Result::TooLong) << c.letter << " x" << c.count;
        events::CFtpCommandReader reader;
        events::FtpCommand command;
        Result result = Result::NeedMore;
        for (size_t at = 0; at < line.size() && result == Result::NeedMore; at += piece) {
            reader.Feed(line.data() + at, std::min(piece, line.size() - at));
            result = reader.Next(command);
        }
        EXPECT_EQ(result, c.result) << c.letter << " x" << c.count;
        if (c.result == Result::Command) {
            EXPECT_EQ(command.text, word);
        }
    }
}

TEST(FtpCommandReader, PortArguments) {
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        uint16_t port;
    } cases[] = {
        {"192,168,0,5,4,1", true, "192.168.0.5", 1025},
        {"10,0,0,1,255,255", true, "10.0.0.1", 65535},
        {" 1, 2,3 ,4,0,21", true, "1.2.3.4", 21},
        {"256,0,0,1,4,1", false, "", 0},
        {"1,2,3,4,5", false, "", 0},
        {"1,2,3,4,5,6,7", false, "", 0},
        {"1,2,3,4,5,x", false, "", 0},
        {"1,2,3,4,,6", false, "", 0},
        {"0001,2,3,4,5,6", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string address;
        uint16_t port = 0;
        EXPECT_EQ(events::ParsePortArgument(c.text, address, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(port, c.port);
        }
    }
    EXPECT_TRUE(events::SameCommand("stor", "STOR"));
    EXPECT_FALSE(events::SameCommand("STORE", "STOR"));
    EXPECT_FALSE(events::SameCommand("STO", "STOR"));
}
