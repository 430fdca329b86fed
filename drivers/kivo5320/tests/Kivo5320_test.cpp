// Kivo5320.dll and Kivo5300.dll against the simulator's 5320 and 5300 profiles: identification
// and firmware by FTP, the two alarm forms, the grabbers, and the settings dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "drivers/framework/tests/DevSim.h"
#include "drivers/framework/ui/tests/DialogDriver.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"

namespace {

using vg::test::Click;
using vg::test::Control;
using vg::test::WhenModal;

// Shares one simulator per profile and one loaded library per build across the whole suite. Tests
// change the simulators' FTP files and their ftp530 and probe404 settings, so each test either
// writes files back or relies on SetUp to reset the settings and logs.
class OldCameraTest : public ::testing::Test {
protected:
    // Started once; a failed start shows up in SetUp's checks in every test, not here.
    static void SetUpTestSuite() {
        s20_ = new vg::test::DevSim({"--profile", "5320", "--fps", "25"});
        s00_ = new vg::test::DevSim({"--profile", "5300", "--fps", "25"});
        k20_ = new vg::test::LoadedDriver;
        k00_ = new vg::test::LoadedDriver;
        k20_->Load("Kivo5320.dll");
        k00_->Load("Kivo5300.dll");
    }
    // The libraries are unloaded before the simulators stop.
    static void TearDownTestSuite() {
        delete k20_;
        delete k00_;
        delete s20_;
        delete s00_;
    }
    // Resets ftp530 and probe404 and clears the request logs before each test. This keeps an
    // earlier test's refused FTP login or 404 probe from carrying over, and leaves each test's log
    // with only its own requests.
    void SetUp() override {
        ASSERT_TRUE(s20_->ok());
        ASSERT_TRUE(s00_->ok());
        ASSERT_TRUE(k20_->lib.IsLoaded());
        ASSERT_TRUE(k00_->lib.IsLoaded());
        for (auto* s : {s20_, s00_}) {
            s->Fault("ftp530", "");
            s->Fault("probe404", "");
            s->ClearLog();
        }
    }
    // Writes straight into the simulator's FTP root; the driver reads the file on its next FTP
    // request.
    static void WriteFtp(vg::test::DevSim* sim, const std::string& relative, const std::string& text) {
        std::ofstream(sim->ftpRoot() + "/" + relative, std::ios::binary) << text;
    }
    static vg::test::DevSim* s20_;
    static vg::test::DevSim* s00_;
    static vg::test::LoadedDriver* k20_;
    static vg::test::LoadedDriver* k00_;
};
vg::test::DevSim* OldCameraTest::s20_ = nullptr;
vg::test::DevSim* OldCameraTest::s00_ = nullptr;
vg::test::LoadedDriver* OldCameraTest::k20_ = nullptr;
vg::test::LoadedDriver* OldCameraTest::k00_ = nullptr;

// Both builds have no PTZ or event-query exports, one camera, one input, one output and no boot
// event. Only the device id, the type text and the 5300-only QueryInterface differ.
TEST_F(OldCameraTest, ExportsAndConstants) {
    for (auto* d : {k20_, k00_}) {
        for (const char* absent : {"PTZCamera", "GetPTZPos", "QueryPTZPos", "QueryPresetPositions",
                                   "MoveToPresetPosition", "QueryEvents", "SetEvents", "QueryIsPTZDevice"})
            EXPECT_EQ(d->lib.Symbol(absent), nullptr) << absent;
        EXPECT_EQ(d->QueryNumberOfCam(), 1);
        EXPECT_EQ(d->QueryNoInput(), 1);
        EXPECT_EQ(d->QueryNoOutput(), 1);
        EXPECT_EQ(d->QueryAudioInputs(), 1);
        EXPECT_EQ(d->QueryPtzPorts(), 0);
        EXPECT_EQ(d->QueryPtzSupported(nullptr), 0);
        EXPECT_EQ(d->DefineBootEvent(0), 0);
    }
    EXPECT_EQ(k20_->QueryDeviceId(), 6);
    EXPECT_EQ(k00_->QueryDeviceId(), 5);
    EXPECT_EQ(k20_->QueryInterface, nullptr);
    ASSERT_NE(k00_->QueryInterface, nullptr);
    EXPECT_EQ(k00_->QueryInterface(), 1);
    char text[256];
    k00_->QueryDeviceTypeStr(text);
    EXPECT_STREQ(text, "KIVO 5300/5310");
}

// Each row writes the release and mac.conf files that GetInfo then reads by FTP. The 5320 build
// given a 5300 release returns 2. A MAC with fewer than 12 digits or with a stray character
// returns 3. The outputs stay empty on every failure.
TEST_F(OldCameraTest, GetInfoReadsTheReleaseAndTheHardwareAddressByFtp) {
    struct Row {
        vg::test::LoadedDriver* driver;
        vg::test::DevSim* sim;
        std::string release, mac;
        int result;
        const char* hw;
        const char* model;
    } rows[] = {
        {k20_, s20_, "Kivo 5320 Network Camera 2.13", "setenv MACADR \"00:40:8C:12:34:56\"", 0, "00408C123456", "KIVO 5320"},
        {k20_, s20_, "Kivo 5320 Network Camera 2.13", "setenv MACADR 12:34:56:78:9A:BC", 0, "123456789ABC", "KIVO 5320"},
        {k20_, s20_, "Kivo 5320 Network Camera 2.13", "setenv MACADR 12:34:56", 3, "", ""},
        {k20_, s20_, "Kivo 5320 Network Camera 2.13", "setenv MACADR \"12:34:56:78:9A:B;\"", 3, "", ""},
        {k20_, s20_, "Kivo 5300 Network Camera 2.30", "setenv MACADR 12:34:56:78:9A:BC", 2, "", ""},
        {k00_, s00_, "Kivo 5310 Network Camera 2.30", "setenv MACADR 12:34:56:78:9A:BC", 0, "123456789ABC", "KIVO 5300/5310"},
    };
    for (const auto& row : rows) {
        WriteFtp(row.sim, "etc/release", "setenv RELEASE \"" + row.release + "\"\n");
        WriteFtp(row.sim, "etc/network/mac.conf", "# network\n" + row.mac + "\n");
        char hw[13] = {}, model[256] = {};
        EXPECT_EQ(row.driver->GetInfo(row.sim->address().c_str(), "pass", hw, model), row.result) << row.mac;
        EXPECT_STREQ(hw, row.hw);
        EXPECT_STREQ(model, row.model);
    }
    // With the FTP login refused, the result is 1.
    s20_->Fault("ftp530", "1");
    char hw[13] = {}, model[256] = {};
    EXPECT_EQ(k20_->GetInfo(s20_->address().c_str(), "pass", hw, model), 1);
    // Writes the files back for later tests; ftp530 is reset by the next SetUp.
    WriteFtp(s20_, "etc/release", "setenv RELEASE \"Kivo 5320 Network Camera 2.13\"\n");
    WriteFtp(s20_, "etc/network/mac.conf", "setenv MACADR \"00:40:8C:12:34:56\"\n");
    WriteFtp(s00_, "etc/release", "setenv RELEASE \"Kivo 5300 Network Camera 2.30\"\n");
}

// Each row sets the release, or refuses FTP, and defines an event on input 1; exactly one post
// must reach the server manager. The new form must start with the doubled Appwiz host fields and
// be followed by the two script requests in order. The old form starts with the FTP fields
// (doubled on the 5300 build) and sends no script request. A refused login counts as new firmware,
// and a 5300 release on the 5320 build counts as old.
TEST_F(OldCameraTest, FirmwareReleaseChoosesTheAlarmForm) {
    struct Row {
        vg::test::LoadedDriver* driver;
        vg::test::DevSim* sim;
        const char* release;  // null: the FTP login is refused
        bool newForm;
    } rows[] = {
        {k20_, s20_, "Kivo 5320 Network Camera 2.12", false}, {k20_, s20_, "Kivo 5320 Network Camera 2.13", true},
        {k20_, s20_, "Kivo 5320 Network Camera 3.0", true},   {k20_, s20_, "Kivo 5300 Network Camera 3.5", false},
        {k20_, s20_, nullptr, true},                          {k00_, s00_, "Kivo 5300 Network Camera 2.29", false},
        {k00_, s00_, "Kivo 5310 Network Camera 2.30", true},
    };
    for (const auto& row : rows) {
        auto& d = *row.driver;
        const std::string address = row.sim->address();
        if (row.release) WriteFtp(row.sim, "etc/release", std::string("setenv RELEASE \"") + row.release + "\"\n");
        row.sim->Fault("ftp530", row.release ? "" : "1");
        row.sim->ClearLog();
        d.BeginDefineEvent(address.c_str(), "root", "pass", 1);
        d.DefineEvent("/I1", "127.0.0.1", "2121", "Door", 0);
        ASSERT_EQ(d.EndDefineEvent(address.c_str(), "root", "pass"), 1) << (row.release ? row.release : "no login");
        const auto posts = row.sim->LogLines("POST /this_server/ServerManager.srv ");
        ASSERT_EQ(posts.size(), 1u);
        const std::string body = posts[0].substr(std::string("POST /this_server/ServerManager.srv ").size());
        if (row.newForm) {
            EXPECT_EQ(body.rfind("conf_Appwiz_HostName=127.0.0.1&conf_Appwiz_HostName1=127.0.0.1&conf_Appwiz_PortNumber=2121", 0), 0u)
                << body;
            EXPECT_NE(body.find("&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no"), std::string::npos);
            EXPECT_EQ(row.sim->LogLines("GET /kivo-cgi/scripts/"),
                      (std::vector<std::string>{"GET /kivo-cgi/scripts/script_remover.cgi?action=remove",
                                                "GET /kivo-cgi/scripts/script_generator.cgi?action=gen"}));
        } else {
            const std::string start = row.driver == k00_ ? "conf_FTP_HostName=127.0.0.1&conf_FTP_HostName1=127.0.0.1"
                                                         : "conf_FTP_HostName=127.0.0.1&conf_FTP_PortNumber=2121";
            EXPECT_EQ(body.rfind(start, 0), 0u) << body;
            EXPECT_NE(body.find("&conf_AlarmBuffer_Suffix=date&servermanager_do=set_variables"), std::string::npos);
            EXPECT_TRUE(row.sim->LogLines("GET /kivo-cgi/scripts/").empty());
        }
    }
    // Puts the login and release files back for the tests that follow.
    s20_->Fault("ftp530", "");
    WriteFtp(s20_, "etc/release", "setenv RELEASE \"Kivo 5320 Network Camera 2.13\"\n");
    WriteFtp(s00_, "etc/release", "setenv RELEASE \"Kivo 5300 Network Camera 2.30\"\n");
}

// Input 2 does not exist, so the event stays undefined: the disabling body is posted and the
// result is 1. Then a host with an ampersand, one with a leading dash, an empty host and a port
// with a semicolon each give 0 and no post at all.
TEST_F(OldCameraTest, UndefinedOrUnsafeReceiver) {
    auto& d = *k20_;
    const std::string address = s20_->address();
    d.BeginDefineEvent(address.c_str(), "root", "pass", 1);
    d.DefineEvent("/I2", "127.0.0.1", "2121", "Door", 0);  // no such input: nothing defined
    ASSERT_EQ(d.EndDefineEvent(address.c_str(), "root", "pass"), 1);
    EXPECT_EQ(s20_->LogLines("POST /this_server/ServerManager.srv "),
              std::vector<std::string>{"POST /this_server/ServerManager.srv conf_Appwiz_UseAlarm=no&conf_Appwiz_"
                                       "RisingAlarm=no&conf_Appwiz_FallingAlarm=no&servermanager_do=set_variables"});
    // From here on, no post may appear.
    s20_->ClearLog();
    for (const char* host : {"1.2.3.4&conf_Security_List=x", "-x", ""}) {
        d.DefineEvent("/I1", host, "2121", "Door", 0);
        EXPECT_EQ(d.EndDefineEvent(address.c_str(), "root", "pass"), 0) << host;
    }
    d.DefineEvent("/I1", "127.0.0.1", "21;x", "Door", 0);
    EXPECT_EQ(d.EndDefineEvent(address.c_str(), "root", "pass"), 0);
    EXPECT_TRUE(s20_->LogLines("POST").empty());
}

// Output 1 pulsed for 500 ms must appear in the simulator's state as the action text.
TEST_F(OldCameraTest, OutputPulse) {
    k20_->TriggerOutput(s20_->address().c_str(), "pass", 1, 500);
    EXPECT_NE(s20_->State().find("1:\\\\500/"), std::string::npos) << s20_->State();
}

// Returns GetImage2's result, positive for an image, and frees the buffer it hands back.
int Fetch(vg::test::LoadedDriver& d, const std::string& address) {
    unsigned char* jpeg = nullptr;
    const int n = d.GetImage2(address.c_str(), 1, &jpeg);
    std::free(jpeg);
    return n;
}

// With sizeFlag 1 the 352x288 paths are used. The first request fetches one single image, and four
// more 40 ms apart are served by one stream request. Requests 300 ms apart then each fetch a
// single image and open no stream.
TEST_F(OldCameraTest, Kivo5320StreamsWhileAskedOftenAndFetchesSingleImagesOtherwise) {
    auto& d = *k20_;
    const std::string address = s20_->address();
    ASSERT_EQ(d.OpenConnection(address.c_str(), "pass", 1, 1), 1);
    ASSERT_GT(Fetch(d, address), 0);  // the first request: a single image
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ASSERT_GT(Fetch(d, address), 0);
    }
    EXPECT_EQ(s20_->LogLines("GET /cgi-bin/jpg/image.cgi"),
              std::vector<std::string>{"GET /cgi-bin/jpg/image.cgi?showlength=1&resolution=352x288"});
    EXPECT_EQ(s20_->LogLines("GET /cgi-bin/mjpg/video.cgi"),
              std::vector<std::string>{"GET /cgi-bin/mjpg/video.cgi?showlength=1&resolution=352x288"});
    // Cleared so that only the slow requests are counted.
    s20_->ClearLog();
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_GT(Fetch(d, address), 0);
    }
    EXPECT_EQ(s20_->LogLines("GET /cgi-bin/jpg/image.cgi").size(), 2u);
    EXPECT_TRUE(s20_->LogLines("GET /cgi-bin/mjpg/video.cgi").empty());
    d.CloseConnection2(address.c_str(), 1);
}

