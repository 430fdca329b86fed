// Moves to presets stored in the device, against the device simulator on its own (ephemeral)
// HTTP port: a patrol step and an event's preset both reach the simulator, so the device address
// with its ports travels with them (a bare host would go to port 80); a move the device refuses
// is logged with the preset's name.
#include <gtest/gtest.h>

#include <QUrl>
#include <fstream>
#include <sstream>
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
#include "platform/tests/CurrentLanguage.h"

using namespace alerts_test;

namespace {

// The video servers' driver over the simulator, and cameras 1 and 2 of one device with the
// command worker behind them.
class PresetSim : public ::testing::Test {
protected:
    void SetUp() override {
        dir = TestFolder("presetsim");
        program = dir.string() + "/";
        std::string error;
        ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", &error)) << error;
        vg::BindDeviceDriver(library, &driver);
        ASSERT_TRUE(sim.ok());
        ASSERT_NE(sim.httpPort(), 80);
        commands.SetExecutor(&executor);
        cameras.SetCommandWorker(&commands);
    }
    void TearDown() override {
        commands.Close();
        cameras.StopAll();
    }
    // The device's section with the cameras' own lines, and cameras 1 and 2 made from it.
    void AddCameras(const std::string& cameraLines) {
        std::ofstream(dir / "Vigilor2.ini")
            << "[Devices]\nDevice1=" << section << "\n[" << section
            << "]\nLabel=Sim\nLabel2=Hof\nIPAddress=127.0.0.1\nDefaultHttpPort=0\nHttpPort=" << sim.httpPort()
            << "\nDefaultFtpPort=0\nFtpPort=" << sim.ftpPort() << "\nPassword=pass\nCom1Driver=3\nPtzDriver1=1\n"
            << "DatabasePath1=" << program << "db/\nPtzDriver2=1\nDatabasePath2=" << program << "db/\n"
            << cameraLines;
        std::ofstream(dir / "Events.ini") << "[" << section << "]\nNoEntries=0\n";
        cameras.LoadDevices(program, {{section, &driver}}, nullptr, 1234, 21, 25, 10);
        first = cameras.AddCamera(0, program, section, 1, &driver, &tiles, 1);
        second = cameras.AddCamera(1, program, section, 2, &driver, &tiles, 2);
        ASSERT_TRUE(first && second);
    }
    // A preset the simulated device keeps, at pan 33.
    void AddToDevice(int number, int camera, const std::string& name) {
        sim.Control("/devsim/preset?num=" + std::to_string(number) + "&camera=" + std::to_string(camera) +
                    "&pan=33&name=" + QUrl::toPercentEncoding(QString::fromStdString(name)).toStdString());
    }

