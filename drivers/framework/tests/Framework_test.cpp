// The framework against the device simulator: request object, parameter client, grabber.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "drivers/framework/AudioReceiver.h"
#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/DriverCore.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/framework/PvInternetMjpeg.h"
#include "drivers/framework/TimeoutFactor.h"
#include "drivers/framework/tests/DevSim.h"

namespace vg::drv {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since start, so a change of the wall clock during a
// test cannot bend the timing bounds.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Address text is host, then an optional FTP port, then an optional HTTP port, split by colons.
// Each case checks that a port that is missing, zero or out of range falls back to 21 for FTP and
// 80 for HTTP. For example, "cam:99999:-4" gives host cam with 21 and 80.
TEST(DeviceAddress, PortsDefaultWhenMissingOrZero) {
    struct Case {
        const char* text;
        const char* host;
        int ftp, http;
    } cases[] = {
        {"10.0.0.5", "10.0.0.5", 21, 80},
        {"10.0.0.5:2121", "10.0.0.5", 2121, 80},
        {"10.0.0.5:0:8080", "10.0.0.5", 21, 8080},
        {"cam.local:21:0", "cam.local", 21, 80},
        {"cam:99999:-4", "cam", 21, 80},
    };
    for (const auto& c : cases) {
        DeviceAddress a = ParseDeviceAddress(c.text);
        EXPECT_EQ(a.host, c.host) << c.text;
        EXPECT_EQ(a.ftpPort, c.ftp) << c.text;
        EXPECT_EQ(a.httpPort, c.http) << c.text;
    }
    // Each of these must be refused: empty text, a missing host, and hosts holding '@', '/' or a
    // space.
    for (const char* bad : {"", ":21:80", "a@evil:21:80", "a/b", "x y"}) EXPECT_FALSE(ParseDeviceAddress(bad).valid()) << bad;
    EXPECT_FALSE(ParseDeviceAddress(nullptr).valid());
    // A host of 256 characters is refused as well, so long names are capped somewhere below that
    // length.
    EXPECT_FALSE(ParseDeviceAddress(std::string(256, 'h').c_str()).valid());
}

// Each test gets its own fresh temporary folder, which becomes the place the connector reads
// InetTimeout.dat from. TearDown deletes the file before the folder, since remove cannot delete a
// folder that is not empty, and then resets the override.
class TimeoutFactorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/drvfw-factor-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, which is why tmpl is a writable array
        // rather than a string literal.
        folder_ = mkdtemp(tmpl);
        SetTimeoutFolderOverride(folder_);
    }
    void TearDown() override {
        std::remove((folder_ + "/InetTimeout.dat").c_str());
        std::remove(folder_.c_str());
        SetTimeoutFolderOverride("");
    }
    // Writes text as the whole factor file. Opening the ofstream truncates whatever an earlier
    // case wrote.
    void Write(const std::string& text) { std::ofstream(folder_ + "/InetTimeout.dat") << text; }
    std::string folder_;
};

// With no factor file the timeout starts at 10000 ms. After SetTimeouts it is the largest of the
// five values, for example 20000 for the third call. The factor from the file then multiplies that
// largest value.
TEST_F(TimeoutFactorTest, FactorScalesTheLargestTimeoutAndRejectsNonDigits) {
    PvInternetConnector none("");
    EXPECT_EQ(none.Timeout(), 10000u);
    none.SetTimeouts(1000, 1000, 1000, 1000, 1000);
    EXPECT_EQ(none.Timeout(), 1000u);
    none.SetTimeouts(1000, 20000, 5, 5, 5);
    EXPECT_EQ(none.Timeout(), 20000u);

    struct Case {
        const char* content;
        int factor;
    } cases[] = {{"3", 3}, {"9\n", 9}, {"0", 1}, {"x", 1}, {"", 1}, {"\xff", 1}, {"42", 4}};
    for (const auto& c : cases) {
        Write(c.content);
        PvInternetConnector request("");
        EXPECT_EQ(request.Factor(), c.factor) << c.content;
        request.SetTimeouts(1000, 1000, 1000, 1000, 1000);
        // With all five timeouts at 1000, the timeout is 1000 times the factor, for example 3000
        // for "3".
        EXPECT_EQ(request.Timeout(), 1000u * c.factor) << c.content;
    }
}

