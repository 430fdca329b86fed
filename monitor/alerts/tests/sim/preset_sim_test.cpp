// Moves to presets stored in the device, against the device simulator on its own (ephemeral)
// HTTP port: a patrol step and an event's preset both reach the simulator, so the device address
// with its ports travels with them (a bare host would go to port 80).
#include <gtest/gtest.h>

#include <fstream>

#include "../AlertPeers.h"
#include "drivers/framework/tests/DevSim.h"
#include "monitor/alerts/AlarmResponder.h"
#include "monitor/alerts/TimerDuties.h"
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/RecorderCameras.h"
#include "monitor/core/CommandThread.h"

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
