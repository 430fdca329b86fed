// The exports driven from the browse window, read back by ffprobe, ffmpeg and the file system.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/export/AviExport.h"
#include "browser/export/ExportDlg.h"
#include "browser/export/ExportMessages.h"
#include "browser/export/ExportStrings.h"
#include "browser/export/TimeStampText.h"
#include "browser/export/tests/ExportFixture.h"
#include "browser/ui/BrowserDlg.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "platform/LanguageLibrary.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TempFolder.h"

namespace {

const vg::LanguageLibrary& Language() {
    static vg::LanguageLibrary* lib = [] {
        auto* l = new vg::LanguageLibrary;
        EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
        vg::LanguageLibrary::SetCurrent(l);
        return l;
    }();
    return *lib;
}

// One camera of 350 x 288 pixels (rows that need padding) with eight pictures (imageCount)
// 200 ms apart, marks on the second and the last but one.
struct ExportWindowFixture : ::testing::Test {
    // Changes the database before the window opens it.
    virtual void BeforeWindow() {}
    void SetUp() override {
        btest::App();
        Language();
        vg::SetMessagePresenter(&messages);
        vg::browser::InstallExportHooks();
        std::ofstream(dir / "Vigilor2.ini")
            << "[Screen]\r\nWidth=1\r\nHeight=1\r\nHotSpotMode=0\r\n[Cameras]\r\nMonitorDevice01=00408C000001\r\n"
               "MonitorCamera01=1\r\n[00408C000001]\r\nLabel=Hall\r\nAudioSupport=0\r\nLabel1=Gate\r\n"
               "DatabasePath1=" +
                   dir.Path() + "/db/\r\n";
        vg::ImageDatabase db;
        db.SetPath(dir / "db", 1, "00408C000001");
        ASSERT_TRUE(db.Open(1, 1));
        for (int i = 0; i < imageCount; ++i) {
            jpegs.push_back(etest::Jpeg(350, 288, i % 32));
            db.AddImageAt(jpegs.back().data(), uint32_t(jpegs.back().size()), Time(i), 0, 0);
        }
        db.SetLimitAgeAndCount(vg::SysTimeSpan(4000, 0, 0, 0, 0), 500);
        db.Close();
        BeforeWindow();
        dlg = std::make_unique<CBrowserDlg>(dir.Folder());
        ASSERT_TRUE(dlg->Create());
        dlg->show();
        messages.Clear();  // no report library in this program folder
        // Marks on the second and the last but one picture, set in reverse order.
        dlg->Engine().GoToTime(Time(imageCount - 2));
        dlg->findChild<QPushButton*>("1019")->click();
        dlg->Engine().GoToTime(Time(1));
        dlg->findChild<QPushButton*>("1020")->click();
    }
    void TearDown() override {
        dlg.reset();
        CBrowserDlg::Hooks() = {};
        vg::SetMessagePresenter(nullptr);
    }
    static uint64_t Time(int i) { return etest::BaseTime() + uint64_t(i) * 200 * etest::kMs + 7 * etest::kMs; }
    QString Status() { return dlg->findChild<QLineEdit*>("1023")->text(); }
    // Runs an AVI export of the marks to path in the frame format given (its control id).
    void StartAvi(const std::string& path, const char* format = "1062", bool stamp = false) {
        vg::ui::ModalScript script;
        script
            .Then("101",
                  [&](QDialog& d) {
                      d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(path));
                      d.findChild<QCheckBox*>("1055")->setChecked(stamp);
                      vg::ui::ClickControl(d, 1);
                  })
            .Then("103", [&](QDialog& d) {
                d.findChild<QRadioButton*>(format)->setChecked(true);
                vg::ui::ClickControl(d, 1);
            });
        dlg->findChild<QPushButton*>("1022")->click();
        EXPECT_TRUE(script.Done());
    }
    // Lets queued status texts and boxes of the worker reach the window.
    void WaitForMessages() {
        for (int i = 0; i < 500 && messages.Entries().empty(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        QCoreApplication::processEvents();
    }

    int imageCount = 8;
    vg::test::TempFolder dir;
    vg::RecordingPresenter messages;
    std::vector<std::vector<uint8_t>> jpegs;
    std::unique_ptr<CBrowserDlg> dlg;
};

TEST_F(ExportWindowFixture, AviOfTheMarkedRangeInBothFormats) {
    for (const char* format : {"1061", "1062"}) {
        const std::string path = dir / (std::string("range") + format + ".avi");
        vg::ui::ModalScript script(VIGIL_BINARY_DIR "/shots");
        script
            .Then("101",
                  [&](QDialog& d) {
                      d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(path));
                      vg::ui::ClickControl(d, 1);
                  })
            .Then("103", [&](QDialog& d) {
                d.findChild<QRadioButton*>(format)->setChecked(true);
                vg::ui::ClickControl(d, 1);
            });
        dlg->findChild<QPushButton*>("1022")->click();
        EXPECT_TRUE(script.Done());
        ASSERT_TRUE(vg::browser::CAviExport::For(*dlg).WaitFinished(15000));
        QCoreApplication::processEvents();
        EXPECT_EQ(Status().toStdString(), "The AVI file " + path + " is finished.");
        const bool raw = std::string(format) == "1061";
        EXPECT_EQ(etest::Probe(path), std::string(raw ? "rawvideo" : "mjpeg") + ",350,288,15/1,6");
        const auto frames = etest::Frames(path, dir / "frames.raw");
        const size_t frameBytes = 350 * 288 * 3;
        ASSERT_EQ(frames.size(), frameBytes * 6);
        for (int i = 0; i < 6; ++i) {
            vg::JpegImage decoded(jpegs[size_t(i) + 1].data(), uint32_t(jpegs[size_t(i) + 1].size()));
            EXPECT_LE(etest::MeanDifference(decoded.GetPixels(), frames.data() + size_t(i) * frameBytes, frameBytes),
                      raw ? 0.0 : 2.0)
                << format << " frame " << i;
        }
    }
}

TEST_F(ExportWindowFixture, CancelledFrameFormatLeavesNoExport) {
    vg::ui::ModalScript script;
    script
        .Then("101",
              [&](QDialog& d) {
                  d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(dir / "x.avi"));
                  vg::ui::ClickControl(d, 1);
              })
        .Then("103", [](QDialog& d) { vg::ui::ClickControl(d, 2); });
    dlg->findChild<QPushButton*>("1022")->click();
    EXPECT_FALSE(vg::browser::CAviExport::For(*dlg).IsAviRunning());
    EXPECT_EQ(Status(), "The AVI file was not created.") << "nothing was written: never \"finished\"";
    EXPECT_FALSE(std::filesystem::exists(dir / "x.avi"));
}

