#include <gtest/gtest.h>

#include <sys/uio.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeCamera.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureRules.h"
#include "monitor/core/CommandThread.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "common/imagedb/DatabaseWriterLock.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/ImageStore.h"
#include "platform/FileOps.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"
#include "platform/tests/ReadOnlyView.h"
#include "platform/tests/SmallTmpfs.h"

namespace fs = std::filesystem;

namespace {

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("vg-channel-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = folder.string() + "/";
        fakecam::Reset();
        driver = fakecam::MakeDriver();
    }
    void TearDown() override { fs::remove_all(folder); }
    void Load(const std::string& keys, const COutputList* outputs = nullptr) {
        channel.SetOutputList(outputs);
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nDatabasePath1=" + program + "db/\n" + keys),
                             vg::ProfileFile(), program, "00408C000001", 1, &driver);
    }
    void WriteFile(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }

    fs::path folder;
    std::string program;
    CDeviceDriver driver;
    CCameraChannel channel;
};

}  // namespace

TEST_F(Channel, StoreRulesAndMarks) {
    Load("MotionSensitivity1=100\n");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 100), 1);  // not above: unmarked
    EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 101), 1);  // marked
    std::vector<uint8_t> latest;
    ASSERT_TRUE(channel.GetLatestImage(&latest));
    EXPECT_EQ(latest, jpeg);  // the JPEG exactly as fetched
    channel.CloseDatabase();

    vg::ImageDatabase db;
    db.SetPath(program + "db/", 1, "00408C000001");
    ASSERT_TRUE(db.Open(0, 0));
    EXPECT_EQ(db.GetImageCount(), 2u);
    vg::ImageInfo info;
    ASSERT_TRUE(db.ReadInfo(&info));
    db.Close();

    // A store into a closed database fails with the error state; save mode 1 stores nothing.
    EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 5), 0);
    EXPECT_EQ(channel.errorState.load(), CCameraChannel::kInError);
    channel.MutableSettings().dbSaveMode = 1;
    EXPECT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 5), 1);
}

// The channel holds the database's writer claim from its open, before it stores anything (a
// camera waiting for its schedule), so nobody moves or deletes the files under it.
TEST_F(Channel, AnOpenDatabaseHoldsTheWriterClaimBeforeAnyStore) {
    Load("");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const std::string lock = vg::WriterLockPath(program + "db/00408C000001_1", "00408C000001_1");
    EXPECT_TRUE(vg::WriterClaimHeld(lock));
    vg::DatabaseWriterClaim move;
    EXPECT_EQ(move.Take(lock, false), vg::DatabaseWriterClaim::Result::Busy);
    channel.CloseDatabase();
    EXPECT_FALSE(vg::WriterClaimHeld(lock));
}

// A camera started while Steward moves its database (the move holds the claim, its journal is
// there) does not record into the folder the move empties; another holder (a rebuild) leaves the
// channel to take the claim at its first add.
TEST_F(Channel, ACameraStartedWhileItsDatabaseIsMovedDoesNotRecordIntoTheOldFolder) {
    Load("");
    const std::string dbFolder = program + "db/00408C000001_1";
    ASSERT_TRUE(vg::CreateFolderTree(dbFolder));
    const std::string lock = vg::WriterLockPath(dbFolder, "00408C000001_1");
    vg::DatabaseWriterClaim holder;
    ASSERT_EQ(holder.Take(lock, true), vg::DatabaseWriterClaim::Result::Taken);
    EXPECT_EQ(channel.OpenDatabase(), 1) << "a holder that is not a move";
    channel.CloseDatabase();
    std::ofstream(vg::DatabaseMoveJournalPath(program, "00408C000001_1")) << "[Move]\n";
    EXPECT_EQ(channel.OpenDatabase(), 0);
    EXPECT_EQ(channel.errorState.load(), CCameraChannel::kDatabaseFailed);
    holder.Release();
    EXPECT_EQ(channel.OpenDatabase(), 1) << "the move is over";
    EXPECT_TRUE(vg::WriterClaimHeld(lock));
    channel.CloseDatabase();
}

TEST_F(Channel, DatabaseThatCannotOpenLeavesStateTwo) {
    WriteFile("blocker", "a file where the database folder should be");
    Load("");
    channel.MutableSettings().databasePath = program + "blocker/";
    channel.startPending = true;
    channel.threadEnded = false;
    EXPECT_EQ(channel.OpenDatabase(), 0);
    EXPECT_EQ(channel.errorState.load(), CCameraChannel::kDatabaseFailed);
    EXPECT_FALSE(channel.startPending.load());
    EXPECT_TRUE(channel.threadEnded.load());
    EXPECT_FALSE(channel.IsDatabaseOpen());
}

