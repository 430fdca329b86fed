// Event definitions, task lists, device-side scripts, pan/tilt heads and preset lists: the pure
// parts, and the pan/tilt driver set-up against the device simulator (without the reboot wait).
#include <gtest/gtest.h>

#include "common/config/PasswordCipher.h"

#include <string>
#include <vector>

#include "drivers/framework/DeviceText.h"
#include "drivers/framework/EventProgramming.h"
#include "drivers/framework/PtzHeads.h"
#include "drivers/framework/TaskList.h"
#include "drivers/framework/TaskListEvents.h"
#include "drivers/framework/VideoServerPtz.h"
#include "drivers/framework/tests/DevSim.h"
#include "platform/Profile.h"

namespace {

using vg::drv::CTaskList;

// Owns definition texts and exposes them as a VgTextList. The item pointers point into texts, so
// list is valid only while this object lives.
struct Texts {
    std::vector<std::string> texts;
    std::vector<char*> items;
    VgTextList list{};
    explicit Texts(std::vector<std::string> t) : texts(std::move(t)) {
        for (auto& s : texts) items.push_back(s.data());
        list.count = static_cast<int>(items.size());
        list.items = items.data();
    }
};

// Builds a complete, valid definition. ip and port default to accepted values, so each refused
// case below changes a single field.
std::string Definition(const std::string& input, const std::string& trigger, const std::string& receiver,
                       const std::string& ip = "192.168.1.10", const std::string& port = "1234") {
    return "INPUT=" + input + ";TRIGGER=" + trigger + ";EVENTTYPE=2;RECEIVERSTRING=" + receiver + ";RECEIVERIP=" + ip +
           ";RECEIVERPORT=" + port + ";DEVICEIP=127.0.0.1:21:80;DEVICEPASSWORD=pass";
}

TEST(TaskListTest, ParseInsertCompare) {
    CTaskList list;
    // Empty items between ";;" are ignored, and parsing returns 0.
    EXPECT_EQ(list.Parse("TRIGGER=/;;INPUT=1;EVENTTYPE=2;"), 0);
    EXPECT_EQ(list.ToText(), "EVENTTYPE=2;INPUT=1;TRIGGER=/");  // key order
    int count = 0;
    EXPECT_EQ(list.KeyList(&count), "EVENTTYPE;INPUT;TRIGGER");
    EXPECT_EQ(count, 3);
    int input = 0;
    EXPECT_TRUE(list.GetInt("INPUT", &input));
    EXPECT_EQ(input, 1);
    EXPECT_FALSE(list.GetInt("TRIGGER", &input));
    EXPECT_FALSE(list.Get("DISPLAY", nullptr));

    EXPECT_FALSE(list.Insert("INPUT", "2"));   // present
    // A key holding ';' or a value holding '=' would not parse back the same, so both are refused.
    EXPECT_FALSE(list.Insert("A;B", "x"));
    EXPECT_FALSE(list.Insert("A", "x=y"));
    EXPECT_TRUE(list.Insert("PORT", 1234));
    // Parse returns 2 for an item without '=', and 3 for a repeated key or a second '='.
    EXPECT_EQ(list.Parse("NOEQUALS"), 2);
    EXPECT_EQ(list.Parse("A=1;A=2"), 3);
    EXPECT_EQ(list.Parse("A=1=2"), 3);

    ASSERT_EQ(list.Parse("INPUT=1;TRIGGER=/;EVENTTYPE=2;DISPLAY=x"), 0);
    // Only the argument's keys are compared, so the parsed list's extra EVENTTYPE and DISPLAY do
    // not count and the result is 0.
    EXPECT_EQ(list.CountDifferences("INPUT=1;TRIGGER=/"), 0);
    // INPUT differs and EXTRA is absent from the list, giving 2 differences.
    EXPECT_EQ(list.CountDifferences("INPUT=2;TRIGGER=/;EXTRA=1"), 2);
    // A text that does not parse gives -1.
    EXPECT_EQ(list.CountDifferences("broken"), -1);
}

TEST(TaskListTest, QueryEventsCandidatesAndDefinedTexts) {
    // Four inputs with a rising and a falling edge each give 8 candidates, '/' for rising and a
    // backslash for falling.
    const auto candidates = vg::drv::InputEventCandidates(4, "Input %d rising edge", "Input %d falling edge");
    ASSERT_EQ(candidates.size(), 8u);
    EXPECT_EQ(candidates[0], "INPUT=1;TRIGGER=/;EVENTTYPE=2;DISPLAY=Input 1 rising edge");
    EXPECT_EQ(candidates[7], "INPUT=4;TRIGGER=\\;EVENTTYPE=2;DISPLAY=Input 4 falling edge");

    VgTextList out{};
    // A null output list is refused with -2.
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, nullptr, nullptr), -2);
    // With nothing defined, every candidate is offered.
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, nullptr, &out), 8);
    EXPECT_EQ(out.count, 8);
    VgTextListFree(&out);

    Texts two({candidates[1], candidates[4]});
    // Two defined candidates are removed from the 8, leaving 6.
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, &two.list, &out), 6);
    ASSERT_EQ(out.count, 6);
    for (int i = 0; i < out.count; ++i) {
        EXPECT_NE(out.items[i], candidates[1]);
        EXPECT_NE(out.items[i], candidates[4]);
    }
    VgTextListFree(&out);

    // A subset of a candidate matches without taking it from the list.
    Texts subset({"INPUT=2;TRIGGER=/"});
    // The returned count drops to 7 for the matched candidate, while the output list still offers
    // all 8.
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, &subset.list, &out), 7);
    EXPECT_EQ(out.count, 8);
    VgTextListFree(&out);

    // Each bad text makes the call fail with -1: a fifth input, a key that no candidate has, or
    // text that does not parse. The list still holds all 8.
    for (const char* bad : {"INPUT=5;TRIGGER=/;EVENTTYPE=2", "INPUT=1;TRIGGER=/;EVENTTYPE=2;RECEIVERSTRING=x", "junk"}) {
        Texts defined({candidates[0], bad});
        EXPECT_EQ(vg::drv::QueryInputEvents(candidates, &defined.list, &out), -1) << bad;
        EXPECT_EQ(out.count, 8) << bad;
        VgTextListFree(&out);
    }
    // The same candidate twice: the second finds it taken.
    Texts twice({candidates[0], candidates[0]});
    // A repeated definition fails, because its second copy finds the candidate already taken.
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, &twice.list, &out), -1);
    VgTextListFree(&out);
    // Nine definitions cannot all match eight candidates.
    std::vector<std::string> nine(9, candidates[0]);
    Texts many(nine);
    EXPECT_EQ(vg::drv::QueryInputEvents(candidates, &many.list, &out), -1);
    VgTextListFree(&out);
}