// Each new connection probes once, then opens one stream for two images. A 200 answer to the probe
// selects the MJPEG path at 320x240 or 640x480; a 404 selects cgi-bin fullsize.jpg or
// hugesize.jpg.
TEST_F(OldCameraTest, Kivo5300ProbesTheStreamProtocolOnce) {
    auto& d = *k00_;
    const std::string address = s00_->address();
    struct Row {
        const char* probe404;
        int sizeFlag;
        const char* stream;
    } rows[] = {{"", 1, "GET /kivo-cgi/mjpg/video.cgi?showlength=1&resolution=320x240"},
                {"", 0, "GET /kivo-cgi/mjpg/video.cgi?showlength=1&resolution=640x480"},
                {"1", 1, "GET /cgi-bin/fullsize.jpg?motion=0&showlength=1"},
                {"1", 0, "GET /cgi-bin/hugesize.jpg?motion=0&showlength=1"}};
    for (const auto& row : rows) {
        s00_->Fault("probe404", row.probe404);
        s00_->ClearLog();
        ASSERT_EQ(d.OpenConnection(address.c_str(), "pass", row.sizeFlag, 1), 1);
        ASSERT_GT(Fetch(d, address), 0) << row.stream;
        ASSERT_GT(Fetch(d, address), 0) << row.stream;
        d.CloseConnection2(address.c_str(), 1);
        const auto lines = s00_->LogLines("GET /");
        ASSERT_EQ(lines.size(), 2u) << row.stream;
        EXPECT_EQ(lines[0], "GET /kivo-cgi/mjpg/video.cgi?showlength=1");  // the probe
        EXPECT_EQ(lines[1], row.stream);
    }
}