TEST_F(Channel, OutputsLabelsAndCommandQueue) {
    COutputList outputs;
    for (const char* name : {"Siren", "Light", "Siren"}) {
        outputs.push_back(std::make_unique<COutputAction>());
        outputs.back()->Set(name, 1, 500, &driver, "a", "p");
    }
    Load("NoOutputsManual1=2\nOutputsManual1_1=Siren\nOutputsManual1_2=Nothing\n"
         "NoOutputsMotion1=1\nOutputsMotion1_1=Light\n",
         &outputs);
    EXPECT_EQ(channel.GetManualOutputCount(), 2);  // both actions named Siren, none for Nothing
    EXPECT_EQ(channel.GetMotionOutputName(0), "Light");
    EXPECT_EQ(channel.GetMotionOutputName(1), "");
    EXPECT_EQ(channel.GetManualOutputLabel(1), "2. Siren");

    CCommandThread commands;
    channel.SetCommandWorker(&commands);
    channel.FireManualOutput(-1);
    channel.FireManualOutput(2);
    EXPECT_EQ(commands.Pending(), 0u);
    channel.FireManualOutput(0);
    channel.FireMotionOutputs();
    ASSERT_EQ(commands.Pending(), 2u);
    auto first = commands.Take();
    EXPECT_EQ(first->kind, CCameraCommand::TriggerOutput);
    first->output->Fire();
    EXPECT_EQ(fakecam::TheScript().triggers.load(), 1);

    EXPECT_EQ(CCameraChannel::ShortenLabel("Front door camera 1234"), "Front door..");
    EXPECT_EQ(CCameraChannel::ShortenLabel("Front d   camera"), "Front d..");
    EXPECT_EQ(CCameraChannel::ShortenLabel("Short label"), "Short label");
    // Letters are counted, not bytes, and a cut keeps whole letters.
    EXPECT_EQ(CCameraChannel::ShortenLabel("\xce\x9a\xce\xac\xce\xbc\xce\xb5\xcf\x81\xce\xb1 \xce\xb5\xce\xb9\xcf\x83\xcf\x8c\xce\xb4\xce\xbf\xcf\x85"),
              "\xce\x9a\xce\xac\xce\xbc\xce\xb5\xcf\x81\xce\xb1 \xce\xb5\xce\xb9\xcf\x83..");  // "Κάμερα εισόδου"
    const std::string japanese = "\xe6\x9d\xb1\xe4\xba\xac\xe9\xa7\x85\xe5\x89\x8d\xe5\x85\xa5\xe5\x8f\xa3\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9\xe4\xb8\x80\xe5\x8f\xb7";
    EXPECT_EQ(CCameraChannel::ShortenLabel(japanese), japanese);  // 11 letters stay whole
}

TEST_F(Channel, GreyOutOnce) {
    Load("");
    {
        std::lock_guard<std::mutex> lock(channel.FrameLock());
        channel.SetFrameSize(2, 1);
        auto& b = channel.MutableDisplayBuffer();
        b = {0xff1e140au, 0xffffffffu};  // blue 10, green 20, red 30; white
    }
    channel.GreyOut();
    EXPECT_EQ(channel.DisplayBuffer(), (std::vector<uint32_t>{0xff878787u, 0xffdfdfdfu}));  // 135, 223
    channel.GreyOut();  // already grey: unchanged
    EXPECT_EQ(channel.DisplayBuffer()[0], 0xff878787u);
}

// The capture thread's end of run and the main window may grey the picture at the same time:
// it is greyed once, not twice.
TEST_F(Channel, GreyOutFromTwoThreadsGreysOnce) {
    Load("");
    const uint32_t pixels = 1280 * 720;
    for (int round = 0; round < 5; ++round) {
        {
            std::lock_guard<std::mutex> lock(channel.FrameLock());
            channel.SetFrameSize(1280, 720);
            std::fill(channel.MutableDisplayBuffer().begin(), channel.MutableDisplayBuffer().end(), 0xffffffffu);
        }
        channel.greyed = false;
        std::atomic<int> ready{0};
        auto grey = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            channel.GreyOut();
        };
        std::thread a(grey), b(grey);
        a.join();
        b.join();
        EXPECT_EQ(channel.DisplayBuffer()[0], 0xffdfdfdfu);  // ((255 * 3) >> 3) | 128 = 223 once; twice 211
        EXPECT_EQ(channel.DisplayBuffer()[pixels - 1], 0xffdfdfdfu);
    }
}

