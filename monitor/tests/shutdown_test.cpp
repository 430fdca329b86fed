// The recorder's shutdown while every thread is busy, against a stand-in driver that counts
// the calls it gets after it was unloaded; and the playback library that stays loaded when its
// window cannot close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/audio/AudioIndex.h"
#include "common/base/JpegImage.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/tests/TestSupport.h"
#include "monitor/tests/fake/DriverProbe.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"
#include "platform/DynamicLibrary.h"

namespace fs = std::filesystem;

namespace {
VgTestDriverProbe g_probe;
}

extern "C" __attribute__((visibility("default"))) VgTestDriverProbe* vg_test_DriverProbe() { return &g_probe; }

namespace {

constexpr const char* kSection = "00408C000009";

std::string SmallJpeg() {
    std::vector<uint8_t> pixels(32 * 16 * 3, 120);
    vg::JpegImage image;
    image.Attach(pixels.data(), 32, 16, 90);
    std::vector<uint8_t> out(64 * 1024);
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

class ShutdownTest : public ::testing::Test {
protected:
    void SetUp() override {
        rtest::App();
        fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll", program / "Dozadeda.dll");
        fs::create_directories(program / "Devices");
        fs::create_directories(program / "log");
        fs::create_symlink(BUSY_DRIVER, program / "Devices/Busy.dll");
        vg::SetProgramFolderOverride(program.Folder());
        vg::SetMessagePresenter(&messages);
        ASSERT_TRUE(app.LoadLanguageLibrary());
        app.GetProgramFolder();
        app.SetProfile();

        std::string ini = "[General]\r\nLogPath=" + (program / "log") + "\r\nLogDays=7\r\nSoundDevice=file:'" +
                          (program / "sound.raw") + "',raw\r\n[Screen]\r\nWidth=2\r\nHeight=2\r\n"
                          "[Devices]\r\nDevice1=" + kSection + "\r\nNoDevices=1\r\n[Cameras]\r\n"
                          "MonitorDevice01=" + kSection + "\r\nMonitorCamera01=1\r\n"
                          "MonitorDevice02=" + kSection + "\r\nMonitorCamera02=2\r\n"
                          "[" + kSection + "]\r\nDeviceId=9\r\nLabel=Gate\r\nIPAddress=127.0.0.1\r\n"
                          "AudioSupport=1\r\nAudioAgeMins=60\r\n";
        for (int c = 1; c <= 2; ++c)
            ini += "Label" + std::to_string(c) + "=Cam" + std::to_string(c) + "\r\nDatabasePath" + std::to_string(c) +
                   "=" + (program / "db/") + "\r\n";
        rtest::WriteFile(program / "Vigilor2.ini", ini);
        std::string schedule;
        for (int c = 1; c <= 2; ++c)
            schedule += "[" + std::string(kSection) + "_" + std::to_string(c) + "]\r\nNoEntries=1\r\nSchedule0=0 - 2016\r\n";
        rtest::WriteFile(program / "Record.sch", schedule);

        jpeg = SmallJpeg();
        g_probe.jpeg = reinterpret_cast<const unsigned char*>(jpeg.data());
        g_probe.jpegSize = int(jpeg.size());
    }
    void TearDown() override {
        vg::SetMessagePresenter(nullptr);
        vg::SetProgramFolderOverride("");
    }
    // Runs the window's events until done() or the time-out.
    static bool Pump(const std::function<bool()>& done, int ms = 30000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    rtest::TempFolder program;
    rtest::TempFolder runtime;
    rtest::TempFolder config;
    rtest::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.Path()};
    rtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.Path()};
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    CMonitorApp app;
    std::string jpeg;
};

TEST_F(ShutdownTest, EndOfSessionWhileEveryThreadIsBusyStopsInOrderAndNothingCallsTheUnloadedDriver) {
    const int unloadsBefore = g_probe.unloads.load();
    {
        CMonitorDlg dlg(app);
        dlg.SetScreenSize(1024, 768);
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_EQ(dlg.Audio().Listener().Channels().size(), 1u);  // only camera 1 carries audio
        CCameraChannel* first = dlg.Tiles()[0]->Channel();
        ASSERT_NE(first, nullptr);
        // The schedule starts both cameras and camera 1's audio; the archive grows.
        ASSERT_TRUE(Pump([&] {
            return g_probe.images.load() > 10 && dlg.Audio().Listener().ChunksArchived() > 10 && first->IsAudioStarted();
        }));
        vg::AudioIndexHeader header{};
        ASSERT_TRUE(first->AudioArchive().GetHeader(&header));
        EXPECT_EQ(header.writerFlag, 1u);  // set by the channel when it opened the archive

        // Camera 1 is the audio camera when the session ends.
        app.SetSelectedView(dlg.Tiles()[0]);
        dlg.OnViewSelected(0, 0);
        ASSERT_EQ(dlg.Audio().Listener().Selected(), first);

        // The session ends (as SIGTERM does): no question, everything stops while busy.
        const int stopsBefore = g_probe.audioStops.load();
        dlg.OnEndSession();
        // The channels are gone: nothing may still point at one.
        EXPECT_EQ(dlg.Audio().Listener().Selected(), nullptr);
        EXPECT_TRUE(dlg.CloseRequested());
        EXPECT_FALSE(dlg.Audio().Listener().IsRunning());
        EXPECT_GT(g_probe.audioStops.load(), stopsBefore);
        EXPECT_EQ(g_probe.unloads.load(), unloadsBefore + 1);
    }
    EXPECT_EQ(g_probe.audioRunningAtUnload.load(), 0);
    EXPECT_EQ(g_probe.callsAfterUnload.load(), 0);
    for (const auto& m : messages.Entries()) EXPECT_NE(m.id, 160u) << "the exit question was asked";
    // The archive was closed cleanly by its last holder.
    vg::AudioIndex index;
    EXPECT_EQ(index.Open((program / "db/") + kSection + "_1", true), 0);
}

TEST_F(ShutdownTest, ABusyBrowseWindowKeepsThePlaybackLibraryLoaded) {
    fs::create_symlink(std::string(FAKE_DODUDUV_DIR) + "Doduduv.dll", program / "Doduduv.dll");
    const std::string path = program / "Doduduv.dll";
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        rtest::ScopedEnv env("VG_FAKE_BROWSER_BUSY", busy ? "1" : nullptr);
        {
            CMonitorDlg dlg(app);
            dlg.SetScreenSize(1024, 768);
            ASSERT_TRUE(dlg.OnInitDialog());
            ASSERT_TRUE(dlg.Browser().IsBound());
            dlg.OnEndSession();
            EXPECT_FALSE(dlg.Browser().IsBound());
        }
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still != nullptr, busy);
        if (still) dlclose(still);
    }
}

}  // namespace
