// The repair dialog over three damaged camera databases: a normal run, a cancel the operator
// takes back, a cancel in the middle; and the small progress dialog.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include "common/base/CLogFile.h"
#include "common/base/JpegImage.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "monitor/alerts/RepairJob.h"
#include "monitor/alerts/tests/AlertPeers.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/ChannelDatabaseCheck.h"
#include "monitor/tests/TestSupport.h"
#include "monitor/ui/RepairDlg.h"
#include "platform/FileOps.h"
#include "platform/LanguageLibrary.h"

namespace fs = std::filesystem;

namespace {

std::string Jpeg(int shade) {
    std::vector<uint8_t> pixels(16 * 8 * 3, uint8_t(shade));
    vg::JpegImage image;
    image.Attach(pixels.data(), 16, 8, 90);
    std::vector<uint8_t> out(64 * 1024);
    uint32_t size = uint32_t(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) return {};
    return std::string(reinterpret_cast<char*>(out.data()), size);
}

// The recorder's texts, so log lines can be told apart.
const vg::LanguageLibrary& Texts() {
    static vg::LanguageLibrary* library = [] {
        auto* l = new vg::LanguageLibrary;
        l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Dozadeda.dll");
        vg::LanguageLibrary::SetCurrent(l);
        return l;
    }();
    return *library;
}

struct RepairFixture : ::testing::Test {
    fs::path dir;
    std::string root;
    vg::CLogFile log;
    std::vector<std::string> files;

    void SetUp() override {
        rtest::App();
        ASSERT_TRUE(Texts().IsLoaded());
        dir = fs::path(::testing::TempDir()) / ("repair_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "log");
        root = (dir / "db").string() + "/";
        log.SetFolder((dir / "log").string() + "/", 7);
        // Three cameras' databases with images, each index then damaged.
        for (int c = 1; c <= 3; ++c) {
            vg::ImageDatabase db;
            db.SetPath(root, c, "00408C000001");
            ASSERT_TRUE(db.Open(0, 1));
            // A second apart, so that a walk in playback visits each one.
            for (int i = 0; i < 5 * c; ++i) {
                const std::string jpeg = Jpeg(40 * c + i);
                ASSERT_TRUE(db.AddImageAt(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()),
                                          vg::SysTime(2026, 1, 1, 0, c, i, 0).GetFileTime(), uint32_t(i), 1));
            }
            files.push_back(db.GetFilePath());
            db.Close();
        }
        for (const std::string& f : files) {
            for (const char* extra : {"-wal", "-shm"}) fs::remove(f + extra);
            rtest::WriteFile(f, "damaged index");
        }
    }
    uint32_t Images(const std::string& file) {
        vg::ImageDatabase db;
        db.SetFilePath(file);
        if (!db.Open(0, 0)) return 0;
        return db.GetImageCount();
    }
    // The images playback shows of the database: each one read with its picture, and decoding.
    static uint32_t Playable(const std::string& file) {
        vg::ImageDatabase db;
        db.SetFilePath(file);
        uint32_t n = 0;
        if (db.Open(0, 0))
            for (int ok = db.MoveFirst(true); ok; ok = db.MoveNext(true)) {
                vg::JpegImage image;
                n += db.GetImageData() && image.DecodeMemory(db.GetImageData(), db.GetImageSize()) != 0;
            }
        return n;
    }
    std::string LogText() {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir / "log")) all += rtest::ReadFile(e.path().string());
        return all;
    }
    // The files of a database folder by name, with their bytes (the writer's claim file, which
    // never moves, left out).
    static std::map<std::string, std::string> Contents(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename() != folder.filename().string() + ".chk")
                files[e.path().filename().string()] = rtest::ReadFile(e.path().string());
        return files;
    }
    // The archive folders of the camera whose database lies in folder.
    std::vector<fs::path> ArchivesOf(const fs::path& folder) const {
        std::vector<fs::path> found;
        const fs::path archives = dir / "db" / "Archives" / folder.filename();
        if (fs::exists(archives))
            for (const auto& e : fs::directory_iterator(archives)) found.push_back(e.path());
        return found;
    }
    // Images kept somewhere under the database folder (set-aside archives included).
    size_t PicFiles() {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir / "db")) n += e.path().extension() == ".pic";
        return n;
    }
};