// One simulator, sending 25 pictures a second, serves every test of the suite and is deleted only
// after the last one. SetUp resets its faults and request log so no state carries over from an
// earlier test.
class SimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new test::DevSim({"--fps", "25"}); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        // A fault left out of this list would stay set from an earlier test and break the tests
        // after it.
        for (const char* f : {"auth401", "stream_status", "image_status", "truncate", "no_length", "oversize", "short_length", "stall",
                              "drop_after", "param_error", "ftp530", "audio_status", "audio_drop_after", "image_bytes"})
            sim_->Fault(f, "");
        sim_->ClearLog();
    }
    std::string Url(const std::string& path) const {
        // Builds a loopback URL on the simulator's HTTP port; path must begin with '/'.
        return "http://127.0.0.1:" + std::to_string(sim_->httpPort()) + path;
    }
    static test::DevSim* sim_;
};
test::DevSim* SimTest::sim_ = nullptr;

// GetParam writes the given default into text when the name is unknown and returns false. The
// write calls return 1 on success and 0 when the device reports an error or refuses the login.
TEST_F(SimTest, ParameterClientReadsWritesAndReportsErrors) {
    PvCamParam param("127.0.0.1", sim_->httpPort(), "pass");
    std::string text;
    EXPECT_TRUE(param.GetParam("Image1.Compression", &text, "none"));
    EXPECT_EQ(text, "30");
    EXPECT_EQ(param.GetParamInt("Image1.Compression", -1), 30);
    EXPECT_FALSE(param.GetParam("No.Such", &text, "dflt"));
    EXPECT_EQ(text, "dflt");

    // Values with URL metacharacters arrive intact: they are escaped.
    EXPECT_EQ(param.SetParam("Image2.Text", "a&b=c d"), 1);
    // Reading back the exact text shows that '&', '=' and the space did not split the value.
    EXPECT_TRUE(param.GetParam("Image2.Text", &text, ""));
    EXPECT_EQ(text, "a&b=c d");
    EXPECT_EQ(param.SetParamInt("Image2.Compression", 55), 1);
    EXPECT_EQ(param.GetParamInt("Image2.Compression", -1), 55);

    // With param_error set, the device answers the write with an error, so SetParam gives 0. The
    // fault is cleared at once so later checks see a working device.
    sim_->Fault("param_error", "1");
    EXPECT_EQ(param.SetParam("Image1.Compression", "10"), 0);
    sim_->Fault("param_error", "");

    PvCamParam wrong("127.0.0.1", sim_->httpPort(), "bad");
    EXPECT_EQ(wrong.GetParamInt("Image1.Compression", 7), 7);  // 401: not a reply
    EXPECT_EQ(wrong.SetParam("Image1.Compression", "10"), 0);

    // Credentials travel in the Authorization header, never in the URL.
    std::string log = sim_->Log();
    // The log is searched as text: first for the flag marking credentials in the URL, then for the
    // user root. That user is sent even though PvCamParam was given only a password.
    EXPECT_EQ(log.find("\"raw_auth_in_url\": true"), std::string::npos);
    EXPECT_NE(log.find("\"user\": \"root\""), std::string::npos);
}

