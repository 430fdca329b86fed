// Kivo5810.dll and Kivo5811.dll loaded as the recorder loads them, against the device simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/driverapi/DriverApi.h"
#include "drivers/framework/tests/DevSim.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"
#include "platform/DynamicLibrary.h"
#include "common/audio/AudioCodec.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;

using Driver = vg::test::LoadedDriver;

// JPEG start (FF D8) and end (FF D9) markers, checked on a buffer larger than 4 bytes.
bool IsJpeg(const unsigned char* p, int n) {
    return n > 4 && p[0] == 0xFF && p[1] == 0xD8 && p[n - 2] == 0xFF && p[n - 1] == 0xD9;
}

class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One simulator at 25 frames per second is shared by the whole suite, so faults and the
        // log have to be reset before each test.
        sim_ = new vg::test::DevSim({"--fps", "25"});
        k10_ = new Driver;
        k11_ = new Driver;
        k10_->Load("Kivo5810.dll");
        k11_->Load("Kivo5811.dll");
    }
    static void TearDownTestSuite() {
        delete k10_;
        delete k11_;
        delete sim_;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        ASSERT_TRUE(k10_->lib.IsLoaded());
        ASSERT_TRUE(k11_->lib.IsLoaded());
        // Clears every fault a test in this suite may set, so a test that fails midway cannot
        // leave one behind.
        for (const char* f : {"auth401", "stream_status", "truncate", "stall", "drop_after", "ftp530", "audio_status",
                              "audio_drop_after"})
            sim_->Fault(f, "");
        sim_->ClearLog();
    }
    // Returns the image size, or 0 when there is no image. The caller owns a returned buffer,
    // which is checked for JPEG markers and released with std::free.
    int Fetch(Driver& d, const std::string& address, int channel) {
        unsigned char* jpeg = nullptr;
        int n = d.GetImage2(address.c_str(), channel, &jpeg);
        if (n > 0) {
            EXPECT_TRUE(IsJpeg(jpeg, n));
            std::free(jpeg);
        }
        return n;
    }
    static vg::test::DevSim* sim_;
    static Driver* k10_;
    static Driver* k11_;
};
vg::test::DevSim* DriverTest::sim_ = nullptr;
Driver* DriverTest::k10_ = nullptr;
Driver* DriverTest::k11_ = nullptr;

TEST_F(DriverTest, ExportsAndConstantsPerModel) {
    for (Driver* d : {k10_, k11_}) {
        for (const char* name : {"OpenConnection", "GetImage2", "CloseConnection2", "GetInfo", "ChangePassword",
                                 "TriggerOutput", "QueryDeviceTypeStr", "BeginDefineEvent", "DefineBootEvent"})
            EXPECT_NE(d->lib.Symbol(name), nullptr) << name;
    }
    struct Row {
        const char* name;
        int k10, k11;
    } rows[] = {{"QueryDeviceId", 8, 11},        {"QueryNumberOfCam", 4, 1}, {"QueryNoInput", 4, 4},
                {"QueryNoOutput", 1, 1},         {"QueryAudioInputs", 1, 1}, {"QueryPtzPorts", 1, 1},
                {"QueryPtzMoveAdvanced", 1, 1},  {"QueryPtzZoomRel", 1, 1},  {"QueryPTZPos", 1, 1},
                {"QuerySendFtp", 1, 1},          {"QueryChangePorts", 1, 1}};
    for (const auto& r : rows) {
        // Each of these exports takes no arguments and returns an int; the table gives the value
        // expected from each library.
        auto f10 = k10_->lib.Function<PfnQueryInt>(r.name);
        auto f11 = k11_->lib.Function<PfnQueryInt>(r.name);
        ASSERT_NE(f10, nullptr) << r.name;
        ASSERT_NE(f11, nullptr) << r.name;
        EXPECT_EQ(f10(), r.k10) << r.name;
        EXPECT_EQ(f11(), r.k11) << r.name;
    }
    char text[256];
    // "KIVO 5810/5810+" has 15 characters, so 16 counts the terminator.
    EXPECT_EQ(k10_->QueryDeviceTypeStr(text), 16);
    EXPECT_STREQ(text, "KIVO 5810/5810+");
    EXPECT_EQ(k11_->QueryDeviceTypeStr(text), 16);
    EXPECT_STREQ(text, "KIVO 5811/5811+");
    // These two are not exported by this library.
    EXPECT_EQ(k10_->QueryIsPTZDevice, nullptr);
    EXPECT_EQ(k10_->QueryEventType, nullptr);
    // Begin only records its arguments, so even an address that cannot be resolved succeeds. A
    // boot event is not supported.
    EXPECT_EQ(k10_->BeginDefineEvent("a", "root", "p", 1), 1);
    EXPECT_EQ(k10_->DefineBootEvent(0), 0);
}