TEST_F(Channel, PresetsAndSchedulesAreRead) {
    WriteFile("Record.sch", "[00408C000001_1]\nNoEntries=1\nSchedule0=0 - 2016\n");
    Load("Positions1=1\nPreName1_1=\"Gate\"\nPTZOption1=\"Patrol\"\n");
    EXPECT_TRUE(channel.IsRecordScheduled());
    EXPECT_FALSE(channel.IsEventScheduled());
    ASSERT_EQ(channel.Presets().GetCount(), 1);
    EXPECT_EQ(channel.Presets().GetAt(0).name, "Gate");
    EXPECT_EQ(channel.Presets().option, 1);
    EXPECT_EQ(channel.GetPresetLabel(0), "1. Gate");
    EXPECT_EQ(channel.GetPresetLabel(3), "");
}

// A preset slot the operator emptied keeps the language's empty-slot text as its name: it has no
// label, and a command for it does not move the camera.
TEST_F(Channel, PtzMovesOnlyToPresetsWithALabel) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    struct Reset {
        ~Reset() { vg::LanguageLibrary::SetCurrent(nullptr); }
    } reset;
    const std::string emptied = vg::LoadResString(camera_text::kEmptyPreset);
    ASSERT_FALSE(emptied.empty());
    static std::atomic<int> moves{0};
    moves = 0;
    driver.pfnPTZCamera = [](const char*, int, int, int, int, int) { ++moves; };
    Load("Positions1=2\nPreName1_1=\"" + emptied + "\"\nPrePan1_1=10\nPreName1_2=\"Gate\"\nPrePan1_2=20\n");
    EXPECT_EQ(channel.GetPresetLabel(0), "");
    EXPECT_EQ(channel.GetPresetLabel(1), "2. Gate");
    channel.Ptz(0);
    EXPECT_EQ(moves.load(), 0);
    channel.Ptz(1);
    EXPECT_EQ(moves.load(), 1);
}

TEST(CaptureRules, ScheduleTable) {
    struct Case { bool record, event, eventRec, capturing, pending; int error; CaptureAction action; };
    const Case cases[] = {
        {true, false, false, false, false, 0, CaptureAction::Start},
        {true, false, false, false, false, 1, CaptureAction::Start},  // a camera in error is tried again
        {true, false, false, false, false, 2, CaptureAction::None},   // not when its database failed
        {true, false, false, true, false, 0, CaptureAction::None},
        {true, false, false, false, true, 0, CaptureAction::None},
        {false, false, false, true, false, 0, CaptureAction::Stop},
        {false, true, true, true, false, 0, CaptureAction::None},     // an event recording goes on
        {false, true, false, true, false, 0, CaptureAction::Stop},
        {false, false, true, true, false, 0, CaptureAction::Stop},
        {false, false, false, false, true, 0, CaptureAction::None},   // a pending start is left alone
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideScheduledCapture(c.record, c.event, c.eventRec, c.capturing, c.pending, c.error), c.action)
            << c.record << c.event << c.eventRec << c.capturing << c.pending << c.error;
}

TEST_F(Channel, StartAndStopEvents) {
    WriteFile("Event.sch", "[00408C000001_1]\nNoEntries=1\nSchedule0=0 - 2016\n");
    Load("EventNameStart1=Door open\nEventNameStop1=Door closed\n");
    EXPECT_EQ(DecideOnDeviceEvent(channel, "Door"), CaptureAction::None);
    EXPECT_EQ(DecideOnDeviceEvent(channel, "Door open"), CaptureAction::Start);
    EXPECT_TRUE(channel.eventRecording.load());
    channel.capturing = true;
    EXPECT_EQ(DecideScheduledCapture(channel), CaptureAction::None);
    EXPECT_EQ(DecideOnDeviceEvent(channel, "Door closed"), CaptureAction::Stop);
    EXPECT_FALSE(channel.eventRecording.load());
    EXPECT_EQ(DecideScheduledCapture(channel), CaptureAction::Stop);
}

namespace {
std::atomic<int> g_audioStarts{0}, g_audioStops{0};
int AudioStart(const VgAudioSink* sink, const char*, const char*, int channel) {
    ++g_audioStarts;
    const unsigned char block[200] = {1, 2, 3};
    sink->setFormat(sink->context, 2, 200);
    sink->put(sink->context, block, sizeof block);
    return channel == 1;
}
int AudioStop(const char*, int) {
    ++g_audioStops;
    return 1;
}
}  // namespace