// Binding to port 0 lets the system pick a free port, and closing the socket leaves it with no
// listener. The first fetch returns 0 because the probe gets no answer and the protocol stays
// unknown. Once a simulator listens on that port, reopening the connection probes again and takes
// the MJPEG path.
TEST_F(OldCameraTest, Kivo5300ProbeWithoutAnAnswerDoesNotPinTheOldProtocol) {
    auto& d = *k00_;
    // A free port where nothing listens yet.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length), 0);
    const int port = ntohs(where.sin_port);
    close(fd);
    const std::string address = "127.0.0.1:21:" + std::to_string(port);
    ASSERT_EQ(d.OpenConnection(address.c_str(), "pass", 1, 1), 1);
    EXPECT_EQ(Fetch(d, address), 0);  // no answer: the probe decides nothing
    // The camera comes up: the same connection, started again, asks again and takes the new protocol.
    vg::test::DevSim sim({"--profile", "5300", "--port", std::to_string(port), "--no-ftp"});
    ASSERT_TRUE(sim.ok());
    ASSERT_EQ(d.OpenConnection(address.c_str(), "pass", 1, 1), 1);
    EXPECT_GT(Fetch(d, address), 0);
    d.CloseConnection2(address.c_str(), 1);
    // The log holds one probe from the second attempt and the stream it chose; the first attempt
    // reached no listener.
    EXPECT_EQ(sim.LogLines("GET /"), (std::vector<std::string>{"GET /kivo-cgi/mjpg/video.cgi?showlength=1",
                                                               "GET /kivo-cgi/mjpg/video.cgi?showlength=1&resolution=320x240"}));
}