// Closing the window during an export stops the worker before the window goes, and what was
// written is a file ffprobe reads.
TEST_F(ExportWindowFixture, ClosingTheWindowStopsTheExportWithAValidFile) {
    const std::string path = dir / "closed.avi";
    vg::ui::ModalScript script;
    script
        .Then("101",
              [&](QDialog& d) {
                  d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(path));
                  vg::ui::ClickControl(d, 1);
              })
        .Then("103", [](QDialog& d) { vg::ui::ClickControl(d, 1); });
    dlg->findChild<QPushButton*>("1022")->click();
    dlg->CloseBrowser();
    EXPECT_FALSE(vg::browser::CAviExport::For(*dlg).IsAviRunning());
    dlg.reset();
    const std::string probe = etest::Probe(path);
    EXPECT_EQ(probe.rfind("mjpeg,350,288,15/1,", 0), 0u) << probe;
}

// With no database open the AVI button stays only while an export runs: a press then only offers
// to stop it (no marks or image count of a database that is gone are looked at), and the button
// goes off once the export has ended.
TEST_F(ExportWindowFixture, WithoutADatabaseTheAviButtonOnlyStopsTheRunningExport) {
    vg::ui::ModalScript script;
    script
        .Then("101",
              [&](QDialog& d) {
                  d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(dir / "stopped.avi"));
                  vg::ui::ClickControl(d, 1);
              })
        .Then("103", [](QDialog& d) { vg::ui::ClickControl(d, 1); });
    auto* avi = dlg->findChild<QPushButton*>("1022");
    avi->click();
    ASSERT_TRUE(script.Done());
    vg::RecordingPresenter yes(vg::MessageAnswer::Yes);
    vg::SetMessagePresenter(&yes);
    EXPECT_EQ(dlg->Engine().OpenDatabase(dir.Path(), 3, "Nowhere", 0, 0, 0), 0);
    if (avi->isEnabled()) avi->click();  // still running: the press is a stop
    ASSERT_TRUE(vg::browser::CAviExport::For(*dlg).WaitFinished(15000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(avi->isEnabled());
    for (const auto& e : yes.Entries()) EXPECT_TRUE(e.id != 3 && e.id != 20) << e.id;
    vg::SetMessagePresenter(&messages);
}

// A write that fails part way (the process's file-size limit) is reported as a failure naming
// the file and the cause, in the status line and in a box, never as "finished";
// the frames written before it still make a file ffprobe reads, and no temporary file is left.
TEST_F(ExportWindowFixture, AFailedWriteIsReportedAndTheFileStillReads) {
    const std::string path = dir / "full.avi";
    vg::ui::ModalScript script;
    script
        .Then("101",
              [&](QDialog& d) {
                  d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(path));
                  vg::ui::ClickControl(d, 1);
              })
        .Then("103", [](QDialog& d) {
            d.findChild<QRadioButton*>("1061")->setChecked(true);
            vg::ui::ClickControl(d, 1);
        });
    // Room for the headers (under 64 KiB) and two uncompressed frames (rows of 1052 bytes), not for
    // a third.
    constexpr rlim_t kChunk = 1052 * 288 + 8;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024 + 2 * kChunk;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    dlg->findChild<QPushButton*>("1022")->click();
    auto& avi = vg::browser::CAviExport::For(*dlg);
    const bool finished = avi.WaitFinished(15000);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(script.Done());
    for (int i = 0; i < 500 && messages.Entries().empty(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(avi.LastResult(), vg::browser::kAviWriteFailed);
    // The limit is not a full disk: the system's own reason is given.
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{57366});
    EXPECT_NE(messages.Entries()[0].text.find(path + " could not be written completely (" + std::strerror(EFBIG) + ")."),
              std::string::npos)
        << messages.Entries()[0].text;
    EXPECT_EQ(Status().toStdString(), messages.Entries()[0].text);
    EXPECT_EQ(etest::Probe(path), "rawvideo,350,288,15/1,2");
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".full.avi"), std::string::npos) << e.path();
}

