// Report printing through "Pressmark.dll": loading with its messages, and a report printed to a
// PDF file that pdftotext and pdfimages read back.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "browser/app/tests/BrowserTestSupport.h"
#include "browser/export/AviExport.h"
#include "browser/export/tests/ExportFixture.h"
#include "browser/print/ReportPrinter.h"
#include "browser/ui/BrowserDlg.h"
#include "browser/ui/BrowserIds.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/ModalDialogs.h"
#include "common/view/PictureDecoder.h"
#include "common/view/tests/HeldDecode.h"
#include "common/view/tests/ProgressiveJpeg.h"
#include "platform/LanguageLibrary.h"
#include "platform/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

struct ReportFixture : ::testing::Test {
    void SetUp() override {
        btest::App();
        static vg::LanguageLibrary* language = [] {
            auto* l = new vg::LanguageLibrary;
            EXPECT_TRUE(l->Load(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll"));
            vg::LanguageLibrary::SetCurrent(l);
            return l;
        }();
        (void)language;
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
        jpeg = etest::Jpeg(320, 240, 3);
        db.AddImageAt(jpeg.data(), uint32_t(jpeg.size()), etest::BaseTime(), 0, 0);
        later = etest::Jpeg(320, 240, 20);
        db.AddImageAt(later.data(), uint32_t(later.size()), etest::BaseTime() + 1000 * etest::kMs, 0, 0);
        db.SetLimitAgeAndCount(vg::SysTimeSpan(4000, 0, 0, 0, 0), 500);
        db.Close();
    }
    void TearDown() override {
        dlg.reset();
        CBrowserDlg::Hooks() = {};
        vg::SetMessagePresenter(nullptr);
    }
    void Open() {
        dlg = std::make_unique<CBrowserDlg>(dir.Folder());
        ASSERT_TRUE(dlg->Create());
        dlg->show();
    }
    // Answers the print dialog: the report goes into the PDF file.
    static void PrintToPdf(vg::ui::ModalScript& script, const std::string& pdf) {
        script.Then("PrintReport", [pdf](QDialog& d) {
            QPrinter* printer = static_cast<QPrintDialog&>(d).printer();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(pdf));
            d.done(QDialog::Accepted);
        });
    }
    // The report's picture, read back from the PDF as 24-bit rows.
    std::vector<uint8_t> PrintedRows(const std::string& pdf) {
        etest::Run("pdfimages -png " + etest::Quote(pdf) + " " + etest::Quote(dir / "img"));
        QImage extracted(QString::fromStdString(dir / "img-000.png"));
        if (extracted.isNull()) return {};
        extracted = extracted.convertToFormat(QImage::Format_BGR888);
        std::vector<uint8_t> rows;
        for (int y = 0; y < 240; ++y)
            rows.insert(rows.end(), extracted.constScanLine(y), extracted.constScanLine(y) + 320 * 3);
        return rows;
    }
    static double Difference(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& rows) {
        vg::JpegImage decoded(jpeg.data(), uint32_t(jpeg.size()));
        return etest::MeanDifference(decoded.GetPixels(), rows.data(), rows.size());
    }
    vg::test::TempFolder dir;
    vg::RecordingPresenter messages;
    std::vector<uint8_t> jpeg, later;
    std::unique_ptr<CBrowserDlg> dlg;
};

TEST_F(ReportFixture, MissingOrIncompleteLibraryIsSaidOnceAndPrintingDoesNothing) {
    Open();
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{18});
    dlg.reset();
    messages.Clear();
    // A library without the report's exports.
    fs::copy_file(std::string(VIGIL_PROGRAM_DIR) + "/Browserl.dll", dir / "Pressmark.dll");
    vg::ui::ModalScript script;
    Open();
    EXPECT_EQ(messages.Ids(), std::vector<unsigned>{19});
    dlg->findChild<QPushButton*>("1024")->click();
    EXPECT_TRUE(script.Opened().empty()) << "no print dialog";
}