TEST_F(Channel, AudioOnlyOnTheFirstCameraAndStartedOnce) {
    driver.pfnStartAudio = AudioStart;
    driver.pfnStopAudio = AudioStop;
    driver.hasAudio = 1;
    Load("AudioSupport=1\n");
    ASSERT_TRUE(channel.IsAudioAvailable());
    channel.StartAudio();
    channel.StartAudio();
    EXPECT_EQ(g_audioStarts.load(), 1);
    EXPECT_TRUE(channel.IsAudioStarted());
    EXPECT_TRUE(channel.AudioArchive().IsOpen());
    EXPECT_FALSE(channel.AudioArchive().PruningDisabled());  // old audio is removed by age
    EXPECT_EQ(channel.AudioArchive().MaxAge().GetTotalMinutes(), 120);
    EXPECT_EQ(channel.AudioQueue().QueuedBytes(), 200u);
    EXPECT_EQ(channel.AudioQueue().ChunkSize(), 200u);
    channel.StopAudio();
    EXPECT_EQ(g_audioStops.load(), 1);
    EXPECT_FALSE(channel.AudioArchive().IsOpen());

    CCameraChannel second;
    second.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nAudioSupport=1\nDatabasePath2=" + program + "db/\n"),
                        vg::ProfileFile(), program, "00408C000001", 2, &driver);
    EXPECT_FALSE(second.IsAudioAvailable());  // only the first camera of a device carries audio
    driver.hasAudio = 0;
    EXPECT_FALSE(channel.IsAudioAvailable());
}

TEST_F(Channel, NegativeAudioAgeKeepsTheAudio) {
    driver.pfnStartAudio = AudioStart;
    driver.pfnStopAudio = AudioStop;
    driver.hasAudio = 1;
    Load("AudioSupport=1\nAudioAgeMins=-5\n");
    channel.StartAudio();
    ASSERT_TRUE(channel.AudioArchive().IsOpen());
    EXPECT_TRUE(channel.AudioArchive().PruningDisabled());
    channel.StopAudio();
}

TEST_F(Channel, PurgeRemovesTheOldestArchiveFolderOnly) {
    Load("");
    EXPECT_EQ(channel.PurgeArchives(), 0);  // no archive folder at all
    const fs::path archives = folder / "db" / "Archives" / "00408C000001_1";
    for (const char* day : {"20261201", "20261130", "20261202"}) {
        fs::create_directories(archives / day / "inner");
        std::ofstream(archives / day / "inner" / "a.pqz") << "x";
    }
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(archives / "20261201", now - std::chrono::hours(48));
    fs::last_write_time(archives / "20261130", now - std::chrono::hours(72));
    fs::last_write_time(archives / "20261202", now - std::chrono::hours(24));
    EXPECT_EQ(channel.PurgeArchives(), 1);
    EXPECT_FALSE(fs::exists(archives / "20261130"));
    EXPECT_TRUE(fs::exists(archives / "20261201"));
    EXPECT_TRUE(fs::exists(archives / "20261202"));
}

// Every folder of a camera comes from its root by one rule, whether the root was written with its
// closing "/" or without: the images and the audio in one camera folder, the archives beside it.
TEST_F(Channel, ARootWithoutItsSlashKeepsImagesAudioAndArchivesInTheCamerasFolders) {
    channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nDatabasePath1=" + program + "db\n"),
                         vg::ProfileFile(), program, "00408C000001", 1, &driver);
    const std::string cameraFolder = program + "db/00408C000001_1/";
    EXPECT_EQ(channel.Settings().AudioFolder("00408C000001", 1), cameraFolder);
    ASSERT_EQ(channel.OpenDatabase(), 1);
    EXPECT_TRUE(fs::exists(cameraFolder + "00408C000001_1.pqz"));
    channel.CloseDatabase();
    EXPECT_FALSE(fs::exists(program + "db00408C000001_1")) << "no folder beside the root";
    const fs::path archive = folder / "db" / "Archives" / "00408C000001_1" / "2026-12-01-00-00";
    fs::create_directories(archive);
    std::ofstream(archive / "00408C000001_1.pqz") << "x";  // an empty folder frees nothing and is left
    fs::last_write_time(archive, fs::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_EQ(channel.PurgeArchives(), 1);
    EXPECT_FALSE(fs::exists(archive));
}