// "Browse..." of both exports opens its file dialog through the modal-dialog seam, in front of
// the export dialog: at the folder or file typed, with the file types offered, and what is
// picked there is taken into the name box. An existing AVI file is asked about once, by OK,
// not by the file dialog.
TEST_F(ExportWindowFixture, BrowseOpensTheFileDialogThroughTheSeam) {
    std::filesystem::create_directories(dir / "start");
    std::filesystem::create_directories(dir / "picked");
    std::ofstream(dir / "picked.avi") << "an earlier export";
    struct Case {
        const char* exportButton;
        std::string exportDialog, field, fileDialog;
        std::string typed, folderShown, nameShown, picked;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
    };
    for (const Case& c :
         {Case{"1021", "152", "1014", vg::browser::kFolderDialogName, dir / "start", dir / "start", "",
               dir / "picked", QFileDialog::Directory, QFileDialog::AcceptOpen},
          Case{"1022", "101", "1152", vg::browser::kSaveFileDialogName, dir / "start/new.avi", dir / "start",
               "new.avi", dir / "picked.avi", QFileDialog::AnyFile, QFileDialog::AcceptSave}}) {
        QString taken;
        vg::ui::ModalScript script(VIGIL_BINARY_DIR "/shots");
        script
            .Then(c.exportDialog,
                  [&](QDialog& d) {
                      auto* field = d.findChild<QLineEdit*>(QString::fromStdString(c.field));
                      field->setText(QString::fromStdString(c.typed));
                      // A file dialog that runs its own loop past the seam is closed, not waited on.
                      QTimer bypass;
                      bypass.setSingleShot(true);
                      QObject::connect(&bypass, &QTimer::timeout, [] {
                          if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
                      });
                      bypass.start(3000);
                      EXPECT_TRUE(vg::ui::ClickControl(d, 1027));
                      taken = field->text();
                      vg::ui::ClickControl(d, 2);
                  })
            .Then(c.fileDialog, [&](QDialog& d) {
                auto& files = static_cast<QFileDialog&>(d);
                EXPECT_EQ(files.parentWidget()->objectName().toStdString(), c.exportDialog);
                EXPECT_EQ(files.directory().absolutePath().toStdString(), c.folderShown);
                EXPECT_EQ(files.fileMode(), c.mode);
                EXPECT_EQ(files.acceptMode(), c.accept);
                EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog));
                auto* name = files.findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                EXPECT_EQ(name->text().toStdString(), c.nameShown);
                if (c.accept == QFileDialog::AcceptSave) {
                    ASSERT_FALSE(files.nameFilters().isEmpty());
                    EXPECT_TRUE(files.nameFilters().first().contains("*.avi")) << files.nameFilters().first().toStdString();
                }
                name->setText(QString::fromStdString(c.picked));
                static_cast<QDialog&>(files).accept();  // the file dialog's own checks
            });
        dlg->findChild<QPushButton*>(c.exportButton)->click();
        EXPECT_TRUE(script.Done()) << c.fileDialog;
        EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
        EXPECT_EQ(script.Opened(), (std::vector<std::string>{c.exportDialog, c.fileDialog}));
        EXPECT_EQ(taken.toStdString(), c.picked);
    }
    EXPECT_TRUE(messages.Ids().empty());
    EXPECT_EQ(etest::ReadFile(dir / "picked.avi").size(), 17u);
}

