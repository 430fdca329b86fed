// Kivo5630.dll against the simulator's 5630 profile: each export and the request it sends, the
// external pan/tilt driver file, the alarm upload through the script generator, the dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "drivers/framework/tests/DevSim.h"
#include "drivers/framework/ui/tests/DialogDriver.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"
#include "common/config/DeviceDriver.h"
#include "common/config/DeviceRecord.h"
#include "common/config/PasswordCipher.h"
#include "platform/DynamicLibrary.h"

namespace {

// The suite shares one simulator and one loaded library. SetUpTestSuite starts the simulator with
// the 5630 profile at 25 fps and loads the library, and each test begins with an empty request log
// and the simulator's address.
class Kivo5630Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new vg::test::DevSim({"--profile", "5630", "--fps", "25"});
        driver_ = new vg::test::LoadedDriver;
        driver_->Load("Kivo5630.dll");
    }
    // The library is unloaded before the simulator it talks to is deleted.
    static void TearDownTestSuite() {
        delete driver_;
        delete sim_;
    }
    void SetUp() override {
        // Asserting here stops each test at once when the simulator did not start or the library
        // did not load.
        ASSERT_TRUE(sim_->ok());
        ASSERT_TRUE(driver_->lib.IsLoaded());
        sim_->ClearLog();
        address_ = sim_->address();
    }
    // The trailing space keeps a longer path that starts the same way from matching.
    std::vector<std::string> Posts(const std::string& path) const { return sim_->LogLines("POST " + path + " "); }
    std::string address_;
    static vg::test::DevSim* sim_;
    static vg::test::LoadedDriver* driver_;
};
vg::test::DevSim* Kivo5630Test::sim_ = nullptr;
vg::test::LoadedDriver* Kivo5630Test::driver_ = nullptr;

TEST_F(Kivo5630Test, ExportsAndConstants) {
    auto& d = *driver_;
    // Exports the model lacks must be missing from the library, not present and answering zero.
    for (const char* absent : {"QueryEvents", "SetEvents", "QueryPresetPositions", "MoveToPresetPosition",
                               "QueryIsPTZDevice", "QueryInterface"})
        EXPECT_EQ(d.lib.Symbol(absent), nullptr) << absent;
    struct Row {
        PfnQueryInt query;
        int value;
    } rows[] = {{d.QueryDeviceId, 10}, {d.QueryNumberOfCam, 1},     {d.QueryNoInput, 1},     {d.QueryNoOutput, 1},
                {d.QueryAudioInputs, 1}, {d.QueryPtzPorts, 2},     {d.QueryPtzMoveAdvanced, 1}, {d.QueryPtzZoomRel, 1},
                {d.QueryPTZPos, 0},    {d.QuerySendFtp, 1},       {d.QueryChangePorts, 1}};
    for (const auto& r : rows) {
        ASSERT_NE(r.query, nullptr);
        EXPECT_EQ(r.query(), r.value);
    }
    // More slots than the eight names the camera reports, each zeroed before the call.
    char buffers[20][256] = {};
    char* names[20];
    for (int i = 0; i < 20; ++i) names[i] = buffers[i];
    // Eight names in table order; the first and last entries are checked.
    EXPECT_EQ(d.QueryPtzSupported(names), 8);
    EXPECT_STREQ(names[0], "No driver");
    EXPECT_STREQ(names[7], "Surveyor Transit RCM");
    EXPECT_EQ(d.QueryIsAbsolute(5), 0);
    char hw[13] = {}, model[256] = {};
    // GetInfo is expected to return 0 while it still fills the model with the traits' type text.
    EXPECT_EQ(d.GetInfo(address_.c_str(), "pass", hw, model), 0);
    EXPECT_STREQ(model, "KIVO 5630");
}

