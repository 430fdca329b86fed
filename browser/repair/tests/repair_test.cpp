// The database chooser and the repair of damaged databases: archive folders made by the image
// database's archiving are listed newest first and open in the browse window; a damaged archive
// is rebuilt on the worker, reopens with its images and is marked "Repaired"; a cancelled or
// failed rebuild leaves every file where it was, and a cancel reaches only its own database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPushButton>
#include <QTimeEdit>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/audio/BrowserAudio.h"
#include "browser/export/AviExport.h"
#include "browser/engine/tests/EngineFixture.h"
#include "browser/repair/ArchiveFolders.h"
#include "browser/repair/ArchiveTools.h"
#include "browser/repair/BrowserRepairDlg.h"
#include "browser/repair/DatabaseChooserDlg.h"
#include "browser/repair/RepairIds.h"
#include "browser/repair/RepairWorker.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "browser/ui/ImageView.h"
#include "common/base/JpegImage.h"
#include "common/imagedb/ImageDbEnv.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/Event.h"
#include "platform/LanguageLibrary.h"
#include "platform/sound/tests/SoundTestDevice.h"

namespace {

using namespace btest;
namespace fs = std::filesystem;
using vg::browser::RebuildStopEventName;

const std::string kShots = VIGIL_BINARY_DIR "/shots/repair";
const std::string kDevice = "00408C000001";

void UseLanguage() {
    static vg::LanguageLibrary* lib = [] {
        auto* l = new vg::LanguageLibrary;
        EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
        return l;
    }();
    vg::LanguageLibrary::SetCurrent(lib);
}

// Waits, with the window's events running, until done() holds; false after a generous time-out.
template <class Pred>
bool WaitFor(Pred done, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute, tm.tm_sec = second, tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Every file below a folder with its size (the "nothing was lost" check).
std::map<std::string, uintmax_t> Files(const std::string& folder) {
    std::map<std::string, uintmax_t> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = e.file_size();
    return files;
}

// A small real picture, so the browse window's shots show what was opened.
const std::vector<uint8_t>& Picture() {
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint8_t> bgr(64 * 48 * 3);
        for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i % 3 == 1 ? 160 : (i / 192) * 5);
        vg::JpegImage image;
        image.Attach(bgr.data(), 64, 48, 85);
        std::vector<uint8_t> out(64 * 48 * 3 + 4096);
        uint32_t size = static_cast<uint32_t>(out.size());
        EXPECT_TRUE(image.Encode(nullptr, out.data(), &size));
        out.resize(size);
        return out;
    }();
    return jpeg;
}

void Damage(const std::string& databaseFile) { std::ofstream(databaseFile, std::ios::trunc) << std::string(4096, 'x'); }

// A program folder with the recorder's settings, one camera (device kDevice, camera 1) with
// its database under "db/", and a clock and decoder the rebuild can rely on.
struct ArchiveFixture : ::testing::Test {
    void SetUp() override {
        App();
        UseLanguage();
        vg::SetMessagePresenter(&messages);
        std::ofstream(dir / "Vigilor2.ini") << "[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n[Cameras]\r\n"
                                               "MonitorDevice01=" + kDevice + "\r\nMonitorCamera01=1\r\n[" + kDevice +
                                                   "]\r\nLabel=Hall\r\nAudioSupport=0\r\nLabel1=Door\r\n"
                                                   "DatabasePath1=" + dir.Path() + "/db\r\n";
        vg::ImageDbEnv& env = vg::ImageDbEnv::Current();
        env.nowFileTime = [] { return BaseTime() + 86400ull * 1000 * kMs; };
        env.jpegDecodes = [this](const uint8_t* d, uint32_t n) {
            if (gate) gate();
            return n >= 4 && d[0] == 0xFF && d[1] == 0xD8 && d[n - 2] == 0xFF && d[n - 1] == 0xD9;
        };
        db.SetPath(dir / "db", 1, kDevice);
    }
    void TearDown() override {
        vg::ImageDbEnv::Reset();
        vg::SetMessagePresenter(nullptr);
        CBrowserDlg::Hooks() = {};
    }
    // Adds count images (one second apart, from offset seconds) to the camera's database.
    void Record(int count, int offset = 0) {
        if (!db.IsOpen()) {
            ASSERT_TRUE(db.Open(1, 1));
        }
        for (int i = 0; i < count; ++i) {
            const auto& b = Picture();
            ASSERT_TRUE(db.AddImageAt(b.data(), static_cast<uint32_t>(b.size()),
                                      BaseTime() + static_cast<uint64_t>(offset + i) * 1000 * kMs, 0, i % 2));
        }
        db.Flush();
    }
    // Archives the database at the given local time; returns the archive folder's name.
    std::string ArchiveAt(time_t when, bool damaged = false) {
        vg::ImageDbEnv::Current().nowUnix = [when] { return when; };
        db.SetDamaged(damaged ? 1 : 0);
        EXPECT_EQ(db.Archive(), 1);
        db.SetDamaged(0);
        char name[64];
        std::tm tm{};
        ::localtime_r(&when, &tm);
        std::strftime(name, sizeof name, damaged ? "%Y-%m-%d-%H-%M-%S_Corrupt" : "%Y-%m-%d-%H-%M", &tm);
        return name;
    }
    // The archives button, and the newest archive chosen from the chooser's list.
    static bool ChooseNewestArchive(CBrowserDlg& browse) {
        vg::ui::ModalScript script;
        script.Then("133", [](QDialog& d) {
            vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(0);
            EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
        });
        browse.Button(vg::browser::kIdArchives)->click();
        return script.Done();
    }
    std::string ArchiveBase() const { return dir / ("db/Archives/" + kDevice + "_1"); }
    std::string ArchiveFile(const std::string& name) const {
        return ArchiveBase() + "/" + name + "/" + kDevice + "_1.pqz";
    }

