// The camera properties dialog, offscreen by control id: frame-rate fields, the database move
// on a changed path, and the doors to the other camera dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/imagedb/tests/IndexPathFolders.h"
#include "common/ui/ModalDialogs.h"
#include "platform/Profile.h"
#include "common/imagedb/DatabaseMoveJournal.h"
#include "steward/camera/CameraPropsDlg.h"
#include "steward/camera/DatabaseMoveProgress.h"
#include "steward/core/DialogSupport.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

namespace fs = std::filesystem;

// The progress window runs to its end by itself; the step waits for it.
void LetItRun(QDialog& d) { EXPECT_TRUE(test::WaitFor([&] { return !d.isVisible(); }, 60000)); }

void ChooseMove(vg::ui::ModalScript& script) {
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1381)->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
}

// How the move question that OK may open is answered.
enum class Answer { NotAsked, Move, NoChoice };

// What OK on a typed database root did.
struct Confirmed {
    size_t opened = 0;   // dialogs opened, every one of them scripted
    bool done = false;   // the script ran to its end
    bool stayed = false; // the properties dialog is still open
};

class CameraProps : public ::testing::Test {
protected:
    void SetUp() override {
        stest::App();
        record.identifier = "00408C123456";
        record.Label = "Gate";
        record.cameras[0].Label = "Door";
        record.cameras[0].DatabasePath = fixture.Home() + "/Old/";
        record.cameras[0].FPS = 10;
        record.cameras[0].FPSMode = 2;
    }
    void AddImages(const std::string& root, int n) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, record.identifier);
        ASSERT_TRUE(db.Open(0, 1));
        const auto jpeg = test::MakeJpeg(32, 24, QColor(1, 2, 3));
        for (int i = 0; i < n; ++i) ASSERT_TRUE(db.AddImage(jpeg.data(), uint32_t(jpeg.size()), nullptr, 0, 0));
        db.Close();
    }
    // The main settings file as Steward's writer leaves it: the camera's path as the record has it.
    void WriteSettings() {
        vg::ProfileFile ini;
        ini.SetString(record.identifier, "DatabasePath1", record.cameras[0].DatabasePath);
        ASSERT_TRUE(vg::WriteFileAtomically(fixture.ProgramFolder() + "Vigilor2.ini", ini.ToText(), 0600));
    }
    uint32_t CountAt(const std::string& root) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, record.identifier);
        return db.Open(0, 0) ? db.GetImageCount() : 0;
    }
    // A new properties dialog with `typed` as its database root, confirmed; the settings file is
    // written as Steward's writer writes it.
    Confirmed ConfirmRoot(const std::string& typed, Answer answer) {
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.SetSettingsWriter([&](std::string*) {
            WriteSettings();
            return true;
        });
        dlg.show();
        vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(typed));
        vg::ui::ModalScript script(stest::ShotFolder());
        if (answer == Answer::Move) {
            ChooseMove(script);
            script.Then(CDatabaseMoveProgressDlg::kName, LetItRun);
        } else if (answer == Answer::NoChoice) {
            script.Then("502", [](QDialog& d) { vg::ui::ClickControl(d, 1); });  // OK without a choice
        }
        EXPECT_TRUE(vg::ui::ClickControl(dlg, 1));
        return {script.Opened().size(), script.Done(), dlg.isVisible()};
    }
    stest::StewardFixture fixture;
    vg::config::CDeviceRecord record;
    vg::config::CDeviceMap devices;
};