TEST_F(Kivo5630Test, RequestLinePerExport) {
    auto& d = *driver_;
    const char* a = address_.c_str();
    // Each row holds the export call, the log prefix that picks its requests, and the one request
    // line it must produce.
    struct Row {
        std::function<void()> call;
        const char* prefix;
        const char* line;
    } rows[] = {
        {[&] { d.MoveCamera2(a, 3, 6); }, "GET /kivo-cgi/com/ptz.cgi", "GET /kivo-cgi/com/ptz.cgi?camera=1&zoomrel=tele"},
        {[&] { d.MoveCamera2(a, 2, 5); }, "GET /kivo-cgi/com/ptz.cgi", "GET /kivo-cgi/com/ptz.cgi?camera=1&zoomrel=wide"},
        {[&] { d.MoveCamera2(a, 4, 1); }, "GET /kivo-cgi/com/ptz.cgi", "GET /kivo-cgi/com/ptz.cgi?camera=1&move=up"},
        {[&] { d.PanTiltCamera2(a, 2, 0, 10, 20); }, "GET /kivo-cgi/com/ptz.cgi",
         "GET /kivo-cgi/com/ptz.cgi?camera=1&imagewidth=180&imageheight=180&extrem=?10,20"},
        {[&] { d.PTZCamera(a, 4, 3, 180, 90, 999); }, "GET /kivo-cgi/com/ptz.cgi",
         "GET /kivo-cgi/com/ptz.cgi?camera=1&pan=180&tilt=90&zoom=9999&speed=999"},
        {[&] { d.ZoomCamera2(a, 3, 0, 500); }, "GET /kivo-cgi/com/ptz.cgi", "GET /kivo-cgi/com/ptz.cgi?camera=1&zoom=500"},
        {[&] {
             // The grab row opens a connection first and frees the image with free; its stream
             // request carries the 352x288 size.
             ASSERT_EQ(d.OpenConnection(a, "pass", 1, 7), 1);
             unsigned char* jpeg = nullptr;
             const int n = d.GetImage2(a, 3, &jpeg);
             EXPECT_GT(n, 0);
             std::free(jpeg);
             d.CloseConnection2(a, 1);
         },
         "GET /cgi-bin/mjpg/video.cgi", "GET /cgi-bin/mjpg/video.cgi?showlength=1&resolution=352x288"},
    };
    // The log is cleared per row, so exactly one matching line means the call sent one request and
    // no retry.
    for (const auto& row : rows) {
        sim_->ClearLog();
        row.call();
        const auto lines = sim_->LogLines(row.prefix);
        ASSERT_EQ(lines.size(), 1u) << row.line;
        EXPECT_EQ(lines[0], row.line);
    }
    d.TriggerOutput(a, "pass", 1, 500);
    // The literal looks for "1:/500" followed by two backslashes in the simulator's state.
    EXPECT_NE(sim_->State().find("1:/500\\\\"), std::string::npos) << sim_->State();
    int pan = -1, tilt = -1, zoom = -1;
    ASSERT_EQ(d.GetPTZPos(a, 1, 0, &pan, &tilt, &zoom), 1);
    EXPECT_EQ(pan, 180);  // unscaled
    EXPECT_EQ(tilt, 90);
    EXPECT_EQ(zoom, 49);  // 500 of 9999
}