TEST(TaskListTest, TaskLinesQuoteTheReceiverStringAndRefuseWhatCouldChangeTheCommand) {
    // The receiver strings carry a quote, a $( ), backticks and a backslash, and the task line
    // must escape each of them.
    Texts defs({Definition("1", "/", "Door \"A\""), Definition("4", "\\", "Gate $(reboot) `id` \\x")});
    vg::drv::TaskListPlan plan;
    ASSERT_TRUE(vg::drv::BuildTaskList(&defs.list, 4, &plan));
    // Input n becomes IO(n-1), so input 1 is IO0 and input 4 is IO3. Inside the double quotes, a
    // quote, '$', '`' and a backslash each gain a backslash.
    EXPECT_EQ(plan.taskList,
              "# Kivo Vazivazevoveze generated task list\r\n"
              "pattern((IO0:/)) immune once % /bin/sh : -c alarm -s \"Door \\\"A\\\"\" 192.168.1.10:1234;\r\n"
              "pattern((IO3:\\)) immune once % /bin/sh : -c alarm -s \"Gate \\$(reboot) \\`id\\` \\\\x\" "
              "192.168.1.10:1234;\r\n");
    // The device address and password come from DEVICEIP and DEVICEPASSWORD.
    EXPECT_EQ(plan.device.host, "127.0.0.1");
    EXPECT_EQ(plan.password, "pass");

    struct Case {
        std::string definition;
        const char* why;
    } refused[] = {
        {Definition("1", "/", "line\r\npattern((IO1:/)) immune once % /bin/sh : -c reboot;"), "CR LF"},
        {Definition("1", "/", "tab\there"), "control character"},
        {Definition("0", "/", "x"), "input 0"},
        {Definition("5", "/", "x"), "input 5"},
        {Definition("1)) x", "/", "x"), "input text"},
        {Definition("1", "/)) x", "x"), "trigger text"},
        {Definition("1", "/", "x", "1.2.3.4 -s x"), "receiver with blanks"},
        {Definition("1", "/", "x", "-x"), "receiver as an option"},
        {Definition("1", "/", "x", "10.0.0.1", "80;reboot"), "port text"},
        {Definition("1", "/", "x", "10.0.0.1", "70000"), "port range"},
        {"INPUT=1;TRIGGER=/;RECEIVERSTRING=x;RECEIVERIP=h;RECEIVERPORT=1;DEVICEIP=127.0.0.1", "no password"},
        {"INPUT=1;TRIGGER=/;RECEIVERSTRING=x;RECEIVERIP=h;RECEIVERPORT=1;DEVICEIP=a/b;DEVICEPASSWORD=p", "device"},
    };
    // Each case alters one field of an otherwise valid definition, and each must refuse the whole
    // list. The reason is printed on failure.
    for (const auto& c : refused) {
        Texts one({c.definition});
        vg::drv::TaskListPlan p;
        EXPECT_FALSE(vg::drv::BuildTaskList(&one.list, 4, &p)) << c.why;
    }
    Texts none(std::vector<std::string>{});
    // An empty list builds nothing, and neither does a null one.
    EXPECT_FALSE(vg::drv::BuildTaskList(&none.list, 4, &plan));
    EXPECT_FALSE(vg::drv::BuildTaskList(nullptr, 4, &plan));
}