TEST_F(CameraProps, FrameRateFromTimeLapseAndTheIntervalText) {
    record.cameras[0].FPS = -1;
    record.cameras[0].TimeLapse = 5;
    record.cameras[0].TimeLapseMode = 0;
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.show();
    EXPECT_EQ(vg::ui::Control<QLineEdit>(dlg, 1238)->text(), "12");
    EXPECT_EQ(vg::ui::Control<QComboBox>(dlg, 1372)->currentIndex(), 2);  // per hour
    EXPECT_EQ(vg::ui::Control<QLabel>(dlg, 1219)->text().toStdString(), "One image every 5 minutes");
    vg::ui::Control<QLineEdit>(dlg, 1238)->setText("2");
    vg::ui::Control<QComboBox>(dlg, 1372)->setCurrentIndex(1);
    EXPECT_EQ(vg::ui::Control<QLabel>(dlg, 1219)->text().toStdString(), "One image every 30 seconds");
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "camera_props_137");
    vg::ui::Control<QLineEdit>(dlg, 1238)->setText("0");
    EXPECT_EQ(vg::ui::Control<QLabel>(dlg, 1219)->text().toStdString(), "No images");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{266});
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(CameraProps, ChangedPathMovesTheDatabaseAndKeepsItsCase) {
    AddImages(fixture.Home() + "/Old/", 7);
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    // The settings file names the new folder before the old files go.
    std::vector<std::string> written;
    dlg.SetSettingsWriter([&](std::string*) {
        written.push_back(record.cameras[0].DatabasePath);
        EXPECT_TRUE(fs::exists(fixture.Home() + "/Old/00408C123456_1/00408C123456_1.pqz"));
        WriteSettings();
        return true;
    });
    dlg.show();
    const std::string target = fixture.Home() + "/New Disk/Cams/";
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
    vg::ui::ModalScript script(stest::ShotFolder());
    ChooseMove(script);
    script.Then(CDatabaseMoveProgressDlg::kName, LetItRun);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_EQ(written, std::vector<std::string>{target});
    EXPECT_EQ(record.cameras[0].DatabasePath, target);
    EXPECT_EQ(CountAt(target), 7u);
    EXPECT_FALSE(fs::exists(fixture.Home() + "/Old/00408C123456_1/00408C123456_1.pqz"));
    EXPECT_FALSE(fs::exists(vg::DatabaseMoveJournalPath(fixture.ProgramFolder(), "00408C123456_1")));
    EXPECT_TRUE(fixture.messages.Ids().empty());
}