// A database whose repair did not finish, on a folder that cannot be written (a read-only medium
// or share): it cannot be repaired there, and the camera cannot record into it. The tile and the
// log say that, not merely that the database is unavailable; where it can be written, the open
// says it is damaged, and the start-up check offers its repair.
TEST_F(Channel, AnUnfinishedRepairOnAReadOnlyFolderIsSaidPlainly) {
    Load("");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    ASSERT_EQ(channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0), 1);
    channel.CloseDatabase();
    std::ofstream(folder / "db" / "00408C000001_1" / "00408C000001_1.rebuilding").close();
    const fs::path view = folder / "ro";
    fs::create_directories(view);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!vg::test::ViewReadOnly((folder / "db").string(), view.string())) ::_exit(77);
        CCameraChannel onMedium;
        onMedium.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nDatabasePath1=" + view.string() + "/\n"),
                              vg::ProfileFile(), program, "00408C000001", 1, &driver);
        if (onMedium.OpenDatabase() != 0) ::_exit(2);
        ::_exit(onMedium.DatabaseFailure() == camera_text::kDatabaseUnrepairable ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int rc = WEXITSTATUS(status);
    if (rc == 77) GTEST_SKIP() << "this process may not make a mount namespace and a read-only mount";
    EXPECT_EQ(rc, 0) << "2: it opened; 3: another reason was given";
    EXPECT_EQ(channel.OpenDatabase(), 0);
    EXPECT_EQ(channel.DatabaseFailure(), camera_text::kDatabaseUnavailable);
}

// A root longer than a database folder may be is refused whole and named in the log: nothing is
// made or recorded, neither where it leads nor where its first 255 letters would.
TEST_F(Channel, ARootTooLongToUseWholeIsRefusedAndNamedNeverCut) {
    std::vector<std::string> reports;
    vg::ImageDbEnv::Current().report = [&](const std::string& t) { reports.push_back(t); };
    struct Reset {
        ~Reset() { vg::ImageDbEnv::Reset(); }
    } reset;
    std::string root = program;
    while (vg::Utf8Length(root) <= vg::kMaxDatabaseRootLetters) root += "folder-\xc3\xa9t\xc3\xa9/";  // "été"
    const std::string cut(vg::Utf8Prefix(root, vg::kMaxDatabaseRootLetters));
    channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nAudioSupport=1\nDatabasePath1=" + root + "\n"),
                         vg::ProfileFile(), program, "00408C000001", 1, &driver);
    channel.startPending = true;
    EXPECT_EQ(channel.OpenDatabase(), 0);
    EXPECT_EQ(channel.DatabaseFailure(), camera_text::kDatabasePathTooLong);
    EXPECT_EQ(channel.errorState.load(), CCameraChannel::kDatabaseFailed);
    EXPECT_EQ(channel.OpenDatabase(), 0);
    ASSERT_EQ(reports.size(), 1u) << "said once";
    EXPECT_NE(reports[0].find(root), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Gate"), std::string::npos) << reports[0];
    EXPECT_EQ(channel.PurgeArchives(), 0);
    EXPECT_EQ(channel.Settings().AudioFolder("00408C000001", 1), "") << "no audio folder, not even at the top";
    driver.pfnStartAudio = AudioStart;
    driver.hasAudio = 1;
    channel.StartAudio();
    EXPECT_FALSE(channel.AudioArchive().IsOpen());
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(folder)) made.push_back(e.path().string());
    EXPECT_TRUE(made.empty()) << made.front() << " (the cut root: " << cut << ")";
}

// The store state a failed write leaves, by the write's error: the text that says why, whether a
// cut is asked for, and the tile's text. Writes go through the engine's write seam.
TEST_F(Channel, StoreFailureSaysWhyAndAsksForACutOnlyForWantOfSpace) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    struct Reset {
        ~Reset() {
            vg::LanguageLibrary::SetCurrent(nullptr);
            vg::ImageDbEnv::Reset();
        }
    } reset;
    struct Case {
        int error;
        CCameraChannel::StoreFault fault;
        unsigned text;
        bool cut;
    };
    const Case cases[] = {
        {ENOSPC, CCameraChannel::StoreFault::kDiskFull, camera_text::kStoreFailedDiskFull, true},
        {EDQUOT, CCameraChannel::StoreFault::kDiskFull, camera_text::kStoreFailedDiskFull, true},
        {EROFS, CCameraChannel::StoreFault::kNotWritable, camera_text::kStoreFailedNotWritable, false},
        {EACCES, CCameraChannel::StoreFault::kNotWritable, camera_text::kStoreFailedNotWritable, false},
        {EIO, CCameraChannel::StoreFault::kOther, camera_text::kStoreFailed, false},
    };
    Load("");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        vg::ImageDbEnv::Current().writeImage = [&](int, const iovec*, int, off_t) -> ssize_t {
            errno = c.error;
            return -1;
        };
        channel.cutWanted = false;
        channel.storeFailed = false;
        const auto r = channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0);
        EXPECT_FALSE(r.stored);
        EXPECT_EQ(r.change, CCameraChannel::StoreChange::kNowFailing);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(channel.LastStoreFault(), c.fault);
        EXPECT_EQ(channel.cutWanted.load(), c.cut);
        EXPECT_TRUE(channel.ShowsStatusText());
        EXPECT_EQ(channel.GetStatusText(), vg::LoadResString(c.text));
        EXPECT_FALSE(channel.GetStatusText().empty());
    }
    vg::ImageDbEnv::Reset();
    channel.CloseDatabase();
}