TEST_F(DriverTest, ChannelRangeAndUnknownCameras) {
    const std::string address = sim_->address();
    // Channels 0 and 5 lie outside 1 to 4, and the one-channel library accepts only channel 1.
    EXPECT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 0), 0);
    EXPECT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 5), 0);
    EXPECT_EQ(k11_->OpenConnection(address.c_str(), "pass", 1, 2), 0);
    // The one-channel library keys by address alone: a refused open must have created nothing
    // that channel 1 could find.
    unsigned char* none = nullptr;
    EXPECT_EQ(k11_->GetImage2(address.c_str(), 1, &none), 0);
    EXPECT_EQ(none, nullptr);
    // A sentinel pointer: a failed fetch must leave the caller's pointer unwritten.
    unsigned char* untouched = reinterpret_cast<unsigned char*>(0x1);
    EXPECT_EQ(k10_->GetImage2("10.9.9.9:21:80", 1, &untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<unsigned char*>(0x1));
    // None of the refused opens or unknown fetches reached the device.
    EXPECT_EQ(sim_->Count("/kivo-cgi/mjpg/video.cgi"), 0);
    EXPECT_EQ(sim_->Count("/kivo-cgi/jpg/image.cgi"), 0);
}

TEST_F(DriverTest, LiveImagesOnEveryChannelThenClose) {
    const std::string address = sim_->address();
    for (int ch = 1; ch <= 4; ++ch) ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, ch), 1) << ch;
    // The four channels are read at once, as the recorder's capture threads read them, each
    // asking again as soon as it has a picture: a channel asked that often keeps its stream.
    // (Taking the channels in turn from one thread would make each channel's interval the time
    // the other three take, which nears the driver's 200 ms switch to single images on a busy
    // machine.)
    std::vector<std::thread> readers;
    for (int ch = 1; ch <= 4; ++ch)
        readers.emplace_back([&, ch] {
            for (int round = 0; round < 3; ++round) EXPECT_GT(Fetch(*k10_, address, ch), 0) << ch;
        });
    for (auto& t : readers) t.join();
    // Each channel keeps one stream across its three fetches; a fallback to single images would
    // show up as image.cgi requests.
    EXPECT_EQ(sim_->Count("/kivo-cgi/mjpg/video.cgi"), 4);  // one stream per channel
    EXPECT_NE(sim_->Log().find("camera=3&showlength=1&resolution=fullsize&compression=30"), std::string::npos);
    for (int ch = 1; ch <= 4; ++ch) k10_->CloseConnection2(address.c_str(), ch);
    EXPECT_EQ(Fetch(*k10_, address, 1), 0);

    // With 0 as the third argument the one-channel library asks for hugesize, where 1 gave
    // fullsize above.
    ASSERT_EQ(k11_->OpenConnection(address.c_str(), "pass", 0, 1), 1);
    EXPECT_GT(Fetch(*k11_, address, 1), 0);
    EXPECT_NE(sim_->Log().find("resolution=hugesize"), std::string::npos);
    k11_->CloseConnection2(address.c_str(), 1);
}