// The recorder opens a root as the settings hold it: a relative one from its own working folder,
// "lnk/.." above the link's target. An OK that leaves the path alone writes the root back as it
// was read, byte for byte, wherever Steward was started, and asks nothing.
TEST_F(CameraProps, AnUntouchedRootIsWrittenBackAsRead) {
    const std::string home = fixture.Home();
    fs::create_directories(home + "/run/db");
    fs::create_directories(home + "/deep/inner");
    fs::create_directory_symlink(home + "/deep/inner", home + "/x-lnk");
    const fs::path before = fs::current_path();
    struct Case {
        std::string read;    // as the settings hold it
        std::string opened;  // where the recorder, started in home/run, finds the database
    } cases[] = {{"db/", home + "/run/db/"},
                 {"db", home + "/run/db/"},
                 {"./db//", home + "/run/db/"},
                 {home + "/x-lnk/../Alt\xe9/", home + "/deep/Alt\xe9/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        fs::current_path(home + "/run");
        fs::remove_all(c.opened + "00408C123456_1");
        AddImages(c.opened, 2);
        record.cameras[0].DatabasePath = c.read;
        fs::current_path(home);  // Steward started from another folder
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.show();
        vg::ui::ModalScript script;  // no dialog may open
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_TRUE(script.Opened().empty());
        EXPECT_TRUE(fixture.messages.Ids().empty());
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(record.cameras[0].DatabasePath, c.read);
        fs::current_path(home + "/run");
        EXPECT_EQ(CountAt(record.cameras[0].DatabasePath), 2u);
    }
    fs::current_path(before);
}

// A root that is changed is written as the folder the recorder will open: through a link it is
// not tidied into another folder, and the database moves to where that root leads. Another text
// of the same folder moves nothing.
TEST_F(CameraProps, AChangedRootIsWrittenAsTheFolderTheRecorderOpens) {
    const std::string home = fixture.Home();
    fs::create_directories(home + "/deep/inner");
    fs::create_directory_symlink(home + "/deep/inner", home + "/x-lnk");
    AddImages(home + "/Old/", 3);
    struct Case {
        std::string typed, written;
        bool asked;
    } cases[] = {{home + "/Old//", home + "/Old//", false},
                 {home + "/x-lnk/../New", home + "/x-lnk/../New/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const Confirmed ok = ConfirmRoot(c.typed, c.asked ? Answer::Move : Answer::NotAsked);
        EXPECT_TRUE(ok.done);
        EXPECT_EQ(ok.opened, c.asked ? 2u : 0u);
        EXPECT_TRUE(fixture.messages.Ids().empty());
        EXPECT_EQ(record.cameras[0].DatabasePath, c.written);
        EXPECT_EQ(CountAt(c.written), 3u);
    }
    EXPECT_TRUE(fs::exists(home + "/deep/New/00408C123456_1/00408C123456_1.pqz"));
    EXPECT_FALSE(fs::exists(home + "/New"));
    EXPECT_TRUE(DatabaseFileNames(home + "/Old/00408C123456_1/", "00408C123456_1").empty());
    EXPECT_FALSE(fs::exists(vg::DatabaseMoveJournalPath(fixture.ProgramFolder(), "00408C123456_1")));
}

// A relative root names a folder only from a working folder, and the recorder may be started in
// another than Steward. A new relative root is written as the folder the database was moved to,
// so the recorder finds it from anywhere; another text of the same relative root stays relative;
// a relative root and an absolute one are never taken for one folder without asking.
TEST_F(CameraProps, ANewRelativeRootIsWrittenAsTheFolderTheDatabaseWentTo) {
    const std::string home = fixture.Home();
    fs::create_directories(home + "/run");
    fs::create_directories(home + "/prog");
    AddImages(home + "/Old/", 3);
    AddImages(home + "/run/db/", 2);
    const struct {
        std::string read, typed, written;
        Answer answer;
        uint32_t images;
    } cases[] = {
        {home + "/Old/", "db2", home + "/run/db2/", Answer::Move, 3},
        {"db/", "./db", "./db/", Answer::NotAsked, 2},
        {"db/", home + "/run/db/", "db/", Answer::NoChoice, 2},
    };
    const fs::path before = fs::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fs::current_path(home + "/run");  // Steward's working folder
        record.cameras[0].DatabasePath = c.read;
        const Confirmed ok = ConfirmRoot(c.typed, c.answer);
        EXPECT_TRUE(ok.done);
        EXPECT_EQ(ok.opened == 0, c.answer == Answer::NotAsked);
        EXPECT_EQ(ok.stayed, c.answer == Answer::NoChoice);
        EXPECT_TRUE(fixture.messages.Ids().empty());
        EXPECT_EQ(record.cameras[0].DatabasePath, c.written);
        fs::current_path(c.written.front() == '/' ? home + "/prog" : home + "/run");  // where the recorder starts
        EXPECT_EQ(CountAt(record.cameras[0].DatabasePath), c.images);
    }
    fs::current_path(before);
}

// An old root whose index cannot be looked at (here a link that leads to itself) may still hold
// the database: the move question is asked, and OK never ends Steward with an exception.
TEST_F(CameraProps, AnOldRootThatCannotBeLookedAtIsAsked) {
    const std::string home = fixture.Home();
    fs::create_symlink(home + "/loop", home + "/loop");
    record.cameras[0].DatabasePath = home + "/loop/";
    const Confirmed ok = ConfirmRoot(home + "/New/", Answer::NoChoice);
    EXPECT_TRUE(ok.done);
    EXPECT_EQ(ok.opened, 1u);
    EXPECT_TRUE(ok.stayed);
    EXPECT_EQ(record.cameras[0].DatabasePath, home + "/loop/");
}

// Letters of three scripts (two, three and four bytes each in UTF-8).
const char* const kScripts[] = {"\xCE\xB1", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"};

std::string Repeat(const char* letter, int letters) {
    std::string text;
    for (int i = 0; i < letters; ++i) text += letter;
    return text;
}

// A folder under parent of `letters` letters of one script, in names of at most 60 letters.
std::string LetterFolder(const std::string& parent, const char* letter, int letters) {
    std::string path = parent + "/";
    for (int i = 0; i < letters; ++i) {
        path += letter;
        if (i % 60 == 59 || i + 1 == letters) path += "/";
    }
    return path;
}

// A folder under parent in which the database "00408C123456_1" has an index path of `bytes`
// bytes (of letters of three bytes, so that it is a path of fewer than 255 letters).
std::string FolderForIndexBytes(const std::string& parent, size_t bytes) {
    return vg::test::FolderForIndexBytes(fs::canonical(parent).string(), "00408C123456_1", bytes, kScripts[1]);
}

TEST_F(CameraProps, APathTheFilesCannotKeepIsRefusedAndNothingMoves) {
    AddImages(fixture.Home() + "/Old/", 2);
    // An index the library opens, but the archives, which lie 38 bytes deeper, would not open.
    const std::string archivesTooDeep = FolderForIndexBytes(fixture.Home(), vg::kMaxIndexPathBytes - 37);
    struct Case {
        std::string path;
        unsigned message;
    } cases[] = {{fixture.Home() + "/New\"Disk/", 5001},
                 {"", 186},
                 {fixture.Home() + "/" + std::string(260, 'x') + "/", 186},
                 // Fewer than 255 letters, but more bytes than the database's index can have.
                 {LetterFolder("", kScripts[0], 240), 185},
                 {LetterFolder("", kScripts[1], 160), 185},
                 {LetterFolder("", kScripts[2], 120), 185},
                 // A short path with one folder name longer than a file system takes.
                 {fixture.Home() + "/" + Repeat(kScripts[1], 86) + "/", 193},
                 {fixture.Home() + "/" + Repeat(kScripts[2], 64) + "/", 193},
                 {archivesTooDeep, 185}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fixture.messages.Clear();
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.show();
        vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(c.path));
        vg::ui::ModalScript script;  // no dialog may open
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_TRUE(script.Opened().empty());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{c.message});
        EXPECT_EQ(record.cameras[0].DatabasePath, fixture.Home() + "/Old/");
    }
    EXPECT_EQ(CountAt(fixture.Home() + "/Old/"), 2u);
    // The most the message names is the longest index path whose archives open.
    EXPECT_NE(fixture.messages.Entries().back().text.find(std::to_string(vg::kMaxIndexPathBytes - 38) + " bytes"),
              std::string::npos)
        << fixture.messages.Entries().back().text;
}

