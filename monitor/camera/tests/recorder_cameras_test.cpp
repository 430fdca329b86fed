/*
 * Runs a recorder's cameras from a scratch program folder. LoadDevices reads the device settings,
 * AddCamera binds two channels of one device to message queues, and OnTimer starts only the
 * channel that Record.sch schedules. Capture runs on its own thread against the fake camera's
 * scripted JPEG frames, so the test polls until capturing is set, and then StopAll must end that
 * thread. Messages left in tile1 show that the channel delivered output before shutdown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "FakeCamera.h"
#include "monitor/camera/RecorderCameras.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Device loading, then the timer starts the camera of the record schedule; shutdown stops it.
TEST(RecorderCameras, TimerStartsScheduledCamerasAndShutdownStopsThem) {
    // The process id keeps parallel runs apart, and remove_all clears whatever an aborted run left
    // behind.
    const fs::path folder = fs::temp_directory_path() / ("vg-reccams-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string program = folder.string() + "/";
    std::ofstream(folder / "Vigilor2.ini") << "[00408C000001]\nLabel=Gate\nIPAddress=127.0.0.1\nDatabasePath1=" << program
                                           << "db/\nDatabasePath2=" << program << "db/\n";
    std::ofstream(folder / "Events.ini") << "[00408C000001]\nNoEntries=1\nEventType000=3\nEventName000=Siren\n";
    // Slots 0 to 2016 cover the whole week, so channel 1 is due whenever the timer runs; channel 2
    // has no section.
    std::ofstream(folder / "Record.sch") << "[00408C000001_1]\nNoEntries=1\nSchedule0=0 - 2016\n";
    fakecam::Reset();
    fakecam::TheScript().frames = {fakecam::MakeJpeg(32, 32, 0, 0), fakecam::MakeJpeg(32, 32, 8, 8)};
    const CDeviceDriver driver = fakecam::MakeDriver();

    vg::MessageQueue tile1, tile2;
    {
        CRecorderCameras cameras;
        cameras.LoadDevices(program, {{"00408C000001", &driver}}, nullptr, 1234, 21, 25, 10);
        ASSERT_EQ(cameras.Outputs().size(), 1u);
        CCameraChannel* one = cameras.AddCamera(0, program, "00408C000001", 1, &driver, &tile1, 1);
        CCameraChannel* two = cameras.AddCamera(1, program, "00408C000001", 2, &driver, &tile2, 2);
        cameras.OnTimer();
        EXPECT_TRUE(one->startPending.load() || one->capturing.load());
        EXPECT_FALSE(two->startPending.load() || two->capturing.load());  // camera 2 has no schedule
        // Starting is asynchronous, so wait up to five seconds for the capture thread to report
        // capturing.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!one->capturing.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(one->capturing.load());
        cameras.StopAll();
        EXPECT_FALSE(one->capturing.load());
        EXPECT_TRUE(one->threadEnded.load());
    }
    EXPECT_GT(tile1.Size(), 0u);
    fs::remove_all(folder);
}