// The dialog shows bandwidth 600 as the first choice, and flags[0] 1 becomes size choice 0. OK
// without a change posts only the image options set at opening: 320x240, no text, motion or FPS
// overlay, and 24-hour time. flags[0] stays 1.
TEST_F(OldCameraTest, Kivo5320DialogOkWithoutChangePostsOnlyTheImageOptions) {
    vg::test::TestApplication();
    WriteFtp(s20_, "etc/sysconfig/netinfo.conf", "string HostName kivo\nint Bandwidth 600\n");
    int flags[10] = {1};
    int changed = 0;
    // Button 1 is OK.
    WhenModal("129", [](QWidget* dialog) {
        EXPECT_EQ(Control<QComboBox>(dialog, 1011)->currentIndex(), 0);  // 600 is not in the table
        EXPECT_EQ(Control<QComboBox>(dialog, 1013)->currentIndex(), 1);  // medium
        EXPECT_EQ(Control<QSlider>(dialog, 1017)->value(), 8);
        vg::test::Shot(dialog, "kivo5320_settings");
        Click(dialog, 1);
    });
    k20_->ConfigDevice2(s20_->address().c_str(), "root", "pass", 4, flags, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(s20_->LogLines("POST /this_server/ServerManager.srv "),
              std::vector<std::string>{"POST /this_server/ServerManager.srv conf_Image_Resolution=320x240&conf_Image_"
                                       "UseText=no&conf_Image_UseMotion=no&conf_Image_UseFPS=no&conf_Image_TimeFormat="
                                       "24&TimeFormat=24&servermanager_do=set_variables"});
}

// Cancel after a test image posts the values read at opening again; the image options the
// opening set stay (the recorder relies on them).
TEST_F(OldCameraTest, Kivo5320DialogCancelAfterTestImagePutsBackWhatItRead) {
    // flags[0] 0 maps to size choice 1. The first post holds the opening's image options. The test
    // image then posts the changed compression (index 3, min) with the other values as read and
    // fetches one image. Cancel finally posts the opening's medium compression again.
    vg::test::TestApplication();
    WriteFtp(s20_, "etc/sysconfig/netinfo.conf", "string HostName kivo\nint Bandwidth 600\n");
    WriteFtp(s20_, "etc/sysconfig/image.conf",
             "string Compression medium\nstring WhiteBalance auto_norm\nint Color 8\nint Brightness 8\n"
             "yes_no UseDate no\nyes_no UseClock no\nint Rotation 0\nstring Resolution 640x480\n"
             "yes_no UseText no\n");
    int flags[10] = {0};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        Control<QComboBox>(dialog, 1013)->setCurrentIndex(3);
        Click(dialog, 1019);
        Click(dialog, 1015);
        vg::test::Shot(dialog, "kivo5320_settings_test_image");
        // Button 2 is Cancel; flags[0] stays 0.
        Click(dialog, 2);
    });
    k20_->ConfigDevice2(s20_->address().c_str(), "root", "pass", 1, flags, &changed);
    EXPECT_EQ(flags[0], 0);
    const auto posts = s20_->LogLines("POST /this_server/ServerManager.srv ");
    ASSERT_EQ(posts.size(), 3u);
    const std::string prefix = "POST /this_server/ServerManager.srv ";
    EXPECT_NE(posts[0].find("conf_Image_Resolution=320x240"), std::string::npos);
    EXPECT_EQ(posts[1], prefix + "conf_Image_Compression=min&conf_Image_WhiteBalance=auto_norm&conf_Image_Color=8"
                                 "&conf_Image_Brightness=8&conf_Network_Bandwidth=0&conf_Image_UseClock=no&conf_Image_"
                                 "UseDate=no&servermanager_do=set_variables");
    EXPECT_EQ(posts[2].find(prefix + "conf_Image_Compression=medium&"), 0u);
    EXPECT_EQ(s20_->LogLines("GET /cgi-bin/jpg/image.cgi").size(), 1u);
}

