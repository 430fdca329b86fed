// The recorder's shutdown while every thread is busy, against a stand-in driver that counts
// the calls it gets after it was unloaded; and the playback library that stays loaded when its
// window cannot close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <dlfcn.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <thread>

#include "common/audio/AudioIndex.h"
#include "common/base/JpegImage.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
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
        g_probe.holdImages = 0;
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

// Both cameras sit in a driver call that does not end; the window must not: it goes on handling
// its events while it waits, and asks whether to keep waiting.
TEST_F(ShutdownTest, AThreadHeldInItsDriverBringsTheKeepWaitingQuestionWhileTheWindowGoesOn) {
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    const int images = g_probe.images.load();
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(Pump([&] { return g_probe.images.load() > images + 4; }));
    const int held = g_probe.heldImages.load();
    g_probe.holdImages = 1;
    ASSERT_TRUE(Pump([&] { return g_probe.heldImages.load() >= held + 2; }));

    dlg.SetStopQuestionDelay(400);
    bool ticked = false, tickedBeforeQuestion = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    messages.onMessage = [&](unsigned id) {
        if (id != 108) return;
        tickedBeforeQuestion = ticked;
        g_probe.holdImages = 0;  // the device answers at last; the operator keeps waiting
    };
    const int unloadsBefore = g_probe.unloads.load();
    dlg.OnEndSession();
    EXPECT_TRUE(tickedBeforeQuestion) << "the window thread stood still while it waited";
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{108});
    EXPECT_NE(messages.Entries()[0].text.find("0 seconds"), std::string::npos) << messages.Entries()[0].text;
    EXPECT_TRUE(dlg.Tiles().empty());
    EXPECT_EQ(g_probe.unloads.load(), unloadsBefore + 1);
    EXPECT_EQ(g_probe.callsAfterUnload.load(), 0);
}

