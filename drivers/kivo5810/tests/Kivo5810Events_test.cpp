// Event programming, task-list events and pan/tilt/zoom of Kivo5810.dll and Kivo5811.dll,
// loaded as the recorder loads them, against the device simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/tests/DevSim.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"

namespace {

using vg::test::LoadedDriver;

// Keeps the strings alive in `texts` and hands out a VgTextList whose `items` point into them; the
// vectors are filled in the constructor and must not grow afterwards, or the pointers in `list`
// would dangle.
struct Texts {
    std::vector<std::string> texts;
    std::vector<char*> items;
    VgTextList list{};
    // Each item is the `data()` of a string held in `texts`, so the list is valid only as long as
    // this object lives.
    explicit Texts(std::vector<std::string> t) : texts(std::move(t)) {
        for (auto& s : texts) items.push_back(s.data());
        list.count = static_cast<int>(items.size());
        list.items = items.data();
    }
};

class DeviceEventsTest : public ::testing::Test {
protected:
    // Both libraries are loaded once for the suite, but each test gets its own simulator, so
    // device state such as the task list never carries over from one test to the next.
    static void SetUpTestSuite() {
        k10_ = new LoadedDriver;
        k11_ = new LoadedDriver;
        k10_->Load("Kivo5810.dll");
        k11_->Load("Kivo5811.dll");
    }
    static void TearDownTestSuite() {
        delete k10_;
        delete k11_;
    }
    // A load failure in SetUpTestSuite shows up here, as a failed assertion in every test.
    void SetUp() override {
        ASSERT_TRUE(k10_->lib.IsLoaded());
        ASSERT_TRUE(k11_->lib.IsLoaded());
        // A fresh simulator per test: its address is taken again each time and used in every
        // definition and call.
        sim_ = std::make_unique<vg::test::DevSim>();
        ASSERT_TRUE(sim_->ok());
        address_ = sim_->address();
    }
    std::string Definition(int input, const char* trigger, const std::string& receiver) const {
        return "INPUT=" + std::to_string(input) + ";TRIGGER=" + trigger +
               ";EVENTTYPE=2;RECEIVERSTRING=" + receiver + ";RECEIVERIP=127.0.0.1;RECEIVERPORT=1234;DEVICEIP=" +
               address_ + ";DEVICEPASSWORD=pass;DEVICEUSERNAME=root";
    }
    // True when the device's FTP root holds etc/task.list; the text itself is thrown away.
    bool HasTaskList() const {
        std::string text;
        return sim_->ReadFtpFile("etc/task.list", &text);
    }
    static LoadedDriver* k10_;
    static LoadedDriver* k11_;
    std::unique_ptr<vg::test::DevSim> sim_;
    std::string address_;
};
LoadedDriver* DeviceEventsTest::k10_ = nullptr;
LoadedDriver* DeviceEventsTest::k11_ = nullptr;

// The required exports are checked through the LoadedDriver members the macro names, and the event
// and PTZ exports by looking up their symbols.
TEST_F(DeviceEventsTest, EveryRequiredExportIsThere) {
    for (LoadedDriver* d : {k10_, k11_}) {
#define VG_REQUIRED(name, type) EXPECT_NE(d->name, nullptr) << #name;
        VG_DRIVER_REQUIRED_EXPORTS(VG_REQUIRED)
#undef VG_REQUIRED
        for (const char* name : {"QueryEvents", "SetEvents", "MoveCamera2", "PanTiltCamera2", "PTZCamera", "ZoomCamera2",
                                 "GetPTZPos", "QueryIsAbsolute", "QueryPtzSupported", "SetPanTiltDriver",
                                 "QueryPresetPositions", "MoveToPresetPosition"})
            EXPECT_NE(d->lib.Symbol(name), nullptr) << name;
    }
}

TEST_F(DeviceEventsTest, FtpUploadAlarmIsProgrammedAndReadBack) {
    // The falling edge of input 3 on a device without alarm scripts.
    ASSERT_EQ(k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1), 1);
    // "\\I3" is the C string \I3, a backslash trigger on input 3; the form below shows it as IO=3
    // with only FallingAlarm=yes.
    ASSERT_EQ(k10_->DefineEvent("\\I3", "Recorder-PC.lan", "2121", "Door", 0), 1);
    ASSERT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    const std::string form =
        "conf_Appwiz_cam1=yes&conf_Appwiz_cam2=no&conf_Appwiz_cam3=no&conf_Appwiz_cam4=no&conf_Appwiz_Always=yes"
        "&conf_Appwiz_Weekdays=127&conf_Appwiz_NavTrack=no&conf_Appwiz_AlarmCondition=high"
        "&conf_Appwiz_Imagesize=fullsize.jpg&conf_Appwiz_UploadPath=/ftp/upload/&conf_Appwiz_BaseFileName=image"
        "&conf_Appwiz_Suffix=none&conf_Appwiz_MaxSequence=0&conf_Appwiz_UserName=user&conf_Appwiz_UserName1=user"
        "&conf_Appwiz_Password=kelp&conf_Appwiz_Password1=kelp&conf_Appwiz_PortNumber=2121"
        "&conf_Appwiz_PortNumber1=2121&conf_Appwiz_PassiveMode=no&conf_Appwiz_PassiveMode1=no"
        "&conf_Appwiz_UseCont=no&conf_Appwiz_UseContB=no&conf_Appwiz_UseAlarm=yes&conf_Appwiz_UseAlarmB=no"
        "&conf_Appwiz_UseFTP=yes&conf_Appwiz_RisingAlarmB=no&conf_Appwiz_FallingAlarmB=no"
        "&conf_Appwiz_PreBufferUsed=no&conf_Appwiz_PreNoOfImages=0&conf_Appwiz_PreRate=0"
        "&conf_Appwiz_PostBufferUsed=ten&conf_Appwiz_PostNoOfImages=1&conf_Appwiz_PostRate=1"
        "&conf_Appwiz_TenthofSecond=600&conf_System_UseModem=no&conf_Appwiz_HostName=Recorder-PC.lan"
        "&conf_Appwiz_HostName1=Recorder-PC.lan&conf_Appwiz_IO=3&conf_Appwiz_RisingAlarm=no&conf_Appwiz_FallingAlarm=yes"
        "&servermanager_do=set_variables";
    // Only two posts on a device that holds no scripts: the settings form, then script generation.
    // No removal comes first.
    EXPECT_EQ(sim_->LogLines("POST"),
              (std::vector<std::string>{"POST /this_server/ServerManager.srv " + form,
                                        "POST /kivo-cgi/scripts/script_generator.cgi action=gen"}));
    // What the device now holds.
    struct Row {
        const char* name;
        const char* value;
    } rows[] = {{"Appwiz.HostName", "Recorder-PC.lan"}, {"Appwiz.PortNumber", "2121"}, {"Appwiz.IO", "3"},
                {"Appwiz.RisingAlarm", "no"},    {"Appwiz.FallingAlarm", "yes"}, {"Appwiz.UserName", "user"},
                {"Appwiz.Password", "kelp"},     {"Appwiz.UploadPath", "/ftp/upload/"}, {"Appwiz.Always", "yes"}};
    // Each field of the posted form is read back from the simulator's parameters, so a field the
    // device ignored would show up here.
    for (const auto& r : rows) EXPECT_EQ(sim_->Param(r.name), r.value) << r.name;
    std::string scripts;
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &scripts));
    // The task line names IO2 for input 3, because task-list inputs count from zero.
    EXPECT_NE(scripts.find("pattern((IO2:\\)) immune once % /bin/ftpupload Recorder-PC.lan:2121 user /ftp/upload/image"),
              std::string::npos);

    // The same definition again, the receiver written in another letter case: nothing is sent.
    sim_->ClearLog();
    k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    // The host differs only in letter case, so the driver treats the definition as already
    // programmed. The single FTP-RETR below is the task-list read that the comparison needs.
    k10_->DefineEvent("\\I3", "recorder-pc.LAN", "2121", "Door", 0);
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    EXPECT_TRUE(sim_->LogLines("POST").empty());
    EXPECT_EQ(sim_->LogLines("FTP-RETR etc/task.list").size(), 1u);

    // The recorder's receiver moved to another port: the device is programmed again.
    sim_->ClearLog();
    k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    k10_->DefineEvent("\\I3", "Recorder-PC.lan", "2122", "Door", 0);
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    // Three posts this time, against two on the first programming: scripts now exist on the
    // device, and they are removed before the form and the generation.
    EXPECT_EQ(sim_->LogLines("POST").size(), 3u);
    EXPECT_EQ(sim_->Param("Appwiz.PortNumber"), "2122");
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &scripts));
    EXPECT_NE(scripts.find("/bin/ftpupload Recorder-PC.lan:2122 "), std::string::npos);

    // Another edge: the old scripts are removed first, then the form and the generation.
    sim_->ClearLog();
    k11_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    // "/I1" is a rising edge on input 1, sent through the other library, which programs the same
    // device.
    k11_->DefineEvent("/I1", "Recorder-PC.lan", "2121", "Door", 0);
    EXPECT_EQ(k11_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    auto posts = sim_->LogLines("POST");
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0], "POST /kivo-cgi/scripts/script_generator.cgi action=remove");
    // The second post is the form, now carrying the new input and edge.
    EXPECT_NE(posts[1].find("&conf_Appwiz_IO=1&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no&"),
              std::string::npos);
    EXPECT_EQ(posts[2], "POST /kivo-cgi/scripts/script_generator.cgi action=gen");
    EXPECT_EQ(sim_->Param("Appwiz.RisingAlarm"), "yes");

    // Input 5 is no input of these servers: the definition stays empty and only the removal goes out.
    sim_->ClearLog();
    k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    // Input 5 is outside the four inputs; the definition is dropped, and the removal alone clears
    // the earlier scripts.
    k10_->DefineEvent("/I5", "Recorder-PC.lan", "2121", "Door", 0);
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    EXPECT_EQ(sim_->LogLines("POST"),
              (std::vector<std::string>{"POST /kivo-cgi/scripts/script_generator.cgi action=remove"}));
    // Removing the scripts also removes the task list.
    EXPECT_FALSE(HasTaskList());
}