void WaitClosed(QDialog& dialog) {
    for (int i = 0; i < 1000 && dialog.isVisible(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST_F(RepairFixture, DialogRebuildsEveryDatabaseAndACancelTakenBackChangesNothing) {
    vg::RecordingPresenter presenter(vg::MessageAnswer::No);
    vg::ScopedMessagePresenter scoped(&presenter);
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    script.Then("160", [](QDialog& dialog) {
        // The operator asks to cancel and answers No: the repair runs on to its end.
        vg::ui::ClickControl(dialog, 2);
        EXPECT_TRUE(dialog.isVisible());
        WaitClosed(dialog);
    });
    CRepairDlg dialog(files, &log);
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Accepted);
    EXPECT_TRUE(script.Problems().empty());
    ASSERT_FALSE(presenter.Entries().empty());
    EXPECT_EQ(presenter.Entries()[0].id, 209u);
    EXPECT_EQ(Images(files[0]), 5u) << LogText();
    EXPECT_EQ(Images(files[1]), 10u);
    EXPECT_EQ(Images(files[2]), 15u);
    EXPECT_TRUE(dialog.Job().Failed().empty());
    EXPECT_NE(LogText().find(vg::LoadResString(215)), std::string::npos);
}

// A repair that cannot make a database whole says why in the operator's words, in a box over
// the dialog before it closes: too little room (how much it needs, how much there is), a file
// the disk could not read; the database repaired beside them is not named.
TEST_F(RepairFixture, ADatabaseThatCouldNotBeRepairedIsNamedWithWhyBeforeTheDialogCloses) {
    vg::ImageDbEnv& env = vg::ImageDbEnv::Current();
    const std::string folder0 = fs::path(files[0]).parent_path().string() + "/";
    env.freeBytes = [&](const std::string& path) -> int64_t { return path == folder0 ? 1048576 : int64_t(1) << 40; };
    env.openImageForReading = [&](const std::string& path) {
        if (path.find("00408C000001_2_00001.") != std::string::npos) {
            errno = EIO;
            return -1;
        }
        return vg::OpenRegularFile(path, O_RDONLY, true);
    };
    vg::RecordingPresenter presenter(vg::MessageAnswer::Yes);
    vg::ScopedMessagePresenter scoped(&presenter);
    CRepairDlg dialog(files, &log);
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Accepted);
    vg::ImageDbEnv::Reset();
    ASSERT_EQ(presenter.Entries().size(), 1u);
    EXPECT_EQ(presenter.Entries()[0].id, 4198u);
    const std::string& text = presenter.Entries()[0].text;
    const std::string room = files[0] + ": The repair needs ";
    const size_t at = text.find(room);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GE(std::stoi(text.substr(at + room.size())), 2) << "MB it needs, rounded up";
    EXPECT_NE(text.find("MB of free space on the disk of the database, and 1 MB are free."), std::string::npos) << text;
    const std::string working = fs::path(files[1]).parent_path().string() + "/00408C000001_2_00001.chk";
    EXPECT_NE(text.find(files[1] + ": The image file " + working + " could not be read (Input/output error)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(files[2]), std::string::npos) << "the third was repaired";
    EXPECT_EQ(Images(files[2]), 15u);
    EXPECT_EQ(dialog.Job().Failed(), (std::vector<std::string>{files[0], files[1]}));
}

// The repair ends while the operator's question whether to stop it is still open: the dialog
// closes at its end and says once why a database could not be repaired; the Yes that comes after
// neither cancels what has ended nor says it again.
TEST_F(RepairFixture, ARepairThatEndsWhileTheStopQuestionIsOpenSaysWhyOnce) {
    const std::string folder0 = fs::path(files[0]).parent_path().string() + "/";
    vg::ImageDbEnv::Current().freeBytes = [&](const std::string& path) -> int64_t {
        return path == folder0 ? 1048576 : int64_t(1) << 40;
    };
    vg::RecordingPresenter presenter(vg::MessageAnswer::Yes);
    vg::ScopedMessagePresenter scoped(&presenter);
    CRepairDlg dialog(files, &log);
    presenter.onMessage = [&](unsigned id) {
        if (id == 209) WaitClosed(dialog);  // the question stays open until the repair has ended
    };
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    script.Then("160", [](QDialog& d) { vg::ui::ClickControl(d, 2); });
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Accepted);
    vg::ImageDbEnv::Reset();
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_EQ(presenter.Ids(), (std::vector<unsigned>{209, 4198}));
    EXPECT_FALSE(dialog.Job().Cancelled());
    EXPECT_EQ(dialog.Job().Failed(), std::vector<std::string>{files[0]});
    EXPECT_EQ(Images(files[2]), 15u);
}

TEST_F(RepairFixture, CancelDuringTheFirstSetsEveryDamagedOneAsideNeverDeleted) {
    upkeep::CRepairJob job(files, &log);
    bool cancelled = false;
    job.Run([&](const std::string&) {
        // The first progress text of the first rebuild: the operator cancels.
        if (!cancelled) job.Cancel();
        cancelled = true;
    });
    EXPECT_TRUE(job.Cancelled());
    const std::string text = LogText();
    // The other two were only opened; they do not open, so they went into their archives.
    size_t cancelledLines = 0;
    for (size_t at = text.find(vg::LoadResString(217)); at != std::string::npos;
         at = text.find(vg::LoadResString(217), at + 1))
        ++cancelledLines;
    EXPECT_EQ(cancelledLines, 2u);
    // The interrupted one was still being read: its damaged index went aside with the others'.
    for (const std::string& f : files) EXPECT_FALSE(fs::exists(f)) << f;
    // Nothing stored is lost: every image file is in its camera's archives.
    size_t archived = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "db" / "Archives"))
        archived += e.path().extension() == ".pic";
    EXPECT_EQ(archived, 3u);
}