// A disk on the edge of full: the first failure is a change, failures and successes in between
// are not, and storing counts as working again only after a quiet spell. The tile follows the
// real state at every frame: the failure while stores fail, "Disk space is low" while they work
// on a drive short of space, nothing once the drive has room again.
TEST_F(Channel, StoreStateChangesOnceAndTheTileShowsTheRealState) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    bool full = false;
    vg::ImageDbEnv::Current().writeImage = [&](int fd, const iovec* iov, int count, off_t offset) -> ssize_t {
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return ::pwritev(fd, iov, count, offset);
    };
    struct Reset {
        ~Reset() {
            vg::LanguageLibrary::SetCurrent(nullptr);
            vg::ImageDbEnv::Reset();
        }
    } reset;
    Load("");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    using CS = CCameraChannel::StoreChange;
    const auto t0 = CCameraChannel::StoreClock::now();
    auto store = [&](bool diskFull, double atSeconds) {
        full = diskFull;
        const auto r = channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0,
                                          t0 + std::chrono::milliseconds(int64_t(atSeconds * 1000)));
        // What the capture thread does with a change.
        if (r.change == CS::kNowFailing) channel.storeFailed = true;
        if (r.change == CS::kStoredAgain) channel.storeFailed = false;
        return r.change;
    };
    const std::string lowText = vg::LoadResString(camera_text::kDiskSpaceLow);
    const std::string fullText = vg::LoadResString(camera_text::kStoreFailedDiskFull);

    EXPECT_EQ(store(false, 0), CS::kNone);
    EXPECT_FALSE(channel.ShowsStatusText());
    EXPECT_EQ(store(true, 1), CS::kNowFailing);
    channel.stoppedForDisk = true;  // the disk-space work marked the camera
    EXPECT_EQ(channel.GetStatusText(), fullText);
    EXPECT_EQ(store(false, 1.5), CS::kNone) << "stored, but not yet for long";
    EXPECT_EQ(channel.errorState.load(), CCameraChannel::kWorking);
    EXPECT_TRUE(channel.ShowsStatusText());
    EXPECT_EQ(channel.GetStatusText(), lowText) << "storing works on a drive short of space";
    EXPECT_EQ(store(true, 2), CS::kNone) << "still the same failing state";
    EXPECT_EQ(channel.GetStatusText(), fullText);
    EXPECT_EQ(store(false, 2.5), CS::kNone);
    EXPECT_EQ(store(false, 11.9), CS::kNone);
    EXPECT_EQ(store(false, 12.1), CS::kStoredAgain) << "ten seconds without a failure";
    EXPECT_EQ(store(false, 13), CS::kNone);
    EXPECT_EQ(channel.GetStatusText(), lowText);
    channel.stoppedForDisk = false;  // the drive regained space
    EXPECT_FALSE(channel.ShowsStatusText());
    EXPECT_EQ(store(true, 14), CS::kNowFailing) << "a new shortage is a new change";
    channel.CloseDatabase();
}