TEST_F(SimTest, ParameterClientCutsLongRepliesAt1023Bytes) {
    PvCamParam param("127.0.0.1", sim_->httpPort(), "pass");
    // A long value: what lies beyond the first 1023 bytes of the reply is not read.
    ASSERT_EQ(param.SetParam("Image3.Text", std::string(2000, 'v')), 1);
    std::string text;
    ASSERT_TRUE(param.GetParam("Image3.Text", &text, ""));
    // The reply is "Image3.Text=" followed by the value. Cutting at 1023 bytes leaves 1023 - 12 =
    // 1011 'v' characters.
    EXPECT_EQ(text, std::string(1023 - std::string("Image3.Text=").size(), 'v'));
    // A name so long that its "=" lies beyond the cut: no value.
    const std::string name = "Image3.X" + std::string(1100, 'n');
    ASSERT_EQ(param.SetParam(name, "5"), 1);
    // The name alone is 8 + 1100 = 1108 characters, so its '=' lies past byte 1023 and the read
    // falls back to -7. The simulator still stores 5.
    EXPECT_EQ(param.GetParamInt(name, -7), -7);
    EXPECT_EQ(sim_->Param(name), "5");
}

TEST_F(SimTest, ParameterClientGivesDefaultWhenDeviceIsUnreachable) {
    // Port 1 on loopback normally has no listener, so the connect fails and the default 12 comes
    // back.
    PvCamParam param("127.0.0.1", 1, "pass");
    EXPECT_EQ(param.GetParamInt("Image1.Compression", 12), 12);
}

// HttpGet needs an open session. It returns a positive value when a reply buffer is given and 1
// when reply is null. Open returns 1 only when it actually opens the session.
TEST_F(SimTest, RequestObjectSessionRules) {
    PvInternetConnector request("");
    request.SetCredentials("root", "pass");
    std::string reply;
    EXPECT_EQ(request.HttpGet(Url("/kivo-cgi/admin/getparam.cgi?BRAND.PRODNBR"), "", &reply), 0);  // not open
    ASSERT_EQ(request.Open(), 1);
    EXPECT_EQ(request.Open(), 0);  // already open, stays open
    EXPECT_TRUE(request.IsOpen());
    EXPECT_GT(request.HttpGet(Url("/kivo-cgi/admin/getparam.cgi?BRAND.PRODNBR"), "", &reply), 0);
    EXPECT_EQ(reply, "BRAND.PRODNBR=5810\r\n");
    EXPECT_EQ(request.HttpGet(Url("/kivo-cgi/io/output.cgi?action=x"), "", nullptr), 1);

    // An error page is a failure and closes the session.
    EXPECT_EQ(request.HttpGet(Url("/no/such.cgi"), "", &reply), 0);
    EXPECT_EQ(request.LastStatus(), 404);
    EXPECT_FALSE(request.IsOpen());
    // The 404 closed the session, so the same request that worked before now fails until Open is
    // called again.
    EXPECT_EQ(request.HttpGet(Url("/kivo-cgi/admin/getparam.cgi?BRAND.PRODNBR"), "", &reply), 0);

    ASSERT_EQ(request.Open(), 1);
    // HttpPost is given host, path, user, password and port directly. A wrong password gives 0
    // with LoginDenied, and the session has to be reopened before the next post.
    EXPECT_EQ(request.HttpPost("127.0.0.1", "this_server/ServerManager.srv", "root", "wrong", "a=b", sim_->httpPort()), 0);
    EXPECT_EQ(request.LastFailure(), PvInternetConnector::Failure::LoginDenied);
    ASSERT_EQ(request.Open(), 1);
    EXPECT_EQ(request.HttpPost("127.0.0.1", "this_server/ServerManager.srv", "root", "pass", "conf_X_Y=1",
                               sim_->httpPort()), 1);
    // The test expects the body conf_X_Y=1 to reach the device as parameter X.Y set to "1".
    EXPECT_EQ(sim_->Param("X.Y"), "1");
}

