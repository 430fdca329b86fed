#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

#include "FakeCamera.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/MotionDetector.h"
#include "common/view/ViewFrame.h"
#include "common/base/CLogFile.h"
#include "platform/LanguageLibrary.h"
#include "monitor/core/RecorderMessages.h"
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#include "AllocationCounter.h"
#include "platform/tests/SmallTmpfs.h"
#include <fcntl.h>
#include <mutex>

namespace {

struct Alerts : CCameraAlerts {
    std::atomic<int> mails{0}, sms{0};
    // The camera's failed fetches when the first mail went out (-1: none went out).
    std::atomic<int> failedAtFirstMail{-1};
    std::mutex textsLock;
    std::vector<std::string> texts;  // of the mails, in order
    void SendMail(const std::string& text) override {
        if (mails.load() == 0) failedAtFirstMail = fakecam::TheScript().failedFetches.load();
        {
            std::lock_guard<std::mutex> lock(textsLock);
            texts.push_back(text);
        }
        ++mails;
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(textsLock);
        return texts;
    }
    void SendSms(const std::string&) override { ++sms; }
};

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        fakecam::Reset();
        driver = fakecam::MakeDriver();
        folder = fs::temp_directory_path() /
                 ("vg-capture-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = folder.string() + "/";
        auto& s = fakecam::TheScript();
        s.frames = {fakecam::MakeJpeg(64, 48, 0, 0), fakecam::MakeJpeg(64, 48, 32, 16)};
    }
    void TearDown() override {
        thread.reset();
        channel.reset();
        fs::remove_all(folder);
    }
    // A channel for camera 1 of the section with the given extra keys.
    void Make(const std::string& keys = "", bool withMainWindow = true) {
        const std::string ini = "[00408C000001]\nLabel=Gate\nLabel1=Door\nIPAddress=127.0.0.1\nDatabasePath=" +
                                program + "db/\nDatabasePath1=" + program + "db/\n" + keys;
        thread.reset();  // a thread of an earlier Make still points at its channel
        channel = std::make_unique<CCameraChannel>();
        channel->LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), program, "00408C000001", 1, &driver);
        channel->SetIndex(3);
        CCaptureContext context;
        context.view = &tile;
        context.mainWindow = withMainWindow ? &mainWindow : nullptr;
        context.viewId = 0xBEEF;
        context.newImage = [this](int index) {
            lastIndex = index;
            ++newImages;
        };
        context.alerts = &alerts;
        context.log = &log;
        log.SetFolder(program, 5);
        context.mailOnFailure = true;
        context.smsOnFailure = true;
        thread = std::make_unique<CCaptureThread>();
        thread->Attach(channel.get(), context);
    }
    uint32_t StoredImages() {
        vg::ImageDatabase db;
        db.SetPath(program + "db/", 1, "00408C000001");
        if (!db.Open(0, 0)) return 0;
        const uint32_t n = db.GetImageCount();
        db.Close();
        return n;
    }
    int Motions() {
        int n = 0;
        while (auto m = mainWindow.Take()) n += m->id == vg::kMsgMotionImage && m->wParam == 0xBEEF;
        return n;
    }

    CDeviceDriver driver;
    fs::path folder;
    std::string program;
    vg::MessageQueue tile, mainWindow;
    Alerts alerts;
    vg::CLogFile log;
    // Lines of the daily log, oldest first.
    std::vector<std::string> LogText() {
        std::vector<fs::path> days;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().string().find("_log.txt") != std::string::npos) days.push_back(e.path());
        std::sort(days.begin(), days.end());
        std::vector<std::string> lines;
        for (const auto& day : days) {
            std::ifstream in(day);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return lines;
    }
    int LogLines() { return int(LogText().size()); }
    std::atomic<int> newImages{0};
    std::atomic<int> lastIndex{-99};
    std::unique_ptr<CCameraChannel> channel;
    std::unique_ptr<CCaptureThread> thread;
};

}  // namespace

