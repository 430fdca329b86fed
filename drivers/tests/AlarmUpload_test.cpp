// Every model that programs alarm uploads, end to end: the driver programs the simulated device
// with the receiver login of the settings file (a changed user and password), an input edge makes
// the device upload an image, and the recorder's FTP event receiver, reading the same file,
// accepts the upload and raises the device's event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "drivers/framework/tests/DevSim.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"
#include "monitor/events/CFtpServer.h"
#include "monitor/events/tests/ReceiverTestUtil.h"
#include "platform/DynamicLibrary.h"
#include "platform/Profile.h"

namespace {

struct Case {
    const char* name;
    const char* library;
    const char* profile;
    const char* release;  // the older cameras' firmware ("" the profile's)
};

class AlarmUploadTest : public ::testing::TestWithParam<Case> {};

TEST_P(AlarmUploadTest, InputEdgeReachesTheRecordersFtpReceiver) {
    const Case& c = GetParam();
    // The program folder of the drivers and the recorder, with the receiver's changed login.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("alarmupload-" + std::to_string(::getpid()) + "-" + c.name);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Vigilor2.ini") << "[General]\r\nFtpReceiverUser     = \"cam\"\r\n"
                                              "FtpReceiverPass     = \"Fj0rd & Co\"\r\n";
    vg::SetProgramFolderOverride(folder.string() + "/");
    receivers_test::TestLog log;
    receivers_test::RecordingListener listener;
    events::ReceiverSettings settings = receivers_test::TestSettings(&log);
    settings.ftpLogin =
        events::LoadReceiverSettings(vg::ProfileFile::Load((folder / "Vigilor2.ini").string())).ftpLogin;
    ASSERT_EQ(settings.ftpLogin.password, "Fj0rd & Co");
    CFtpWrapper ftp(settings);
    ASSERT_EQ(ftp.AddEvent(&listener, "EVENTID=9;EVENTSTRING=e;EVENTTYPE=1;FTPPORT=0;IPADDRESS=127.0.0.1", nullptr), 9);
    const int port = ftp.ListeningPort(0);
    ASSERT_NE(port, 0);
    ftp.Start("");

    std::vector<std::string> args = {"--profile", c.profile};
    if (*c.release) args.insert(args.end(), {"--release", c.release});
    vg::test::DevSim sim(args);
    ASSERT_TRUE(sim.ok());
    vg::test::LoadedDriver driver;
    ASSERT_TRUE(driver.Load(c.library));
    const std::string address = sim.address();
    driver.BeginDefineEvent(address.c_str(), "root", "pass", 1);
    driver.DefineEvent("/I1", "127.0.0.1", std::to_string(port).c_str(), "Door", 0);
    ASSERT_EQ(driver.EndDefineEvent(address.c_str(), "root", "pass"), 1);

    EXPECT_EQ(sim.Control("/devsim/input?n=1&edge=falling").find("\"uploaded\": true"), std::string::npos);
    const std::string reply = sim.Control("/devsim/input?n=1&edge=rising");
    EXPECT_NE(reply.find("\"uploaded\": true"), std::string::npos) << reply;
    EXPECT_EQ(listener.WaitFor(1, 10000), std::vector<int32_t>{9});
    vg::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Models, AlarmUploadTest,
    ::testing::Values(Case{"Kivo5810", "Kivo5810.dll", "5810", ""}, Case{"Kivo5811", "Kivo5811.dll", "5811", ""},
                      Case{"Kivo5630", "Kivo5630.dll", "5630", ""},
                      Case{"Kivo5320New", "Kivo5320.dll", "5320", "Kivo 5320 Network Camera 2.13"},
                      Case{"Kivo5320Old", "Kivo5320.dll", "5320", "Kivo 5320 Network Camera 2.12"},
                      Case{"Kivo5300New", "Kivo5300.dll", "5300", "Kivo 5300 Network Camera 2.30"},
                      Case{"Kivo5300Old", "Kivo5300.dll", "5300", "Kivo 5300 Network Camera 2.29"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