// FtpConnect returns 1 on the first login and 0 when already connected. FtpGet returns the byte
// count, here 18 for the two lines written.
TEST_F(SimTest, RequestObjectFtpRoundTripAndRefusedLogin) {
    ASSERT_GT(sim_->ftpPort(), 0);
    PvInternetConnector request("");
    request.SetTimeouts(5000, 5000, 5000, 5000, 5000);
    ASSERT_EQ(request.FtpConnect("127.0.0.1", "root", "pass", nullptr, sim_->ftpPort()), 1);
    EXPECT_EQ(request.FtpConnect("127.0.0.1", "root", "pass", nullptr, sim_->ftpPort()), 0);
    EXPECT_EQ(request.FtpPutData("line one\nline two\n", "/etc/task.list"), 1);
    std::string data;
    EXPECT_EQ(request.FtpGet("/etc/task.list", "", &data), 18);
    EXPECT_EQ(data, "line one\nline two\n");
    EXPECT_EQ(request.FtpGet("etc/task.list", "", &data), 18);  // relative to the login folder
    // A missing file gives 0 and closes the connection, as an HTTP error page does. Close is still
    // called afterwards, so it has to accept an object that is already closed.
    EXPECT_EQ(request.FtpGet("/etc/missing", "", &data), 0);
    EXPECT_FALSE(request.IsOpen());
    request.Close();

    // With ftp530 set, the simulator refuses the login, and the connector reports that as
    // LoginDenied rather than as a general failure.
    sim_->Fault("ftp530", "1");
    PvInternetConnector refused("");
    EXPECT_EQ(refused.FtpConnect("127.0.0.1", "root", "pass", nullptr, sim_->ftpPort()), 0);
    EXPECT_EQ(refused.LastFailure(), PvInternetConnector::Failure::LoginDenied);
}

TEST_F(SimTest, RequestObjectRefusesLineBreaksInFtpCredentials) {
    // FTP sends user and password as command lines: a CR LF inside would add commands of its own.
    struct Case {
        const char* user;
        const char* password;
    } cases[] = {{"root", "pass\r\nMKD /injected"}, {"root\r\nMKD /injected", "pass"}, {"root", "pass\nMKD /injected"}};
    for (const auto& c : cases) {
        PvInternetConnector request("");
        request.SetTimeouts(3000, 3000, 3000, 3000, 3000);
        EXPECT_EQ(request.FtpConnect("127.0.0.1", c.user, c.password, nullptr, sim_->ftpPort()), 0) << c.password;
        EXPECT_FALSE(request.IsOpen());
        // Had the embedded MKD run, a folder named injected would appear in the simulator's FTP
        // root.
        EXPECT_FALSE(std::ifstream(sim_->ftpRoot() + "/injected").good()) << c.password;
    }
    // An empty FTP-LOGIN log shows that none of these logins reached the simulator at all.
    EXPECT_TRUE(sim_->LogLines("FTP-LOGIN").empty());
}

// The stall fault holds back the reply. With every timeout at 800 ms, the request has to fail in
// under 3000 ms instead of waiting for the stall to end.
TEST_F(SimTest, RequestObjectTimesOutOnAStalledPeer) {
    PvInternetConnector request("");
    request.SetTimeouts(800, 800, 800, 800, 800);
    request.SetCredentials("root", "pass");
    ASSERT_EQ(request.Open(), 1);
    sim_->Fault("stall", "5");
    auto start = Clock::now();
    std::string reply;
    EXPECT_EQ(request.HttpGet(Url("/kivo-cgi/mjpg/video.cgi?camera=1"), "", &reply), 0);
    EXPECT_LT(MsSince(start), 3000);
}

// Builds the URLs for a grabber policy: the stream path carries both channel and compression from
// the request, the single-image path carries only the channel.
GrabberProfile Profile(GrabPolicy policy) {
    GrabberProfile p;
    p.policy = policy;
    p.streamPath = [](const GrabberRequest& r) {
        return "/kivo-cgi/mjpg/video.cgi?camera=" + std::to_string(r.channel) +
               "&compression=" + std::to_string(r.compression);
    };
    p.imagePath = [](const GrabberRequest& r) { return "/kivo-cgi/jpg/image.cgi?camera=" + std::to_string(r.channel); };
    return p;
}