// No to the keep-waiting question: a thread held in its driver cannot be ended, so the process
// ends, but only after the steps that need no camera (the browse window among them) and with
// the daily log's last line.
TEST_F(ShutdownTest, GivingUpOnAHeldThreadClosesTheBrowseWindowAndLogsTheStopBeforeTheProcessEnds) {
    // The dying process runs this test again from its start (a fork would lose the threads it
    // must see): what it leaves goes to a folder both processes know.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<rtest::TempFolder> own;
    const char* inherited = std::getenv("VG_TEST_GIVE_UP_OUT");
    if (!inherited) own.emplace();
    const std::string out = inherited ? std::string(inherited) : own->Path();
    rtest::ScopedEnv share("VG_TEST_GIVE_UP_OUT", out);
    fs::create_directories(out + "/log");
    std::string ini = rtest::ReadFile(program / "Vigilor2.ini");
    const std::string logKey = "LogPath=" + (program / "log");
    ini.replace(ini.find(logKey), logKey.size(), "LogPath=" + out + "/log");
    rtest::WriteFile(program / "Vigilor2.ini", ini);
    fs::create_symlink(std::string(FAKE_DODUDUV_DIR) + "Doduduv.dll", program / "Doduduv.dll");
    const std::string closed = out + "/browser-closed";
    rtest::ScopedEnv mark("VG_FAKE_BROWSER_CLOSED", closed.c_str());
    // The dying process leaves its folders behind: it says where, for this one to remove them.
    if (inherited)
        rtest::WriteFile(out + "/child-folders", program.Path() + "\n" + runtime.Path() + "\n" + config.Path() + "\n");
    CMonitorDlg dlg(app);
    dlg.SetScreenSize(1024, 768);
    const int images = g_probe.images.load();
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(dlg.Browser().IsBound());
    ASSERT_TRUE(Pump([&] { return g_probe.images.load() > images + 4; }));
    const int held = g_probe.heldImages.load();
    g_probe.holdImages = 1;
    ASSERT_TRUE(Pump([&] { return g_probe.heldImages.load() >= held + 2; }));

    dlg.SetStopQuestionDelay(300);
    messages.AnswerFor(108, vg::MessageAnswer::No);
    EXPECT_EXIT(dlg.OnEndSession(), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(fs::exists(closed)) << "the browse window was left open";
    std::string log;
    for (const auto& entry : fs::directory_iterator(out + "/log")) log += rtest::ReadFile(entry.path().string());
    EXPECT_NE(log.find("Recorder stopped"), std::string::npos) << log;
    std::istringstream left(fs::exists(out + "/child-folders") ? rtest::ReadFile(out + "/child-folders") : "");
    for (std::string folder; std::getline(left, folder);)
        if (folder.rfind(fs::temp_directory_path().string(), 0) == 0) fs::remove_all(folder);

    // This process goes on: its cameras answer again and it stops in order.
    fs::remove(closed);
    messages.AnswerFor(108, vg::MessageAnswer::Yes);
    g_probe.holdImages = 0;
    dlg.OnEndSession();
    EXPECT_TRUE(dlg.Tiles().empty());
}

// The daily archive waits on the window thread with the cameras stopped: a shutdown asked for
// meanwhile (SIGTERM) and a device event come after it, and the archive finishes first.
TEST_F(ShutdownTest, ATerminationDuringTheDailyArchiveRunsAfterIt) {
    std::string ini = rtest::ReadFile(program / "Vigilor2.ini");
    ini += "ArchiveDb1=1\r\nArchiveDb2=1\r\n";
    rtest::WriteFile(program / "Vigilor2.ini", ini);
    {
        CMonitorDlg dlg(app);
        dlg.SetScreenSize(1024, 768);
        const int images = g_probe.images.load();
        ASSERT_TRUE(dlg.OnInitDialog());
        ASSERT_TRUE(Pump([&] { return g_probe.images.load() > images + 4; }));
        // The cameras hold on to their current fetch, so the archive has to wait for them.
        g_probe.holdImages = 1;
        // Due a minute ago: the next tick runs it.
        const std::time_t now = std::time(nullptr);
        const std::time_t due = now - 60;
        struct tm local {};
        localtime_r(&due, &local);
        dlg.Alerts()->Archive().Schedule(true, local.tm_hour, local.tm_min, now - 120);

        bool asked = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (asked || !dlg.Alerts() || !dlg.Alerts()->Archive().Running()) return;
            asked = true;
            dlg.OnEndSession();                              // SIGTERM
            dlg.Post(vg::kMsgDeviceEvent, 0, 0, "Motion");   // a device event
            QTimer::singleShot(300, [] { g_probe.holdImages = 0; });
        });
        poll.start();
        const bool ended = Pump([&] { return dlg.Tiles().empty(); }, 60000);
        g_probe.holdImages = 0;
        EXPECT_TRUE(asked);
        ASSERT_TRUE(ended);
        // The device event held back during the archive was handled after it, before the
        // shutdown began.
        EXPECT_EQ(dlg.ReceivedCount(vg::kMsgDeviceEvent), 1);
        EXPECT_EQ(g_probe.callsAfterUnload.load(), 0);
    }
    // The archive's lines (each with its camera's name) come before the recorder's last line.
    std::string log;
    for (const auto& entry : fs::directory_iterator(program / "log")) log += rtest::ReadFile(entry.path().string());
    const size_t stopped = log.find("Recorder stopped");
    ASSERT_NE(stopped, std::string::npos) << log;
    size_t archived = 0;
    int count = 0;
    for (size_t at = log.find("The image database was archived"); at != std::string::npos;
         at = log.find("The image database was archived", at + 1)) {
        ++count;
        archived = at;
        const size_t lineStart = log.rfind('\n', at);
        EXPECT_NE(log.substr(lineStart, at - lineStart).find("Cam"), std::string::npos) << log;
    }
    EXPECT_EQ(count, 2) << log;
    EXPECT_LT(archived, stopped) << log;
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