TEST(TaskListTest, ScriptsAndDaemonProcessId) {
    // The query script logs that it ran, then lists processes filtered for the task daemon.
    const std::string query = vg::drv::TaskQueryScript();
    EXPECT_EQ(query, "<?\r\n\r\ninclude \"/usr/php/log.lib\";\r\n\r\nlog(\"TaskList command executed\");\r\n"
                     "$command=\"sh -c ps | grep utask\";\r\n$comresult = system($command);\r\n?>");
    const std::string reset = vg::drv::TaskResetScript();
    EXPECT_EQ(reset.rfind("<?\r\n\r\ninclude \"/usr/php/log.lib\";\r\n\r\nif ($argc == 2)\r\n{\r\n  $process = $argv[1];", 0),
              0u);
    // The id is forced to an integer before the shell sees it.
    const size_t forced = reset.find("$process = intval($process);");
    // intval must come before the kill command, so that only a number reaches the shell.
    ASSERT_NE(forced, std::string::npos);
    EXPECT_LT(forced, reset.find("$command=\"kill -10 $process\";"));
    EXPECT_EQ(reset.substr(reset.size() - 4), "\r\n?>");

    struct Case {
        const char* list;
        int pid;
    } cases[] = {
        {"   57 S     --:-- /bin/utask\n   97 S     --:-- grep utask\n", 57},
        {"  1234 S     --:-- /bin/utask", 1234},
        {"   40 S     --:-- /bin/httpd\n      S     --:-- /bin/utask\n", 0},  // not the line before
        {"   97 S     --:-- grep utask\n", 0},
        {"S     --:-- /bin/utask", 0},
        {"99999999999999 S     --:-- /bin/utask", 0},
        {"", 0},
    };
    // The id is the leading number of the line that names /bin/utask. The grep line itself, a line
    // with no number, a number too large for an int, and empty text all give 0.
    for (const auto& c : cases) EXPECT_EQ(vg::drv::FindTaskDaemonPid(c.list), c.pid) << c.list;
}