TEST_F(DeviceEventsTest, FailuresOfTheAlarmUpload) {
    k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    k10_->DefineEvent("/I2", "10.1.2.3", "2121", "Door", 0);
    // The FTP login check comes before any post, so a wrong password leaves the device untouched.
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "wrong"), 0);  // FTP login refused
    EXPECT_TRUE(sim_->LogLines("POST").empty());
    // A device that refuses the posts has not been programmed.
    sim_->Fault("post_status", "500");
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 0);
    sim_->Fault("post_status", "");
    // An address whose ports reach nothing fails the same way.
    EXPECT_EQ(k10_->EndDefineEvent("127.0.0.1:1:1", "root", "pass"), 0);
    // With the fault cleared the retained definition is finally programmed, so a failed End never
    // discards what was defined.
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    EXPECT_TRUE(HasTaskList());
}

TEST_F(DeviceEventsTest, AlertSocketAlarmsRunThroughTheTaskList) {
    VgTextList available{};
    // With no list of taken events, all eight are offered: two edges for each of the four inputs,
    // rising first.
    EXPECT_EQ(k10_->QueryEvents(nullptr, &available), 8);
    ASSERT_EQ(available.count, 8);
    EXPECT_STREQ(available.items[0], "INPUT=1;TRIGGER=/;EVENTTYPE=2;DISPLAY=Input 1 rising edge");
    EXPECT_STREQ(available.items[3], "INPUT=2;TRIGGER=\\;EVENTTYPE=2;DISPLAY=Input 2 falling edge");
    Texts taken({available.items[0], available.items[3]});
    VgTextListFree(&available);
    // Two of the eight are already taken, leaving 6.
    EXPECT_EQ(k11_->QueryEvents(&taken.list, &available), 6);
    EXPECT_EQ(available.count, 6);
    VgTextListFree(&available);
    Texts unknown({"INPUT=5;TRIGGER=/;EVENTTYPE=2"});
    // An unknown taken entry gives -1, yet the full list of 8 is still returned.
    EXPECT_EQ(k10_->QueryEvents(&unknown.list, &available), -1);
    EXPECT_EQ(available.count, 8);
    VgTextListFree(&available);
    // A missing output list gives -2.
    EXPECT_EQ(k10_->QueryEvents(nullptr, nullptr), -2);

    // The receiver strings carry quotes and a backslash trigger, to check quoting and escaping in
    // the generated lines.
    Texts defs({Definition(1, "/", "Front door \"open\""), Definition(2, "\\", "Gate closed")});
    ASSERT_EQ(k10_->SetEvents(&defs.list), 1);
    const std::string expected =
        "# Kivo Vazivazevoveze generated task list\n"
        "pattern((IO0:/)) immune once % /bin/sh : -c alarm -s \"Front door \\\"open\\\"\" 127.0.0.1:1234;\n"
        "pattern((IO1:\\)) immune once % /bin/sh : -c alarm -s \"Gate closed\" 127.0.0.1:1234;\n";
    std::string text;
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &text));
    EXPECT_EQ(text, expected);
    ASSERT_TRUE(sim_->ReadFtpFile("etc/httpd/html/tasks.php3", &text));
    // The helper PHP pages are stored with plain LF line ends.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.find("$command=\"sh -c ps | grep utask\";\n"), std::string::npos);
    ASSERT_TRUE(sim_->ReadFtpFile("etc/httpd/html/taskreset.php3", &text));
    EXPECT_NE(text.find("$command=\"kill -10 $process\";"), std::string::npos);
    // The daemon was found in the process list and told to reload the new list.
    EXPECT_EQ(sim_->LogLines("GET /local/"),
              (std::vector<std::string>{"GET /local/tasks.php3", "GET /local/taskreset.php3?process=57"}));
    const std::string state = sim_->State();
    EXPECT_NE(state.find("\"reloads\": 1"), std::string::npos);
    EXPECT_NE(state.find("\"shell_commands\": [\"kill -10 57\"]"), std::string::npos);
    // Three uploads: task.list and the two helper pages.
    EXPECT_EQ(sim_->LogLines("FTP-STOR").size(), 3u);

    // The same list again: nothing is uploaded, the daemon reloads.
    sim_->ClearLog();
    // The other library sees the same three files already in place. It reads all three (the
    // FTP-RETR count) and stores none, but still makes the daemon reload, so reloads reaches 2.
    ASSERT_EQ(k11_->SetEvents(&defs.list), 1);
    EXPECT_TRUE(sim_->LogLines("FTP-STOR").empty());
    EXPECT_EQ(sim_->LogLines("FTP-RETR").size(), 3u);
    EXPECT_NE(sim_->State().find("\"reloads\": 2"), std::string::npos);

    // A refused upload fails the call, but the other files are still brought up to date and
    // the daemon is not told to reload a half-written set.
    Texts changed({Definition(3, "/", "Window")});
    sim_->Fault("ftp_refuse_write", "task.list");
    // With taskreset.php3 deleted from the FTP root, that page has to be uploaded again, while the
    // task.list upload is refused.
    std::remove((sim_->ftpRoot() + "/etc/httpd/html/taskreset.php3").c_str());
    sim_->ClearLog();
    EXPECT_EQ(k10_->SetEvents(&changed.list), 0);
    sim_->Fault("ftp_refuse_write", "");
    // Only the missing page is stored: tasks.php3 is unchanged, and the refused task.list is not
    // counted as stored.
    EXPECT_EQ(sim_->LogLines("FTP-STOR"), (std::vector<std::string>{"FTP-STOR etc/httpd/html/taskreset.php3"}));
    // No page is fetched, so the daemon never reloads a partly written set of files.
    EXPECT_TRUE(sim_->LogLines("GET /local/").empty());
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &text));
    // The device still holds the list from the earlier call.
    EXPECT_EQ(text, expected);

    // Without the daemon in the process list there is nothing to tell.
    sim_->Fault("utask_missing", "1");
    // Without a process number to reset, the call fails even though the files match.
    EXPECT_EQ(k10_->SetEvents(&defs.list), 0);
    sim_->Fault("utask_missing", "");
    // No definition names a device.
    Texts none(std::vector<std::string>{});
    sim_->ClearLog();
    // An empty list and a null list both return 0 before any traffic, because no definition gives
    // a DEVICEIP to contact.
    EXPECT_EQ(k10_->SetEvents(&none.list), 0);
    EXPECT_EQ(k10_->SetEvents(nullptr), 0);
    EXPECT_EQ(sim_->LogText(), "");
    // A refused login uploads nothing.
    std::string refused = Definition(1, "/", "x");
    // 19 is the length of "DEVICEPASSWORD=pass"; only the password in the definition is swapped.
    refused.replace(refused.find("DEVICEPASSWORD=pass"), 19, "DEVICEPASSWORD=wrong");
    Texts wrong({refused});
    EXPECT_EQ(k10_->SetEvents(&wrong.list), 0);
    EXPECT_TRUE(sim_->LogLines("FTP-STOR").empty());
}