// A failed sync loses images whose adds succeeded (a dead disk): the channel marks a store
// failure all the same, with its own text, and the tile keeps saying so until storing has
// worked for a while.
TEST_F(Channel, ASyncThatLosesImagesIsAStoreFailureThoughAddsSucceed) {
    vg::LanguageLibrary language;
    ASSERT_TRUE(language.Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll"));
    vg::LanguageLibrary::SetCurrent(&language);
    std::atomic<bool> failSyncs{true};
    vg::ImageDbEnv::Current().syncImage = [&](int fd) {
        if (!failSyncs) return ::fdatasync(fd);
        errno = EIO;
        return -1;
    };
    const vg::ImageStoreOptions saved = vg::ImageStore::DefaultOptions();
    vg::ImageStoreOptions o = saved;
    o.commitIntervalMs = 2;
    vg::ImageStore::SetDefaultOptions(o);
    struct Reset {
        vg::ImageStoreOptions saved;
        ~Reset() {
            vg::LanguageLibrary::SetCurrent(nullptr);
            vg::ImageDbEnv::Reset();
            vg::ImageStore::SetDefaultOptions(saved);
        }
    } reset{saved};
    Load("");
    ASSERT_EQ(channel.OpenDatabase(), 1);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    using CS = CCameraChannel::StoreChange;
    const auto t0 = CCameraChannel::StoreClock::now();
    auto at = [&](double seconds) { return t0 + std::chrono::milliseconds(int64_t(seconds * 1000)); };
    CCameraChannel::StoreResult r;
    int frames = 0;
    for (; frames < 2000 && r.change != CS::kNowFailing; ++frames) {
        r = channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0, at(0));
        ASSERT_TRUE(r.stored);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(r.change, CS::kNowFailing) << "no store failure after " << frames << " frames whose syncs failed";
    channel.storeFailed = true;  // what the capture thread does with the change
    EXPECT_EQ(r.text, camera_text::kStoreFailedImagesLost);
    EXPECT_TRUE(channel.ShowsStatusText());
    EXPECT_FALSE(vg::LoadResString(camera_text::kStoreFailedImagesLost).empty());
    EXPECT_EQ(channel.GetStatusText(), vg::LoadResString(camera_text::kStoreFailedImagesLost));

    failSyncs = false;
    // The query commits on the writer's handle: it waits for a commit in flight, whose syncs may
    // have failed, to settle, so no loss is counted after this.
    channel.QueryDatabase();
    EXPECT_NE(channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0, at(1)).change, CS::kStoredAgain);
    EXPECT_EQ(channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0, at(6)).change, CS::kNone);
    EXPECT_TRUE(channel.ShowsStatusText()) << "the lost images are not back: the tile still says so";
    EXPECT_EQ(channel.StoreFrame(jpeg.data(), uint32_t(jpeg.size()), 0, at(12)).change, CS::kStoredAgain);
    EXPECT_FALSE(channel.ShowsStatusText());
    channel.CloseDatabase();
}

// A camera opened while another program keeps its disk full cannot store its limits or save mode
// at the open (only the database's writer may, and it cannot become one without room for the
// index's shared memory): its stores fail for want of space meanwhile, and the settings are
// stored at the first store once room came back.
TEST_F(Channel, SettingsAFullDiskRefusedAtTheOpenAreStoredAtTheFirstStoreAfter) {
    const fs::path mnt = folder / "fs";
    fs::create_directories(mnt);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    const int result = vg::test::OnSmallTmpfs(mnt.string(), 4 * 1024, [&](const std::string& fsRoot) {
        Load("");
        channel.MutableSettings().databasePath = fsRoot + "/db/";
        if (channel.OpenDatabase() != 1) return 2;
        for (int n = 0; n < 6; ++n)
            if (!channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0)) return 3;
        channel.CloseDatabase();
        const std::string filler = fsRoot + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        channel.MutableSettings().dbLimitType = 0;
        channel.MutableSettings().dbLimitCount = 3;
        channel.MutableSettings().dbSaveMode = 2;  // only around alarms
        if (channel.OpenDatabase() != 1) return 4;
        for (int n = 0; n < 3; ++n)
            if (channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0) ||
                channel.LastStoreFault() != CCameraChannel::StoreFault::kDiskFull)
                return 8;
        ::unlink(filler.c_str());
        if (!channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0)) return 5;
        channel.CloseDatabase();
        vg::ImageDatabase db;
        db.SetPath(fsRoot + "/db/", 1, "00408C000001");
        vg::ImageInfo info;
        if (!db.Open(0, 0) || !db.ReadInfo(&info)) return 6;
        if (info.countLimit == 3 && info.saveMode == 0 && info.imageCount <= 3) return 0;
        std::fprintf(stderr, "count limit %u, save mode %u, %u images\n", info.countLimit, info.saveMode, info.imageCount);
        return 7;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "step that failed";
}