TEST(EventProgrammingTest, TriggersAndForm) {
    vg::drv::PendingEventDefinition p;
    struct Case {
        const char* trigger;
        int defined, rising;
        const char* input;
    } cases[] = {{"/I1", 1, 1, "1"}, {"\\I3", 1, 0, "3"}, {"/I5", 0, 0, ""}, {"/I", 0, 0, ""},
                 {"/I1 ", 0, 0, ""}, {"I1", 0, 0, ""}, {"\\I4", 1, 0, "4"}};
    // "/I<n>" defines a rising event and a backslash before I<n> a falling one, for n within 1..4.
    // A fifth input, a missing number, trailing text or no edge sign leave the event undefined,
    // yet the call still returns 1.
    for (const auto& c : cases) {
        p = {};
        EXPECT_EQ(vg::drv::DefineAlarmEvent(p, c.trigger, "10.0.0.2", "21", 4), 1);
        EXPECT_EQ(p.defined, c.defined) << c.trigger;
        EXPECT_EQ(p.rising, c.rising) << c.trigger;
        EXPECT_EQ(p.input, c.input) << c.trigger;
        EXPECT_EQ(p.receiverHost, "10.0.0.2");
    }
    p = {};
    vg::drv::DefineAlarmEvent(p, "/I2", "recorder.local", "2121", 4);
    std::string form;
    ASSERT_TRUE(vg::drv::AppwizForm(p, &form));
    // Host and port are each written twice in the form. Input 2 rising sets IO=2, with rising yes
    // and falling no.
    EXPECT_NE(form.find("&conf_Appwiz_PortNumber=2121&conf_Appwiz_PortNumber1=2121&"), std::string::npos);
    EXPECT_NE(form.find("&conf_Appwiz_HostName=recorder.local&conf_Appwiz_HostName1=recorder.local"
                        "&conf_Appwiz_IO=2&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no"),
              std::string::npos);
    // Refused hosts include ones that would add a form field or split an argument, an empty one,
    // one read as an option, and one that chains a command.
    for (const char* host : {"evil&conf_Appwiz_UseFTP=no", "a b", "", "-rf", "x;reboot"}) {
        vg::drv::DefineAlarmEvent(p, "/I2", host, "21", 4);
        EXPECT_FALSE(vg::drv::AppwizForm(p, &form)) << host;
    }
    // Ports must be plain numbers within 1..65535.
    for (const char* port : {"21&x=1", "0", "", "65536", "2 1"}) {
        vg::drv::DefineAlarmEvent(p, "/I2", "10.0.0.2", port, 4);
        EXPECT_FALSE(vg::drv::AppwizForm(p, &form)) << port;
    }
}

// Devices upload with the recorder's receiver login as it is stored; a password that exists
// only in the older one-way form cannot be handed to them, and nothing is programmed with a guess.
TEST(UploadLoginTest, FromTheReceiverSettings) {
    // Builds a profile whose [General] section holds the given lines, then turns its receiver
    // login into an upload login.
    auto from = [](const std::string& general) {
        return vg::drv::UploadLoginFrom(vg::config::ReadReceiverLogin(vg::ProfileFile::Parse("[General]\r\n" + general)));
    };
    const auto plain = from("FtpReceiverUser=cam\r\nFtpReceiverPass=s3cr\xC3\xA9t & more\r\n");
    EXPECT_TRUE(plain.Usable());
    EXPECT_EQ(plain.user, "cam");
    EXPECT_EQ(plain.password, "s3cr\xC3\xA9t & more");
    // With no stored password, the default one is used.
    EXPECT_EQ(from("").password, "kelp");
    // The enciphered form of the default password is recognised and usable. Any other enciphered
    // password cannot be recovered and is refused.
    const auto defaulted = from("FtpReceiverPassword=" + vg::config::EncipherPassword("kelp") + "\r\n");
    EXPECT_TRUE(defaulted.Usable());
    EXPECT_EQ(defaulted.password, "kelp");
    const auto changed = from("FtpReceiverPassword=" + vg::config::EncipherPassword("other") + "\r\n");
    EXPECT_FALSE(changed.Usable());
    // An empty user, or an empty password, is not usable.
    EXPECT_FALSE(from("FtpReceiverUser=\r\n").Usable());
    EXPECT_FALSE(from("FtpReceiverPass=\r\n").Usable());

    vg::drv::PendingEventDefinition p;
    vg::drv::DefineAlarmEvent(p, "/I1", "10.0.0.2", "2121", 4);
    std::string form;
    ASSERT_TRUE(vg::drv::AppwizForm(p, &form, from("FtpReceiverUser=cam&x\r\n")));
    // The user name is URL-escaped in the form, so '&' becomes %26.
    EXPECT_NE(form.find("&conf_Appwiz_UserName=cam%26x&conf_Appwiz_UserName1=cam%26x"), std::string::npos);
    ASSERT_TRUE(vg::drv::AppwizForm(p, &form, plain));
    // The password's UTF-8 bytes, blanks and '&' are all percent-escaped.
    EXPECT_NE(form.find("&conf_Appwiz_Password=s3cr%C3%A9t%20%26%20more&"), std::string::npos) << form;
    // A login that is not usable refuses the form.
    EXPECT_FALSE(vg::drv::AppwizForm(p, &form, changed));
}