// Each test starts with a running Adaptive grabber on channel 2 that waits up to 3000 ms for a
// frame.
class GrabberTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        grabber_ = std::make_unique<PvInternetMjpeg>(Profile(GrabPolicy::Adaptive));
        grabber_->SetAddress(sim_->address());
        grabber_->SetPassword("pass");
        grabber_->SetChannel(2);
        grabber_->SetFrameWaitMs(3000);
        ASSERT_EQ(grabber_->Start(), 1);
    }
    // One frame: true when it is a JPEG.
    bool Fetch() {
        // GetFrame hands over a buffer that the caller frees with free. A JPEG begins with FF D8
        // and ends with FF D9, which is what ok checks.
        unsigned char* jpeg = nullptr;
        int length = 0;
        if (!grabber_->GetFrame(&jpeg, &length)) return false;
        bool ok = length > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[length - 2] == 0xFF && jpeg[length - 1] == 0xD9;
        std::free(jpeg);
        return ok;
    }
    std::unique_ptr<PvInternetMjpeg> grabber_;
};

// Five quick calls share one stream connection. The compression is read once, and its value 30
// appears in the stream URL.
TEST_F(GrabberTest, FastCallerKeepsTheStreamSlowCallerGetsSingleImages) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Fetch()) << i;
    EXPECT_TRUE(grabber_->InStreamMode());
    EXPECT_EQ(sim_->Count("/kivo-cgi/mjpg/video.cgi"), 1);
    EXPECT_EQ(sim_->Count("/kivo-cgi/jpg/image.cgi"), 0);
    EXPECT_EQ(sim_->Count("/kivo-cgi/admin/getparam.cgi"), 1);  // compression read once
    EXPECT_NE(sim_->Log().find("compression=30"), std::string::npos);

    std::this_thread::sleep_for(std::chrono::milliseconds(2600));  // the average climbs above 200 ms
    ASSERT_TRUE(Fetch());
    // After the pause the grabber has left stream mode, and the frame came from exactly one
    // single-image request.
    EXPECT_FALSE(grabber_->InStreamMode());
    EXPECT_EQ(sim_->Count("/kivo-cgi/jpg/image.cgi"), 1);
}

// The simulator stamps each picture's time into a JPEG comment ("devsim-time=<seconds>").
double PictureAgeSeconds(const unsigned char* jpeg, int length) {
    const std::string data(reinterpret_cast<const char*>(jpeg), static_cast<size_t>(length));
    const size_t at = data.find("devsim-time=");
    if (at == std::string::npos) return -1;
    // 12 is the length of "devsim-time=", so atof starts reading at the number.
    const double stamp = std::atof(data.c_str() + at + 12);
    // The system clock is used, not the steady one, because the stamp counts seconds since the
    // epoch. The function returns -1 when the stamp is missing.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now - stamp;
}

// A caller slower than the device's stream (here ~7 against 25 pictures a second) still keeps the
// stream, and must get the device's newest picture, not the next one of a growing backlog.
TEST_F(GrabberTest, SlowStreamCallerGetsLivePicturesNotABacklog) {
    // Calls every 140 ms for 4 s, about 7 a second. Only the last picture's age is kept, and it
    // must be under one second.
    const auto until = Clock::now() + std::chrono::seconds(4);
    double age = -1;
    while (Clock::now() < until) {
        unsigned char* jpeg = nullptr;
        int length = 0;
        ASSERT_EQ(grabber_->GetFrame(&jpeg, &length), 1);
        age = PictureAgeSeconds(jpeg, length);
        std::free(jpeg);
        std::this_thread::sleep_for(std::chrono::milliseconds(140));
    }
    EXPECT_TRUE(grabber_->InStreamMode());
    // A single stream request shows the grabber stayed on the stream and never fell back to single
    // images.
    EXPECT_EQ(sim_->Count("/kivo-cgi/mjpg/video.cgi"), 1);
    ASSERT_GE(age, 0);
    EXPECT_LT(age, 1.0);
}

