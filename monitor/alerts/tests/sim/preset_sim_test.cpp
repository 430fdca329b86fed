// Moves to presets stored in the device, against the device simulator on its own (ephemeral)
// HTTP port: a patrol step and an event's preset both reach the simulator, so the device address
// with its ports travels with them (a bare host would go to port 80).
#include <gtest/gtest.h>

#include <QUrl>
#include <fstream>
#include <thread>

#include "../AlertPeers.h"
#include "common/base/CLogFile.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/alerts/TimerDuties.h"
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/RecorderCameras.h"
#include "monitor/core/CommandThread.h"
#include "platform/LanguageLibrary.h"

using namespace alerts_test;

TEST(PresetSim, PatrolAndEventPresetMovesReachADeviceOnItsOwnPort) {
    const fs::path dir = TestFolder("presetsim");
    const std::string program = dir.string() + "/";
    vg::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", &error)) << error;
    CDeviceDriver driver;
    vg::BindDeviceDriver(library, &driver);
    vg::test::DevSim sim({"--fps", "5"});
    ASSERT_TRUE(sim.ok());
    ASSERT_NE(sim.httpPort(), 80);

    // Camera 1 patrols over the device's "Gate"; camera 2 goes to the device's "Yard" on "Door".
    const std::string section = "00408C5D1A01";
    std::ofstream(dir / "Vigilor2.ini")
        << "[Devices]\nDevice1=" << section << "\n[" << section
        << "]\nLabel=Sim\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" << sim.httpPort()
        << "\nDefaultFtpPort=0\nFtpPort=" << sim.ftpPort() << "\nPassword=pass\nCom1Driver=3\n"
        << "PtzDriver1=1\nDatabasePath1=" << program << "db/\nPTZOption1=Patrol\nPositions1=1\n"
        << "PreName1_1=Gate\nPreDeviceDefined1_1=1\nPatrolpositions1=1\nPatrolpos1_1=Gate\nPatrolTimeVal1=60\n"
        << "PtzDriver2=1\nDatabasePath2=" << program << "db/\nPTZOption2=Preset\nPositions2=1\n"
        << "PreName2_1=Yard\nPreDeviceDefined2_1=1\nNoPresetOnEvent2_1=1\nPresetOnEvent2_1_1=Door\n";
    std::ofstream(dir / "Events.ini") << "[" << section << "]\nNoEntries=0\n";

    CCameraCommandExecutor executor;
    CRecorderCameras cameras;
    CCommandThread commands;
    commands.SetExecutor(&executor);
    cameras.SetCommandWorker(&commands);
    cameras.LoadDevices(program, {{section, &driver}}, nullptr, 1234, 21, 25, 10);
    vg::MessageQueue tiles;
    CCameraChannel* gate = cameras.AddCamera(0, program, section, 1, &driver, &tiles, 1);
    CCameraChannel* yard = cameras.AddCamera(1, program, section, 2, &driver, &tiles, 2);
    ASSERT_TRUE(gate && yard);
    gate->capturing = true;  // patrols step only cameras that run
    sim.ClearLog();

    EXPECT_EQ(upkeep::StepPatrols({gate, yard}, {}, &commands), 1);
    alerts::CAlarmResponder::Context context;
    context.commands = &commands;
    alerts::CAlarmResponder responder(context);
    responder.OnDeviceEvent("Door", {gate, yard}, {});

    const std::string moves = "GET /kivo-cgi/com/ptz.cgi?gotoserverpresetname=";
    ASSERT_TRUE(WaitFor([&] { return sim.LogLines(moves).size() >= 2; }, 20000)) << sim.LogText();
    const auto lines = sim.LogLines(moves);
    EXPECT_EQ(lines[0], moves + "Gate&camera=1");
    EXPECT_EQ(lines[1], moves + "Yard&camera=2");
    const std::string yardPosition = sim.Control("/devsim/ptz?camera=2");
    EXPECT_NE(yardPosition.find("\"pan\": 90"), std::string::npos) << yardPosition;  // camera 2 stands at "Yard"
    commands.Close();
    cameras.StopAll();
}