TEST_F(DriverTest, SecondOpenKeepsTheFirstPasswordAndFailureNeedsReopen) {
    const std::string address = sim_->address();
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 2), 1);
    // The second open of an open channel succeeds but keeps the connection made with the first
    // password.
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "wrong", 1, 2), 1);
    EXPECT_GT(Fetch(*k10_, address, 2), 0);  // still the first password

    // The device drops the stream after one frame.
    sim_->Fault("drop_after", "1");
    k10_->CloseConnection2(address.c_str(), 2);
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 2), 1);
    EXPECT_GT(Fetch(*k10_, address, 2), 0);
    EXPECT_EQ(Fetch(*k10_, address, 2), 0);  // the device dropped the stream
    auto start = Clock::now();
    // A dropped channel returns 0 at once on every fetch, with no reconnect attempt, until it is
    // opened again.
    EXPECT_EQ(Fetch(*k10_, address, 2), 0);  // stopped until reopened: at once
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 300);
    sim_->Fault("drop_after", "");
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 2), 1);
    EXPECT_GT(Fetch(*k10_, address, 2), 0);
    k10_->CloseConnection2(address.c_str(), 2);
}

TEST_F(DriverTest, CloseWhileAnotherThreadFetchesIsSafe) {
    const std::string address = sim_->address();
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 4), 1);
    EXPECT_GT(Fetch(*k10_, address, 4), 0);
    k10_->CloseConnection2(address.c_str(), 4);
    // The next stream stalls after its first frame. The fetch below blocks until the close from
    // the other thread ends it, well inside 2 s.
    sim_->Fault("stall", "30");
    ASSERT_EQ(k10_->OpenConnection(address.c_str(), "pass", 1, 4), 1);
    EXPECT_GT(Fetch(*k10_, address, 4), 0);  // then the stream stalls
    auto start = Clock::now();
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        k10_->CloseConnection2(address.c_str(), 4);
    });
    EXPECT_EQ(Fetch(*k10_, address, 4), 0);
    closer.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 2000);
}

TEST_F(DriverTest, GetInfoChecksModelAndHardwareAddress) {
    const std::string address = sim_->address();
    char hw[32] = {};
    char model[256] = {};
    // 0 means the model and hardware address match; 2 is another model; 1 is a refused password or
    // an unreachable device.
    EXPECT_EQ(k10_->GetInfo(address.c_str(), "pass", hw, model), 0);
    EXPECT_STREQ(hw, "00408C123456");
    EXPECT_STREQ(model, "KIVO 5810/5810+");
    EXPECT_EQ(k11_->GetInfo(address.c_str(), "pass", hw, model), 2);  // another model
    EXPECT_EQ(k10_->GetInfo(address.c_str(), "wrong", hw, model), 1);
    EXPECT_EQ(k10_->GetInfo("127.0.0.1:21:1", "pass", hw, model), 1);

    struct Case {
        const char* mac;
        int result;
    } cases[] = {{"00:40:8C:12:34:5", 3}, {"zz:40:8C:12:34:56", 3}, {"00:40:8c:ab:cd:ef", 0}};
    for (const auto& c : cases) {
        sim_->Control(std::string("/devsim/fault?x=") );  // keep the simulator warm
        // A separate simulator for each hardware address, without FTP.
        vg::test::DevSim other({"--mac", c.mac, "--no-ftp"});
        ASSERT_TRUE(other.ok());
        EXPECT_EQ(k10_->GetInfo(other.address().c_str(), "pass", hw, model), c.result) << c.mac;
    }
}

