// The capture thread with the real single-camera driver against the device simulator: it
// records the moving shape with motion marks, reports a device that stops answering as lost,
// picks it up again when it returns, and stops within a bounded time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "drivers/framework/tests/DevSim.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/DeviceDriverList.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Counts mails so tests can check that a healthy run sends none and a lost connection exactly one;
// SMS calls do nothing.
struct Alerts : CCameraAlerts {
    std::atomic<int> mails{0};
    void SendMail(const std::string&) override { ++mails; }
    void SendSms(const std::string&) override {}
};

// Polls every 10 ms and returns false once the limit has passed, so ASSERT_TRUE fails the test
// instead of letting it hang.
template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SimCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(library.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/Kivo5811.dll", &error)) << error;
        vg::BindDeviceDriver(library, &driver);  // capture needs only the connection and image exports
        ASSERT_TRUE(driver.pfnOpenConnection && driver.pfnGetImage2 && driver.pfnCloseConnection2);
        // Simulator at 20 frames per second with one channel, the one the channel below is loaded
        // for.
        sim = std::make_unique<vg::test::DevSim>(std::vector<std::string>{"--fps", "20", "--channels", "1"});
        ASSERT_TRUE(sim->ok());
        // The process id and the test name keep parallel runs and separate tests from sharing a
        // database; remove_all first clears what an earlier run left.
        folder = fs::temp_directory_path() / ("vg-simcapture-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string program = folder.string() + "/";
        // The section name matches the id given to LoadSettings; HttpPort points the driver at the
        // simulator, and DatabasePath1 puts the database under the temporary folder, where the
        // test reads it back.
        const std::string ini = "[00408C5D1A01]\nLabel=Sim\nLabel1=Cam\nIPAddress=127.0.0.1\nDefaultHttpPort=0\n"
                                "HttpPort=" + std::to_string(sim->httpPort()) +
                                "\nPassword=pass\nDatabasePath1=" + program + "db/\nNoiseSensitivity1=8\n"
                                "MotionSensitivity1=20\n";
        channel.LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, "00408C5D1A01", 1, &driver);
        channel.SetIndex(1);
        CCaptureContext context;
        context.view = &tile;
        // Each new picture counts up images, the value every test waits on.
        context.newImage = [this](int) { ++images; };
        context.alerts = &alerts;
        // With this set, a lost connection is reported through alerts.mails, which the outage test
        // counts.
        context.mailOnFailure = true;
        // Only attached here; each test calls Start itself and checks that it returns 1.
        thread.Attach(&channel, context);
    }
    void TearDown() override {
        // The thread is stopped before the folder goes, so no capture writes into a removed
        // database.
        thread.StopAndWait();
        fs::remove_all(folder);
    }

    vg::DynamicLibrary library;
    CDeviceDriver driver;
    std::unique_ptr<vg::test::DevSim> sim;
    fs::path folder;
    vg::MessageQueue tile;
    Alerts alerts;
    std::atomic<int> images{0};
    // The thread is declared last and so destroyed first, while channel, tile and alerts it uses
    // still exist.
    CCameraChannel channel;
    CCaptureThread thread;
};

}  // namespace

TEST_F(SimCapture, RecordsTheMovingShapeWithMarks) {
    ASSERT_EQ(thread.Start(), 1);
    // Capture is stopped before the database is opened, so the thread is not writing while it is
    // read.
    ASSERT_TRUE(WaitFor([&] { return images.load() >= 8; }, 10s));
    thread.StopAndWait();
    vg::ImageDatabase db;
    // Same database path, channel 1 and device id as the settings, so this opens the file the
    // capture wrote.
    db.SetPath(folder.string() + "/db/", 1, "00408C5D1A01");
    ASSERT_TRUE(db.Open(0, 0));
    EXPECT_GE(db.GetImageCount(), 8u);
    // Walks every stored image from the first and counts those IsMarked reports; motion in the
    // simulator's picture should have marked at least one.
    ASSERT_TRUE(db.MoveFirst(true));
    int marked = 0;
    do marked += db.IsMarked();
    while (db.MoveNext(true));
    EXPECT_GT(marked, 0);
    EXPECT_EQ(alerts.mails.load(), 0);
}