TEST(PtzHeadTest, TableRangesDirections) {
    struct Row {
        int type;
        const char* id;
        int absolute;
        int pan, tilt;
    } rows[] = {{0, "none", 1, 180, 180},        {3, "vcc4", 1, 180, 180},    {11, "visca", 1, 30, 15},
                {12, "visca", 1, 100, 25},       {16, "videor", 0, 180, 180}, {19, "molynx", 0, 180, 180},
                {20, "none", 0, 180, 180},       {-1, "none", 0, 180, 180}};
    // Unknown types (20 and -1) give the "none" driver, no absolute moves and ranges of 180 by
    // 180. The two visca types differ only in their ranges.
    for (const auto& r : rows) {
        EXPECT_STREQ(vg::drv::PtzDriverId(r.type), r.id) << r.type;
        EXPECT_EQ(vg::drv::PtzIsAbsolute(r.type), r.absolute) << r.type;
        int pan = 0, tilt = 0;
        vg::drv::PtzRanges(r.type, &pan, &tilt);
        EXPECT_EQ(pan, r.pan) << r.type;
        EXPECT_EQ(tilt, r.tilt) << r.type;
    }
    // Some types add only a camera id, others an id and a camera type, and type 2 adds nothing.
    EXPECT_EQ(vg::drv::PtzCameraIdField(1, 2, 5), "&conf_BTTRIPPY_CamId2=5");
    EXPECT_EQ(vg::drv::PtzCameraIdField(4, 3, 7), "&conf_VCC4_CamId3=7&conf_VCC4_CamType3=1");
    EXPECT_EQ(vg::drv::PtzCameraIdField(12, 1, 2), "&conf_Visca_CamId1=2&conf_Visca_CamType1=1");
    EXPECT_EQ(vg::drv::PtzCameraIdField(2, 1, 2), "");
    // Directions 0 and 12 have no query, so PtzMoveStep sends nothing for them.
    EXPECT_EQ(vg::drv::PtzDirectionQuery(0), nullptr);
    EXPECT_EQ(vg::drv::PtzDirectionQuery(12), nullptr);
    EXPECT_STREQ(vg::drv::PtzDirectionQuery(5), "rzoom=-2500");
    EXPECT_STREQ(vg::drv::PtzDirectionQuery(11), "move=downright");
}