TEST_F(DriverTest, ChangePasswordNeedsTheOldPassword) {
    // A private simulator, so the changed password does not reach the shared one.
    vg::test::DevSim device({"--no-ftp"});
    ASSERT_TRUE(device.ok());
    const std::string address = device.address();
    EXPECT_EQ(k10_->ChangePassword(address.c_str(), "root", "wrong", "ab"), 0);
    EXPECT_NE(device.Control("/devsim/state").find("\"password\": \"pass\""), std::string::npos);
    EXPECT_EQ(k10_->ChangePassword(address.c_str(), "root", "pass", "ab"), 1);
    EXPECT_NE(device.Control("/devsim/state").find("\"password\": \"ab\""), std::string::npos);
    // Each character as its three-digit code.
    EXPECT_NE(device.Log().find("conf_Security_List=root%3AACDV%3A097098%3A&adminpassword1=ab&adminpassword2=ab"),
              std::string::npos);
    // A password with form metacharacters arrives whole.
    EXPECT_EQ(k10_->ChangePassword(address.c_str(), "root", "ab", "x&y=z"), 1);
    EXPECT_NE(device.Control("/devsim/state").find("\"password\": \"x&y=z\""), std::string::npos);
}

TEST_F(DriverTest, TriggerOutputPulsesOutputOne) {
    const std::string address = sim_->address();
    // Although the call is given 3, the state shows output 1 pulsed for 500.
    k10_->TriggerOutput(address.c_str(), "pass", 3, 500);
    EXPECT_NE(sim_->Control("/devsim/state").find("\"outputs\": [\"1:/500\\\\\""), std::string::npos)
        << sim_->Control("/devsim/state");
}

}  // namespace

namespace {

// Collects the audio the driver delivers, through the C callbacks in `sink`, which carry this
// object as their first argument. The callbacks may run on a driver thread, so every access to the
// fields goes through `mu`.
struct TestSink {
    std::mutex mu;
    std::vector<std::string> blocks;
    int codec = 0, chunk = 0;
    VgAudioSink sink{this, &TestSink::SetFormat, &TestSink::Put};
    static void SetFormat(void* self, int codec, int chunk) {
        auto* s = static_cast<TestSink*>(self);
        std::lock_guard<std::mutex> lock(s->mu);
        s->codec = codec;
        s->chunk = chunk;
    }
    static int Put(void* self, const unsigned char* data, int length) {
        auto* s = static_cast<TestSink*>(self);
        std::lock_guard<std::mutex> lock(s->mu);
        // Each delivery is kept as one block, so tests can check block sizes and boundaries.
        s->blocks.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return 1;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mu);
        return blocks.size();
    }
    bool WaitFor(size_t n) {
        // Polls every 50 ms for at most 100 rounds, about 5 s.
        for (int i = 0; i < 100 && Count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Count() >= n;
    }
};

TEST_F(DriverTest, AudioSessionsStartStopAndRestart) {
    const std::string address = sim_->address();
    // Before any start the library has no session to stop.
    EXPECT_EQ(k11_->StopAudio(address.c_str(), 1), 0);

    TestSink sink;
    ASSERT_EQ(k10_->StartAudio(&sink.sink, address.c_str(), "pass", 1), 1);
    // A second start of a running session succeeds without starting another.
    EXPECT_EQ(k10_->StartAudio(&sink.sink, address.c_str(), "pass", 1), 1);  // already running
    ASSERT_TRUE(sink.WaitFor(4));
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        EXPECT_EQ(sink.codec, 1);
        EXPECT_EQ(sink.chunk, 200);
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(sink.blocks[i].size(), 200u);
            // The simulator's test audio uses one byte value for each part, rising by one from
            // part to part. Each 200-byte block of a single value, one higher than the last, shows
            // that delivery follows the device's part boundaries.
            EXPECT_EQ(sink.blocks[i], std::string(200, sink.blocks[i][0]));  // whole parts, aligned
            if (i) {
                EXPECT_EQ(static_cast<unsigned char>(sink.blocks[i][0]),
                          static_cast<unsigned char>(sink.blocks[i - 1][0] + 1));
            }
        }
    }
    // Starting audio first puts the device's port into audio mode and queries its duplex mode.
    EXPECT_NE(sim_->Log().find("Comport.OperationMode=audio"), std::string::npos);
    EXPECT_NE(sim_->Log().find("Audiod.duplexMode=get"), std::string::npos);
    EXPECT_EQ(k10_->StopAudio(address.c_str(), 1), 1);
    size_t after = sink.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 200 ms with no new block shows that the stop took effect.
    EXPECT_EQ(sink.Count(), after);  // stopped: nothing more arrives

    // The session is reused by a new start.
    ASSERT_EQ(k10_->StartAudio(&sink.sink, address.c_str(), "pass", 1), 1);
    EXPECT_TRUE(sink.WaitFor(after + 2));
    EXPECT_EQ(k10_->StopAudio(address.c_str(), 1), 1);
    // A key never started: an idle session is made and stopped.
    EXPECT_EQ(k10_->StopAudio(address.c_str(), 3), 1);
}