TEST_F(Kivo5630Test, PanTiltDriverThroughTheCamerasFile) {
    auto& d = *driver_;
    // Ten-element arrays as the callers pass them; only elements 0 and 1 of the drivers and
    // element 0 of the others are read.
    const int drivers[10] = {5, 0};
    const int noPort[10] = {0};
    const int units[10] = {3};
    d.SetPanTiltDriver(address_.c_str(), "root", "pass", drivers, noPort, units);
    const auto posts = Posts("/this_server/ServerManager.srv");
    const std::vector<std::string> expected = {
        "POST /this_server/ServerManager.srv PurposePort0=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv conf_Extdev_Camera1=-1&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv conf_Extdev_Driver0=pelco&conf_Extdev_Driver1=none&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv do_reboot=yes&servermanager_do=set_variables"};
    // Pelco on port 1 gets a purpose post, port 2 (type 0) does not, and the camera is on no port.
    EXPECT_EQ(posts, expected);
    std::string file;
    // The simulator writes the drivers into its FTP copy of the file, which the second call reads
    // back.
    ASSERT_TRUE(sim_->ReadFtpFile("etc/extdev.conf", &file));
    EXPECT_NE(file.find("Driver0 pelco"), std::string::npos);

    // The same drivers and the same port again: nothing is sent, nothing waits.
    sim_->ClearLog();
    const auto start = std::chrono::steady_clock::now();
    d.SetPanTiltDriver(address_.c_str(), "root", "pass", drivers, noPort, units);
    EXPECT_TRUE(Posts("/this_server/ServerManager.srv").empty());
    // Under 5 s shows the 10 s restart wait was skipped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A configured camera as the administration program's device record sends it: the record's
// three arrays (head type per serial port; the camera's port and head unit) reach the camera as
// its port, its head unit and the drivers of both ports.
TEST_F(Kivo5630Test, DeviceRecordPutsTheConfiguredCameraOnItsPortAndDriver) {
    // Both ports start at none, whatever earlier tests left in the file.
    std::ofstream(sim_->ftpRoot() + "/etc/extdev.conf", std::ios::trunc) << "Driver0 none\nDriver1 none\n";
    // The library is loaded a second time through the administration program's own driver loader
    // and device record.
    vg::config::CDeviceDriver driver;
    std::string error;
    ASSERT_TRUE(driver.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5630.dll", &error)) << error;
    vg::config::CDeviceRecord record;
    record.driver = &driver;
    record.IPAddress = "127.0.0.1";
    record.FtpPort = sim_->ftpPort();
    record.HttpPort = sim_->httpPort();
    record.Username = "root";
    record.Password = "pass";
    // Port 1 has type 0, so no purpose post for it is expected.
    record.Com1Driver = 0;
    record.Com2Driver = 5;  // Pelco on the second port
    // The camera's port is 2, sent zero-based as 1, and its head unit 3 goes into the Pelco field
    // of port 2.
    record.cameras[0].PtzDriver = 2;
    record.cameras[0].PtzAddress = 3;
    record.cameras[1].PtzDriver = 1;  // a camera the one-channel model does not have
    record.cameras[1].PtzAddress = 9;
    record.SetPanTiltDriver();

    const std::vector<std::string> expected = {
        "POST /this_server/ServerManager.srv PurposePort1=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv conf_Extdev_Camera1=1&conf_Pelco_CamId1=3&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv conf_Extdev_Driver0=none&conf_Extdev_Driver1=pelco&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv do_reboot=yes&servermanager_do=set_variables"};
    // Nothing from the second camera's values appears in any post.
    EXPECT_EQ(Posts("/this_server/ServerManager.srv"), expected);
    EXPECT_EQ(sim_->Param("Extdev.Camera1"), "1");  // zero-based: the second port
    EXPECT_EQ(sim_->Param("Pelco.CamId1"), "3");
    std::string file;
    ASSERT_TRUE(sim_->ReadFtpFile("etc/extdev.conf", &file));
    EXPECT_NE(file.find("Driver0 none"), std::string::npos) << file;
    EXPECT_NE(file.find("Driver1 pelco"), std::string::npos) << file;
}

// The drivers are in place but the camera was moved to the other port: the port is sent.
TEST_F(Kivo5630Test, CameraMovedToAnotherPortWithTheSameDrivers) {
    auto& d = *driver_;
    // The drivers already match the request {Kalatel, Pelco}, so only the camera port can start
    // the programming.
    std::ofstream(sim_->ftpRoot() + "/etc/extdev.conf", std::ios::trunc) << "Driver0 kalatel\nDriver1 pelco\n";
    // The camera reports port 1 while port 2 is requested, so the early return does not apply.
    sim_->Control("/devsim/setparam?Extdev.Camera1=0");  // on the first port
    sim_->ClearLog();
    const int drivers[10] = {6, 5};
    const int onPort2[10] = {2};
    const int units[10] = {4};
    d.SetPanTiltDriver(address_.c_str(), "root", "pass", drivers, onPort2, units);
    // Both types are non-zero, so both ports get a purpose; the camera-id field uses port 2's
    // Pelco key with unit 4.
    const std::vector<std::string> expected = {
        "POST /this_server/ServerManager.srv PurposePort0=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv PurposePort1=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv conf_Extdev_Camera1=1&conf_Pelco_CamId1=4&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv conf_Extdev_Driver0=kalatel&conf_Extdev_Driver1=pelco&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv do_reboot=yes&servermanager_do=set_variables"};
    EXPECT_EQ(Posts("/this_server/ServerManager.srv"), expected);
    EXPECT_EQ(sim_->Param("Extdev.Camera1"), "1");
}

TEST_F(Kivo5630Test, AlarmUploadThroughTheScriptGenerator) {
    auto& d = *driver_;
    const char* a = address_.c_str();
    // Without a task list the camera counts as holding no scripts.
    std::remove((sim_->ftpRoot() + "/etc/task.list").c_str());
    // Without a definition and without a task list nothing is sent.
    d.BeginDefineEvent(a, "root", "pass", 1);
    // With nothing defined and no task list, EndDefineEvent returns 1 and posts nothing.
    EXPECT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    EXPECT_TRUE(sim_->LogLines("POST").empty());

    d.DefineEvent("/I1", "127.0.0.1", "2121", "Door", 0);
    // First programming: no scripts yet, so no remove_app, only one server-manager form and one
    // script-generator post.
    ASSERT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    const auto form = Posts("/this_server/ServerManager.srv");
    ASSERT_EQ(form.size(), 1u);
    EXPECT_NE(form[0].find("conf_Appwiz_HostName=127.0.0.1&conf_Appwiz_HostName1=127.0.0.1"), std::string::npos);
    EXPECT_NE(form[0].find("&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no&servermanager_do=set_variables"),
              std::string::npos);
    const auto scripts = Posts("/admin/script_generator.php3");
    ASSERT_EQ(scripts.size(), 1u);
    // The query is the same form with "&" turned into "#"; rfind at 0 checks it as a prefix.
    EXPECT_EQ(scripts[0].rfind("POST /admin/script_generator.php3 query=conf_Appwiz_cam1=yes#conf_Appwiz_cam2=no#", 0), 0u);
    EXPECT_NE(scripts[0].find("#&dummy=dummy"), std::string::npos);
    std::string taskList;
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &taskList));
    // The simulator builds the task list from the query, with the receiver as host:port.
    EXPECT_NE(taskList.find("ftpupload 127.0.0.1:2121"), std::string::npos);

    // The camera holds it: nothing more is sent.
    sim_->ClearLog();
    // The task list and every compared parameter now match, so CameraHolds answers and nothing is
    // posted.
    EXPECT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    EXPECT_TRUE(sim_->LogLines("POST").empty());

    // A trigger of an input the camera does not have defines nothing: the scripts are removed.
    d.BeginDefineEvent(a, "root", "pass", 1);
    // Input 2 is not on this one-input model, so nothing is defined and the existing scripts are
    // removed with a single remove_app post.
    d.DefineEvent("/I2", "127.0.0.1", "2121", "Door", 0);
    EXPECT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    EXPECT_EQ(Posts("/admin/script_generator.php3"),
              std::vector<std::string>{"POST /admin/script_generator.php3 query=remove_app"});

    // A receiver that is not a host name never reaches the camera's scripts.
    sim_->ClearLog();
    // The ";" in the receiver fails AlarmForm's host check, so End returns 0 before any HTTP
    // session opens.
    d.DefineEvent("\\I1", "1.2.3.4;reboot", "2121", "Door", 0);
    EXPECT_EQ(d.EndDefineEvent(a, "root", "pass"), 0);
    EXPECT_TRUE(sim_->LogLines("POST").empty());
}