    vg::test::TempFolder dir;
    vg::RecordingPresenter messages{vg::MessageAnswer::Yes};
    vg::ImageDatabase db;
    std::function<void()> gate;  // runs on the rebuild's thread at every record it decodes
};

TEST_F(ArchiveFixture, ArchivesAreListedNewestFirstWithTheDamagedMarked) {
    Record(3);
    const std::string september = ArchiveAt(LocalTime(2004, 9, 30, 23, 59));
    Record(2);
    const std::string october = ArchiveAt(LocalTime(2004, 10, 2, 8, 15));
    Record(1);
    const std::string damaged = ArchiveAt(LocalTime(2004, 8, 1, 10, 0, 5), true);
    db.Close();
    EXPECT_EQ(damaged, "2004-08-01-10-00-05_Corrupt");
    fs::create_directories(ArchiveBase() + "/notes");  // a folder of another kind is listed as it stands
    std::ofstream(ArchiveBase() + "/3000-01-01-00-00.txt") << "a file, not an archive";

    EXPECT_EQ(vg::browser::CameraArchiveFolder(dir / "db", kDevice, 1), ArchiveBase());
    EXPECT_EQ(vg::browser::ListArchiveFolders(ArchiveBase()),
              (std::vector<std::string>{"notes", october, september, damaged}));
    EXPECT_TRUE(vg::browser::ListArchiveFolders(dir / "missing").empty());

    CDatabaseChooserDlg chooser(dir.Folder());
    chooser.cameraName = kDevice;
    chooser.cameraNumber = 1;
    chooser.show();
    QListWidget* list = vg::ui::Control<QListWidget>(chooser, vg::browser::kIdArchiveList);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "notes");
    EXPECT_EQ(list->item(1)->text(), "2004/10/02, 08:15") << "October before September";
    EXPECT_EQ(list->item(2)->text(), "2004/09/30, 23:59");
    EXPECT_EQ(list->item(3)->text(), "2004/08/01, 10:00  (damaged)");
    EXPECT_EQ(chooser.windowTitle(), "Archived databases [Hall] Door");
    vg::ui::SaveShot(chooser, kShots, "database_chooser");

    // OK without a choice asks for one and keeps the dialog open.
    ASSERT_TRUE(vg::ui::ClickControl(chooser, vg::browser::kIdChooserOk));
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrChooseArchive});
    EXPECT_TRUE(chooser.isVisible());
    list->setCurrentRow(2);
    ASSERT_TRUE(vg::ui::ClickControl(chooser, vg::browser::kIdChooserOk));
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.chosenPath, ArchiveFile(september));
    EXPECT_FALSE(chooser.choseFile);
}

TEST_F(ArchiveFixture, AChosenArchiveOpensInTheBrowseWindow) {
    Record(3);
    const std::string older = ArchiveAt(LocalTime(2004, 9, 30, 23, 59));
    Record(5, 10);
    const std::string newer = ArchiveAt(LocalTime(2004, 10, 2, 8, 15));
    Record(2, 100);
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    ASSERT_TRUE(browse.Engine().IsOpen());
    EXPECT_EQ(browse.Engine().GetImageCount(), 2u) << "the camera's own database first";
    // "Images:" shows the count of the database on screen, while it grows too.
    browse.Button(vg::browser::kIdTools)->click();
    auto shownCount = [&] { return qobject_cast<QLineEdit*>(browse.Control(vg::browser::kIdCount))->text(); };
    EXPECT_EQ(shownCount(), "2");
    Record(3, 200);
    EXPECT_TRUE(WaitFor([&] { return shownCount() == "5"; }, 5000)) << shownCount().toStdString();

    struct Case {
        int row;
        std::string folder;
        uint32_t images;
    } cases[] = {{0, newer, 5}, {1, older, 3}};
    for (const Case& c : cases) {
        vg::ui::ModalScript script(kShots);
        script.Then("133", [&](QDialog& d) {
            vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(c.row);
            EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
        });
        browse.Button(vg::browser::kIdArchives)->click();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Problems().empty());
        ASSERT_TRUE(browse.Engine().IsOpen()) << c.folder;
        EXPECT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(c.folder));
        EXPECT_EQ(browse.Engine().GetImageCount(), c.images) << c.folder;
        EXPECT_EQ(shownCount(), QString::number(c.images)) << c.folder;
        EXPECT_FALSE(browse.IsBusy());
    }
    browse.FinishEventList();
    Shot(&browse, "browse_window_archive");

    // A file picked with the file dialog opens as it is.
    const std::string picked = ArchiveFile(newer);
    vg::ui::ModalScript script;
    script.Then("133", [](QDialog& d) { EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserBrowse)); })
        .Then(vg::browser::kOpenFileDialogName, [&](QDialog& d) {
            auto& files = static_cast<QFileDialog&>(d);
            // Typed into the name box, as a user would.
            auto* name = files.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(picked));
            static_cast<QDialog&>(files).accept();  // the file dialog checks that the file exists
        });
    browse.Button(vg::browser::kIdArchives)->click();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_EQ(browse.Engine().Database()->GetFilePath(), picked);
    EXPECT_EQ(browse.Engine().GetImageCount(), 5u);
}