TEST_F(Capture, RecordsMarkedImagesAndTellsTheWindows) {
    Make("MotionSensitivity1=10\nNoiseSensitivity1=10\nFPS1=50\nFPSMode1=2\n");
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return newImages.load() >= 6; }));
    EXPECT_TRUE(channel->capturing.load());
    thread->StopAndWait();
    EXPECT_FALSE(channel->capturing.load());
    EXPECT_TRUE(channel->threadEnded.load());
    EXPECT_TRUE(channel->greyed.load());
    EXPECT_EQ(lastIndex.load(), 2);  // camera index less one

    // Every fetched picture after the first is stored; the moving square marks each of them.
    vg::ImageDatabase db;
    db.SetPath(program + "db/", 1, "00408C000001");
    ASSERT_TRUE(db.Open(0, 0));
    const uint32_t stored = db.GetImageCount();
    EXPECT_GE(stored, 6u);
    ASSERT_TRUE(db.MoveFirst(true));
    int marked = 0, visited = 0;
    do {
        ++visited;
        marked += db.IsMarked();
        EXPECT_GT(db.GetUserValue(), 10u);
    } while (db.MoveNext(true));
    EXPECT_EQ(marked, visited);
    EXPECT_EQ(static_cast<uint32_t>(visited), stored) << "every stored image is reached by a walk";
    db.Close();

    // Motion on every frame: a notice each time, one snapshot and motion flags.
    EXPECT_GE(Motions(), 6);
    EXPECT_TRUE(channel->motion.load());
    EXPECT_TRUE(channel->motionAlert.load());
    EXPECT_TRUE(fs::exists(folder / "00408C000001_1.jpg"));
    EXPECT_EQ(alerts.mails.load(), 0);
}

// A slow disk under the motion snapshot (its sync takes tens of milliseconds on a busy machine)
// holds up neither the fetches nor the store: frames go on while its write waits; the alert,
// and the mail that attaches the file, come only once the file is there.
TEST_F(Capture, MotionSnapshotIsWrittenBesideTheCaptureAndAlertsOnceInPlace) {
    Make("MotionSensitivity1=10\nNoiseSensitivity1=10\nFPS1=50\nFPSMode1=2\n");
    std::atomic<bool> writing{false}, release{false};
    thread->SetSnapshotFileWriter([&](const std::string& path, const std::string& content) {
        writing = true;
        WaitFor([&] { return release.load(); });
        return vg::WriteFileAtomically(path, content);
    });
    const fs::path snapshot = folder / "00408C000001_1.jpg";
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return writing.load(); }));
    const int before = newImages.load();
    EXPECT_TRUE(WaitFor([&] { return newImages.load() >= before + 5; })) << "the capture waited for the snapshot";
    EXPECT_FALSE(channel->motionAlert.load());
    EXPECT_FALSE(fs::exists(snapshot));
    release = true;
    ASSERT_TRUE(WaitFor([&] { return channel->motionAlert.load(); }));
    EXPECT_TRUE(fs::exists(snapshot));
    thread->StopAndWait();
    EXPECT_GE(Motions(), 6);
}

TEST_F(Capture, SaveModeOneStoresNothingAndBroadcastsNothing) {
    Make("DbSaveMode1=1\n");
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return fakecam::TheScript().fetches.load() >= 6; }));
    thread->StopAndWait();
    EXPECT_EQ(newImages.load(), 0);
    EXPECT_EQ(StoredImages(), 0u);
    EXPECT_GE(Motions(), 1);  // motion actions still run
    EXPECT_FALSE(channel->storeFailed.load());
}

TEST_F(Capture, DeadCameraAtStartReportsOnceAndEnds) {
    fakecam::TheScript().mode = fakecam::Mode::Fail;
    Make();
    for (int run = 0; run < 5; ++run) {  // the window's timer starts it again and again
        ASSERT_EQ(thread->Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return channel->threadEnded.load() && !channel->startPending.load(); }));
        thread->StopAndWait();
    }
    EXPECT_FALSE(channel->capturing.load());
    EXPECT_EQ(channel->errorState.load(), CCameraChannel::kInError);
    EXPECT_TRUE(channel->connectionLost.load());
    EXPECT_EQ(alerts.mails.load(), 1);
    EXPECT_EQ(alerts.sms.load(), 1);
    EXPECT_FALSE(channel->IsDatabaseOpen());
    EXPECT_EQ(LogLines(), 2);  // "started" and "could not start" once, not once per attempt

    // The camera comes back: the first picture of the next run reports it restored.
    fakecam::TheScript().mode = fakecam::Mode::Good;
    ASSERT_EQ(thread->Start(), 1);
    // The run clears the flag, sends the mail, then marks the camera working: wait for the last.
    ASSERT_TRUE(WaitFor([&] {
        return channel->capturing.load() && channel->errorState.load() == CCameraChannel::kWorking;
    }));
    EXPECT_FALSE(channel->connectionLost.load());
    EXPECT_EQ(alerts.mails.load(), 2);
}