// A folder the camera was given before its archives had to fit as well keeps its database: an OK
// with the path unchanged says nothing and keeps it (the recorder records there on).
TEST_F(CameraProps, AFolderGivenBeforeKeepsItsDatabase) {
    const std::string given = FolderForIndexBytes(fixture.Home(), vg::kMaxIndexPathBytes);
    record.cameras[0].DatabasePath = given;
    AddImages(given, 2);
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.show();
    vg::ui::ModalScript script;  // no dialog may open
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(fixture.messages.Ids().empty());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(record.cameras[0].DatabasePath, given);
    EXPECT_EQ(CountAt(given), 2u);
}

// A folder of another script whose index path fits is taken, and the database opens there.
TEST_F(CameraProps, AFolderTheDatabaseCanOpenIsTakenInEveryScript) {
    for (const char* letter : kScripts) {
        SCOPED_TRACE(letter);
        fixture.messages.Clear();
        record.cameras[0].DatabasePath = fixture.Home() + "/Old/";  // no database there: nothing to move
        // Up to 255 bytes a name, with the rest of the index path within the limit.
        const std::string path = LetterFolder(fixture.Home(), letter, 60);
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.show();
        vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(path));
        vg::ui::ModalScript script;  // no dialog may open
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_TRUE(fixture.messages.Ids().empty());
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(record.cameras[0].DatabasePath, path);
        AddImages(path, 1);
    }
}

// A delete that fails is said: from the delete button, and when the path changes with the
// files to the trash (then the camera keeps its old path).
TEST_F(CameraProps, AFailedDeleteIsToldAndTheDatabaseStays) {
    const std::string dir = fixture.Home() + "/Old/00408C123456_1/";
    {
        // An index that cannot be unlinked (a folder in its place) stops the delete.
        fs::create_directories(dir + "00408C123456_1.pqz");
        std::ofstream(dir + "00408C123456_1_00001.pic") << "images";
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.show();
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1280));
        EXPECT_EQ(fixture.messages.Ids(), (std::vector<unsigned>{150, 188}));
        EXPECT_NE(fixture.messages.Entries().back().text.find(dir + "00408C123456_1.pqz"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir + "00408C123456_1_00001.pic"));
        fs::remove_all(dir);
    }
    fixture.messages.Clear();
    AddImages(fixture.Home() + "/Old/", 2);
    const std::string notAFolder = fixture.Home() + "/data";
    stest::WriteFile(notAFolder, "a file where the trash would go");
    vg::test::ScopedEnv data("XDG_DATA_HOME", notAFolder.c_str());
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.show();
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(fixture.Home() + "/New/"));
    vg::ui::ModalScript script;
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1382)->setChecked(true);  // to the trash
        vg::ui::ClickControl(d, 1);
    });
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{187});
    EXPECT_EQ(record.cameras[0].DatabasePath, fixture.Home() + "/Old/");
    EXPECT_EQ(CountAt(fixture.Home() + "/Old/"), 2u);
}