// A peer that sends parts faster than they can be read (a local flood) cannot hold a request
// while the grabber looks for newer pictures.
TEST(GrabberFloodTest, PeerSendingWithoutPauseCannotHoldARequest) {
    // A bare loopback server: binding to port 0 lets the system pick the port, which getsockname
    // then reads back.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t size = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        int client = accept(listener, nullptr, nullptr);
        // The server reads the request once and sends the header. It then repeats blocks of 32
        // parts without pause until stop is set or a send fails. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of SIGPIPE.
        if (client < 0) return;
        char buf[4096];
        (void)recv(client, buf, sizeof buf, 0);
        const std::string jpeg = "\xFF\xD8" + std::string(2000, 'j') + "\xFF\xD9";
        std::string parts;
        for (int i = 0; i < 32; ++i)
            parts += "--b\r\nContent-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n";
        if (send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0)
            while (!stop.load() && send(client, parts.data(), parts.size(), MSG_NOSIGNAL) > 0) {
            }
        close(client);
    });
    GrabberProfile profile = Profile(GrabPolicy::StreamOnly);
    // With no compression read, the only request is the stream, and that is the one request this
    // server answers.
    profile.readCompression = false;
    PvInternetMjpeg grabber(profile);
    // The listener's port becomes the HTTP port of the address.
    grabber.SetAddress("127.0.0.1:21:" + std::to_string(ntohs(addr.sin_port)));
    grabber.SetFrameWaitMs(5000);
    ASSERT_EQ(grabber.Start(), 1);
    for (int i = 0; i < 3; ++i) {
        unsigned char* jpeg = nullptr;
        int length = 0;
        const auto start = Clock::now();
        EXPECT_EQ(grabber.GetFrame(&jpeg, &length), 1);
        // Each frame must arrive within 2000 ms even though parts never stop coming. Its length is
        // 2000 bytes plus the two 2-byte markers.
        EXPECT_LT(MsSince(start), 2000);
        EXPECT_EQ(length, 2004);
        std::free(jpeg);
    }
    // The grabber stops first to drop its connection. Then stop and shutdown make the server's
    // send and accept return, so join cannot hang.
    grabber.Stop();
    stop.store(true);
    shutdown(listener, SHUT_RDWR);
    close(listener);
    server.join();
}

// Frames taken at least 100 ms apart at 25 pictures a second must differ in length or content.
TEST_F(GrabberTest, PicturesChange) {
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    int la = 0, lb = 0;
    ASSERT_TRUE(grabber_->GetFrame(&a, &la));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 3; ++i) {
        std::free(b);
        b = nullptr;
        ASSERT_TRUE(grabber_->GetFrame(&b, &lb));
    }
    EXPECT_FALSE(la == lb && std::equal(a, a + la, b));
    std::free(a);
    std::free(b);
}

// Each fault makes the stream fail. The failing fetch must end within 2900 ms, just under the 3000
// ms frame wait, and leave the grabber stopped. With drop_after 2, two frames arrive before the
// failure.
TEST_F(GrabberTest, StreamFaultsStopTheConnectionUntilRestarted) {
    struct Case {
        const char* fault;
        const char* value;
        int goodFramesFirst;
    } cases[] = {
        {"stream_status", "500", 0}, {"auth401", "1", 0}, {"no_length", "1", 0},
        {"oversize", "1", 0},        {"truncate", "1", 0}, {"drop_after", "2", 2},
        {"short_length", "10", 0},
    };
    for (const auto& c : cases) {
        grabber_->Stop();
        sim_->Fault(c.fault, c.value);
        ASSERT_EQ(grabber_->Start(), 1);
        for (int i = 0; i < c.goodFramesFirst; ++i) EXPECT_TRUE(Fetch()) << c.fault;
        auto start = Clock::now();
        EXPECT_FALSE(Fetch()) << c.fault;
        EXPECT_LT(MsSince(start), 2900) << c.fault;
        EXPECT_FALSE(grabber_->IsRunning()) << c.fault;
        start = Clock::now();
        // On a stopped grabber, a fetch returns within 200 ms instead of waiting for a frame.
        EXPECT_FALSE(Fetch()) << c.fault;  // stopped: at once
        EXPECT_LT(MsSince(start), 200) << c.fault;
        // Clearing the fault and calling Start again is what brings frames back.
        sim_->Fault(c.fault, "");
        ASSERT_EQ(grabber_->Start(), 1);
        EXPECT_TRUE(Fetch()) << c.fault << " recovers";
    }
}