// A database that cannot be opened stops the camera with state 2; the tile and the log say why
// (a folder whose path the index library cannot take: 254 letters of another script).
TEST_F(Capture, DatabaseThatCannotOpenIsStateTwo) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    struct Reset {
        ~Reset() { vg::LanguageLibrary::SetCurrent(nullptr); }
    } reset;
    std::string letters, oneName;
    for (int i = 0; i < 254; ++i) letters += i % 60 == 59 ? "/" : "\xCE\xB1";
    for (int i = 0; i < 86; ++i) oneName += "\xE6\x97\xA5";  // 258 bytes: more than a name can have
    struct Case {
        std::string path;
        unsigned why;
    } cases[] = {{"", camera_text::kDatabaseUnavailable},
                 {program + letters + "/", camera_text::kDatabasePathTooLong},
                 {program + oneName + "/", camera_text::kDatabasePathTooLong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Make();
        channel->MutableSettings().databasePath = c.path;
        ASSERT_EQ(thread->Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return channel->threadEnded.load() && !channel->startPending.load(); }));
        thread->StopAndWait();
        EXPECT_EQ(channel->errorState.load(), CCameraChannel::kDatabaseFailed);
        // The camera was never asked for anything: no lost connection, images that cannot be stored.
        EXPECT_FALSE(channel->connectionLost.load());
        EXPECT_TRUE(channel->storeFailed.load());
        // The tile and the log say why the capture could not start: not a camera that is down.
        const std::string why = vg::LoadResString(c.why);
        ASSERT_FALSE(why.empty());
        EXPECT_EQ(channel->GetStatusText(), why);
        const std::vector<std::string> lines = LogText();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(why) != std::string::npos; }))
            << "no \"" << why << "\" in the daily log";
    }
}