TEST_F(ArchiveFixture, ADamagedArchiveIsRepairedReopensAndIsMarkedRepaired) {
    Record(12);
    const std::string corrupt = ArchiveAt(LocalTime(2004, 9, 30, 23, 59, 7), true);
    db.Close();
    Damage(ArchiveFile(corrupt));
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());

    vg::ui::ModalScript script(kShots);
    std::vector<QString> shownTexts;
    script.Then("133", [](QDialog& d) {
        vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(0);
        EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
    }).Then("160", [&](QDialog& d) {
        auto* status = vg::ui::Control<QLabel>(d, vg::browser::kIdRepairStatus);
        EXPECT_TRUE(WaitFor([&] {
            if (shownTexts.empty() || shownTexts.back() != status->text()) shownTexts.push_back(status->text());
            return !d.isVisible();
        })) << "the repair ends by itself";
    });
    browse.Button(vg::browser::kIdArchives)->click();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(script.Problems().empty());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{25}) << "the repair is offered, and no failure follows";

    std::string repaired = corrupt;
    repaired.replace(repaired.find("Corrupt"), 7, "Repaired");
    ASSERT_TRUE(browse.Engine().IsOpen());
    EXPECT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(repaired));
    EXPECT_EQ(browse.Engine().GetImageCount(), 12u) << "every image is back";
    EXPECT_FALSE(fs::exists(ArchiveBase() + "/" + corrupt));
    EXPECT_TRUE(fs::exists(dir / "db/Archives")) << "only the archive's own folder was renamed";
    ASSERT_FALSE(shownTexts.empty());
    EXPECT_TRUE(std::any_of(shownTexts.begin(), shownTexts.end(), [](const QString& t) { return t.startsWith("Adding Images"); }))
        << "the rebuild's progress reached the window";

    // The list now shows the archive without the damage marker.
    CDatabaseChooserDlg chooser(dir.Folder());
    chooser.cameraName = kDevice;
    chooser.cameraNumber = 1;
    chooser.show();
    EXPECT_EQ(chooser.List()->item(0)->text(), "2004/09/30, 23:59");
}

// A damaged archive on a disk with too little room: the repair touches nothing, and the box that
// says it could not be repaired says why, with how much room it needs and how much there is.
TEST_F(ArchiveFixture, ARepairThatCannotRunSaysWhyInItsBox) {
    Record(12);
    const std::string corrupt = ArchiveAt(LocalTime(2004, 9, 30, 23, 59, 7), true);
    db.Close();
    Damage(ArchiveFile(corrupt));
    const auto before = Files(ArchiveBase());
    vg::ImageDbEnv::Current().freeBytes = [](const std::string&) { return int64_t(1) << 20; };
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    vg::ui::ModalScript script(kShots);
    script.Then("133", [](QDialog& d) {
        vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(0);
        EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
    }).Then("160", [&](QDialog& d) { EXPECT_TRUE(WaitFor([&] { return !d.isVisible(); })) << "the repair ends by itself"; });
    browse.Button(vg::browser::kIdArchives)->click();
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(messages.Ids(), (std::vector<unsigned>{25, 57420})) << "offered, then why it could not be done";
    const std::string& text = messages.Entries()[1].text;
    EXPECT_TRUE(text.starts_with("The database could not be repaired. The repair needs ")) << text;
    EXPECT_TRUE(text.ends_with(" MB of free space on the disk of the database, and 1 MB are free.")) << text;
    EXPECT_EQ(Files(ArchiveBase()), before) << "nothing was touched";
    EXPECT_FALSE(browse.Engine().IsOpen());
}

// An archive whose index is gone but whose images remain as a stopped rebuild's working files
// is offered the repair and opens whole after it; an archive folder with nothing in it is said
// to be missing, with no repair offered.
TEST_F(ArchiveFixture, AMissingArchiveIsRepairedWhenItsImagesRemainElseReported) {
    Record(3);
    const std::string empty = ArchiveAt(LocalTime(2004, 9, 30, 23, 59));
    Record(5, 10);
    const std::string lost = ArchiveAt(LocalTime(2004, 10, 2, 8, 15));
    db.Close();
    for (const auto& e : fs::directory_iterator(ArchiveBase() + "/" + empty)) fs::remove(e.path());
    const std::string lostFile = ArchiveFile(lost);
    fs::remove(lostFile);
    for (const auto& e : fs::directory_iterator(ArchiveBase() + "/" + lost))
        if (e.path().extension() == ".pic") fs::rename(e.path(), fs::path(e.path()).replace_extension(".chk"));
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    const auto choose = [&](int row, bool repairs) {
        vg::ui::ModalScript script;
        script.Then("133", [row](QDialog& d) {
            vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(row);
            EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
        });
        if (repairs) script.Then("160", [](QDialog& d) { EXPECT_TRUE(WaitFor([&] { return !d.isVisible(); })); });
        browse.Button(vg::browser::kIdArchives)->click();
        EXPECT_TRUE(script.Done()) << row;
        EXPECT_TRUE(script.Problems().empty()) << row;
    };

    choose(1, false);
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrDatabaseMissing});
    EXPECT_NE(messages.Entries()[0].text.find(ArchiveFile(empty)), std::string::npos) << messages.Entries()[0].text;
    EXPECT_FALSE(browse.Engine().IsOpen());
    EXPECT_TRUE(fs::exists(ArchiveBase() + "/" + empty)) << "nothing is removed";

    messages.Clear();
    choose(0, true);
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrRepairOffer});
    ASSERT_TRUE(browse.Engine().IsOpen());
    EXPECT_EQ(browse.Engine().Database()->GetFilePath(), lostFile) << "a folder not marked damaged keeps its name";
    EXPECT_EQ(browse.Engine().GetImageCount(), 5u) << "every image is back";
}