// The AVI file's folder is made when it is missing; a folder that cannot be made is said (box and
// status) and no file is left, and so is a file that cannot be made in a folder that is there (a
// name of 254 bytes leaves no room for the name the file is written under until it is whole). A
// range without images is said before the file is asked for.
TEST_F(ExportWindowFixture, AnExportMakesItsFolderOrSaysWhyItHasNoFile) {
    std::ofstream(dir / "plain-file") << "x";
    struct Case {
        std::string path;
        int result;
        std::vector<unsigned> messages;
        std::string said;  // status and box
    } cases[] = {
        {dir / "missing/sub/x.avi", vg::browser::kAviDone, {}, "The AVI file " + dir.Path() + "/missing/sub/x.avi is finished."},
        // A bare name goes into the program folder, and the status says where it went.
        {"bare", vg::browser::kAviDone, {}, "The AVI file " + dir.Folder() + "bare.avi is finished."},
        {dir / "plain-file/sub/x.avi", vg::browser::kAviNoFolder, {57370},
         "The folder " + dir.Path() + "/plain-file/sub could not be created."},
        {dir / (std::string(250, 'n') + ".avi"), vg::browser::kAviNotCreated, {13}, "The AVI file was not created."},
    };
    auto& avi = vg::browser::CAviExport::For(*dlg);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        messages.Clear();
        StartAvi(c.path);
        ASSERT_TRUE(avi.WaitFinished(15000));
        if (!c.messages.empty()) WaitForMessages();
        QCoreApplication::processEvents();
        EXPECT_EQ(avi.LastResult(), c.result);
        EXPECT_EQ(messages.Ids(), c.messages);
        EXPECT_EQ(Status().toStdString(), c.said);
        if (c.result == vg::browser::kAviDone) {
            EXPECT_EQ(etest::Probe(c.path[0] == '/' ? c.path : dir.Folder() + c.path + ".avi"), "mjpeg,350,288,15/1,6");
        } else {
            ASSERT_FALSE(messages.Entries().empty());
            if (c.result == vg::browser::kAviNoFolder) {
                EXPECT_EQ(messages.Entries()[0].text, c.said);
            }
            std::error_code ec;
            EXPECT_FALSE(std::filesystem::exists(c.path, ec));
        }
    }

    // Between two pictures: no dialog is shown.
    messages.Clear();
    vg::ui::ModalScript none;
    avi.CreateAvi(Time(1) + 20 * etest::kMs, Time(1) + 120 * etest::kMs);
    EXPECT_FALSE(avi.IsAviRunning());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{20});
}