// A camera whose database cannot be made because its disk is full, or has no inode left, is no
// camera that cannot be reached: the tile and the log say why, the alerts say that images cannot
// be stored (no connection-lost mail), it is tried again, and once there is room it starts
// without a "connection is back" and says that images are stored again.
TEST_F(Capture, ACameraStartedOnAFullDiskReportsTheDiskNotTheConnection) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    struct Reset {
        ~Reset() { vg::LanguageLibrary::SetCurrent(nullptr); }
    } reset;
    struct Case {
        const char* what;
        const char* options;
        unsigned why;
    } cases[] = {{"no space", "", camera_text::kDatabaseDiskFull},
                 {"no inodes", "nr_inodes=64", camera_text::kDatabaseNoInodes}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mnt = folder / ("fs" + std::to_string(n++));
        fs::create_directories(mnt);
        const int rc = vg::test::OnSmallTmpfs(mnt.string(), 4096, [&](const std::string& fsRoot) {
            // Another program takes every block, or every inode.
            std::vector<std::string> fill;
            if (c.options[0] != 0) {
                for (int i = 0;; ++i) {
                    const std::string name = fsRoot + "/f" + std::to_string(i);
                    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
                    if (fd < 0) break;
                    ::close(fd);
                    fill.push_back(name);
                }
            } else {
                fill.push_back(fsRoot + "/filler");
                const int fd = ::open(fill.back().c_str(), O_WRONLY | O_CREAT, 0644);
                const std::vector<char> block(4096, 'x');
                while (::write(fd, block.data(), block.size()) > 0) {
                }
                ::close(fd);
            }
            Make();
            channel->MutableSettings().databasePath = fsRoot + "/db/";
            for (int run = 0; run < 3; ++run) {  // the window's timer starts it again and again
                if (thread->Start() != 1) return 2;
                if (!WaitFor([&] { return channel->threadEnded.load() && !channel->startPending.load(); })) return 3;
                thread->StopAndWait();
            }
            const std::string why = vg::LoadResString(c.why);
            const std::vector<std::string> lines = LogText();
            const auto logged = [&](const std::string& text) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
            };
            std::fprintf(stderr, "%s: state %d, connection lost %d, store failed %d, %d mails, %ld reason lines\n", c.what,
                         channel->errorState.load(), int(channel->connectionLost.load()), int(channel->storeFailed.load()),
                         alerts.mails.load(), long(logged(why)));
            for (const std::string& t : alerts.Texts()) std::fprintf(stderr, "  mail: %s\n", t.c_str());
            if (why.empty() || logged(why) != 1 || channel->GetStatusText() != why) return 4;
            if (channel->errorState.load() != CCameraChannel::kInError) return 5;  // tried again
            if (channel->connectionLost.load() || !channel->storeFailed.load()) return 6;
            const std::string storeAlert = vg::LoadResString(camera_text::kStoreFailedAlert).substr(4);
            if (alerts.Texts().size() != 1 || alerts.Texts()[0].find(storeAlert) == std::string::npos) return 7;

            // The other program lets go: the camera starts and records.
            for (const std::string& f : fill) ::unlink(f.c_str());
            if (thread->Start() != 1) return 8;
            if (!WaitFor([&] { return channel->capturing.load() && alerts.mails.load() == 2; })) return 9;
            thread->StopAndWait();
            const std::vector<std::string> after = LogText();
            const std::string back = vg::LoadResString(camera_text::kLossCleared);
            for (const std::string& l : after)
                if (l.find(back) != std::string::npos) return 10;
            const std::string storedAgain = vg::LoadResString(camera_text::kStoreRestoredAlert).substr(4);
            if (alerts.Texts()[1].find(storedAgain) == std::string::npos) return 11;
            return 0;
        }, c.options);
        if (rc == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
        EXPECT_EQ(rc, 0) << "step that failed";
    }
}

TEST_F(Capture, LossReportedAtTheSixthFailureOnceAndRestored) {
    Make();
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return newImages.load() >= 2; }));
    {
        std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
        fakecam::TheScript().mode = fakecam::Mode::Fail;
    }
    // One reconnect a second: five failed fetches report nothing, the sixth reports the loss
    // (the seventh comes a second later). The failures are counted when the mail goes out, so a
    // test thread that runs late on a busy machine cannot count the seventh as well.
    ASSERT_TRUE(WaitFor([&] { return fakecam::TheScript().failedFetches.load() >= 3; }));
    EXPECT_EQ(channel->errorState.load(), CCameraChannel::kInError);
    // The flag is set before the mail goes out: wait for the mail.
    ASSERT_TRUE(WaitFor([&] { return alerts.mails.load() >= 1; }));
    EXPECT_TRUE(channel->connectionLost.load());
    EXPECT_EQ(alerts.failedAtFirstMail.load(), 6);
    EXPECT_EQ(alerts.mails.load(), 1);
    {
        std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
        fakecam::TheScript().mode = fakecam::Mode::Good;
    }
    ASSERT_TRUE(WaitFor([&] { return alerts.mails.load() >= 2; }));
    EXPECT_EQ(alerts.mails.load(), 2);
    EXPECT_FALSE(channel->connectionLost.load());
    EXPECT_EQ(channel->errorState.load(), CCameraChannel::kWorking);
    const uint32_t images = newImages.load();
    ASSERT_TRUE(WaitFor([&] { return uint32_t(newImages.load()) > images + 2; }));
    thread->StopAndWait();
    // Everything stored before, during and after the outage is there.
    EXPECT_EQ(StoredImages(), uint32_t(newImages.load()));
}