TEST_F(DeviceEventsTest, InjectionThroughNamesAndStringsIsRefusedOrNeutralised) {
    // A receiver string that tries to leave its quotes reaches the alarm program as plain text.
    Texts quoted({Definition(1, "/", "a\" $(reboot) `halt` \\")});
    ASSERT_EQ(k10_->SetEvents(&quoted.list), 1);
    std::string text;
    ASSERT_TRUE(sim_->ReadFtpFile("etc/task.list", &text));
    EXPECT_NE(text.find("alarm -s \"a\\\" \\$(reboot) \\`halt\\` \\\\\" 127.0.0.1:1234;\n"), std::string::npos);

    // A new task line, a second command or an option smuggled in: refused, nothing is sent.
    sim_->ClearLog();
    const std::string base = Definition(1, "/", "x");
    // The four bad definitions: a receiver with CRLF and a second task line, a receiver with a
    // bare LF, a receiver IP that starts with a dash, and an input that carries closing
    // parentheses.
    for (const std::string& bad : {Definition(1, "/", "x\r\npattern((IO1:/)) immune once % /bin/sh : -c reboot"),
                                   Definition(1, "/", "x\nreboot"),
                                   base.substr(0, base.find("RECEIVERIP=")) + "RECEIVERIP=-f;" +
                                       base.substr(base.find("RECEIVERPORT=")),
                                   base.substr(0, base.find("INPUT=")) + "INPUT=1)) x" + base.substr(base.find(';'))}) {
        Texts one({bad});
        EXPECT_EQ(k10_->SetEvents(&one.list), 0) << bad;
    }
    // Every rejection happens before any connection to the device.
    EXPECT_EQ(sim_->LogText(), "");

    // The reset page takes an integer only: extra shell text is dropped.
    sim_->Control("/local/taskreset.php3?process=57%3Breboot");
    sim_->Control("/local/taskreset.php3?process=%24(reboot)");
    EXPECT_NE(sim_->State().find("\"shell_commands\": [\"kill -10 57\", \"kill -10 57\"]"), std::string::npos);

    // A receiver host that would add form fields is not programmed.
    k10_->BeginDefineEvent(address_.c_str(), "root", "pass", 1);
    // An '&' in the host or the port would add form fields. The definition is refused, and since
    // the FTP check and the posts come later, nothing is posted.
    k10_->DefineEvent("/I1", "10.1.2.3&conf_Appwiz_UseFTP=no", "2121", "Door", 0);
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 0);
    k10_->DefineEvent("/I1", "10.1.2.3", "21&conf_Appwiz_UseFTP=no", "Door", 0);
    EXPECT_EQ(k10_->EndDefineEvent(address_.c_str(), "root", "pass"), 0);
    EXPECT_TRUE(sim_->LogLines("POST").empty());

    // A preset name is one query value, whatever it holds.
    sim_->ClearLog();
    EXPECT_EQ(k10_->MoveToPresetPosition(address_.c_str(), 1, "Gate&camera=2"), 0);  // no such preset
    EXPECT_EQ(k10_->MoveToPresetPosition(address_.c_str(), 1, "Gate\r\nX-Injected: 1"), 0);
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/com/ptz.cgi"),
              (std::vector<std::string>{"GET /kivo-cgi/com/ptz.cgi?gotoserverpresetname=Gate%26camera%3D2&camera=1",
                                        "GET /kivo-cgi/com/ptz.cgi?gotoserverpresetname=Gate%0D%0AX-Injected%3A%201"
                                        "&camera=1"}));
    EXPECT_NE(sim_->Control("/devsim/ptz?camera=2").find("\"pan\": 0"), std::string::npos);
}