TEST_F(ArchiveFixture, ACancelledRepairKeepsEveryFileAndTheArchiveName) {
    Record(6);
    const std::string corrupt = ArchiveAt(LocalTime(2004, 9, 30, 23, 59, 7), true);
    Record(2, 100);  // the camera's own database, open when the archive is chosen
    db.Close();
    const std::string file = ArchiveFile(corrupt);
    Damage(file);
    const auto before = Files(dir.Path());
    // The rebuild holds at its first record until this database's stop event is signalled.
    std::atomic<bool> entered{false};
    gate = [&] {
        entered = true;
        const auto stop = vg::NamedEvents::Open(RebuildStopEventName(file));
        for (int i = 0; i < 2000 && !(stop && stop->IsSet()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    browse.Button(vg::browser::kIdTools)->click();
    auto* time = browse.findChild<QTimeEdit*>("DTPTime");
    ASSERT_TRUE(btest::PicturesArrived(&browse));
    ASSERT_TRUE(browse.ImageView()->HasImage());
    const QString shownTime = time->text();
    EXPECT_EQ(qobject_cast<QLineEdit*>(browse.Control(vg::browser::kIdCount))->text(), "2");
    // What an export of the camera's database said.
    browse.Control(vg::browser::kIdStatus)->setProperty("text", "729 files exported.");

    vg::ui::ModalScript script;
    script.Then("133", [](QDialog& d) {
        vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(0);
        EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
    }).Then("160", [&](QDialog& d) {
        ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
        vg::ui::SaveShot(d, kShots, "repair_dialog");
        // No keeps the repair going; Yes stops it.
        messages.AnswerFor(vg::browser::kStrRepairAskCancel, vg::MessageAnswer::No);
        EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdRepairCancel));
        EXPECT_TRUE(d.isVisible());
        messages.AnswerFor(vg::browser::kStrRepairAskCancel, vg::MessageAnswer::Yes);
        EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdRepairCancel));
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(vg::ui::Control<QLabel>(d, vg::browser::kIdRepairStatus)->text(), "Stopping the repair...");
        EXPECT_TRUE(static_cast<CBrowserRepairDlg&>(d).Cancelled());
    });
    browse.Button(vg::browser::kIdArchives)->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(messages.Ids(), (std::vector<unsigned>{25, 209, 209, 57347}));
    EXPECT_FALSE(browse.Engine().IsOpen());
    EXPECT_EQ(Files(dir.Path()), before) << "every file is still there";
    EXPECT_TRUE(fs::exists(file)) << "the archive keeps its name";

    // No database is open, and the window says so: none of the previous one's picture, time or
    // count, and no marks or exports to take them from.
    EXPECT_FALSE(browse.ImageView()->HasImage());
    EXPECT_NE(shownTime.trimmed(), "");
    EXPECT_EQ(time->text().trimmed(), "");
    EXPECT_EQ(qobject_cast<QLineEdit*>(browse.Control(vg::browser::kIdCount))->text(), "");
    EXPECT_EQ(browse.Control(vg::browser::kIdStatus)->property("text").toString(), "") << "of another database";
    for (int id : {vg::browser::kIdSetStart, vg::browser::kIdSetEnd, vg::browser::kIdExport, vg::browser::kIdAvi,
                   vg::browser::kIdPrint, vg::browser::kIdGoTo, vg::browser::kIdPlay})
        EXPECT_FALSE(browse.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(browse.Control(vg::browser::kIdArchives)->isEnabled()) << "another archive can be chosen";
    Shot(&browse, "browse_window_repair_cancelled");
}