TEST_F(Capture, StopWhileTheDeviceIsDownIsBoundedAndClearsTheLoss) {
    Make();
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return newImages.load() >= 1; }));
    {
        std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
        fakecam::TheScript().mode = fakecam::Mode::Fail;
    }
    ASSERT_TRUE(WaitFor([&] { return channel->connectionLost.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    thread->StopAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    EXPECT_FALSE(channel->connectionLost.load());  // cleared on the way out
    EXPECT_EQ(alerts.mails.load(), 2);
}

TEST_F(Capture, StallingDeviceStopsWithinItsCallTimeout) {
    Make();
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return newImages.load() >= 1; }));
    {
        std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
        fakecam::TheScript().stallMs = 400;  // a device call that takes its time-out
    }
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    thread->StopAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
}

TEST_F(Capture, HostileFramesAreDroppedAndPersistentGarbageIsALoss) {
    Make();
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return newImages.load() >= 2; }));
    for (fakecam::Mode mode : {fakecam::Mode::Truncated, fakecam::Mode::Huge, fakecam::Mode::Garbage}) {
        {
            std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
            fakecam::TheScript().mode = mode;
        }
        const int images = newImages.load();
        const int fetches = fakecam::TheScript().fetches.load();
        ASSERT_TRUE(WaitFor([&] { return fakecam::TheScript().fetches.load() > fetches + 8; }));
        EXPECT_LE(newImages.load(), images + 1) << int(mode);  // at most one in flight
        EXPECT_TRUE(channel->connectionLost.load()) << int(mode);
        {
            std::lock_guard<std::mutex> lock(fakecam::TheScript().mu);
            fakecam::TheScript().mode = fakecam::Mode::Good;
        }
        ASSERT_TRUE(WaitFor([&] { return !channel->connectionLost.load(); })) << int(mode);
    }
    thread->StopAndWait();
    EXPECT_EQ(alerts.mails.load(), 6);
}

TEST_F(Capture, FrameStepAllocatesNothingAfterTheFirstFrame) {
    Make("DbSaveMode1=1\nShowMotion1=1\n", false);
    struct Discard : vg::MessageTarget {
        using vg::MessageTarget::Post;
        void Post(const vg::Message&) override {}
    } discard;
    CCaptureContext context;
    context.view = &discard;
    context.newImage = [this](int) { ++newImages; };
    thread->Attach(channel.get(), context);
    thread->BeginRunState();
    const auto& frames = fakecam::TheScript().frames;
    ASSERT_TRUE(thread->ProcessFrame(frames[0].data(), uint32_t(frames[0].size())));
    ASSERT_TRUE(thread->ProcessFrame(frames[1].data(), uint32_t(frames[1].size())));
    allocation_counter::Begin();
    for (int i = 0; i < 10; ++i) thread->ProcessFrame(frames[size_t(i % 2)].data(), uint32_t(frames[size_t(i % 2)].size()));
    const long allocations = allocation_counter::End();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(thread->LastCount(), 0u);
}

TEST_F(Capture, SizeChangeComparesTheFirstFrameWithItself) {
    Make("NoiseSensitivity1=1\nDbSaveMode1=1\n", false);
    thread->BeginRunState();
    const auto a = fakecam::MakeJpeg(64, 48, 0, 0), b = fakecam::MakeJpeg(96, 64, 40, 40);
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    ASSERT_TRUE(thread->ProcessFrame(b.data(), uint32_t(b.size())));
    EXPECT_EQ(thread->LastCount(), 0u);
    EXPECT_EQ(channel->GetFrameWidth(), 96);
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    EXPECT_EQ(thread->LastCount(), 0u);
    ASSERT_TRUE(thread->ProcessFrame(fakecam::TheScript().frames[1].data(),
                                     uint32_t(fakecam::TheScript().frames[1].size())));
    EXPECT_GT(thread->LastCount(), 0u);
}

TEST_F(Capture, StopRightAfterStartLeavesTheCameraStartable) {
    Make();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(thread->Start(), 1);
        thread->StopAndWait();
        EXPECT_FALSE(channel->startPending.load());
        EXPECT_FALSE(channel->capturing.load());
        EXPECT_TRUE(channel->threadEnded.load());
    }
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return channel->capturing.load(); }));
    thread->StopAndWait();
}