TEST_F(DeviceEventsTest, MovesAndZoomsArriveWithTheirValues) {
    const char* a = address_.c_str();
    struct Step {
        int code;
        const char* query;
    } steps[] = {{1, "move=up"},        {2, "move=down"},     {3, "move=left"},   {4, "move=right"},
                 {5, "rzoom=-2500"},    {6, "rzoom=2500"},    {7, "move=home"},   {8, "move=upleft"},
                 {9, "move=upright"},   {10, "move=downleft"}, {11, "move=downright"}};
    std::vector<std::string> expected;
    for (const auto& s : steps) {
        k10_->MoveCamera2(a, 2, s.code);
        expected.push_back(std::string("GET /kivo-cgi/com/ptz.cgi?camera=2&") + s.query);
    }
    // Codes 0 and 12 fall outside the table and send nothing, so the log holds just the eleven
    // expected requests.
    k10_->MoveCamera2(a, 2, 0);
    k10_->MoveCamera2(a, 2, 12);
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/com/ptz.cgi"), expected);

    // Absolute moves for several head types: the device gets pan and tilt in the head's range
    // (integer arithmetic both ways, so a zoom of 500 sent as 5004 reads back as 499).
    struct Abs {
        int type, pan, tilt, zoom;
        const char* query;
        int readPan, readTilt, readZoom;
    } moves[] = {
        {12, 90, 90, 999, "camera=3&pan=50&tilt=12&zoom=9999&speed=999", 90, 86, 999},
        {11, 180, -180, 0, "camera=3&pan=30&tilt=-15&zoom=0&speed=999", 180, -180, 0},
        {3, 45, 30, 500, "camera=3&pan=45&tilt=30&zoom=5004&speed=999", 45, 30, 499},
        {16, -90, 10, 250, "camera=3&pan=-90&tilt=10&zoom=2502&speed=999", -90, 10, 249},
    };
    for (const auto& m : moves) {
        sim_->ClearLog();
        k10_->PTZCamera(a, 3, m.type, m.pan, m.tilt, m.zoom);
        EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/com/ptz.cgi"),
                  (std::vector<std::string>{std::string("GET /kivo-cgi/com/ptz.cgi?") + m.query}))
            << m.type;
        int pan = -1, tilt = -1, zoom = -1;
        ASSERT_EQ(k10_->GetPTZPos(a, 3, m.type, &pan, &tilt, &zoom), 1) << m.type;
        EXPECT_EQ(pan, m.readPan) << m.type;
        EXPECT_EQ(tilt, m.readTilt) << m.type;
        EXPECT_EQ(zoom, m.readZoom) << m.type;
    }
    sim_->ClearLog();
    // Camera 5 and camera 0 are outside the four cameras; neither sends a request.
    k10_->PTZCamera(a, 5, 12, 1, 1, 1);
    k10_->PTZCamera(a, 0, 12, 1, 1, 1);
    EXPECT_TRUE(sim_->LogLines("GET").empty());

    k11_->ZoomCamera2(a, 1, 0, 999);
    // A relative pan/tilt is sent as a point in a 180 by 180 image; the simulator then reports pan
    // -60 and tilt 50 for camera 1.
    k11_->PanTiltCamera2(a, 1, 0, 30, 40);
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/com/ptz.cgi"),
              (std::vector<std::string>{"GET /kivo-cgi/com/ptz.cgi?camera=1&zoom=9999",
                                        "GET /kivo-cgi/com/ptz.cgi?camera=1&imagewidth=180&imageheight=180"
                                        "&extrem=?30,40"}));
    EXPECT_EQ(sim_->Control("/devsim/ptz?camera=1"), "{\"pan\": -60, \"tilt\": 50, \"zoom\": 9999}");

    // The position query fails on an unreachable device and on a reply that holds no position.
    int pan = 7, tilt = 7, zoom = 7;
    EXPECT_EQ(k10_->GetPTZPos("127.0.0.1:1:1", 1, 0, &pan, &tilt, &zoom), 0);
    // Camera 9's reply holds no position; the call fails and leaves the outputs as they were (pan
    // stays 7).
    EXPECT_EQ(k10_->GetPTZPos(a, 9, 0, &pan, &tilt, &zoom), 0);
    EXPECT_EQ(pan, 7);
}