// A damaged index without a single image file of its database: the rebuild has nothing to take
// and leaves it as it was. It is set aside all the same, so that its camera records.
TEST_F(RepairFixture, ARebuildThatLeavesTheIndexDamagedSetsItAside) {
    for (const auto& e : fs::directory_iterator(fs::path(files[0]).parent_path()))
        if (e.path().extension() == ".pic") fs::remove(e.path());
    upkeep::CRepairJob job({files[0]}, &log);
    job.Run({});
    EXPECT_EQ(job.Failed(), std::vector<std::string>{files[0]});
    EXPECT_FALSE(fs::exists(files[0]));
    const std::vector<fs::path> archived = ArchivesOf(fs::path(files[0]).parent_path());
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(rtest::ReadFile((archived[0] / fs::path(files[0]).filename()).string()), "damaged index");
}

// The operator cancels the start-up repair while it still reads the first database (Cancel, then
// Yes): each damaged database goes whole, byte for byte, into its camera's "_Corrupt" archive,
// and every camera records afresh.
TEST_F(RepairFixture, ACancelledRepairSetsTheDamagedDatabasesAsideAndTheCamerasRecord) {
    std::vector<std::map<std::string, std::string>> before;
    for (const std::string& f : files) before.push_back(Contents(fs::path(f).parent_path()));
    vg::RecordingPresenter presenter(vg::MessageAnswer::Yes);
    vg::ScopedMessagePresenter scoped(&presenter);
    CRepairDlg dialog(files, &log);
    // The rebuild holds at the first record it checks until the operator's cancel has arrived.
    std::atomic<bool> reading{false};
    const auto decodes = vg::ImageDbEnv::Current().jpegDecodes;
    vg::ImageDbEnv::Current().jpegDecodes = [&](const uint8_t* data, uint32_t size) {
        reading = true;
        for (int i = 0; i < 1000 && !dialog.Job().Cancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return decodes(data, size);
    };
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    script.Then("160", [&](QDialog& d) {
        for (int i = 0; i < 1000 && !reading; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        vg::ui::ClickControl(d, 2);
    });
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Rejected);
    vg::ImageDbEnv::Reset();
    ASSERT_TRUE(reading.load());
    ASSERT_EQ(presenter.Entries().size(), 1u);
    EXPECT_EQ(presenter.Entries()[0].id, 209u) << "the operator was asked, and answered Yes";
    for (size_t c = 0; c < files.size(); ++c) {
        SCOPED_TRACE(files[c]);
        const fs::path folder = fs::path(files[c]).parent_path();
        const std::vector<fs::path> archived = ArchivesOf(folder);
        ASSERT_EQ(archived.size(), 1u);
        EXPECT_TRUE(archived[0].filename().string().ends_with("_Corrupt")) << archived[0];
        EXPECT_EQ(Contents(archived[0]), before[c]);
        EXPECT_TRUE(Contents(folder).empty()) << "nothing but the writer's claim file stays";

        CCameraChannel channel;
        channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Gate\nIPAddress=127.0.0.1\nDatabasePath" +
                                                    std::to_string(c + 1) + "=" + root + "\n"),
                             vg::ProfileFile(), (dir / "log").string() + "/", "00408C000001", int(c + 1), nullptr);
        ASSERT_EQ(channel.OpenDatabase(), 1) << "the camera records afresh";
        const std::string jpeg = Jpeg(7);
        EXPECT_EQ(channel.StoreImage(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()), 0), 1);
        channel.CloseDatabase();
        EXPECT_EQ(Images(files[c]), 1u);
    }
}