// The operator stops a repair while it adds images (Escape, Yes): the archive does not open with
// the images added so far. Its next open offers the repair again, and that one brings every image
// back, each one shown as recorded.
TEST_F(ArchiveFixture, ARepairCancelledWhileAddingIsOfferedAgainAndBringsEveryImageBack) {
    Record(30);
    const std::string corrupt = ArchiveAt(LocalTime(2004, 9, 30, 23, 59, 7), true);
    db.Close();
    const std::string file = ArchiveFile(corrupt);
    Damage(file);
    // The rebuild holds at its tenth image until this database's stop event is signalled.
    std::atomic<bool> adding{false};
    int adds = 0;
    vg::ImageDbEnv::Current().rebuildStep = [&](const char* step) {
        if (std::string(step) != "add" || ++adds != 10) return;
        adding = true;
        const auto stop = vg::NamedEvents::Open(RebuildStopEventName(file));
        for (int i = 0; i < 2000 && !(stop && stop->IsSet()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    const auto chooseArchive = [&](const std::function<void(QDialog&)>& repair) {
        vg::ui::ModalScript script(kShots);
        script.Then("133", [](QDialog& d) {
            vg::ui::Control<QListWidget>(d, vg::browser::kIdArchiveList)->setCurrentRow(0);
            EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserOk));
        }).Then("160", repair);
        browse.Button(vg::browser::kIdArchives)->click();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(script.Problems().empty());
    };
    chooseArchive([&](QDialog& d) {
        ASSERT_TRUE(WaitFor([&] { return adding.load(); }));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(messages.Ids(), (std::vector<unsigned>{25, 209, 57347}));
    EXPECT_FALSE(browse.Engine().IsOpen()) << "not with a third of its images";

    messages.Clear();
    chooseArchive([](QDialog& d) { EXPECT_TRUE(WaitFor([&] { return !d.isVisible(); })); });
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{25}) << "the repair is offered again, and succeeds";
    ASSERT_TRUE(browse.Engine().IsOpen());
    vg::ImageDatabase* shown = browse.Engine().Database();
    uint32_t playable = 0;
    for (int ok = shown->MoveFirst(true); ok; ok = shown->MoveNext(true))
        playable += shown->GetImageSize() == Picture().size() &&
                    std::equal(Picture().begin(), Picture().end(), shown->GetImageData());
    EXPECT_EQ(playable, 30u) << "images reachable of 30";
}

// The recorder archives a camera's audio with its database, under the database path (here not
// the program folder): the browse window finds it there, and plays it on the recorder's sound
// device; a device that does not open is said in a box, and a working one set meanwhile is taken.
TEST_F(ArchiveFixture, AnArchivesAudioIsFoundWithItsDatabaseAndPlaysOnTheRecordersDevice) {
    auto settings = [&](const std::string& device) {
        std::ofstream(dir / "Vigilor2.ini") << "[General]\r\nSoundDevice=" + device +
                                                   "\r\n[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n"
                                                   "[Cameras]\r\nMonitorDevice01=" + kDevice + "\r\nMonitorCamera01=1\r\n[" +
                                                   kDevice + "]\r\nLabel=Hall\r\nAudioSupport=1\r\nLabel1=Door\r\n"
                                                   "DatabasePath1=" + dir.Path() + "/db\r\n";
    };
    settings("vg_no_such_sound_device");
    Record(1);  // makes the camera's folder, where the recorder also keeps its audio
    vg::AudioIndex writer;
    ASSERT_EQ(writer.Open(dir / ("db/" + kDevice + "_1/"), false), 1);
    writer.SetCodecId(0);
    std::vector<uint8_t> bytes(4000);  // half a second of mu-law
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    writer.Write(bytes.data(), uint32_t(bytes.size()));
    // The file spans the wall-clock time it was open.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    writer.CloseFile();
    vg::AudioIndexEntry entry{};
    ASSERT_EQ(writer.GetEntry(writer.EntryCount() - 1, &entry), 1);
    writer.Close();
    // Pictures while the audio was recorded.
    for (int i = 0; i < 4; ++i) {
        const auto& b = Picture();
        ASSERT_TRUE(db.AddImageAt(b.data(), uint32_t(b.size()), entry.start + uint64_t(50 + i * 100) * kMs, 0, 0));
    }
    db.Flush();
    const std::string archive = ArchiveAt(LocalTime(2004, 10, 2, 8, 15));
    db.Close();
    ASSERT_TRUE(fs::exists(ArchiveBase() + "/" + archive + "/audio.idx"));
    ASSERT_FALSE(fs::exists(dir / "Archives"));

    vg::browser::InstallArchiveTools();
    vg::browser::InstallAudioHooks();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    auto* source = qobject_cast<QComboBox*>(browse.Control(vg::browser::kIdAudioSource));
    ASSERT_EQ(source->count(), 2);
    source->setCurrentIndex(1);
    emit source->activated(1);
    ASSERT_TRUE(ChooseNewestArchive(browse));
    ASSERT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(archive));
    EXPECT_TRUE(browse.Engine().IsAudioIndexOpen()) << "the archive's audio is found with its database";
    const uint64_t inside = entry.start + 150 * kMs;  // a picture while the audio was recorded
    ASSERT_GT(entry.end, inside);
    browse.Engine().GoToTime(inside);
    QAbstractButton* play = browse.Button(vg::browser::kIdPlayAudio);
    ASSERT_TRUE(play->isEnabled());

    play->click();
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrSoundOff});
    EXPECT_NE(messages.Entries()[0].text.find("\"vg_no_such_sound_device\""), std::string::npos)
        << messages.Entries()[0].text;

    const std::string sound = dir / "sound.raw";
    settings(vg::test::FileSoundDevice(sound));
    browse.Engine().StopPlay();
    browse.Engine().GoToTime(inside);
    ASSERT_TRUE(play->isEnabled());
    play->click();
    EXPECT_EQ(messages.Ids().size(), 1u) << "no box when the sound plays";
    vg::browser::CBrowserAudio& audio = vg::browser::CBrowserAudio::For(browse);
    ASSERT_TRUE(audio.Player().Output().WaitIdle(20000));
    browse.Engine().StopPlay();
    vg::CAudioDecoder decoder;
    const uint32_t decoded = vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, audio.AudioIndex().Index()->EntryPath(entry));
    ASSERT_GT(decoded, 0u);
    const std::vector<int16_t> played = vg::test::ReadSamples(sound);
    ASSERT_GE(played.size(), size_t(decoder.GetOutputSize()));
    EXPECT_TRUE(std::equal(decoder.GetOutput(), decoder.GetOutput() + decoder.GetOutputSize(), played.begin()))
        << "the archived audio, on the configured device";

    // Audio that cannot be read (its file gone) is silent without blaming the working device.
    ASSERT_TRUE(fs::remove(audio.AudioIndex().Index()->EntryPath(entry)));
    browse.Engine().GoToTime(inside);
    ASSERT_TRUE(play->isEnabled());
    play->click();
    browse.Engine().StopPlay();
    EXPECT_EQ(messages.Ids().size(), 1u) << "no box about the sound device";
    EXPECT_TRUE(audio.Player().HasDevice()) << "the device is kept";
}