TEST_F(DriverTest, AudioRefusedByTheDevice) {
    const std::string address = sim_->address();
    TestSink sink;
    // A refused password fails the start. A 404 on the audio request also fails it, within 3 s,
    // and stopping that key afterwards still answers 1.
    EXPECT_EQ(k10_->StartAudio(&sink.sink, address.c_str(), "wrong", 2), 0);  // password refused
    sim_->Fault("audio_status", "404");
    auto start = Clock::now();
    EXPECT_EQ(k10_->StartAudio(&sink.sink, address.c_str(), "pass", 2), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(k10_->StopAudio(address.c_str(), 2), 1);
}

}  // namespace

namespace {

// The device's real G.726 audio (a 440 Hz tone made by ffmpeg) arrives whole and in order, and
// the recorder's decoder turns it back into the tone.
TEST(DriverAudio, G726StreamOfTheDeviceReachesTheSinkWholeAndDecodes) {
    // A unique temporary folder for the coded tone; it is removed at the end of the test.
    char folder[] = "/tmp/kivo-audio-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/tone.g726";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "'sine=frequency=440:sample_rate=8000:duration=2' -ac 1 -c:a g726le -b:a 32k -f g726le " +
                                file;
    // Needs ffmpeg on the path to encode 2 s of a 440 Hz tone as raw G.726 at 32 kbit/s.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string coded;
    {
        std::ifstream in(file, std::ios::binary);
        coded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // 2 s at 32000 bit/s is 64000 bits, which is 8000 bytes.
    ASSERT_EQ(coded.size(), 8000u);  // 2 s at 32 kbit/s

    vg::test::DevSim sim({"--audio-file", file, "--no-ftp"});
    ASSERT_TRUE(sim.ok());
    Driver driver;
    ASSERT_TRUE(driver.Load("Kivo5811.dll"));
    TestSink sink;
    const std::string address = sim.address();
    ASSERT_EQ(driver.StartAudio(&sink.sink, address.c_str(), "pass", 1), 1);
    // 20 blocks of 200 bytes make 4000 bytes, one second at 32 kbit/s.
    ASSERT_TRUE(sink.WaitFor(20));
    driver.StopAudio(address.c_str(), 1);
    std::string received;
    {
        std::lock_guard<std::mutex> lock(sink.mu);
        for (size_t i = 0; i < 20; ++i) received += sink.blocks[i];
    }
    ASSERT_EQ(received.size(), 4000u);
    // The file doubled allows a stretch that wraps past the file's end and starts again at its
    // beginning.
    EXPECT_NE((coded + coded).find(received), std::string::npos);  // a stretch of the file, in order

    vg::CAudioDecoder decoder;
    ASSERT_EQ(decoder.SetCodec(1), 1);
    const int samples = decoder.Decode(reinterpret_cast<const uint8_t*>(received.data()), 4000);
    // At 4 bits per sample, 4000 bytes give 8000 samples; at least 7900 are required.
    ASSERT_GE(samples, 7900);  // one second
    int crossings = 0;
    const int16_t* pcm = decoder.GetOutput();
    for (int i = 1; i < samples; ++i) crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    // At 440 Hz the signal crosses zero twice a period, 880 times in one second, with 40 allowed
    // either way.
    EXPECT_NEAR(crossings, 880, 40);  // 440 Hz: two crossings a period
    std::filesystem::remove_all(folder);
}

}  // namespace