TEST_F(ReportFixture, PrintsCaptionDateAndPictureToPdf) {
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Pressmark.dll", dir / "Pressmark.dll");
    Open();
    EXPECT_TRUE(messages.Ids().empty());
    ASSERT_TRUE(vg::browser::CReportPrinter::For(*dlg).IsLoaded());
    dlg->Engine().GoFirst();
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));  // the report prints the picture shown
    const std::string pdf = dir / "report.pdf";
    vg::ui::ModalScript script;
    script.Then("PrintReport", [&](QDialog& d) {
        // The printer's name and the output file show in full (as far as the screen allows).
        const bool capped = d.width() >= d.screen()->availableGeometry().width() * 9 / 10 - 1;
        for (QComboBox* combo : d.findChildren<QComboBox*>()) {
            if (!combo->isVisible() || capped) continue;
            EXPECT_GE(combo->width(), combo->sizeHint().width()) << combo->currentText().toStdString();
        }
        for (QLineEdit* edit : d.findChildren<QLineEdit*>()) {
            if (!edit->isVisible() || capped) continue;
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width())
                << edit->text().toStdString();
        }
        QPrinter* printer = static_cast<QPrintDialog&>(d).printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        d.done(QDialog::Accepted);
    });
    // What the status line said of the last export is no word on the print.
    dlg->Control(vg::browser::kIdStatus)->setProperty("text", "41 files exported to /srv/export.");
    dlg->findChild<QPushButton*>("1024")->click();
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(dlg->Control(vg::browser::kIdStatus)->property("text").toString(), QString());
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = etest::Run("pdftotext " + etest::Quote(pdf) + " -");
    const QString caption = dlg->findChild<QComboBox*>("1007")->currentText();
    EXPECT_NE(text.find(caption.toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("2026-03-01"), std::string::npos) << text;
    EXPECT_NE(text.find("12:00:00"), std::string::npos) << text;
    // The picture is in the report at its own size.
    const std::string images = etest::Run("pdfimages -list " + etest::Quote(pdf));
    EXPECT_NE(images.find(" 320   240 "), std::string::npos) << images;
    const std::vector<uint8_t> rows = PrintedRows(pdf);
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(Difference(jpeg, rows), 4.0);
}

// Print right after a step, before the step's picture has come from the picture decoder: the
// report waits for it and prints the picture of the selected time with that time.
TEST_F(ReportFixture, PrintsThePictureOfTheSelectedTimeRightAfterAStep) {
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Pressmark.dll", dir / "Pressmark.dll");
    Open();
    dlg->Engine().GoFirst();
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));
    const std::string pdf = dir / "report.pdf";
    vg::ui::ModalScript script;
    PrintToPdf(script, pdf);
    dlg->Engine().GoLast();
    dlg->findChild<QPushButton*>("1024")->click();
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));
    for (int i = 0; i < 500 && !script.Done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(script.Done());
    const std::string text = etest::Run("pdftotext " + etest::Quote(pdf) + " -");
    EXPECT_NE(text.find("12:00:01"), std::string::npos) << text;
    const std::vector<uint8_t> rows = PrintedRows(pdf);
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(Difference(later, rows), Difference(jpeg, rows)) << "the picture before the step was printed";
}

// Print right after stepping onto a large progressive picture and on past it to the next one:
// the decode of the picture passed is given up where it stands, so the report prints the picture
// stepped onto as soon as that one has decoded, not after the one it no longer needs.
TEST_F(ReportFixture, PrintAfterSteppingPastALargePictureDoesNotWaitForIt) {
    const std::vector<uint8_t> large = vg::test::ProgressiveJpeg(1280, 720, 0);
    {
        vg::ImageDatabase db;
        db.SetPath(dir / "db", 1, "00408C000001");
        ASSERT_TRUE(db.Open(0, 0));
        ASSERT_TRUE(db.AddImageAt(large.data(), uint32_t(large.size()), etest::BaseTime() + 500 * etest::kMs, 0, 0));
        db.Close();
    }
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Pressmark.dll", dir / "Pressmark.dll");
    Open();
    dlg->Engine().GoFirst();
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));
    vg::test::HeldInsideDecode held;
    struct Restore {
        ~Restore() { vg::PictureDecoder::Shared().SetDecode({}); }
    } restore;
    vg::PictureDecoder::Shared().SetDecode(held.Fn());
    const std::string pdf = dir / "report.pdf";
    vg::ui::ModalScript script;
    PrintToPdf(script, pdf);
    auto* next = dlg->findChild<QPushButton*>(QString::number(vg::browser::kIdNext));
    ASSERT_TRUE(next);
    next->click();  // onto the large picture
    ASSERT_TRUE(held.WaitInside());
    next->click();  // and past it
    dlg->findChild<QPushButton*>("1024")->click();
    held.Hold(false);
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));
    for (int i = 0; i < 500 && !script.Done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(script.Done());
    {
        std::lock_guard<std::mutex> l(held.lock);
        ASSERT_EQ(held.ends.size(), 2u);
        EXPECT_EQ(held.ends[0].width, 1280);
        EXPECT_TRUE(held.ends[0].givenUp) << "the large picture's decode was finished";
        EXPECT_EQ(held.ends[1].width, 320);
        EXPECT_TRUE(held.ends[1].decoded);
    }
    const std::string text = etest::Run("pdftotext " + etest::Quote(pdf) + " -");
    EXPECT_NE(text.find("12:00:01"), std::string::npos) << text;
    const std::vector<uint8_t> rows = PrintedRows(pdf);
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(Difference(later, rows), Difference(jpeg, rows));
}

}  // namespace

