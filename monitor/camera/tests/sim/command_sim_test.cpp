// The command worker with the real four-camera driver against the device simulator: a motion
// output and a manual output pulse the device's outputs, and commands for two cameras reach
// the device in the order they were queued.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "drivers/framework/tests/DevSim.h"
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/RecorderCameras.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Polls every 20 ms; false once the limit has passed.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Writes the text as given in binary mode; a failed write is not reported.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SimCommands : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The outputs and zoom need these two exports; the test stops here if the driver lacks
        // either.
        ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5810.dll", &error)) << error;
        vg::BindDeviceDriver(library, &driver);
        ASSERT_TRUE(driver.pfnTriggerOutput && driver.pfnZoomCamera2);
        sim = std::make_unique<vg::test::DevSim>(std::vector<std::string>{"--fps", "5"});
        ASSERT_TRUE(sim->ok());
        folder = fs::temp_directory_path() / ("vg-simcommands-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = folder.string() + "/";
        // Cameras 1 and 2 of one device; camera 1 has motion output Light and manual output Siren,
        // names that match the EventName entries in Events.ini.
        Write(folder / "Vigilor2.ini",
              "[00408C5D1A01]\nLabel=Sim\nLabel1=Gate\nLabel2=Yard\nIPAddress=127.0.0.1\nDefaultHttpPort=0\n"
              "HttpPort=" + std::to_string(sim->httpPort()) + "\nPassword=pass\nDatabasePath1=" + program +
              "db/\nDatabasePath2=" + program + "db/\nNoOutputsMotion1=1\nOutputsMotion1_1=Light\n"
              "NoOutputsManual1=1\nOutputsManual1_1=Siren\n");
        // Two output events: Light pulses 500 ms, Siren 2 s.
        Write(folder / "Events.ini",
              "[00408C5D1A01]\nNoEntries=2\nEventType000=3\nEventName000=Light\nEventInput000=0\n"
              "PeakLengthSel000=0\nPeakLengthVal000=5\nEventType001=3\nEventName001=Siren\nEventInput001=1\n"
              "PeakLengthSel001=1\nPeakLengthVal001=2\n");
        // The executor is set before any command, so each Post starts or wakes the worker at once.
        worker.SetExecutor(&executor);
        cameras.SetCommandWorker(&worker);
        cameras.LoadDevices(program, {{"00408C5D1A01", &driver}}, nullptr, 1234, 21, 25, 10);
        // Gate is channel 1 and yard channel 2, which the zoom requests show as camera=1 and
        // camera=2.
        gate = cameras.AddCamera(0, program, "00408C5D1A01", 1, &driver, &tiles, 1);
        yard = cameras.AddCamera(1, program, "00408C5D1A01", 2, &driver, &tiles, 2);
    }
    void TearDown() override {
        // The worker is closed before the cameras stop, so no queued command runs against a
        // stopped channel.
        worker.Close();
        cameras.StopAll();
        fs::remove_all(folder);
    }

    vg::DynamicLibrary library;
    CDeviceDriver driver;
    std::unique_ptr<vg::test::DevSim> sim;
    fs::path folder;
    std::string program;
    vg::MessageQueue tiles;
    CCameraCommandExecutor executor;
    CRecorderCameras cameras;
    CCommandThread worker;  // after the cameras: closed before they go
    CCameraChannel* gate = nullptr;
    CCameraChannel* yard = nullptr;
};

}  // namespace

TEST_F(SimCommands, MotionAndManualOutputsPulseTheDeviceAndOrderIsKeptAcrossCameras) {
    // Light and Siren were both loaded from the settings.
    ASSERT_EQ(cameras.Outputs().size(), 2u);
    // The log is cleared so only requests made by this test are counted.
    sim->ClearLog();
    gate->FireMotionOutputs();   // as the capture loop does on motion
    gate->FireManualOutput(0);   // the operator's output button
    // Gate, yard, gate: interleaving the cameras shows that one queue keeps order across them.
    worker.PostZoom(gate, 100);  // zoom is never spaced out by the channel: all three go
    worker.PostZoom(yard, 200);
    worker.PostZoom(gate, 300);
    const std::string outputs = "GET /kivo-cgi/io/output.cgi";
    const std::string zooms = "GET /kivo-cgi/com/ptz.cgi";
    // On time-out the whole simulator log is printed to show what did arrive.
    ASSERT_TRUE(WaitFor([&] { return sim->LogLines(outputs).size() >= 2 && sim->LogLines(zooms).size() >= 3; }, 20s))
        << sim->LogText();
    const auto pulses = sim->LogLines(outputs);
    // Light comes first with 500 ms and Siren second with 2000 ms, the pulse lengths from
    // Events.ini, in the order they were fired.
    EXPECT_NE(pulses[0].find("500"), std::string::npos) << pulses[0];
    EXPECT_NE(pulses[1].find("2000"), std::string::npos) << pulses[1];
    const auto moves = sim->LogLines(zooms);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_NE(moves[0].find("camera=1"), std::string::npos) << moves[0];
    EXPECT_NE(moves[1].find("camera=2"), std::string::npos) << moves[1];
    EXPECT_NE(moves[2].find("camera=1"), std::string::npos) << moves[2];
    // The worker is still running after it has emptied its queue.
    EXPECT_TRUE(worker.IsWorkerRunning());
}