// A path that exists, typed or chosen, is asked about before anything is written: No keeps the
// dialog open and the file as it was; Yes replaces the file, and only with the whole new one.
TEST_F(ExportWindowFixture, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    const std::string path = dir / "kept.avi";
    std::ofstream(path) << "the old export";
    messages.AnswerFor(57365, vg::MessageAnswer::No);
    vg::ui::ModalScript script;
    script.Then("101", [&](QDialog& d) {
        d.findChild<QLineEdit*>("1152")->setText(QString::fromStdString(path));
        vg::ui::ClickControl(d, 1);
        EXPECT_TRUE(d.isVisible()) << "No keeps the dialog open";
        vg::ui::ClickControl(d, 2);
    });
    dlg->findChild<QPushButton*>("1022")->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Opened(), std::vector<std::string>{"101"});
    ASSERT_EQ(messages.Ids(), std::vector<unsigned>{57365});
    EXPECT_EQ(messages.Entries()[0].text, path + " already exists. Do you want to replace it?");
    EXPECT_EQ(etest::ReadFile(path).size(), 14u);

    messages.Clear();
    messages.AnswerFor(57365, vg::MessageAnswer::Yes);
    StartAvi(path);
    ASSERT_TRUE(vg::browser::CAviExport::For(*dlg).WaitFinished(15000));
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{57365});
    EXPECT_EQ(etest::Probe(path), "mjpeg,350,288,15/1,6");
}

// An export killed part way (SIGKILL) leaves the file it was to replace as it was, and the next
// export into that folder removes the temporary the killed one left.
TEST_F(ExportWindowFixture, AKilledExportKeepsTheOldFileAndTheNextExportSweepsItsTemporary) {
    const std::string old = dir / "old.avi";
    std::ofstream(old) << "the old export";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vg::browser::CAviWriter writer;
        bool ok = writer.Open(old, 350, 288, 15, vg::browser::CAviWriter::Codec::MotionJpeg) == 1;
        for (size_t i = 0; ok && i < 3; ++i) ok = writer.AddJpegFrame(jpegs[i].data(), uint32_t(jpegs[i].size()));
        (void)!write(ready[1], ok ? "1" : "0", 1);
        for (;;) pause();
    }
    close(ready[1]);
    char written = 0;
    EXPECT_EQ(read(ready[0], &written, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(written, '1');
    const auto temporaries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            n += e.path().filename().string().rfind(".old.avi.", 0) == 0;
        return n;
    };
    EXPECT_EQ(temporaries(), 1u);
    EXPECT_EQ(etest::ReadFile(old).size(), 14u);

    const std::string next = dir / "next.avi";
    StartAvi(next);
    ASSERT_TRUE(vg::browser::CAviExport::For(*dlg).WaitFinished(15000));
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(etest::ReadFile(old).size(), 14u);
    EXPECT_EQ(etest::Probe(next), "mjpeg,350,288,15/1,6");
}

TEST_F(ExportWindowFixture, JpegFilesNamedAndTimedByTheirRecords) {
    const std::string out = dir / "out/sub";
    // A file that already has the first picture's name is kept.
    std::filesystem::create_directories(out);
    const std::string taken = out + "/" + vg::browser::ExportFileName(Time(1));
    std::ofstream(taken) << "keep";
    vg::ui::ModalScript script(VIGIL_BINARY_DIR "/shots");
    script.Then("152", [&](QDialog& d) {
        d.findChild<QLineEdit*>("1014")->setText("relative/folder");
        vg::ui::ClickControl(d, 1);  // refused: not a full path
        d.findChild<QLineEdit*>("1014")->setText(QString::fromStdString(out));
        vg::ui::ClickControl(d, 1);
    });
    dlg->findChild<QPushButton*>("1021")->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{57353});
    EXPECT_EQ(Status().toStdString(), "6 files exported to " + out + ".");
    EXPECT_EQ(etest::ReadFile(taken).size(), 4u);
    EXPECT_EQ(vg::browser::ExportFileName(Time(1)), "20260301120000207.jpg");
    for (int i = 1; i <= 6; ++i) {
        std::string name = vg::browser::ExportFileName(Time(i));
        if (i == 1) name = name.substr(0, name.size() - 4) + "_2.jpg";
        const std::string path = out + "/" + name;
        EXPECT_EQ(etest::ReadFile(path), jpegs[size_t(i)]) << name;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const vg::SysTime t = vg::SysTime::FromFileTime(Time(i));
        std::tm tm{};
        tm.tm_year = t.GetYear() - 1900, tm.tm_mon = t.GetMonth() - 1, tm.tm_mday = t.GetDay();
        tm.tm_hour = t.GetHour(), tm.tm_min = t.GetMinute(), tm.tm_sec = t.GetSecond(), tm.tm_isdst = -1;
        EXPECT_EQ(st.st_mtim.tv_sec, std::mktime(&tm));
        EXPECT_EQ(st.st_mtim.tv_nsec, long(t.GetMilliseconds()) * 1000000L);
    }
}