// With the frame wait at 1000 ms, the stalled fetch must fail after at least 900 ms and before
// 2000 ms. Start with the fault cleared then recovers.
TEST_F(GrabberTest, StalledStreamTimesOutAndRecovers) {
    ASSERT_TRUE(Fetch());
    grabber_->Stop();
    sim_->Fault("stall", "30");
    grabber_->SetFrameWaitMs(1000);
    ASSERT_EQ(grabber_->Start(), 1);
    ASSERT_TRUE(Fetch());  // first part arrives, then the stream stalls
    auto start = Clock::now();
    EXPECT_FALSE(Fetch());
    EXPECT_GE(MsSince(start), 900);
    EXPECT_LT(MsSince(start), 2000);
    sim_->Fault("stall", "");
    grabber_->SetFrameWaitMs(3000);
    ASSERT_EQ(grabber_->Start(), 1);
    EXPECT_TRUE(Fetch());
}

// Stop called on another thread must wake a fetch blocked on a 20000 ms wait. The fetch ends
// within 1500 ms of the start, 300 ms of which is the stopper's sleep.
TEST_F(GrabberTest, StopFromAnotherThreadEndsAFetchEarly) {
    ASSERT_TRUE(Fetch());
    grabber_->Stop();
    sim_->Fault("stall", "30");
    grabber_->SetFrameWaitMs(20000);
    ASSERT_EQ(grabber_->Start(), 1);
    ASSERT_TRUE(Fetch());
    auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        grabber_->Stop();
    });
    EXPECT_FALSE(Fetch());
    stopper.join();
    EXPECT_LT(MsSince(start), 1500);
}