// A move that fails, whose settings cannot be written, or that the user cancels while it copies:
// the camera keeps its old path with every image, and nothing of the database is left in the
// new folder. The box says why: the file and the system's reason, or what the settings writer
// said.
TEST_F(CameraProps, AFailedOrCancelledMoveKeepsTheOldPathAndEveryImage) {
    // Copies for real; a copy of the image file fails, or waits for Cancel while the window
    // stays live.
    struct Mover : DatabaseFileMover {
        bool failImages = false, waitForCancel = false;
        mutable std::atomic<bool> waiting{false};
        bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                  const std::atomic<bool>& cancel, std::string* why) const override {
            if (from.ends_with(".pic") && failImages) {
                *why = "copying " + from + " failed: " + std::strerror(ENOSPC);
                errno = ENOSPC;  // the disk filled while the image file was copied
                return false;
            }
            if (from.ends_with(".pic") && waitForCancel) {
                waiting = true;
                while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                why->clear();
                return false;
            }
            return DatabaseFileMover::Copy(from, to, progress, cancel, why);
        }
    };
    AddImages(fixture.Home() + "/Old/", 3);
    const std::string target = fixture.Home() + "/New/";
    struct Case {
        const char* what;
        bool failImages, waitForCancel, writerFails;
        std::vector<unsigned> messages;
        std::vector<std::string> reason;  // what the box says besides its text
    } cases[] = {{"a copy fails", true, false, false, {183}, {"00408C123456_1_00001.pic", std::strerror(ENOSPC)}},
                 {"the settings cannot be written", false, false, true, {183}, {"disk full"}},
                 // Saved without a word, yet the file does not name the new folder (a file the
                 // administrator chose to keep as it was).
                 {"the settings file is left as it was", false, false, false, {183}, {"does not name"}},
                 {"cancelled", false, true, false, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture.messages.Clear();
        Mover mover;
        mover.failImages = c.failImages;
        mover.waitForCancel = c.waitForCancel;
        CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
        dlg.SetDatabaseFileMover(&mover);
        dlg.SetSettingsWriter([&](std::string* why) {
            if (c.writerFails) *why = "disk full";
            return !c.writerFails;
        });
        dlg.show();
        vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
        vg::ui::ModalScript script(stest::ShotFolder());
        ChooseMove(script);
        script.Then(CDatabaseMoveProgressDlg::kName, [&](QDialog& d) {
            if (c.waitForCancel) {
                // The copy is stuck on the worker; the window answers all the same.
                ASSERT_TRUE(test::WaitFor([&] { return mover.waiting.load(); }, 60000));
                QApplication::processEvents();
                EXPECT_TRUE(d.isVisible());
                vg::ui::SaveShot(d, stest::ShotFolder(), "database_move_progress");
                ASSERT_TRUE(vg::ui::ClickControl(d, 2));
            }
            LetItRun(d);
        });
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Problems().empty());
        EXPECT_FALSE(dlg.isVisible());  // the other settings are taken all the same
        EXPECT_EQ(fixture.messages.Ids(), c.messages);
        if (!c.messages.empty()) {
            const std::string box = fixture.messages.Entries().back().text;
            EXPECT_EQ(box.rfind(ToStd(Text(183)).substr(0, 20), 0), 0u) << box;
            for (const std::string& part : c.reason) EXPECT_NE(box.find(part), std::string::npos) << box;
        }
        EXPECT_EQ(record.cameras[0].DatabasePath, fixture.Home() + "/Old/");
        EXPECT_EQ(CountAt(fixture.Home() + "/Old/"), 3u);
        EXPECT_TRUE(DatabaseFileNames(target + "00408C123456_1/", "00408C123456_1").empty());
        EXPECT_FALSE(fs::exists(vg::DatabaseMoveJournalPath(fixture.ProgramFolder(), "00408C123456_1")));
    }
}

// Saving the settings fails after the settings file was replaced (the password store comes
// after it): the file names the new folder, so the move goes on to its end instead of taking the
// copies away from under it.
TEST_F(CameraProps, ASaveThatFailsAfterTheFileNamedTheNewFolderFinishesTheMove) {
    AddImages(fixture.Home() + "/Old/", 3);
    const std::string target = fixture.Home() + "/New/";
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.SetSettingsWriter([&](std::string* why) {
        WriteSettings();
        *why = "the administrator password could not be stored";
        return false;
    });
    dlg.show();
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
    vg::ui::ModalScript script(stest::ShotFolder());
    ChooseMove(script);
    script.Then(CDatabaseMoveProgressDlg::kName, LetItRun);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(fixture.messages.Ids().empty());
    EXPECT_EQ(record.cameras[0].DatabasePath, target);
    EXPECT_EQ(CountAt(target), 3u);
    EXPECT_TRUE(DatabaseFileNames(fixture.Home() + "/Old/00408C123456_1/", "00408C123456_1").empty());
    EXPECT_FALSE(fs::exists(vg::DatabaseMoveJournalPath(fixture.ProgramFolder(), "00408C123456_1")));
}