TEST_F(SimCapture, DroppedDeviceIsLostThenRestoredAndStopIsBounded) {
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return images.load() >= 2; }, 10s));
    // Every request refused and the stream closed: no picture comes any more.
    sim->Fault("auth401", "1");
    sim->Fault("drop_after", "1");
    // Up to 15 s for the driver's failures to make the capture thread report the connection as
    // lost.
    ASSERT_TRUE(WaitFor([&] { return channel.connectionLost.load(); }, 15s));
    // Exactly one mail, although every request keeps failing while the device is down.
    EXPECT_EQ(alerts.mails.load(), 1);
    // An empty value clears a fault.
    sim->Fault("auth401", "");
    sim->Fault("drop_after", "");
    ASSERT_TRUE(WaitFor([&] { return !channel.connectionLost.load(); }, 10s));
    const int before = images.load();
    // More than two new pictures show capture really resumed, not only that the flag was cleared.
    ASSERT_TRUE(WaitFor([&] { return images.load() > before + 2; }, 10s));

    // Down again, then stopped during the outage: within about a second.
    sim->Fault("auth401", "1");
    sim->Fault("drop_after", "1");
    // Waiting for the error state makes sure the stop below falls inside the outage.
    ASSERT_TRUE(WaitFor([&] { return channel.errorState.load() == CCameraChannel::kInError; }, 10s));
    const auto t0 = std::chrono::steady_clock::now();
    thread.StopAndWait();
    // Three seconds leaves room over the expected second for a busy test machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_FALSE(channel.capturing.load());
}

TEST_F(SimCapture, StalledStreamResumesAndCaptureGoesOn) {
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return images.load() >= 2; }, 10s));
    sim->Fault("stall", "2");
    sim->Fault("drop_after", "1");  // a new stream: the stall applies after its first part
    std::this_thread::sleep_for(300ms);
    sim->Fault("drop_after", "");
    sim->Fault("stall", "");  // the stream that stalled goes on after its pause
    const int before = images.load();
    // More than three new pictures within 15 s show capture went on after the stall.
    ASSERT_TRUE(WaitFor([&] { return images.load() > before + 3; }, 15s));
    EXPECT_TRUE(channel.capturing.load());
}

TEST_F(SimCapture, ADeadCameraDoesNotStopAnother) {
    // A second camera whose device refuses connections, captured at the same time.
    CCameraChannel dead;
    const std::string program = folder.string() + "/";
    // HttpPort 1 on the local host points the second camera at a port where no simulator listens.
    dead.LoadSettings(vg::ProfileFile::Parse("[00408C5D1A02]\nLabel=Dead\nIPAddress=127.0.0.1\nDefaultHttpPort=0\n"
                                             "HttpPort=1\nDatabasePath1=" + program + "db/\n"),
                      vg::ProfileFile(), program, "00408C5D1A02", 1, &driver);
    vg::MessageQueue deadTile;
    CCaptureContext context;
    context.view = &deadTile;
    CCaptureThread deadThread;
    deadThread.Attach(&dead, context);
    // Started first, so its failing connection overlaps the live camera's capture.
    ASSERT_EQ(deadThread.Start(), 1);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return images.load() >= 6; }, 10s));
    // Waits until the dead camera's thread has ended with no restart pending, then reads its final
    // flags.
    ASSERT_TRUE(WaitFor([&] { return dead.threadEnded.load() && !dead.startPending.load(); }, 10s));
    EXPECT_TRUE(dead.connectionLost.load());
    EXPECT_EQ(dead.errorState.load(), CCameraChannel::kInError);
    const int before = images.load();
    ASSERT_TRUE(WaitFor([&] { return images.load() > before + 3; }, 10s));
    // Stopped here, while dead and deadTile still exist.
    deadThread.StopAndWait();
}