// Print again and again during fast playback over 8K progressive pictures, which take longer to
// decode than playback takes to step on, between small ones: every report carries the time of
// the picture it prints, never the time playback has moved on to. Each small picture is told by
// its width; the large ones are one picture, so a large print must carry a large one's time.
TEST_F(ReportFixture, PrintDuringPlayCarriesThePrintedPicturesOwnTime) {
    constexpr int kPictures = 8;
    const std::vector<uint8_t> large = vg::test::ProgressiveJpeg(7680, 4320, 0);
    std::map<int, int> secondOfWidth;  // small pictures: width -> second of their time
    std::set<int> largeSeconds;
    {
        vg::ImageDatabase db;
        db.SetPath(dir / "db", 1, "00408C000001");
        ASSERT_TRUE(db.Open(0, 0));
        for (int i = 0; i < kPictures; ++i) {
            const int second = 2 + i;
            const uint64_t time = etest::BaseTime() + uint64_t(second) * 1000 * etest::kMs;
            if (i % 2 == 0) {
                ASSERT_TRUE(db.AddImageAt(large.data(), uint32_t(large.size()), time, 0, 0));
                largeSeconds.insert(second);
            } else {
                const std::vector<uint8_t> small = etest::Jpeg(336 + 16 * i, 240, i);
                ASSERT_TRUE(db.AddImageAt(small.data(), uint32_t(small.size()), time, 0, 0));
                secondOfWidth[336 + 16 * i] = second;
            }
        }
        db.Close();
    }
    fs::create_symlink(std::string(VIGIL_PROGRAM_DIR) + "/Pressmark.dll", dir / "Pressmark.dll");
    Open();
    dlg->Engine().GoToTime(etest::BaseTime() + 2000 * etest::kMs);
    ASSERT_TRUE(btest::PicturesArrived(dlg.get()));
    dlg->findChild<QPushButton*>(QString::number(vg::browser::kIdPlay))->click();
    ASSERT_TRUE(dlg->Engine().IsPlaying());
    // A picture every other tick, round and round: far quicker than a large one decodes.
    auto* speed = qobject_cast<QSlider*>(dlg->Control(vg::browser::kIdSpeed));
    ASSERT_TRUE(speed);
    speed->setValue(4);
    std::vector<std::string> pdfs;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg->Engine().IsPlaying() && pdfs.size() < 12 && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 30; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!dlg->ImageView()->HasImage()) continue;
        const std::string pdf = dir / ("report" + std::to_string(pdfs.size()) + ".pdf");
        vg::ui::ModalScript script;
        PrintToPdf(script, pdf);
        dlg->findChild<QPushButton*>("1024")->click();
        for (int i = 0; i < 500 && !script.Done(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(script.Done());
        pdfs.push_back(pdf);
    }
    ASSERT_GE(pdfs.size(), 4u);
    int largePrints = 0;
    for (const std::string& pdf : pdfs) {
        SCOPED_TRACE(pdf);
        const std::string text = etest::Run("pdftotext " + etest::Quote(pdf) + " -");
        std::istringstream list(etest::Run("pdfimages -list " + etest::Quote(pdf)));
        std::string line;
        int width = 0, height = 0;
        for (int n = 0; std::getline(list, line); ++n) {
            std::istringstream fields(line);
            int page = 0, number = 0;
            std::string type;
            if (n >= 2 && fields >> page >> number >> type >> width >> height) break;
        }
        int second = -1;
        for (int s = 0; s < 2 + kPictures && second < 0; ++s) {
            char time[16];
            std::snprintf(time, sizeof time, "12:00:%02d", s);
            if (text.find(time) != std::string::npos) second = s;
        }
        ASSERT_GE(second, 0) << text;
        if (width == 7680) {
            ++largePrints;
            EXPECT_TRUE(largeSeconds.count(second)) << "a large picture printed with the time of 12:00:" << second;
        } else if (secondOfWidth.count(width)) {
            EXPECT_EQ(second, secondOfWidth[width]) << "the picture " << width << " pixels wide";
        } else {
            EXPECT_EQ(width, 320) << "one of the two pictures before playback";
            EXPECT_LE(second, 1);
        }
    }
    EXPECT_GT(largePrints, 0) << "no large picture was printed";
}