    const std::string section = "00408C5D1A01";
    const std::string moves = "GET /kivo-cgi/com/ptz.cgi?gotoserverpresetname=";
    fs::path dir;
    std::string program;
    vg::DynamicLibrary library;
    CDeviceDriver driver;
    vg::test::DevSim sim{{"--fps", "5"}};
    vg::CLogFile log;  // outlives the worker, which may still write to it
    CCameraCommandExecutor executor;
    CRecorderCameras cameras;
    CCommandThread commands;
    vg::MessageQueue tiles;
    CCameraChannel* first = nullptr;
    CCameraChannel* second = nullptr;
};

TEST_F(PresetSim, PatrolAndEventPresetMovesReachADeviceOnItsOwnPort) {
    // Camera 1 patrols over the device's "Gate"; camera 2 goes to the device's "Yard" on "Door".
    AddCameras("PTZOption1=Patrol\nPositions1=1\nPreName1_1=Gate\nPreDeviceDefined1_1=1\nPatrolpositions1=1\n"
               "Patrolpos1_1=Gate\nPatrolTimeVal1=60\n"
               "PTZOption2=Preset\nPositions2=1\nPreName2_1=Yard\nPreDeviceDefined2_1=1\nNoPresetOnEvent2_1=1\n"
               "PresetOnEvent2_1_1=Door\n");
    first->capturing = true;  // patrols step only cameras that run
    sim.ClearLog();

    EXPECT_EQ(upkeep::StepPatrols({first, second}, {}, &commands), 1);
    alerts::CAlarmResponder::Context context;
    context.commands = &commands;
    alerts::CAlarmResponder responder(context);
    responder.OnDeviceEvent("Door", {first, second}, {});

    ASSERT_TRUE(WaitFor([&] { return sim.LogLines(moves).size() >= 2; }, 20000)) << sim.LogText();
    const auto lines = sim.LogLines(moves);
    EXPECT_EQ(lines[0], moves + "Gate&camera=1");
    EXPECT_EQ(lines[1], moves + "Yard&camera=2");
    const std::string yardPosition = sim.Control("/devsim/ptz?camera=2");
    EXPECT_NE(yardPosition.find("\"pan\": 90"), std::string::npos) << yardPosition;  // camera 2 stands at "Yard"
}

TEST_F(PresetSim, AMoveTheDeviceRefusesIsLoggedWithThePresetsNameOncePerEpisode) {
    // The device holds a preset of 255 Japanese letters for camera 1 and one of 256 Cyrillic
    // letters for camera 2. Both cameras go to their preset on "Door"; camera 2's settings hold
    // the first 255 letters of its preset (as a list read before names were left out whole),
    // which the device does not have until the third round.
    vg::test::CurrentLanguage language(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll");
    ASSERT_TRUE(language.ok());
    log.SetFolder(program, 5);
    executor.SetLog(&log);
    std::string japanese, cyrillic;
    for (int k = 0; k < 255; ++k) japanese += "\u65e5", cyrillic += "\u0416";
    AddToDevice(7, 1, japanese);
    AddCameras("PTZOption1=Preset\nPositions1=1\nPreName1_1=\"" + japanese +
               "\"\nPreDeviceDefined1_1=1\nNoPresetOnEvent1_1=1\nPresetOnEvent1_1_1=Door\n"
               "PTZOption2=Preset\nPositions2=1\nPreName2_1=\"" + cyrillic +
               "\"\nPreDeviceDefined2_1=1\nNoPresetOnEvent2_1=1\nPresetOnEvent2_1_1=Door\n");
    ASSERT_EQ(second->Presets().GetAt(0).name, cyrillic);
    alerts::CAlarmResponder::Context context;
    context.commands = &commands;
    alerts::CAlarmResponder responder(context);
    const auto failures = [&] {
        const std::string text = DailyLogText(dir);
        size_t count = 0;
        for (size_t at = text.find("could not be moved"); at != std::string::npos;
             at = text.find("could not be moved", at + 1))
            ++count;
        return count;
    };

    // A refusal that goes on is one line; a move that works ends it, and the next refusal is a
    // line again. Rounds are a second apart, the cameras' spacing of moves.
    const struct {
        const char* what;
        bool deviceHasIt;
        size_t lines;
        bool atPreset;  // camera 2 stands where the preset is
    } rounds[] = {{"refused", false, 1, false},
                  {"refused again", false, 1, false},
                  {"moved", true, 1, true},
                  {"refused after a move", false, 2, true}};
    const auto cameraTwoAtPreset = [&] {
        return sim.Control("/devsim/ptz?camera=2").find("\"pan\": 33") != std::string::npos;
    };
    for (const auto& round : rounds) {
        AddToDevice(8, 2, round.deviceHasIt ? cyrillic : cyrillic + "\u0416");
        sim.ClearLog();
        responder.OnDeviceEvent("Door", {first, second}, {});
        ASSERT_TRUE(WaitFor([&] { return sim.LogLines(moves).size() >= 2; }, 20000)) << round.what << sim.LogText();
        EXPECT_TRUE(WaitFor([&] { return failures() == round.lines; })) << round.what << DailyLogText(dir);
        EXPECT_TRUE(WaitFor([&] { return cameraTwoAtPreset() == round.atPreset; })) << round.what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_NE(sim.Control("/devsim/ptz?camera=1").find("\"pan\": 33"), std::string::npos);
    commands.Close();  // after the command in progress: every line is written
    EXPECT_EQ(failures(), 2u);
    std::istringstream lines(DailyLogText(dir));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("could not be moved") == std::string::npos) continue;
        EXPECT_NE(line.find("[Sim] Hof"), std::string::npos) << line;
        EXPECT_NE(line.find("\"" + cyrillic + "\""), std::string::npos) << line;
    }
    EXPECT_EQ(DailyLogText(dir).find(japanese), std::string::npos);
}

}  // namespace