// The audio heard is always that of the database on screen, from the first instant of its file:
// an audio source chosen after an archive was opened plays the archive's audio (not the
// camera's live audio recorded since), and a picture taken exactly when an audio file began
// offers and plays that file.
TEST_F(ArchiveFixture, TheAudioIsTheDatabaseOnScreensFromTheFirstInstantOfItsFile) {
    const std::string sound = dir / "sound.raw";
    std::ofstream(dir / "Vigilor2.ini") << "[General]\r\nSoundDevice=" + vg::test::FileSoundDevice(sound) +
                                               "\r\n[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n"
                                               "[Cameras]\r\nMonitorDevice01=" + kDevice + "\r\nMonitorCamera01=1\r\n[" +
                                               kDevice + "]\r\nLabel=Hall\r\nAudioSupport=1\r\nLabel1=Door\r\n"
                                               "DatabasePath1=" + dir.Path() + "/db\r\n";
    // One finished audio file in the camera's folder, of the given byte pattern.
    auto recordAudio = [&](uint8_t pattern) {
        vg::AudioIndex writer;
        EXPECT_EQ(writer.Open(dir / ("db/" + kDevice + "_1/"), false), 1);
        writer.SetCodecId(0);
        std::vector<uint8_t> bytes(4000);  // half a second of mu-law
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * pattern);
        writer.Write(bytes.data(), uint32_t(bytes.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the file spans the time it was open
        writer.CloseFile();
        vg::AudioIndexEntry entry{};
        EXPECT_EQ(writer.GetEntry(writer.EntryCount() - 1, &entry), 1);
        return entry;
    };
    Record(1);
    const vg::AudioIndexEntry archived = recordAudio(7);
    // A picture at the very first instant of the audio file, and one inside it.
    for (uint64_t at : {archived.start, archived.start + 100 * kMs}) {
        const auto& b = Picture();
        ASSERT_TRUE(db.AddImageAt(b.data(), uint32_t(b.size()), at, 0, 0));
    }
    db.Flush();
    const std::string archive = ArchiveAt(LocalTime(2004, 10, 2, 8, 15));
    // The camera goes on recording: new live audio with other sound.
    Record(1, 100000);
    const vg::AudioIndexEntry live = recordAudio(3);
    db.Close();

    vg::browser::InstallArchiveTools();
    vg::browser::InstallAudioHooks();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    auto* source = qobject_cast<QComboBox*>(browse.Control(vg::browser::kIdAudioSource));
    ASSERT_EQ(source->count(), 2);
    ASSERT_EQ(source->currentData().toInt(), -1) << "no audio source at first";
    ASSERT_TRUE(ChooseNewestArchive(browse));
    ASSERT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(archive));
    EXPECT_FALSE(browse.Engine().IsAudioIndexOpen());

    // The source chosen now: the archive's audio, not the live audio.
    source->setCurrentIndex(1);
    emit source->activated(1);
    ASSERT_TRUE(browse.Engine().IsAudioIndexOpen());
    vg::browser::CBrowserAudio& audio = vg::browser::CBrowserAudio::For(browse);
    uint64_t start = 0;
    std::string file;
    ASSERT_TRUE(audio.AudioIndex().FindFileAt(archived.start, &start, &file));
    EXPECT_EQ(file.rfind(ArchiveBase() + "/" + archive + "/", 0), 0u) << file;
    EXPECT_FALSE(audio.AudioIndex().FindFileAt(live.start + kMs, &start)) << "the live audio is not on screen";

    // The picture at the file's first instant offers and plays it.
    browse.Engine().GoToTime(archived.start);
    ASSERT_EQ(browse.Engine().GetCurrentTime(), archived.start);
    QAbstractButton* play = browse.Button(vg::browser::kIdPlayAudio);
    ASSERT_TRUE(play->isEnabled());
    play->click();
    ASSERT_TRUE(audio.Player().Output().WaitIdle(20000));
    browse.Engine().StopPlay();
    EXPECT_TRUE(messages.Ids().empty());
    vg::CAudioDecoder decoder;
    ASSERT_GT(vg::CDirectSoundPlayer::DecodeAdtFile(&decoder, file), 0u);
    const std::vector<int16_t> played = vg::test::ReadSamples(sound);
    ASSERT_GE(played.size(), size_t(decoder.GetOutputSize()));
    EXPECT_TRUE(std::equal(decoder.GetOutput(), decoder.GetOutput() + decoder.GetOutputSize(), played.begin()))
        << "the archived audio from its first instant";
}

struct RepairWorkerFixture : ArchiveFixture {
    // A damaged database of camera n in its own folder (the recorder's layout).
    std::string MakeDamaged(int camera, int images) {
        vg::ImageDatabase other;
        other.SetPath(dir / "db", camera, "Lobby");
        EXPECT_TRUE(other.Open(1, 1));
        for (int i = 0; i < images; ++i) {
            auto b = Block(static_cast<uint32_t>(i));
            EXPECT_TRUE(other.AddImageAt(b.data(), static_cast<uint32_t>(b.size()),
                                         BaseTime() + static_cast<uint64_t>(i) * 1000 * kMs, 0, 0));
        }
        other.Close();
        Damage(other.GetFilePath());
        return other.GetFilePath();
    }
    static uint32_t Count(const std::string& path) {
        vg::ImageDatabase check;
        check.SetFilePath(path);
        return check.Open(1, 0) ? check.GetImageCount() : 0;
    }
};