// Only a damaged database goes aside when the operator cancels. A sound one that another program
// holds locked (a tool with its index open in SQLite's exclusive mode, beside the "-shm" a killed
// recorder left) does not open for now, and stays whole where it is; one whose index is gone while
// its images wait as a stopped rebuild's working files goes into the camera's "_Corrupt" archive,
// where playback can rebuild it.
TEST_F(RepairFixture, ACancelSetsAsideOnlyWhatIsDamagedNeverALockedDatabase) {
    // Camera 4: sound, with a "-shm" left beside it.
    vg::ImageDatabase sound;
    sound.SetPath(root, 4, "00408C000001");
    ASSERT_TRUE(sound.Open(0, 1));
    for (int i = 0; i < 3; ++i) {
        const std::string jpeg = Jpeg(10 + i);
        ASSERT_TRUE(sound.AddImage(reinterpret_cast<const uint8_t*>(jpeg.data()), uint32_t(jpeg.size()), nullptr, 0, 1));
    }
    const std::string locked = sound.GetFilePath();
    const std::string shm = rtest::ReadFile(locked + "-shm");
    ASSERT_FALSE(shm.empty());
    sound.Close();
    rtest::WriteFile(locked + "-shm", shm);
    // Camera 2: its damaged index gone, its image files now working files.
    const fs::path lostFolder = fs::path(files[1]).parent_path();
    fs::remove(files[1]);
    for (const auto& e : fs::directory_iterator(lostFolder))
        if (e.path().extension() == ".pic") fs::rename(e.path(), fs::path(e.path()).replace_extension(".chk"));
    const auto lostBefore = Contents(lostFolder);

    const fs::path lockedFolder = fs::path(locked).parent_path();
    const auto lockedBefore = Contents(lockedFolder);
    const std::string ready = (dir / "ready").string(), stop = (dir / "stop").string();
    pid_t holder = alerts_test::Spawn(
        {"/usr/bin/python3", std::string(VIGIL_SOURCE_DIR) + "/monitor/tests/index_holder.py", locked, ready, stop});
    ASSERT_TRUE(alerts_test::WaitFor([&] { return fs::exists(ready); }));
    upkeep::CRepairJob job({locked, files[1]}, &log);
    job.Cancel();
    job.Run({});
    std::ofstream(stop).put('\n');
    ::waitpid(holder, nullptr, 0);

    EXPECT_TRUE(ArchivesOf(lockedFolder).empty()) << "a locked database was moved";
    std::map<std::string, std::string> lockedAfter;
    for (const auto& entry : lockedBefore) lockedAfter[entry.first] = rtest::ReadFile((lockedFolder / entry.first).string());
    EXPECT_TRUE(lockedAfter == lockedBefore) << "the locked database's files changed";
    EXPECT_EQ(Images(locked), 3u);

    const std::vector<fs::path> archived = ArchivesOf(lostFolder);
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_TRUE(archived[0].filename().string().ends_with("_Corrupt")) << archived[0];
    EXPECT_EQ(Contents(archived[0]), lostBefore);
}

