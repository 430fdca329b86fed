// The archive settings dialog: strict time and age, the camera list over the layout cells, and
// what OK stores in the device records and the main settings file.
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <regex>

#include "common/ui/ModalDialogs.h"
#include "steward/archive/ArchiveDlg.h"
#include "steward/core/StewardDocument.h"
#include "steward/core/tests/StewardTestSupport.h"

using namespace steward;
using vg::config::CDeviceRecord;

// Each table row is parsed in turn. In refused rows the minute is ignored, and "-1:30" fails
// because the pattern takes no sign.
TEST(ArchiveTexts, TimeAndAgeAreReadStrictly) {
    const struct {
        const char* text;
        int hour, minute;  // -1: refused
    } times[] = {{"7:5", 7, 5}, {"7:05", 7, 5}, {" 23:59 ", 23, 59}, {"0:00", 0, 0}, {"24:00", -1, 0},
                 {"12:60", -1, 0}, {"7:05pm", -1, 0}, {"7", -1, 0}, {"-1:30", -1, 0}, {"", -1, 0}};
    for (const auto& t : times) {
        const auto parsed = ParseArchiveTime(t.text);
        if (t.hour < 0) {
            EXPECT_FALSE(parsed) << t.text;
        } else {
            ASSERT_TRUE(parsed) << t.text;
            EXPECT_EQ(*parsed, std::make_pair(t.hour, t.minute)) << t.text;
        }
    }
    EXPECT_EQ(ParseArchiveAge("0"), 0);
    EXPECT_EQ(ParseArchiveAge(" 30 "), 30);
    EXPECT_FALSE(ParseArchiveAge("-1"));
    EXPECT_FALSE(ParseArchiveAge("3 days"));
    // Eleven digits exceed the six-digit pattern, so this is refused before any conversion could
    // overflow.
    EXPECT_FALSE(ParseArchiveAge("99999999999"));
}

class ArchiveDialogTest : public ::testing::Test {
protected:
    ArchiveDialogTest() {
        a_.SetLabel("Hall");
        a_.SetLabel(0, "Door");
        a_.cameras[0].DatabasePath = "/srv/db/a";
        b_.SetLabel("Yard");
        b_.SetLabel(1, "Gate");
        b_.cameras[1].DatabasePath = "/srv/db/b";
        b_.cameras[1].ArchiveDb = 1;
        // Camera 1 of b_ starts archived with strategy 2, so unchecking it must also reset the
        // strategy.
        b_.SetDbRepairStrategy(1, 2);
        // Cells 0 and 3 filled; the empty cells between must not shift the mapping.
        layout_.records[0] = &a_;
        layout_.cameras[0] = 0;
        layout_.records[3] = &b_;
        layout_.cameras[3] = 1;
    }
    // fixture_.messages collects the ids of the messages shown, which the tests check after
    // accept.
    stest::StewardFixture fixture_;
    CDeviceRecord a_, b_;
    ArchiveSlots layout_;
};

TEST_F(ArchiveDialogTest, ListShowsTheCellsCamerasAndOkStoresTheChecks) {
    CArchiveDlg dlg(layout_);
    dlg.archiveOn = 1;
    dlg.hour = 7;
    dlg.minute = 5;
    dlg.maxAge = 30;
    dlg.InitDialog();
    auto* list = vg::ui::Control<QTreeWidget>(dlg, CArchiveDlg::IDC_CAMERA_LIST);
    // Two rows for two filled cells: row 0 is cell 0 and row 1 is cell 3.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "[Hall] Door");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "[Yard] Gate");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "/srv/db/b");
    // The checks come from ArchiveDb: a_ camera 0 is unset and b_ camera 1 is set.
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(vg::ui::Control<QLineEdit>(dlg, CArchiveDlg::IDC_TIME)->text(), "7:05");
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "archive_164");

    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    vg::ui::Control<QLineEdit>(dlg, CArchiveDlg::IDC_TIME)->setText("22:5");
    // accept is called directly, without a modal run; "22:5" reads as 22 and 5.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.hour, 22);
    EXPECT_EQ(dlg.minute, 5);
    EXPECT_EQ(a_.cameras[0].ArchiveDb, 1);
    EXPECT_EQ(b_.cameras[1].ArchiveDb, 0);
    EXPECT_EQ(b_.GetDbRepairStrategy(1), 0);  // strategy 2 needs the archive
    // No message was shown, since both texts read.
    EXPECT_TRUE(fixture_.messages.Ids().empty());
}