// JPEG export failures are said, and the dialog still closes with what was written counted: a
// folder that cannot be made skips the images, and pictures that cannot be written (a file-size
// limit) are named in a box with the cause, counted out of the status and leave no cut file.
TEST_F(ExportWindowFixture, JpegExportFailuresAreReported) {
    std::ofstream(dir / "plain-file") << "x";
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);
    struct Case {
        std::string folder;
        rlim_t sizeLimit;  // 0: none
        unsigned message;
    };
    for (const Case& c : {Case{dir / "plain-file/sub", 0, 57370}, Case{out, 100 /* smaller than any picture */, 57374}}) {
        messages.Clear();
        vg::ui::ModalScript script;
        script.Then("152", [&](QDialog& d) {
            d.findChild<QLineEdit*>("1014")->setText(QString::fromStdString(c.folder));
            vg::ui::ClickControl(d, 1);
        });
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        if (c.sizeLimit) limit.rlim_cur = c.sizeLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        dlg->findChild<QPushButton*>("1021")->click();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(script.Done()) << c.folder;
        ASSERT_EQ(messages.Ids(), std::vector<unsigned>{c.message}) << c.folder;
        EXPECT_NE(messages.Entries().at(0).text.find(c.folder), std::string::npos);
        if (c.sizeLimit) {
            EXPECT_NE(messages.Entries()[0].text.find(c.folder + " (" + std::strerror(EFBIG) + ")."), std::string::npos);
        }
        EXPECT_EQ(Status().toStdString(), c.sizeLimit ? "0 files exported to " + out + "."
                                                      : "The folder " + c.folder + " could not be created.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// A range long enough that an export with time stamps is still running when it is stopped.
struct LongRangeFixture : ExportWindowFixture {
    LongRangeFixture() { imageCount = 200; }
};

// A second "Create AVI..." answered Yes stops the running export: the status shows "stopping"
// and "stopped", and keeps "stopped" through the next save dialog and after it, however many
// progress texts the stopped export had queued.
TEST_F(LongRangeFixture, StoppingForASecondExportLeavesTheStopTexts) {
    StartAvi(dir / "first.avi", "1062", true);
    auto& avi = vg::browser::CAviExport::For(*dlg);
    ASSERT_TRUE(avi.IsAviRunning());
    std::vector<std::string> shown;
    QObject::connect(dlg->findChild<QLineEdit*>("1023"), &QLineEdit::textChanged,
                     [&](const QString& text) { shown.push_back(text.toStdString()); });
    std::string inSaveDialog;
    vg::ui::ModalScript script;
    script.Then("101", [&](QDialog& d) {
        QCoreApplication::processEvents();
        inSaveDialog = Status().toStdString();
        vg::ui::ClickControl(d, 2);
    });
    dlg->findChild<QPushButton*>("1022")->click();
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(avi.IsAviRunning());
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{17});
    EXPECT_EQ(inSaveDialog, "AVI export stopped.");
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(Status().toStdString(), "AVI export stopped.");
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "Stopping the AVI export...");
    EXPECT_EQ(shown.back(), "AVI export stopped.");
    EXPECT_EQ(etest::Probe(dir / "first.avi").rfind("mjpeg,350,288,15/1,", 0), 0u) << "the frames before the stop";
}

// Records of the marked range that the exports cannot use: an index row that points past its
// image file (the walk steps over it) and a record whose bytes are no picture (read, but it does
// not decode). Every record of the range is announced, and each export says how many of them it
// left out and why: what it wrote and what it left out add up to what it announced.
struct Damage {
    const char* name;
    bool unreadable;   // the fourth record's row points past its file
    bool undecodable;  // a record that is no picture, between the fifth and the sixth
};

struct DamagedRecordFixture : ExportWindowFixture, ::testing::WithParamInterface<Damage> {
    void BeforeWindow() override {
        if (GetParam().undecodable) {
            vg::ImageDatabase db;
            db.SetPath(dir / "db", 1, "00408C000001");
            ASSERT_TRUE(db.Open(0, 0));
            std::vector<uint8_t> noPicture(64, 0);
            noPicture[0] = 0xFF, noPicture[1] = 0xD8;  // begins as a JPEG does, and no more
            ASSERT_TRUE(db.AddImageAt(noPicture.data(), uint32_t(noPicture.size()), Time(4) + etest::kMs, 0, 0));
            db.Close();
        }
        if (!GetParam().unreadable) return;
        std::string index;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "db"))
            if (e.path().extension() == ".pqz") index = e.path().string();
        ASSERT_FALSE(index.empty());
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(index.c_str(), &h), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(h,
                               "UPDATE images SET off=off+100000000 WHERE t=(SELECT t FROM images ORDER BY t "
                               "LIMIT 1 OFFSET 3)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_changes(h), 1);
        sqlite3_close(h);
    }
};