TEST_F(DeviceEventsTest, HeadsAndPresets) {
    // Twenty buffers filled with 'x', so a name written without its terminator would fail the
    // string comparisons.
    std::vector<std::vector<char>> buffers(20, std::vector<char>(VG_PRESET_NAME_BYTES, 'x'));
    std::vector<char*> names;
    for (auto& b : buffers) names.push_back(b.data());
    EXPECT_EQ(k10_->QueryPtzSupported(names.data()), 20);
    EXPECT_STREQ(names[0], "No driver");
    EXPECT_STREQ(names[14], "VCL 8\" Microsphere");
    EXPECT_STREQ(names[17], "Videotronic HDI-5DE/KON 485");
    // Head types are indices into the list above; 15 is absolute, 16 is not, and -1 is out of
    // range and answers 0.
    EXPECT_EQ(k11_->QueryIsAbsolute(15), 1);
    EXPECT_EQ(k11_->QueryIsAbsolute(16), 0);
    EXPECT_EQ(k11_->QueryIsAbsolute(-1), 0);

    const char* a = address_.c_str();
    // The simulator lists Gate (3) before Door (1) for camera 1 and Yard (2) for camera 2.
    EXPECT_EQ(k10_->QueryPresetPositions(a, 1, 20, names.data()), 2);
    EXPECT_STREQ(names[0], "Door");
    EXPECT_STREQ(names[1], "Gate");
    // The count argument caps the result: with room for one name, one is returned.
    EXPECT_EQ(k10_->QueryPresetPositions(a, 1, 1, names.data()), 1);
    EXPECT_EQ(k11_->QueryPresetPositions(a, 2, 20, names.data()), 1);
    EXPECT_STREQ(names[0], "Yard");
    EXPECT_EQ(k10_->QueryPresetPositions(a, 4, 20, names.data()), 0);
    // An unreachable device gives -1, unlike 0 for a camera without presets.
    EXPECT_EQ(k10_->QueryPresetPositions("127.0.0.1:1:1", 1, 20, names.data()), -1);
    // Read without credentials, as the device offers the list.
    for (const auto& line : sim_->LogLines("GET /kivo-cgi/admin/getparam.cgi"))
        EXPECT_EQ(line, "GET /kivo-cgi/admin/getparam.cgi?root.PresetPos");

    sim_->Control("/devsim/preset?num=9&name=Car%20park&camera=1&pan=12&tilt=-3&zoom=700");
    // The new preset number 9 sorts after 1 and 3, so "Car park" arrives third, its %20 decoded.
    EXPECT_EQ(k10_->QueryPresetPositions(a, 1, 20, names.data()), 3);
    EXPECT_STREQ(names[2], "Car park");
    EXPECT_EQ(k10_->MoveToPresetPosition(a, 1, names[2]), 1);
    EXPECT_EQ(sim_->Control("/devsim/ptz?camera=1"), "{\"pan\": 12, \"tilt\": -3, \"zoom\": 700}");
    EXPECT_EQ(k10_->MoveToPresetPosition(a, 2, "Yard"), 1);
    EXPECT_EQ(sim_->Control("/devsim/ptz?camera=2"), "{\"pan\": 90, \"tilt\": 0, \"zoom\": 5000}");
    EXPECT_EQ(k10_->MoveToPresetPosition("127.0.0.1:1:1", 2, "Yard"), 0);
    // A null preset name fails without a request being needed.
    EXPECT_EQ(k10_->MoveToPresetPosition(a, 2, nullptr), 0);

    // A device that already has the requested pan/tilt set-up is left alone (no restart, no wait).
    sim_->ClearLog();
    const int drivers[10] = {0, 0};
    const int ports[10] = {1, 1, 1, 1};
    const int units[10] = {};
    k10_->SetPanTiltDriver(a, "root", "pass", drivers, ports, units);
    // With this set-up nothing at all is sent, not even a read.
    EXPECT_EQ(sim_->LogText(), "");
    // A Pelco head on port 1 serving camera 2, as the device already has it: only the present
    // state is read (no post, no restart, no 10 s wait).
    vg::drv::PvCamParam device("127.0.0.1", sim_->httpPort(), "pass");
    ASSERT_EQ(device.SetParam("Extdev.Driver0", "pelco"), 1);
    ASSERT_EQ(device.SetParamInt("Extdev.Camera2", 0), 1);
    sim_->ClearLog();
    const int pelco[10] = {9, 0};
    const int camera2[10] = {0, 1, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    k10_->SetPanTiltDriver(a, "root", "pass", pelco, camera2, units);
    // A restart would bring a 10 s wait, so staying under 5 s shows that none took place.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(sim_->LogLines("POST").empty());
    EXPECT_TRUE(sim_->LogLines("GET /kivo-cgi/admin/setparam.cgi").empty());
    // Six Extdev parameters are read to compare against the request, and nothing is written.
    EXPECT_EQ(sim_->LogLines("GET /kivo-cgi/admin/getparam.cgi?Extdev.").size(), 6u);
}

}  // namespace