TEST_F(GrabberTest, SingleImageErrorPageIsNotAnImage) {
    // The LastInterval policy serves a first request with a single image, so no stream request is
    // expected.
    auto single = std::make_unique<PvInternetMjpeg>(Profile(GrabPolicy::LastInterval));
    single->SetAddress(sim_->address());
    single->SetPassword("pass");
    single->SetFrameWaitMs(3000);
    ASSERT_EQ(single->Start(), 1);
    sim_->Fault("image_status", "503");
    unsigned char* jpeg = nullptr;
    int length = 0;
    // On failure GetFrame returns 0 and leaves the pointer null, so nothing needs freeing.
    EXPECT_EQ(single->GetFrame(&jpeg, &length), 0);
    EXPECT_EQ(jpeg, nullptr);
    sim_->Fault("image_status", "");
    ASSERT_EQ(single->Start(), 1);
    ASSERT_EQ(single->GetFrame(&jpeg, &length), 1);  // first request of this policy: a single image
    std::free(jpeg);
    EXPECT_EQ(sim_->Count("/kivo-cgi/mjpg/video.cgi"), 0);

    // The size limit: 749999 bytes pass, 750000 fail.
    for (int bytes : {749999, 750000}) {
        // Start is called after each fault change, as for the stream grabber, before the next
        // frame is taken.
        sim_->Fault("image_bytes", std::to_string(bytes));
        ASSERT_EQ(single->Start(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a slow caller: single image
        jpeg = nullptr;
        int got = single->GetFrame(&jpeg, &length);
        // 749999 bytes must come back whole with a return of 1. 750000 bytes gives 0.
        EXPECT_EQ(got, bytes < 750000 ? 1 : 0) << bytes;
        if (got) {
            EXPECT_EQ(length, bytes);
        }
        std::free(jpeg);
    }
    sim_->Fault("image_bytes", "");
}

// The sink record holds an object pointer and two plain functions. Put counts only 200-byte blocks
// and always returns 1.
TEST_F(SimTest, AudioReceiverReconnectsAfterTheStreamDrops) {
    struct Sink {
        std::atomic<int> blocks{0};
        static void Format(void*, int, int) {}
        static int Put(void* self, const unsigned char*, int length) {
            if (length == 200) static_cast<Sink*>(self)->blocks++;
            return 1;
        }
    } sink;
    VgAudioSink record{&sink, &Sink::Format, &Sink::Put};
    // The stream drops after a few blocks, so reaching 7 blocks needs reconnects, which the 100 ms
    // delay keeps quick. At least 3 receive requests must appear.
    sim_->Fault("audio_drop_after", "3");
    CAudioReceiver receiver(sim_->address(), 1);
    receiver.SetSink(&record);
    receiver.SetCredentials("root", "pass");
    receiver.SetReconnectDelayMs(100);
    ASSERT_EQ(receiver.Start(), 1);
    // Polls every 50 ms for at most 100 rounds, about 5 s, and stops early once 7 blocks have
    // arrived.
    for (int i = 0; i < 100 && sink.blocks.load() < 7; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(sink.blocks.load(), 7);
    EXPECT_GE(sim_->Count("/kivo-cgi/audio/receive.cgi"), 3);
    auto start = Clock::now();
    // Stop returns 1 within 1000 ms even while the reader may be between reconnects.
    EXPECT_EQ(receiver.Stop(), 1);
    EXPECT_LT(MsSince(start), 1000);
    sim_->Fault("audio_drop_after", "");
}

// A second start of a running session hands new credentials to a reader that may be reconnecting
// at that moment (a data race before; ThreadSanitizer reports it).
TEST_F(SimTest, AudioReceiverTakesNewCredentialsWhileReconnecting) {
    // Dropping after every block, with a 1 ms delay, keeps the reader reconnecting. Meanwhile this
    // thread swaps between "pass" and a 204-character password for 600 ms.
    sim_->Fault("audio_drop_after", "1");
    CAudioReceiver receiver(sim_->address(), 1);
    receiver.SetCredentials("root", "pass");
    receiver.SetReconnectDelayMs(1);
    ASSERT_EQ(receiver.Start(), 1);
    const std::string longPassword = "pass" + std::string(200, 'x');
    const auto until = Clock::now() + std::chrono::milliseconds(600);
    for (int i = 0; Clock::now() < until; ++i) receiver.SetCredentials("root", i % 2 ? "pass" : longPassword);
    // The last call leaves the correct password in place before the request count is checked and
    // Stop is called.
    receiver.SetCredentials("root", "pass");
    EXPECT_GE(sim_->Count("/kivo-cgi/audio/receive.cgi"), 3);
    EXPECT_EQ(receiver.Stop(), 1);
    sim_->Fault("audio_drop_after", "");
}

// TestDeviceLogin returns 2 when the login is accepted, 1 when it is refused and 0 when the device
// cannot be reached. An FTP refusal through ftp530 also gives 1.
TEST_F(SimTest, LoginTestTellsConnectedFromRefusedFromUnreachable) {
    ModelTraits traits;
    traits.languageLibrary = "NoSuchLanguage.dll";  // the login test needs no texts
    DriverCore core(traits);
    const std::string address = sim_->address();
    EXPECT_EQ(core.TestDeviceLogin(address.c_str(), "root", "pass"), 2);
    EXPECT_EQ(core.TestDeviceLogin(address.c_str(), "root", "wrong"), 1);
    EXPECT_EQ(core.TestDeviceLogin("127.0.0.1:1:1", "root", "pass"), 0);
    sim_->Fault("ftp530", "1");
    EXPECT_EQ(core.TestDeviceLogin(address.c_str(), "root", "pass"), 1);
    // Without its language library a driver refuses to work.
    EXPECT_FALSE(core.Ready());
    // Because the core is not Ready, OpenConnection returns 0 even for a reachable device and a
    // correct password.
    EXPECT_EQ(core.OpenConnection(address.c_str(), "pass", 1, 1), 0);
}

}  // namespace
}  // namespace vg::drv