TEST_F(ArchiveDialogTest, BadValuesKeepTheDialogOpenAndStoreNothing) {
    const struct {
        const char* time;
        const char* age;
        unsigned message;
    } cases[] = {{"24:00", "30", 203}, {"12:60", "30", 203}, {"7:00", "-1", 202}, {"7:00", "x", 202}};
    for (const auto& c : cases) {
        // Each case uses a new dialog and an empty message log, so exactly one id is expected per
        // case.
        fixture_.messages.Clear();
        CArchiveDlg dlg(layout_);
        dlg.archiveOn = 1;
        dlg.InitDialog();
        // Row 0 is a_ camera 0. Its check must not reach the record, because accept returns before
        // Store.
        vg::ui::Control<QTreeWidget>(dlg, CArchiveDlg::IDC_CAMERA_LIST)->topLevelItem(0)->setCheckState(0, Qt::Checked);
        vg::ui::Control<QLineEdit>(dlg, CArchiveDlg::IDC_TIME)->setText(c.time);
        vg::ui::Control<QLineEdit>(dlg, CArchiveDlg::IDC_MAX_AGE)->setText(c.age);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << c.time << " " << c.age;
        EXPECT_EQ(fixture_.messages.Ids(), std::vector<unsigned>{c.message}) << c.time << " " << c.age;
        EXPECT_EQ(a_.cameras[0].ArchiveDb, 0);
    }
}

// After archiving is turned off, the list is empty, so Store finds no row and leaves b_ as it was.
TEST_F(ArchiveDialogTest, ArchivingOffEmptiesTheListAndKeepsTheRecords) {
    CArchiveDlg dlg(layout_);
    dlg.archiveOn = 1;
    dlg.InitDialog();
    vg::ui::ClickControl(dlg, CArchiveDlg::IDC_ARCHIVE_ON);  // off
    auto* list = vg::ui::Control<QTreeWidget>(dlg, CArchiveDlg::IDC_CAMERA_LIST);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    for (int id : {CArchiveDlg::IDC_CAMERA_LIST, CArchiveDlg::IDC_TIME, CArchiveDlg::IDC_MAX_AGE,
                   CArchiveDlg::IDC_CHECK_ALL, CArchiveDlg::IDC_UNCHECK_ALL})
        EXPECT_FALSE(vg::ui::Control<QWidget>(dlg, id)->isEnabled()) << id;
    dlg.accept();
    EXPECT_EQ(dlg.archiveOn, 0);
    // b_ keeps its flag and its strategy 2 even though archiving is off.
    EXPECT_EQ(b_.cameras[1].ArchiveDb, 1);
    EXPECT_EQ(b_.GetDbRepairStrategy(1), 2);

    vg::ui::ClickControl(dlg, CArchiveDlg::IDC_ARCHIVE_ON);  // on again: the list is back
    // Refilled from the records, which are unchanged.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    vg::ui::ClickControl(dlg, CArchiveDlg::IDC_CHECK_ALL);
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    vg::ui::ClickControl(dlg, CArchiveDlg::IDC_UNCHECK_ALL);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

// Through the document: the values reach the main settings and the file written at once.
TEST_F(ArchiveDialogTest, DocumentTakesTheValuesOnOkOnly) {
    CStewardDocument doc(fixture_.ProgramFolder(), nullptr);
    doc.settings.general.ArchiveHour = 1;
    {
        // The script acts on the dialog whose object name is "164", the name CArchiveDlg takes
        // from IDD.
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("164", [](QDialog& d) {
            vg::ui::Control<QLineEdit>(d, CArchiveDlg::IDC_TIME)->setText("3:30");
            vg::ui::ClickControl(d, 2);  // Cancel
        });
        // Cancel leaves ArchiveHour at 1 even though the time text was edited.
        EXPECT_FALSE(RunArchiveSettings(doc, nullptr));
    }
    EXPECT_EQ(doc.settings.general.ArchiveHour, 1);
    {
        vg::ui::ModalScript script(stest::ShotFolder());
        script.Then("164", [](QDialog& d) {
            // The test expects archiving to start off here, so this click turns it on
            // (ArchiveEnabled 1 below).
            vg::ui::ClickControl(d, CArchiveDlg::IDC_ARCHIVE_ON);
            vg::ui::Control<QLineEdit>(d, CArchiveDlg::IDC_TIME)->setText("3:30");
            vg::ui::Control<QLineEdit>(d, CArchiveDlg::IDC_MAX_AGE)->setText("14");
            vg::ui::ClickControl(d, 1);
        });
        EXPECT_TRUE(RunArchiveSettings(doc, nullptr));
        EXPECT_TRUE(script.Problems().empty());
    }
    EXPECT_EQ(doc.settings.general.ArchiveEnabled, 1);
    EXPECT_EQ(doc.settings.general.ArchiveHour, 3);
    EXPECT_EQ(doc.settings.general.ArchiveMinute, 30);
    EXPECT_EQ(doc.settings.general.ArchiveMaxAge, 14);
    std::string error;
    // The test saves the file itself, because RunArchiveSettings writes no file; the archive hook
    // has the main window call SaveMainSettingsNow after OK.
    ASSERT_TRUE(doc.SaveMainSettings(&error)) << error;
    const std::string text = stest::ReadFile(doc.FilePath("Vigilor2.ini"));
    // The pattern allows spaces around the equals sign and an optional carriage return before the
    // newline.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(ArchiveHour\s*=\s*3\r?\n)"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(ArchiveMaxAge\s*=\s*14\r?\n)")));
}