TEST_F(Kivo5630Test, AudioOfTheCamera) {
    // Put counts blocks through the self pointer; Format ignores its arguments.
    struct Sink {
        static void Format(void*, int, int) {}
        static int Put(void* self, const unsigned char*, int) {
            ++*static_cast<std::atomic<int>*>(self);
            return 1;
        }
    };
    std::atomic<int> blocks{0};
    VgAudioSink sink{&blocks, &Sink::Format, &Sink::Put};
    ASSERT_EQ(driver_->StartAudio(&sink, address_.c_str(), "pass", 1), 1);
    // Waits up to 200 × 25 ms = 5 s for three blocks and stops early once they arrive.
    for (int i = 0; i < 200 && blocks.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_GE(blocks.load(), 3);
    EXPECT_EQ(driver_->StopAudio(address_.c_str(), 1), 1);
}

TEST_F(Kivo5630Test, SettingsDialogReadsAndWritesTheCamerasParameters) {
    vg::test::TestApplication();
    // The opening values the dialog must show; the index and slider checks below read them back.
    sim_->Control("/devsim/setparam?Image.Compression=very_high&Image.WhiteBalance=outdoor&Image.Brightness=3");
    // flags[0] is 0, so the dialog opens on size choice 1; the expected 1 afterwards means it was
    // accepted on choice 0.
    int flags[10] = {0};
    int changed = 0;
    vg::test::WhenModal("129", [](QWidget* dialog) {
        EXPECT_EQ(vg::test::Control<QComboBox>(dialog, 1013)->currentIndex(), 0);
        EXPECT_EQ(vg::test::Control<QComboBox>(dialog, 1014)->currentIndex(), 7);
        EXPECT_EQ(vg::test::Control<QSlider>(dialog, 1016)->value(), 3);
        vg::test::Shot(dialog, "kivo5630_settings");
        vg::test::Control<QComboBox>(dialog, 1013)->setCurrentIndex(2);
        vg::test::Click(dialog, 1019);
        vg::test::Click(dialog, 1);
    });
    // Channel 3 is passed, yet flags[0] is the one written.
    driver_->ConfigDevice2(address_.c_str(), "root", "pass", 3, flags, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(flags[0], 1);  // the one camera's flag, whatever the channel
    // Only the changed compression is written; the unchanged white balance sends no setparam.
    EXPECT_EQ(sim_->Param("Image.Compression"), "medium");
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/admin/setparam.cgi?Image.WhiteBalance").size(), 0u);

    // Cancel after a test image writes the opening values back.
    sim_->ClearLog();
    vg::test::WhenModal("129", [](QWidget* dialog) {
        vg::test::Control<QComboBox>(dialog, 1014)->setCurrentIndex(1);
        // After 1015 sends the new white balance, cancelling writes the opening value back, so the
        // log shows both.
        vg::test::Click(dialog, 1015);
        vg::test::Click(dialog, 2);
    });
    driver_->ConfigDevice2(address_.c_str(), "root", "pass", 1, flags, &changed);
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/admin/setparam.cgi?Image.WhiteBalance="),
              (std::vector<std::string>{"GET /kivo-cgi/admin/setparam.cgi?Image.WhiteBalance=auto_narr",
                                        "GET /kivo-cgi/admin/setparam.cgi?Image.WhiteBalance=outdoor"}));
}

}  // namespace