// The settings name the new folder, but an old file cannot go (something that is not a file
// took an image file's name there meanwhile): the administrator is told that the move is not
// over, and the next start, once the obstacle is gone, removes the old files.
TEST_F(CameraProps, OldFilesThatStayAreToldAndAStartRemovesThemLater) {
    AddImages(fixture.Home() + "/Old/", 3);
    const std::string old = fixture.Home() + "/Old/00408C123456_1/", target = fixture.Home() + "/New/";
    const std::string obstacle = old + "00408C123456_1_00009.pic";
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.SetSettingsWriter([&](std::string*) {
        WriteSettings();
        fs::create_directories(obstacle);
        return true;
    });
    dlg.show();
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
    vg::ui::ModalScript script(stest::ShotFolder());
    ChooseMove(script);
    script.Then(CDatabaseMoveProgressDlg::kName, LetItRun);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{189});
    EXPECT_NE(fixture.messages.Entries().back().text.find("00408C123456_1_00009.pic"), std::string::npos);
    EXPECT_EQ(record.cameras[0].DatabasePath, target);
    EXPECT_EQ(CountAt(target), 3u);
    EXPECT_TRUE(fs::exists(old + "00408C123456_1.pqz"));
    fs::remove(obstacle);
    const auto settled = vg::SettleDatabaseMoves(fixture.ProgramFolder(),
                                                 vg::MainSettingsDatabasePaths(fixture.ProgramFolder() + "Vigilor2.ini"));
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].outcome, vg::SettledMove::Finished);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(CountAt(target), 3u);
}

// Outside the tests' modal script the progress window runs its own event loop (exec) and ends
// it by itself when the worker is done.
TEST_F(CameraProps, TheProgressWindowEndsItsOwnLoopWhenTheMoveIsDone) {
    AddImages(fixture.Home() + "/Old/", 4);
    const std::string target = fixture.Home() + "/Loop/";
    const DatabaseFileMover plain;
    DatabaseMove move({fixture.Home() + "/Old/", target, "00408C123456_1", "00408C123456", 1, fixture.ProgramFolder()},
                      plain);
    std::string error;
    ASSERT_TRUE(move.Prepare(&error)) << error;
    int switches = 0;
    CDatabaseMoveProgressDlg progress(move, [&](std::string*) { return ++switches == 1; }, true);
    QTimer::singleShot(60000, &progress, [&] { progress.done(99); });  // a hang fails, not blocks
    EXPECT_EQ(progress.exec(), QDialog::Accepted);
    EXPECT_TRUE(progress.Switched());
    EXPECT_EQ(progress.Outcome(), DatabaseMove::Outcome::Done) << progress.Error();
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(CountAt(target), 4u);
    EXPECT_TRUE(DatabaseFileNames(fixture.Home() + "/Old/00408C123456_1/", "00408C123456_1").empty());
}

// A root written on Windows (Windows-1252) and one typed here (UTF-8) both show their letters in
// the progress window, with the arrow between them.
TEST_F(CameraProps, TheProgressWindowShowsEachRootByItsOwnLetters) {
    const DatabaseFileMover plain;
    DatabaseMove move({fixture.Home() + "/Alt\xe9/", fixture.Home() + "/Neu\xc3\xa9/", "00408C123456_1", "00408C123456", 1,
                       fixture.ProgramFolder()},
                      plain);
    CDatabaseMoveProgressDlg progress(move, [](std::string*) { return false; }, false);
    const auto labels = progress.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    const QString home = QString::fromStdString(fixture.Home());
    EXPECT_EQ(labels[0]->text(), home + QString::fromUtf8("/Alt\xc3\xa9/00408C123456_1/\n\xe2\x86\x92 ") + home +
                                     QString::fromUtf8("/Neu\xc3\xa9/00408C123456_1/"));
}

TEST_F(CameraProps, CancelledChoiceKeepsTheDialogAndCaseOnlyChangeIsAMove) {
    AddImages(fixture.Home() + "/Old/", 2);
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.show();
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(fixture.Home() + "/old/"));
    {
        vg::ui::ModalScript script;
        script.Then("502", [](QDialog& d) { vg::ui::ClickControl(d, 1); });  // OK without a choice: stays
        ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(vg::ui::Control<QLineEdit>(dlg, 1325)->text().toStdString(), fixture.Home() + "/Old/");
    }
    EXPECT_EQ(CountAt(fixture.Home() + "/Old/"), 2u);
}

}  // namespace
}  // namespace steward