// A stop event that arrives while the start is still pending (the device is being connected, or
// the first picture is being fetched and the stop closes the connection under it) ends the run
// as an ordinary stop: no loss alert, no error state, nothing left open, and the next start is
// logged as a start.
class StopDuringStart : public Capture {
protected:
    void Check(bool duringFetch) {
        // The language's texts tell the log lines apart.
        vg::LanguageLibrary language;
        ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
        vg::LanguageLibrary::SetCurrent(&language);
        struct Reset {
            ~Reset() { vg::LanguageLibrary::SetCurrent(nullptr); }
        } reset;
        const std::string started = vg::LoadResString(camera_text::kCaptureStarted);
        const std::string stopped = vg::LoadResString(camera_text::kCaptureStopped);
        const std::string motion = vg::LoadResString(camera_text::kMotionDetected);
        ASSERT_FALSE(started.empty() || stopped.empty() || motion.empty());
        auto says = [](const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; };
        Make();
        if (duringFetch)
            fakecam::TheScript().onFetch = [this] {
                thread->RequestStop();
                return true;
            };
        else
            fakecam::TheScript().onOpen = [this] { thread->RequestStop(); };
        ASSERT_EQ(thread->Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return channel->threadEnded.load() && !channel->startPending.load(); }));
        thread->StopAndWait();
        EXPECT_FALSE(channel->connectionLost.load());
        EXPECT_EQ(alerts.mails.load(), 0);
        EXPECT_EQ(alerts.sms.load(), 0);
        EXPECT_EQ(channel->errorState.load(), CCameraChannel::kWorking);
        EXPECT_FALSE(channel->capturing.load());
        EXPECT_FALSE(channel->IsDatabaseOpen());
        EXPECT_EQ(fakecam::TheScript().closes.load(), fakecam::TheScript().opens.load());

        std::vector<std::string> lines = LogText();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(says(lines[0], started)) << lines[0];
        EXPECT_TRUE(says(lines[1], stopped)) << lines[1];

        // The next start runs normally and is logged as started again.
        fakecam::TheScript().onOpen = nullptr;
        fakecam::TheScript().onFetch = nullptr;
        ASSERT_EQ(thread->Start(), 1);
        ASSERT_TRUE(WaitFor([&] { return channel->capturing.load(); }));
        // Its "started" line comes right after the first run's lines; the first pictures may
        // already have added motion lines after it.
        lines = LogText();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(says(lines[2], started)) << lines[2];
        for (size_t i = 3; i < lines.size(); ++i) EXPECT_TRUE(says(lines[i], motion)) << lines[i];
        thread->StopAndWait();
        EXPECT_EQ(alerts.mails.load(), 0);
    }
};

TEST_F(StopDuringStart, WhileConnectingIsNoLoss) { Check(false); }
TEST_F(StopDuringStart, DuringTheFirstFetchIsNoLoss) { Check(true); }