// Device values outside the controls' ranges: Cancel without a test image and OK without a
// change post nothing but the opening's image options (not even the resolution and text options
// the opening changed); a changed control posts only its own change, the other values as the
// device holds them.
TEST_F(OldCameraTest, OldCameraDialogsPostNothingUnlessSomethingChanged) {
    // Each case writes out-of-range values (bandwidth 300, color 20, brightness -2, rotation 540)
    // and opens the dialog of one build, where control 1017 must show 15.
    vg::test::TestApplication();
    struct Case {
        const char* name;
        bool is5300;
        int button;                                      // 1 OK, 2 Cancel
        std::function<void(QWidget*)> change;            // null: none
        const char* expected;                            // the second post, "" none
    };
    const Case cases[] = {
        {"5320 Cancel", false, 2, nullptr, ""},
        {"5320 OK", false, 1, nullptr, ""},
        {"5300 Cancel", true, 2, nullptr, ""},
        {"5300 OK", true, 1, nullptr, ""},
        {"5320 OK after a change", false, 1, [](QWidget* d) { Control<QSlider>(d, 1016)->setValue(3); },
         "conf_Image_Compression=medium&conf_Image_WhiteBalance=auto_norm&conf_Image_Color=20&conf_Image_Brightness=3"},
        {"5300 OK after a change", true, 1, [](QWidget* d) { Control<QComboBox>(d, 1013)->setCurrentIndex(2); },
         "conf_Image_Compression=low&conf_Image_WhiteBalance=auto_white&conf_Image_Color=20&conf_Image_Rotation=540"
         "&conf_Image_Brightness=-2"},
    };
    // The simulators are shared by the suite: their files go back as they were.
    std::map<std::pair<vg::test::DevSim*, std::string>, std::string> original;
    for (auto* sim : {s20_, s00_})
        for (const char* file : {"etc/sysconfig/netinfo.conf", "etc/sysconfig/image.conf"})
            ASSERT_TRUE(sim->ReadFtpFile(file, &original[{sim, file}]));
    // Its destructor writes the saved files back, also when an ASSERT ends the test early.
    struct Restore {
        decltype(original)& files;
        ~Restore() {
            for (const auto& [where, text] : files) WriteFtp(where.first, where.second, text);
        }
    } restore{original};
    // The unchanged values must be posted as the device holds them, for example bandwidth 300 with
    // clock and date yes.
    for (const Case& c : cases) {
        vg::test::DevSim* sim = c.is5300 ? s00_ : s20_;
        WriteFtp(sim, "etc/sysconfig/netinfo.conf", "int Bandwidth 300\n");
        WriteFtp(sim, "etc/sysconfig/image.conf",
                 "string Compression medium\nint Color 20\nint Brightness -2\nint Rotation 540\n"
                 "yes_no UseDate yes\nyes_no UseClock yes\nstring Resolution 640x480\nyes_no UseText yes\n");
        sim->ClearLog();
        int flags[10] = {0};
        int changed = 0;
        const Case* current = &c;
        WhenModal("129", [current](QWidget* dialog) {
            EXPECT_EQ(Control<QSlider>(dialog, 1017)->value(), 15) << current->name;
            if (current->change) current->change(dialog);
            Click(dialog, current->button);
        });
        (c.is5300 ? k00_ : k20_)->ConfigDevice2(sim->address().c_str(), "root", "pass", 1, flags, &changed);
        const auto posts = sim->LogLines("POST /this_server/ServerManager.srv ");
        ASSERT_FALSE(posts.empty()) << c.name;
        // Every case first posts the image options set at opening.
        EXPECT_NE(posts[0].find("conf_Image_Resolution=320x240"), std::string::npos) << c.name;
        // An empty expectation means the opening post must be the only one.
        if (!*c.expected) {
            EXPECT_EQ(posts.size(), 1u) << c.name;
            continue;
        }
        ASSERT_EQ(posts.size(), 2u) << c.name;
        EXPECT_NE(posts[1].find(c.expected), std::string::npos) << c.name << ": " << posts[1];
        EXPECT_NE(posts[1].find("&conf_Network_Bandwidth=300&conf_Image_UseClock=yes&conf_Image_UseDate=yes&"),
                  std::string::npos)
            << c.name << ": " << posts[1];
    }
}

// Rotation 0 in the file becomes 180, which the rotation box 1018 shows as index 1. Moving
// brightness to 12 and pressing OK posts color, rotation 180 and brightness 12 together.
TEST_F(OldCameraTest, Kivo5300DialogRotation) {
    vg::test::TestApplication();
    std::string image;
    ASSERT_TRUE(s00_->ReadFtpFile("etc/sysconfig/image.conf", &image));
    const size_t at = image.find("int Rotation 0");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of int Rotation 0.
    image.replace(at, 14, "int Rotation 180");
    WriteFtp(s00_, "etc/sysconfig/image.conf", image);
    int flags[10] = {0};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        EXPECT_EQ(Control<QComboBox>(dialog, 1018)->currentIndex(), 1);
        vg::test::Shot(dialog, "kivo5300_settings");
        Control<QSlider>(dialog, 1016)->setValue(12);
        Click(dialog, 1);
    });
    k00_->ConfigDevice2(s00_->address().c_str(), "root", "pass", 1, flags, &changed);
    const auto posts = s00_->LogLines("POST /this_server/ServerManager.srv ");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[1].find("&conf_Image_Color=8&conf_Image_Rotation=180&conf_Image_Brightness=12&"), std::string::npos);
}

}  // namespace