TEST_F(RepairWorkerFixture, ACancelStopsOnlyItsOwnDatabase) {
    const std::string first = MakeDamaged(1, 5), second = MakeDamaged(2, 7);
    EXPECT_NE(RebuildStopEventName(first), RebuildStopEventName(second));
    const auto firstFiles = Files(dir / "db/Lobby_1");
    std::atomic<int> entered{0};
    std::atomic<bool> go{false};
    const auto firstStop = vg::NamedEvents::Create(RebuildStopEventName(first), false, false);
    // Both rebuilds hold at their first record; the first is released only by its own stop event.
    thread_local bool held = false;
    gate = [&] {
        if (held) return;
        held = true;
        ++entered;
        for (int i = 0; i < 2000 && !go && !firstStop->IsSet(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    std::atomic<int> finished{0};
    vg::browser::RepairWorker a(first, nullptr, [&] { ++finished; });
    vg::browser::RepairWorker b(second, nullptr, [&] { ++finished; });
    a.Start();
    b.Start();
    ASSERT_TRUE(WaitFor([&] { return entered == 2; }));
    a.Cancel();
    EXPECT_TRUE(a.Cancelled());
    EXPECT_FALSE(a.Succeeded());
    EXPECT_TRUE(b.Running()) << "the other database's rebuild goes on";
    go = true;
    ASSERT_TRUE(WaitFor([&] { return finished == 1; }));
    b.Join();
    EXPECT_TRUE(b.Succeeded());
    EXPECT_EQ(Count(second), 7u);
    EXPECT_EQ(Files(dir / "db/Lobby_1"), firstFiles) << "nothing of the cancelled database was touched";
}

TEST_F(RepairWorkerFixture, AFailedRebuildDeletesNothing) {
    struct Case {
        const char* what;
        bool noRoom;
        bool imageFiles;
    } cases[] = {{"too little free space", true, true}, {"no image files to rebuild from", false, false}};
    int camera = 1;
    for (const Case& c : cases) {
        // Made with room to spare: the engine refuses to store into the room it keeps free.
        vg::ImageDbEnv::Current().freeBytes = [](const std::string&) { return int64_t(-1); };
        const std::string path = MakeDamaged(camera++, 4);
        const std::string folder = path.substr(0, path.rfind('/'));
        if (!c.imageFiles)
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().extension() != ".pqz") fs::remove(e.path());
        vg::ImageDbEnv::Current().freeBytes = [&](const std::string&) { return c.noRoom ? int64_t(1024) : int64_t(-1); };
        const auto before = Files(folder);
        std::vector<std::string> texts;
        std::atomic<bool> done{false};
        vg::browser::RepairWorker worker(path, [&](const std::string& t) { texts.push_back(t); }, [&] { done = true; });
        worker.Start();
        ASSERT_TRUE(WaitFor([&] { return done.load(); })) << c.what;
        worker.Join();
        EXPECT_FALSE(worker.Succeeded()) << c.what;
        EXPECT_EQ(Files(folder), before) << c.what << ": every file is still there";
        // Why, in the operator's words: how much room it needs and how much there is. A rebuild
        // that found nothing to take ran whole; that its database does not open says the rest.
        if (c.noRoom) {
            EXPECT_TRUE(worker.WhyNot().starts_with("The repair needs ")) << worker.WhyNot();
            EXPECT_TRUE(worker.WhyNot().ends_with(" MB of free space on the disk of the database, and 0 MB are free."))
                << worker.WhyNot();
        } else {
            EXPECT_EQ(worker.WhyNot(), "");
        }
    }
}

}  // namespace

// The recorder purges the oldest archive when its disk runs short of space, also one that a browse
// window shows: the window's open files read on, but the next picture it shows finds the archive
// gone. It says so (not that a database was never there, nor offers a repair of what a purge still
// under way left), and lets the archive's files and its audio go.
TEST_F(ArchiveFixture, ABrowseWindowWhoseArchiveWasPurgedSaysSo) {
    const std::string sound = dir / "sound.raw";
    std::ofstream(dir / "Vigilor2.ini") << "[General]\r\nSoundDevice=" + vg::test::FileSoundDevice(sound) +
                                               "\r\n[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n"
                                               "[Cameras]\r\nMonitorDevice01=" + kDevice + "\r\nMonitorCamera01=1\r\n[" +
                                               kDevice + "]\r\nLabel=Hall\r\nAudioSupport=1\r\nLabel1=Door\r\n"
                                               "DatabasePath1=" + dir.Path() + "/db\r\n";
    vg::browser::InstallArchiveTools();
    vg::browser::InstallAudioHooks();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    auto* source = qobject_cast<QComboBox*>(browse.Control(vg::browser::kIdAudioSource));
    ASSERT_EQ(source->count(), 2);
    source->setCurrentIndex(1);
    emit source->activated(1);
    vg::browser::CBrowserAudio& audio = vg::browser::CBrowserAudio::For(browse);

    struct Case {
        const char* what;
        bool onlyIndex;  // the purge has removed the index, not yet the image files
        time_t at;
    } cases[] = {{"the whole folder removed", false, LocalTime(2004, 9, 30, 23, 59)}};
    int offset = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        Record(3, offset);
        offset += 100;
        {  // the camera's audio, archived with its database
            vg::AudioIndex writer;
            ASSERT_EQ(writer.Open(dir / ("db/" + kDevice + "_1/"), false), 1);
            writer.SetCodecId(0);
            std::vector<uint8_t> bytes(800, 0x55);
            writer.Write(bytes.data(), uint32_t(bytes.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            writer.CloseFile();
            writer.Close();
        }
        const std::string archived = ArchiveAt(c.at);
        ASSERT_TRUE(fs::exists(ArchiveBase() + "/" + archived + "/audio.idx"));
        ASSERT_TRUE(ChooseNewestArchive(browse));
        ASSERT_TRUE(browse.Engine().IsOpenedAsFile());
        ASSERT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(archived));
        ASSERT_TRUE(browse.Engine().IsAudioIndexOpen());
        browse.Button(vg::browser::kIdFirst)->click();
        ASSERT_TRUE(messages.Ids().empty());

        if (c.onlyIndex) {
            for (const auto& e : fs::directory_iterator(ArchiveBase() + "/" + archived))
                if (e.path().extension() != ".pic") fs::remove(e.path());
        } else vg::RemoveFolderTree(ArchiveBase() + "/" + archived);
        const auto left = c.onlyIndex ? Files(ArchiveBase() + "/" + archived) : std::map<std::string, uintmax_t>{};
        browse.Button(vg::browser::kIdNext)->click();
        ASSERT_TRUE(WaitFor([&] { return !messages.Ids().empty(); }, 5000));
        EXPECT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrArchiveGone}) << "no repair offered";
        EXPECT_FALSE(browse.Engine().IsOpen()) << "the archive's files are let go";
        EXPECT_FALSE(browse.Engine().IsAudioIndexOpen());
        EXPECT_FALSE(audio.AudioIndex().IsOpen()) << "the archive's audio is let go";
        EXPECT_FALSE(browse.Control(vg::browser::kIdNext)->isEnabled());
        if (c.onlyIndex) EXPECT_EQ(Files(ArchiveBase() + "/" + archived), left) << "the purge's files are left to it";
        else Shot(&browse, "browse_window_archive_purged");
    }
}