TEST(PresetSim, AMoveTheDeviceRefusesIsLoggedWithThePresetsNameOnce) {
    // The device holds a preset of 255 Japanese letters for camera 1 and one of 256 Cyrillic
    // letters for camera 2. Camera 1 goes to its preset on "Door"; camera 2's settings hold the
    // first 255 letters of its preset (as a list read before names were left out whole), which
    // the device does not have.
    const fs::path dir = TestFolder("presetsim");
    const std::string program = dir.string() + "/";
    vg::DynamicLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", &error)) << error;
    CDeviceDriver driver;
    vg::BindDeviceDriver(library, &driver);
    vg::test::DevSim sim({"--fps", "5"});
    ASSERT_TRUE(sim.ok());
    std::string japanese, cyrillic;
    for (int k = 0; k < 255; ++k) japanese += "\u65e5", cyrillic += "\u0416";
    auto addToDevice = [&](int number, int camera, const std::string& name) {
        sim.Control("/devsim/preset?num=" + std::to_string(number) + "&camera=" + std::to_string(camera) +
                    "&pan=33&name=" + QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString());
    };
    addToDevice(7, 1, japanese);
    addToDevice(8, 2, cyrillic + "\u0416");

    const std::string section = "00408C5D1A01";
    std::ofstream(dir / "Vigilor2.ini")
        << "[Devices]\nDevice1=" << section << "\n[" << section
        << "]\nLabel=Sim\nLabel2=Hof\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" << sim.httpPort()
        << "\nDefaultFtpPort=0\nFtpPort=" << sim.ftpPort() << "\nPassword=pass\nCom1Driver=3\n"
        << "PtzDriver1=1\nDatabasePath1=" << program << "db/\nPTZOption1=Preset\nPositions1=1\n"
        << "PreName1_1=\"" << japanese << "\"\nPreDeviceDefined1_1=1\nNoPresetOnEvent1_1=1\nPresetOnEvent1_1_1=Door\n"
        << "PtzDriver2=1\nDatabasePath2=" << program << "db/\nPTZOption2=Preset\nPositions2=1\n"
        << "PreName2_1=\"" << cyrillic << "\"\nPreDeviceDefined2_1=1\nNoPresetOnEvent2_1=1\nPresetOnEvent2_1_1=Door\n";
    std::ofstream(dir / "Events.ini") << "[" << section << "]\nNoEntries=0\n";

    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    struct Reset {
        ~Reset() { vg::LanguageLibrary::SetCurrent(nullptr); }
    } reset;
    vg::CLogFile log;
    log.SetFolder(program, 5);
    CCameraCommandExecutor executor;
    executor.SetLog(&log);
    CRecorderCameras cameras;
    CCommandThread commands;
    commands.SetExecutor(&executor);
    cameras.SetCommandWorker(&commands);
    cameras.LoadDevices(program, {{section, &driver}}, nullptr, 1234, 21, 25, 10);
    vg::MessageQueue tiles;
    CCameraChannel* first = cameras.AddCamera(0, program, section, 1, &driver, &tiles, 1);
    CCameraChannel* second = cameras.AddCamera(1, program, section, 2, &driver, &tiles, 2);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(second->Presets().GetAt(0).name, cyrillic);
    auto logText = [&] {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().string().find("_log.txt") != std::string::npos) {
                std::ifstream in(e.path());
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return all;
    };
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string moves = "GET /kivo-cgi/com/ptz.cgi?gotoserverpresetname=";
    alerts::CAlarmResponder::Context context;
    context.commands = &commands;
    alerts::CAlarmResponder responder(context);

    // A second "Door" after the cameras' one-second spacing: camera 2 is refused again, and
    // that is the same failure still, not a new line.
    for (int round = 1; round <= 2; ++round) {
        sim.ClearLog();
        responder.OnDeviceEvent("Door", {first, second}, {});
        ASSERT_TRUE(WaitFor([&] { return sim.LogLines(moves).size() >= 2; }, 20000)) << sim.LogText();
        ASSERT_TRUE(WaitFor([&] { return commands.Pending() == 0; }));
        if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_NE(sim.Control("/devsim/ptz?camera=1").find("\"pan\": 33"), std::string::npos);
    EXPECT_EQ(sim.Control("/devsim/ptz?camera=2").find("\"pan\": 33"), std::string::npos);
    commands.Close();
    const std::string text = logText();
    EXPECT_EQ(count(text, "could not be moved"), 1u) << text;
    const size_t line = text.find("could not be moved");
    const size_t start = text.rfind('\n', line) == std::string::npos ? 0 : text.rfind('\n', line);
    const std::string entry = text.substr(start, text.find('\n', line) - start);
    EXPECT_NE(entry.find("[Sim] Hof"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\"" + cyrillic + "\""), std::string::npos) << entry;
    EXPECT_EQ(text.find(japanese), std::string::npos) << text;
    cameras.StopAll();
}