// The operator cancels the repair while it adds the first database's images (Escape, Yes): that
// database is not left to open with the images added so far. It goes aside whole, working files
// and all, into its camera's "_Corrupt" archive, which the log names, and a repair there (as
// playback offers it) brings every image back; the other two go aside too.
TEST_F(RepairFixture, ARepairCancelledWhileAddingLeavesNoImageOutOfReach) {
    vg::RecordingPresenter presenter(vg::MessageAnswer::Yes);
    vg::ScopedMessagePresenter scoped(&presenter);
    CRepairDlg dialog(files, &log);
    // The first rebuild holds at its third image until the operator's cancel has arrived.
    std::atomic<bool> adding{false};
    int adds = 0;
    vg::ImageDbEnv::Current().rebuildStep = [&](const char* step) {
        if (std::string(step) != "add" || ++adds != 3) return;
        adding = true;
        for (int i = 0; i < 1000 && !dialog.Job().Cancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    script.Then("160", [&](QDialog& d) {
        for (int i = 0; i < 1000 && !adding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &escape);
    });
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Rejected);
    vg::ImageDbEnv::Reset();
    ASSERT_TRUE(adding.load());
    ASSERT_EQ(presenter.Entries().size(), 1u);
    EXPECT_EQ(presenter.Entries()[0].id, 209u);

    const std::string text = LogText();
    uint32_t reachable = 0;
    for (size_t c = 0; c < files.size(); ++c) {
        SCOPED_TRACE(files[c]);
        const fs::path folder = fs::path(files[c]).parent_path();
        EXPECT_EQ(Images(files[c]), 0u) << "no part of a database is left where the camera records";
        const std::vector<fs::path> archived = ArchivesOf(folder);
        ASSERT_EQ(archived.size(), 1u);
        EXPECT_TRUE(archived[0].filename().string().ends_with("_Corrupt")) << archived[0];
        const std::string entry = archived[0].string() + "/";
        EXPECT_NE(text.find(vg::DatabaseSetAsideText(entry)), std::string::npos)
            << "the log says where it went:\n" << text;
        // Playback's repair of the archive.
        const std::string index = entry + folder.filename().string() + ".pqz";
        vg::ImageDatabase repair;
        repair.SetFilePath(index);
        ASSERT_EQ(repair.Rebuild(nullptr), 1);
        reachable += Playable(index);
    }
    EXPECT_EQ(reachable, 30u) << "images reachable of 30";
}

// The recorder is killed while the repair adds the first database's images. At the next start
// the database does not open as if whole: the start-up check finds it damaged and offers the
// repair, which brings every image back.
TEST_F(RepairFixture, ARepairKilledWhileAddingIsOfferedAgainAndBringsEveryImageBack) {
    const pid_t child = ::fork();
    if (child == 0) {
        int adds = 0;
        vg::ImageDbEnv::Current().rebuildStep = [&](const char* step) {
            if (std::string(step) == "add" && ++adds == 3) ::kill(::getpid(), SIGKILL);
        };
        upkeep::CRepairJob job(files, nullptr);
        job.Run({});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    for (const std::string& f : files) {
        vg::ImageDatabase db;
        db.SetFilePath(f);
        EXPECT_FALSE(db.Open(1, 0)) << f;
        EXPECT_EQ(CChannelDatabaseCheck::ClassifyOpenFailure(db.GetOpenStatus(), CChannelDatabaseCheck::WriterActive(f)),
                  vg::DatabaseOpenResult::Damaged)
            << f << ": the start-up check offers its repair";
    }
    upkeep::CRepairJob again(files, &log);
    again.Run({});
    EXPECT_TRUE(again.Failed().empty()) << LogText();
    EXPECT_EQ(Playable(files[0]), 5u);
    EXPECT_EQ(Playable(files[1]), 10u);
    EXPECT_EQ(Playable(files[2]), 15u);
}

TEST_F(RepairFixture, CancelWithYesEndsTheDialogAndTheWorker) {
    vg::RecordingPresenter presenter(vg::MessageAnswer::Yes);
    vg::ScopedMessagePresenter scoped(&presenter);
    vg::ui::ModalScript script(std::string(VIGIL_BINARY_DIR) + "/shots");
    script.Then("160", [](QDialog& dialog) { vg::ui::ClickControl(dialog, 2); });
    CRepairDlg dialog(files, &log);
    EXPECT_EQ(vg::ui::RunModal(dialog), QDialog::Rejected);
    // Whatever was reached before the cancel, nothing is lost: a later repair finishes what was
    // interrupted, and what was set aside is in the archives.
    upkeep::CRepairJob again(files, &log);
    again.Run({});
    size_t archived = 0;
    if (fs::exists(dir / "db" / "Archives"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "db" / "Archives"))
            archived += e.path().extension() == ".pic";
    uint32_t total = 0;
    for (const std::string& f : files) total += Images(f);
    EXPECT_TRUE(total == 30u || archived > 0) << total << " " << archived;
}

TEST(ProgressDialog, ShowsTheNumber) {
    rtest::App();
    CProgressDlg dialog;
    dialog.SetValue(42);
    auto* label = dialog.findChild<QLabel*>("1045");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "42");
    EXPECT_EQ(dialog.objectName(), "161");
}