TEST(PtzHeadTest, PresetListParsing) {
    const std::string reply =
        "root.PresetPos.NumOfPos=4\r\n"
        "root.PresetPos.Pos7=Gate;1\r\n"
        "root.PresetPos.Pos2=Door;1\r\n"
        "root.PresetPos.Pos3=Yard;2\r\n"
        "root.PresetPos.Pos4=\r\n";
    std::vector<std::string> names;
    // For camera 1, Pos7 Gate and Pos2 Door sort as Door, then Gate. Pos3 belongs to camera 2, and
    // the empty Pos4 is skipped.
    ASSERT_TRUE(vg::drv::ParsePresetList(reply, 1, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Door", "Gate"}));
    ASSERT_TRUE(vg::drv::ParsePresetList(reply, 3, &names));
    // A camera with no presets still parses, to an empty list.
    EXPECT_TRUE(names.empty());
    // '~' separates name and camera just as ';' does, and lines ending in LF alone are accepted.
    ASSERT_TRUE(vg::drv::ParsePresetList("root.PresetPos.NumOfPos=1\nroot.PresetPos.Pos1=Far~2\n", 2, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"Far"}));
    // Refused: empty text, an error reply, fewer lines than the count, a name with no camera
    // number, and a count that is not a number.
    for (const char* bad : {"", "# Error: parameter not found", "root.PresetPos.NumOfPos=2\r\nroot.PresetPos.Pos1=A;1\r\n",
                            "root.PresetPos.NumOfPos=1\r\nroot.PresetPos.Pos1=A\r\n",
                            "root.PresetPos.NumOfPos=x\r\n"})
        EXPECT_FALSE(vg::drv::ParsePresetList(bad, 1, &names)) << bad;
}

// The position comes from the device: values far outside the head's range are scaled without
// overflowing and kept within what the caller's int can hold.
TEST(PtzHeadTest, PositionReplyFarOutsideTheRangeIsScaledSoundly) {
    vg::test::DevSim sim({"--no-ftp"});
    ASSERT_TRUE(sim.ok());
    const std::string address = sim.address();
    struct Case {
        int devicePan, deviceTilt, type;
        int pan, tilt;
    } cases[] = {
        {20000000, -20000000, 0, 20000000, -20000000},    // pan x 180 passes 2^31
        {400000000, 100000000, 11, 2147483647, 1200000000},  // 400000000 x 180 / 30 does not fit
        {-300000000, 90, 12, -540000000, 648},
    };
    for (const auto& c : cases) {
        // Sets the simulated head's position directly through its ptz.cgi page.
        sim.Control("/kivo-cgi/com/ptz.cgi?camera=1&pan=" + std::to_string(c.devicePan) +
                    "&tilt=" + std::to_string(c.deviceTilt) + "&zoom=9999");
        int pan = 0, tilt = 0, zoom = 0;
        // Type 0 keeps pan 20000000, though 20000000 x 180 passes 2^31. Type 11 (ranges 30 and 15)
        // clamps 2400000000 to 2147483647, and its tilt is 100000000 x 180 / 15 = 1200000000. Type
        // 12 (100 and 25) gives -540000000 and 90 x 180 / 25 = 648. Zoom 9999 maps back to 999.
        ASSERT_EQ(vg::drv::PtzQueryPosition(address.c_str(), 1, c.type, &pan, &tilt, &zoom), 1) << c.devicePan;
        EXPECT_EQ(pan, c.pan) << c.devicePan;
        EXPECT_EQ(tilt, c.tilt) << c.devicePan;
        EXPECT_EQ(zoom, 999) << c.devicePan;
    }
}

// The pan/tilt driver set-up against the simulator, without waiting for the restart.
class PanTiltSetupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim_.ok()); }
    // Constructed before SetUp, which stops the test if the simulator reported no ports.
    vg::test::DevSim sim_{{"--no-ftp"}};
};