namespace {

// The camera is programmed with the recorder's receiver login from "Vigilor2.ini"; a camera that
// holds another login is programmed again, also with a changed password; a changed password
// stored only in the older one-way form programs nothing.
TEST_F(Kivo5630Test, UploadLoginComesFromTheReceiverSettings) {
    char folder[] = "/tmp/kivo5630-program-XXXXXX";
    // mkdtemp replaces the X's and creates a folder used only by this test.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string ini = std::string(folder) + "/Vigilor2.ini";
    auto& d = *driver_;
    const char* a = address_.c_str();
    d.BeginDefineEvent(a, "root", "pass", 1);
    d.DefineEvent("/I1", "127.0.0.1", "2121", "Door", 0);
    ASSERT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);  // the default login first

    // With the override the driver reads Vigilor2.ini from the temporary folder.
    vg::SetProgramFolderOverride(std::string(folder) + "/");
    std::ofstream(ini) << "[General]\r\nFtpReceiverUser=cam\r\n";
    sim_->ClearLog();
    // The user differs from what the camera holds, so the camera is programmed again with one form
    // post.
    ASSERT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    const auto posts = Posts("/this_server/ServerManager.srv");
    ASSERT_EQ(posts.size(), 1u);
    // The form still carries "kelp" as the password, though the ini names none.
    EXPECT_NE(posts[0].find("&conf_Appwiz_UserName=cam&conf_Appwiz_UserName1=cam&conf_Appwiz_Password=kelp&"),
              std::string::npos);
    EXPECT_EQ(sim_->Param("Appwiz.UserName"), "cam");

    std::ofstream(ini) << "[General]\r\nFtpReceiverUser=cam\r\nFtpReceiverPass=secret\r\n";
    sim_->ClearLog();
    // Only the password changed, and that alone makes the camera be programmed again.
    ASSERT_EQ(d.EndDefineEvent(a, "root", "pass"), 1);
    EXPECT_EQ(sim_->Param("Appwiz.Password"), "secret");

    // Logins with the form's own separators reach the camera's task list whole.
    for (const std::string user : {"alarm cam & co", "u#1", "50%off+x"}) {
        std::ofstream(ini) << "[General]\r\nFtpReceiverUser=\"" << user << "\"\r\nFtpReceiverPass=secret\r\n";
        sim_->ClearLog();
        ASSERT_EQ(d.EndDefineEvent(a, "root", "pass"), 1) << user;
        EXPECT_EQ(sim_->Param("Appwiz.UserName"), user);
        std::string taskList;
        ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &taskList));
        EXPECT_NE(taskList.find("ftpupload 127.0.0.1:2121 " + user + " /ftp/upload/"), std::string::npos) << taskList;
    }

    // Only the older one-way form of a changed password: nothing is programmed with a guess.
    std::ofstream(ini) << "[General]\r\nFtpReceiverUser=cam\r\nFtpReceiverPassword="
                       << vg::config::EncipherPassword("other") << "\r\n";
    sim_->ClearLog();
    // End returns 0 and nothing is posted.
    EXPECT_EQ(d.EndDefineEvent(a, "root", "pass"), 0);
    EXPECT_TRUE(sim_->LogLines("POST").empty());
    // Clears the override and removes the folder; a failed ASSERT above returns first and skips
    // this.
    vg::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}

}  // namespace