TEST_P(DamagedRecordFixture, EveryRecordIsAnnouncedAndWhatWasLeftOutIsSaid) {
    const Damage& damage = GetParam();
    const uint32_t unread = damage.unreadable ? 1 : 0, undecoded = damage.undecodable ? 1 : 0;
    // Records 1 to 6 of the eight, and the one that is no picture.
    const uint32_t announced = 6 + undecoded;
    EXPECT_EQ(dlg->Engine().CountImages(Time(1), Time(6)), announced);

    const std::string out = dir / "jpeg";
    std::string info;
    vg::ui::ModalScript script;
    script.Then("152", [&](QDialog& d) {
        info = d.findChild<QLabel*>("1022")->text().toStdString();
        d.findChild<QLineEdit*>("1014")->setText(QString::fromStdString(out));
        vg::ui::ClickControl(d, 1);
    });
    dlg->findChild<QPushButton*>("1021")->click();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(info, std::to_string(announced) + " images will be exported.");
    // The JPEG export writes a record's bytes as they are: only the unreadable one is missing.
    uint32_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, announced - unread);
    EXPECT_EQ(Status().toStdString(), std::to_string(files) + " files exported to " + out + ".");
    if (unread > 0) {
        ASSERT_EQ(messages.Ids(), std::vector<unsigned>{57373});
        EXPECT_EQ(messages.Entries()[0].text, "1 images could not be read from the database and were not exported.");
    } else {
        EXPECT_TRUE(messages.Ids().empty());
    }

    messages.Clear();
    const std::string path = dir / "damaged.avi";
    StartAvi(path);
    auto& avi = vg::browser::CAviExport::For(*dlg);
    ASSERT_TRUE(avi.WaitFinished(15000));
    WaitForMessages();
    EXPECT_EQ(etest::Probe(path), "mjpeg,350,288,15/1," + std::to_string(announced - unread - undecoded));
    EXPECT_EQ(avi.LastResult(), vg::browser::kAviImagesLeftOut);
    // The picture that did not decode is named by its recorded time, as the locale writes it.
    const std::string when = vg::browser::StampText(Time(4) + etest::kMs);
    EXPECT_NE(when.find("12:00:00.808"), std::string::npos) << when;
    const std::string said =
        unread && undecoded ? "AVI file finished, but 1 images could not be read from the database and those "
                              "recorded at " + when + " could not be decoded; they were left out."
        : unread            ? "AVI file finished, but 1 images could not be read from the database and were left out."
                            : "AVI file finished, but 1 images could not be decoded and were left out: those "
                              "recorded at " + when + ".";
    EXPECT_EQ(Status().toStdString(), said + " The AVI file " + path + " is finished.") << "the status names the file";
    ASSERT_EQ(messages.Ids().size(), 1u);
    EXPECT_EQ(messages.Ids()[0], unread && undecoded ? 57369u : unread ? 57364u : 57368u);
    EXPECT_EQ(messages.Entries()[0].text, said);
}