// A new camera whose database cannot be made while another program keeps the disk full is tried
// again, as a camera that could not be reached is, and records once there is room.
TEST_F(Channel, ANewCameraOnAFullDiskStartsOnceThereIsRoom) {
    const fs::path mnt = folder / "fs";
    fs::create_directories(mnt);
    const auto jpeg = fakecam::MakeJpeg(32, 32, 0, 0);
    const int result = vg::test::OnSmallTmpfs(mnt.string(), 4 * 1024, [&](const std::string& fsRoot) {
        const std::string filler = fsRoot + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        const std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
        Load("");
        channel.MutableSettings().databasePath = fsRoot + "/db/";
        if (channel.OpenDatabase() != 0) return 2;
        if (channel.errorState.load() != CCameraChannel::kInError) return 3;
        if (DecideScheduledCapture(true, false, false, false, false, channel.errorState.load()) != CaptureAction::Start)
            return 4;
        ::unlink(filler.c_str());
        if (channel.OpenDatabase() != 1) return 5;
        if (!channel.StoreImage(jpeg.data(), uint32_t(jpeg.size()), 0)) return 6;
        channel.CloseDatabase();
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "step that failed";
}

// A camera that has not written lately (its database closed, off its schedule) still frees its
// part of a cut, in images of the size it holds; it does not only hold its count.
TEST_F(Channel, CameraThatHasNotWrittenLatelyCutsByTheImagesItHolds) {
    const auto jpeg = fakecam::MakeJpeg(64, 48, 0, 0);
    {
        vg::ImageDatabase db;
        db.SetPath(program + "db/", 1, "00408C000001");
        ASSERT_TRUE(db.Open(0, 1));
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0));
        db.Close();
    }
    Load("");
    const CCameraChannel::ShrinkResult r = channel.ShrinkDatabase(4.0 * double(jpeg.size()), 0);
    ASSERT_TRUE(r.done);
    // About 4 images (their files' blocks make each a little larger on the disk).
    EXPECT_LT(r.limit, 40) << "its part of the room is freed";
    EXPECT_GE(r.limit, 35) << "in images of about the size it holds";
}

// What the administrator's limit still keeps beyond the images the database holds (what a hold
// on it waits for room for): a count, the images it lacks; an age, as many more as the images
// took for the time since the oldest, over the time that one has left, and nothing once it is
// older; no limit, nothing to go by. Twelve images, one an hour, the oldest twelve hours old.
TEST_F(Channel, ALimitKeepsWhatItLacksAnAgeAtThePaceOfItsImages) {
    const auto jpeg = fakecam::MakeJpeg(64, 48, 0, 0);
    {
        vg::ImageDatabase db;
        db.SetPath(program + "db/", 1, "00408C000001");
        ASSERT_TRUE(db.Open(0, 1));
        const uint64_t hour = 3600ull * 10000000ull, now = vg::ImageDbEnv::Current().nowFileTime();
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), now - uint64_t(12 - i) * hour, 0, 0));
        db.Close();
    }
    auto growth = [&](const std::string& keys) {
        CCameraChannel c;
        c.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nDatabasePath1=" + program + "db/\n" + keys),
                       vg::ProfileFile(), program, "00408C000001", 1, &driver);
        return c.SettingGrowthBytes();
    };
    const std::optional<double> count = growth("DbLimitCount1=20\n");
    ASSERT_TRUE(count.has_value());
    ASSERT_GT(*count, 0);
    const double image = *count / 8;  // 8 images it lacks
    const struct {
        const char* keys;
        double images;  // -1: nothing to go by
    } cases[] = {
        {"DbLimitType1=3\nDbLimitCount1=1\n", 12},    // a day: half of it left
        {"DbLimitType1=2\nDbLimitCount1=18\n", 6},    // 18 hours: 6 left
        {"DbLimitType1=1\nDbLimitCount1=360\n", 0},   // 6 hours: the oldest is older
        {"DbLimitType1=2\nDbLimitCount1=0\n", -1},    // an age of 0 is none
        {"", -1},                                       // no limit
    };
    for (const auto& c : cases) {
        const std::optional<double> g = growth(c.keys);
        if (c.images < 0) {
            EXPECT_FALSE(g.has_value()) << c.keys;
            continue;
        }
        ASSERT_TRUE(g.has_value()) << c.keys;
        EXPECT_NEAR(*g / image, c.images, 0.01) << c.keys;
    }
}

// The limit a cut sets: the images the stores need gone, and up to 5 % more for the round's
// low-space limit, never under 75 % in one cut and never 0 (no limit).
TEST(ChannelCut, LimitLeavesRoomForWhatComes) {
    const double all = HUGE_VAL;
    struct Case {
        uint32_t count;
        double storeImages, limitImages;
        int limit;
    } cases[] = {
        {1000, 0, all, 950},     // the round's cut with a limit out of reach: 5 %
        {1000, 0, 20, 980},      // the limit needs less than that
        {1000, 0, 19.2, 980},    // whole images
        {1000, 0, 0, 1000},      // nothing needed: the count is only held
        {1000, 10, 30, 970},     // the limit asks more than the stores
        {1000, 200, all, 800},   // the stores need more than 5 %
        {1000, 400, 0, 750},     // at most a quarter in one cut
        {100, 1000, all, 75},
        {1, 0, all, 1},          // never 0, which means no limit
        {19, 0, all, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCameraChannel::ShrinkLimit(c.count, c.storeImages, c.limitImages), c.limit)
            << c.count << " " << c.storeImages << " " << c.limitImages;
}