// Garbage pictures report the camera lost; when the reconnect after an outage has already
// reported it restored, the next good picture does not report (and alert) it again.
TEST_F(Capture, LossFromGarbageIsRestoredOnce) {
    Make("DbSaveMode1=1\n", false);
    thread->BeginRunState();
    const auto& good = fakecam::TheScript().frames[0];
    const std::vector<uint8_t> junk(5000, 0x5A);
    ASSERT_TRUE(thread->ProcessFrame(good.data(), uint32_t(good.size())));
    EXPECT_EQ(alerts.mails.load(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(thread->ProcessFrame(junk.data(), uint32_t(junk.size())));
    EXPECT_TRUE(channel->connectionLost.load());
    EXPECT_EQ(alerts.mails.load(), 1);
    thread->SetConnectionState(false);  // what the reconnect loop does when fetches come back
    EXPECT_EQ(alerts.mails.load(), 2);
    ASSERT_TRUE(thread->ProcessFrame(good.data(), uint32_t(good.size())));
    EXPECT_FALSE(channel->connectionLost.load());
    EXPECT_EQ(alerts.mails.load(), 2);
    EXPECT_EQ(alerts.sms.load(), 2);
}

// One picture that is not a JPEG at all costs only itself: the next good one is used.
TEST_F(Capture, GoodPictureAfterGarbageIsUsed) {
    Make("DbSaveMode1=1\n", false);
    thread->BeginRunState();
    const auto& good = fakecam::TheScript().frames[0];
    const std::vector<uint8_t> junk(5000, 0x5A);
    auto cut = fakecam::MakeJpeg(32, 24, 0, 0);
    cut.resize(cut.size() / 2);
    for (const std::vector<uint8_t>* bad : std::vector<const std::vector<uint8_t>*>{&junk, &cut}) {
        ASSERT_TRUE(thread->ProcessFrame(good.data(), uint32_t(good.size())));
        EXPECT_FALSE(thread->ProcessFrame(bad->data(), uint32_t(bad->size())));
        EXPECT_TRUE(thread->ProcessFrame(good.data(), uint32_t(good.size())));
    }
}

// A picture of another size whose header reads but whose data cannot be decoded leaves the
// previous frame intact as the reference: the next picture of the old size is compared with it,
// not with a cut copy.
TEST_F(Capture, UndecodablePictureOfAnotherSizeKeepsTheReference) {
    Make("NoiseSensitivity1=1\nDbSaveMode1=1\n", false);
    thread->BeginRunState();
    const auto a = fakecam::MakeJpeg(64, 48, 0, 0);
    auto small = fakecam::MakeJpeg(32, 24, 0, 0);
    for (size_t i = 2; i + 1 < small.size(); ++i)
        if (small[i] == 0xFF && small[i + 1] == 0xDA) {  // keep the headers, cut the picture data
            small.resize(i + 20);
            break;
        }
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    EXPECT_FALSE(thread->ProcessFrame(small.data(), uint32_t(small.size())));
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    EXPECT_EQ(thread->LastCount(), 0u);
}

// A frame interval too long for the clock (a damaged time-lapse value) waits, it does not turn
// into fetching as fast as the device answers.
TEST_F(Capture, HugeFrameIntervalStillPaces) {
    Make("TimeLapseMode1=0\nTimeLapse1=2000000000\n");
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return channel->capturing.load(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(fakecam::TheScript().fetches.load(), 2);
    const auto t0 = std::chrono::steady_clock::now();
    thread->StopAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
}

namespace {

// A noisy colour picture with a bright square at (x, y), as a JPEG (4:2:0, so chroma is
// upsampled and every pixel takes part in the rule).
std::vector<uint8_t> NoisyJpeg(int w, int h, int x, int y, uint32_t seed) {
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    uint32_t state = seed;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = uint8_t(((i / 3) % size_t(w)) * 200 / size_t(w) + (state >> 28));
    }
    for (int r = y; r < y + h / 4 && r < h; ++r)
        for (int c = x; c < x + w / 4 && c < w; ++c) pixels[(size_t(r) * w + c) * 3 + 1] = 250;
    vg::JpegImage image;
    image.Attach(pixels.data(), w, h, 75);
    std::vector<uint8_t> out(pixels.size() + 4096);
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    out.resize(size);
    return out;
}

// The JPEG decoded as 24-bit bottom-up rows, the form the pixel rule is written for.
std::vector<uint8_t> Rows24(const std::vector<uint8_t>& jpeg) {
    vg::JpegImage image;
    image.SetBottomUp(true);
    EXPECT_EQ(image.DecodeMemory(jpeg.data(), uint32_t(jpeg.size())), 1);
    return std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + image.GetByteCount());
}

std::vector<uint32_t> Display(CCameraChannel& channel) {
    std::lock_guard<std::mutex> lock(channel.FrameLock());
    return channel.DisplayBuffer();
}

std::vector<uint32_t> AsView(const std::vector<uint8_t>& rows, int w, int h) {
    std::vector<uint32_t> view(size_t(w) * h);
    vg::ConvertBgr24ToView(rows.data(), w, h, true, view.data());
    return view;
}

}  // namespace

// The count is stored with every image: decoding straight into view pixels must give the count
// (and the painted picture) that the 24-bit rows give.
TEST_F(Capture, CountAndPictureAreThoseOfTheTwentyFourBitRows) {
    const int w = 161, h = 120;
    const auto a = NoisyJpeg(w, h, 0, 0, 1), b = NoisyJpeg(w, h, 70, 50, 2);
    for (const std::string keys : {"NoiseSensitivity1=1\n", "NoiseSensitivity1=6\n", "NoiseSensitivity1=90\n",
                                   "NoiseSensitivity1=6\nShowMotion1=1\nMotionColor1=16744448\n"}) {
        Make("DbSaveMode1=1\n" + keys, false);
        thread->BeginRunState();
        ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
        ASSERT_TRUE(thread->ProcessFrame(b.data(), uint32_t(b.size())));
        auto work = Rows24(b);
        const auto reference = Rows24(a);
        const uint32_t expected = vg::CountChangedPixels(work.data(), reference.data(), w, h, channel->Motion());
        EXPECT_GT(expected, 0u) << keys;
        EXPECT_EQ(thread->LastCount(), expected) << keys;
        EXPECT_TRUE(Display(*channel) == AsView(work, w, h)) << keys;
        // The next frame is compared with the unpainted one.
        ASSERT_TRUE(thread->ProcessFrame(b.data(), uint32_t(b.size())));
        EXPECT_EQ(thread->LastCount(), 0u) << keys;
    }
}

// Pictures nobody can see (the main window minimised) are neither put into the display buffer
// nor announced to the tile; motion is still counted. When the window comes back, the newest
// frame is shown at once, not the one from before it was minimised.
TEST_F(Capture, HiddenViewsGetNoPicturesAndTheNewestWhenShownAgain) {
    Make("DbSaveMode1=1\nNoiseSensitivity1=1\n", false);
    std::atomic<bool> hidden{false}, disabled{false};
    CCaptureContext context;
    context.view = &tile;
    context.viewsHidden = &hidden;
    context.screenUpdatesDisabled = &disabled;
    thread->Attach(channel.get(), context);
    thread->BeginRunState();
    const int w = 64, h = 48;
    const auto a = NoisyJpeg(w, h, 0, 0, 1), b = NoisyJpeg(w, h, 30, 20, 2), c = NoisyJpeg(w, h, 10, 30, 3);
    auto repaints = [&] {
        int n = 0;
        while (auto m = tile.Take()) n += m->id == vg::kMsgTileImage ? (m->wParam == CCaptureThread::kTileRepaint ? 1 : 100) : 0;
        return n;
    };
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    EXPECT_EQ(repaints(), 1);
    EXPECT_FALSE(thread->ShowLatestFrame());  // the newest is on show

    hidden = true;
    ASSERT_TRUE(thread->ProcessFrame(b.data(), uint32_t(b.size())));
    EXPECT_GT(thread->LastCount(), 0u);
    EXPECT_EQ(repaints(), 0);  // no repaint, no status refresh
    EXPECT_TRUE(Display(*channel) == AsView(Rows24(a), w, h));

    hidden = false;
    EXPECT_TRUE(thread->ShowLatestFrame());
    EXPECT_TRUE(Display(*channel) == AsView(Rows24(b), w, h));
    EXPECT_EQ(repaints(), 1);
    EXPECT_FALSE(thread->ShowLatestFrame());
    // The reference is still b: c is compared with it and then shown.
    ASSERT_TRUE(thread->ProcessFrame(c.data(), uint32_t(c.size())));
    auto cRows = Rows24(c);
    const auto bRows = Rows24(b);
    EXPECT_EQ(thread->LastCount(), vg::CountChangedPixels(cRows.data(), bRows.data(), w, h, channel->Motion()));
    EXPECT_TRUE(Display(*channel) == AsView(cRows, w, h));
    EXPECT_EQ(repaints(), 1);

    // With screen updates off nothing would have been shown: coming back shows nothing new.
    disabled = true;
    hidden = true;
    ASSERT_TRUE(thread->ProcessFrame(a.data(), uint32_t(a.size())));
    hidden = false;
    EXPECT_FALSE(thread->ShowLatestFrame());
    EXPECT_TRUE(Display(*channel) == AsView(cRows, w, h));
}