// An archive purged while the export dialog works on it stays open until the export ends (the
// dialog reads its database), and is said gone then.
TEST_F(ArchiveFixture, AnArchivePurgedDuringAnExportIsSaidGoneAfterIt) {
    Record(4);
    const std::string archived = ArchiveAt(LocalTime(2004, 9, 30, 23, 59));
    Record(2, 100);
    vg::browser::InstallArchiveTools();
    vg::browser::InstallExportHooks();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    ASSERT_TRUE(ChooseNewestArchive(browse));
    ASSERT_TRUE(browse.Engine().IsOpenedAsFile());
    browse.Button(vg::browser::kIdFirst)->click();
    browse.Button(vg::browser::kIdSetStart)->click();
    browse.Button(vg::browser::kIdLast)->click();
    browse.Button(vg::browser::kIdSetEnd)->click();
    messages.Clear();

    const std::string out = dir / "out";
    const vg::ImageDatabase* exported = browse.Engine().Database();
    vg::ui::ModalScript script;
    script.Then("152", [&](QDialog& d) {
        vg::RemoveFolderTree(ArchiveBase() + "/" + archived);
        browse.ShowCurrentTime();  // the playback timer's step while the dialog is open
        WaitFor([] { return false; }, 200);
        EXPECT_TRUE(messages.Ids().empty());
        EXPECT_EQ(browse.Engine().Database(), exported) << "the database under the dialog is kept";
        d.findChild<QLineEdit*>("1014")->setText(QString::fromStdString(out));
        vg::ui::ClickControl(d, 1);
    });
    browse.Button(vg::browser::kIdExport)->click();
    ASSERT_TRUE(script.Done());
    // The export worked on the database it was given (whose image files the purge took).
    ASSERT_EQ(messages.Ids().size(), 1u);
    EXPECT_EQ(messages.Entries()[0].text, "4 images could not be read from the database and were not exported.");
    ASSERT_TRUE(WaitFor([&] { return messages.Ids().size() == 2; }, 5000)) << "the deletion noticed after the export";
    EXPECT_EQ(messages.Ids().back(), vg::browser::kStrArchiveGone);
    EXPECT_FALSE(browse.Engine().IsOpen());
}

// An archive refused before anything changed (its path too long) leaves the archive on screen as
// it was: a later repair of it still renames its archive folder.
TEST_F(ArchiveFixture, ARefusedArchiveChoiceLeavesTheArchiveOnScreenAsItWas) {
    Record(3);
    const std::string archived = ArchiveAt(LocalTime(2004, 9, 30, 23, 59));
    vg::browser::InstallArchiveTools();
    CBrowserDlg browse(dir.Folder());
    ASSERT_TRUE(browse.Create());
    ASSERT_TRUE(ChooseNewestArchive(browse));
    ASSERT_TRUE(browse.Engine().IsArchiveFolder());

    const std::string folder = dir / (std::string(200, 'x') + "/" + std::string(200, 'y') + "/" + std::string(200, 'z'));
    fs::create_directories(folder);
    const std::string tooLong = folder + "/" + kDevice + "_1.pqz";
    std::ofstream(tooLong) << "";
    vg::ui::ModalScript script;
    script.Then("133", [](QDialog& d) { EXPECT_TRUE(vg::ui::ClickControl(d, vg::browser::kIdChooserBrowse)); })
        .Then(vg::browser::kOpenFileDialogName, [&](QDialog& d) {
            d.findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(tooLong));
            d.accept();
        });
    browse.Button(vg::browser::kIdArchives)->click();
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{vg::browser::kStrOpenPathTooLong});
    ASSERT_TRUE(browse.Engine().IsOpen());
    EXPECT_EQ(browse.Engine().Database()->GetFilePath(), ArchiveFile(archived));
    EXPECT_TRUE(browse.Engine().IsArchiveFolder()) << "the archive on screen is still an archive folder";
}