// Many pictures left out are named by the first few of their times and how many more.
TEST(ExportLeftOut, TheFirstFewTimesAndHowManyMore) {
    Language();
    std::vector<uint64_t> times;
    for (int i = 0; i < 5; ++i) times.push_back(etest::BaseTime() + uint64_t(i) * 100 * etest::kMs);
    std::string five;
    for (uint64_t t : times) five += (five.empty() ? "" : ", ") + vg::browser::StampText(t);
    struct Case {
        size_t known;  // times recorded (the first ones)
        uint32_t count;
        std::string text;
    } cases[] = {
        {1, 1, vg::browser::StampText(times[0])},
        {5, 5, five},
        {5, 1000, five + " and 995 more"},
    };
    for (const Case& c : cases) {
        const std::vector<uint64_t> first(times.begin(), times.begin() + std::ptrdiff_t(c.known));
        EXPECT_EQ(vg::browser::LeftOutTimes(first, c.count), c.text) << c.count;
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, DamagedRecordFixture,
                         ::testing::Values(Damage{"Unreadable", true, false}, Damage{"Undecodable", false, true},
                                           Damage{"Both", true, true}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A write that fails on a full disk (a real small file system) is said as a full disk, by both
// exports; any other failure is said with the system's reason (the window tests above).
TEST(ExportWriteFailures, AFullDiskIsSaidAsOne) {
    Language();
    vg::test::TempFolder dir;
    etest::WriteDatabase(dir.Path(), 8, 350, 288);
    vg::ImageDatabase db;
    db.SetPath(dir.Path(), 1, "Gate");
    ASSERT_TRUE(db.Open(0, 0));
    const std::string databasePath = db.GetFilePath();
    db.Close();
    const std::vector<uint8_t> picture = etest::Jpeg(350, 288, 1);
    const std::string mnt = dir / "full";
    std::filesystem::create_directories(mnt);

    // Room for the AVI file's headers and one uncompressed frame (about 300 KB), not for all eight.
    const int result = vg::test::OnSmallTmpfs(mnt, 512, [&](const std::string& fs) {
        struct Quiet : vg::browser::AviProgress {
            std::string last;
            void Status(const std::string& text, bool) override { last = text; }
            bool StopRequested() override { return false; }
        } progress;
        vg::browser::AviJob job;
        job.databasePath = databasePath;
        job.aviPath = fs + "/full.avi";
        job.start = etest::BaseTime();
        job.end = etest::BaseTime() + 7 * 200 * etest::kMs;
        job.frameCount = 8;
        job.codec = vg::browser::CAviWriter::Codec::Uncompressed;
        vg::browser::AviOutcome outcome;
        const int avi = vg::browser::RunAviJob(job, progress, &outcome);
        if (avi != vg::browser::kAviWriteFailed && avi != vg::browser::kAviNotWritten) return 2;
        if (outcome.error != ENOSPC) return 3;
        if (progress.last.find(job.aviPath + " could not be") == std::string::npos ||
            progress.last.find(": the disk is full.") == std::string::npos)
            return 4;
        // The JPEG export's pictures, until the disk takes no more.
        if (::mkdir((fs + "/jpeg").c_str(), 0755) != 0) return 5;
        int error = 0;
        for (int i = 0; i < 100 && error == 0; ++i)
            vg::browser::WriteExportFile(fs + "/jpeg", etest::BaseTime() + uint64_t(i) * etest::kMs, picture.data(),
                                         uint32_t(picture.size()), &error);
        return error == ENOSPC ? 0 : 6;
    });
    if (result == 77) GTEST_SKIP() << "this machine does not let a test mount a tmpfs";
    EXPECT_EQ(result, 0) << "the step that failed";
}

// The wave file as ffprobe reads it, with the samples written.
TEST(ExportWave, FfprobeReadsEightKilohertzMonoSixteenBit) {
    vg::test::TempFolder dir;
    std::vector<int16_t> samples(8000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 37) % 20000 - 10000);
    const std::string path = dir / "waveout.wav";
    ASSERT_TRUE(vg::browser::WriteWaveFile(path, samples));
    EXPECT_EQ(etest::Run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bits_per_sample "
                         "-of csv=p=0 " + etest::Quote(path)),
              "pcm_s16le,8000,1,16\n");
    etest::Run("ffmpeg -v error -y -i " + etest::Quote(path) + " -f s16le " + etest::Quote(dir / "s.raw"));
    const auto raw = etest::ReadFile(dir / "s.raw");
    ASSERT_EQ(raw.size(), samples.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data(), samples.data(), raw.size()), 0);
}

// A wave file that cannot be written whole leaves nothing new: an older file stays as it was,
// and no temporary file is left.
TEST(ExportWave, AFailedWriteKeepsTheOldFile) {
    vg::test::TempFolder dir;
    const std::vector<int16_t> samples(80000, 1000);  // 160,044 bytes
    EXPECT_FALSE(vg::browser::WriteWaveFile(dir / "missing/waveout.wav", samples));
    const std::string path = dir / "waveout.wav";
    std::ofstream(path) << "old";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = vg::browser::WriteWaveFile(path, samples);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(etest::ReadFile(path).size(), 3u);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

}  // namespace