TEST_F(PanTiltSetupTest, ProgramsEachPortOnceThenNothing) {
    const std::string address = sim_.address();
    //                   port 1 driver, port 2 driver
    const int drivers[10] = {3, 12};
    // cameras 1 and 3 both on port 1 (camera 1 wins), camera 4 on port 2
    const int ports[10] = {1, 0, 1, 2};
    const int units[10] = {7, 0, 9, 2};
    // Camera 3 is dropped, because slot 1 ends as camera 4 on port 2. A wait of 0 skips the
    // restart wait.
    vg::drv::PtzSetPanTiltDriver(address.c_str(), "root", "pass", drivers, ports, units, 0);
    const auto posts = sim_.LogLines("POST /this_server/ServerManager.srv");
    // For each port in slot order come the purpose, the camera field with its unit, and the
    // driver; one restart then covers both.
    const std::vector<std::string> expected = {
        "POST /this_server/ServerManager.srv PurposePort0=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv conf_Extdev_Camera1=0&conf_VCC4_CamId1=7&conf_VCC4_CamType1=0"
        "&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv conf_Extdev_Driver0=vcc4&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv PurposePort1=pantilt&service=set_purposeport",
        "POST /this_server/ServerManager.srv conf_Extdev_Camera4=1&conf_Visca_CamId4=2&conf_Visca_CamType4=1"
        "&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv conf_Extdev_Driver1=visca&servermanager_do=set_variables",
        "POST /this_server/ServerManager.srv do_reboot=yes&servermanager_do=set_variables",
    };
    EXPECT_EQ(posts, expected);
    // Port 1's mode uses the 485 key, and port 2's uses the plain one.
    EXPECT_EQ(sim_.LogLines("GET /kivo-cgi/admin/setparam.cgi"),
              (std::vector<std::string>{"GET /kivo-cgi/admin/setparam.cgi?Comport.OperationMode485=pantilt",
                                        "GET /kivo-cgi/admin/setparam.cgi?Comport.OperationMode=pantilt"}));
    EXPECT_EQ(sim_.Param("Extdev.Driver0"), "vcc4");
    EXPECT_EQ(sim_.Param("Extdev.Camera1"), "0");
    // Camera 3 was never assigned and keeps -1.
    EXPECT_EQ(sim_.Param("Extdev.Camera3"), "-1");
    EXPECT_EQ(sim_.Param("Extdev.Camera4"), "1");
    EXPECT_NE(sim_.State().find("\"reboots\": 1"), std::string::npos);

    // The device now holds this set-up: nothing is sent again.
    sim_.ClearLog();
    vg::drv::PtzSetPanTiltDriver(address.c_str(), "root", "pass", drivers, ports, units, 0);
    EXPECT_TRUE(sim_.LogLines("POST").empty());
    // The two driver and four camera parameters are read on every call: 6 GETs.
    EXPECT_EQ(sim_.LogLines("GET /kivo-cgi/admin/getparam.cgi").size(), 6u);

    // No camera on a port with a driver: nothing at all.
    sim_.ClearLog();
    const int none[10] = {0, 0};
    vg::drv::PtzSetPanTiltDriver(address.c_str(), "root", "pass", none, ports, units, 0);
    // Without a driver on any port a camera uses, the call returns before making any request.
    EXPECT_EQ(sim_.LogText(), "");
}

TEST_F(PanTiltSetupTest, RefusedPostStopsBeforeTheReboot) {
    // Only camera 2 qualifies, on port 1 with driver 9. The unset entries are 0 and are skipped.
    const int drivers[10] = {9, 0};
    const int ports[10] = {0, 1};
    const int units[10] = {0, 1};
    // A wrong password: the device refuses the first post; it is not restarted.
    vg::drv::PtzSetPanTiltDriver(sim_.address().c_str(), "root", "wrong", drivers, ports, units, 0);
    // The first post is refused, so no later step runs and the device is not restarted.
    EXPECT_EQ(sim_.LogLines("POST").size(), 1u);
    EXPECT_NE(sim_.State().find("\"reboots\": 0"), std::string::npos);
    sim_.ClearLog();
    vg::drv::PtzSetPanTiltDriver(sim_.address().c_str(), "root", "pass", drivers, ports, units, 0);
    // With the right password, the camera field carries unit 1, taken from units[1].
    EXPECT_EQ(sim_.LogLines("POST /this_server/ServerManager.srv conf_Extdev_Camera2=0&conf_Pelco_CamId2=1&")
                  .size(),
              1u);
    EXPECT_NE(sim_.State().find("\"reboots\": 1"), std::string::npos);
}

}  // namespace
