// The camera properties dialog, offscreen by control id: frame-rate fields, the database move
// on a changed path, and the doors to the other camera dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "common/imagedb/ImageDatabase.h"
#include "common/ui/ModalDialogs.h"
#include "steward/app/tests/StewardTestSupport.h"
#include "steward/camera/CameraPropsDlg.h"
#include "steward/camera/tests/CameraTestSupport.h"

namespace steward {
namespace {

namespace fs = std::filesystem;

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
    uint32_t CountAt(const std::string& root) {
        vg::ImageDatabase db;
        db.SetPath(root, 1, record.identifier);
        return db.Open(0, 0) ? db.GetImageCount() : 0;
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
    dlg.show();
    const std::string target = fixture.Home() + "/New Disk/Cams/";
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
    vg::ui::ModalScript script(stest::ShotFolder());
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1381)->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(record.cameras[0].DatabasePath, target);
    EXPECT_EQ(CountAt(target), 7u);
    EXPECT_FALSE(fs::exists(fixture.Home() + "/Old/00408C123456_1/00408C123456_1.pqz"));
}

TEST_F(CameraProps, APathTheFilesCannotKeepIsRefusedAndNothingMoves) {
    AddImages(fixture.Home() + "/Old/", 2);
    struct Case {
        std::string path;
        unsigned message;
    } cases[] = {{fixture.Home() + "/New\"Disk/", 5001},
                 {"", 186},
                 {fixture.Home() + "/" + std::string(260, 'x') + "/", 186}};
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

// A move whose put-back fails half-way: the user is told which files are apart from the index,
// and the camera follows its index.
TEST_F(CameraProps, AMoveThatCannotBeUndoneNamesTheFilesAndFollowsTheIndex) {
    struct Mover : DatabaseFileMover {
        std::string newRoot;
        bool Move(const std::string& from, const std::string& to, std::string* why) const override {
            const bool forward = to.rfind(newRoot, 0) == 0;
            const std::string name = fs::path(from).filename().string();
            if (forward ? name.ends_with(".pic") : name == "00408C123456_1.pqz")
                return *why = "refused", false;
            return DatabaseFileMover::Move(from, to, why);
        }
    } mover;
    AddImages(fixture.Home() + "/Old/", 3);
    const std::string target = fixture.Home() + "/New/";
    mover.newRoot = target;
    CCameraPropsDlg dlg(record, devices, 0, fixture.ProgramFolder());
    dlg.SetDatabaseFileMover(&mover);
    dlg.show();
    vg::ui::Control<QLineEdit>(dlg, 1325)->setText(QString::fromStdString(target));
    vg::ui::ModalScript script(stest::ShotFolder());
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1381)->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_EQ(fixture.messages.Ids(), std::vector<unsigned>{185});
    const std::string text = fixture.messages.Entries()[0].text;
    EXPECT_NE(text.find(target + "00408C123456_1/:"), std::string::npos) << text;
    // Every image file stayed at the old path, apart from the index.
    const auto left = DatabaseFileNames(fixture.Home() + "/Old/00408C123456_1/", "00408C123456_1");
    ASSERT_FALSE(left.empty());
    for (const auto& name : left) EXPECT_NE(text.find("\n" + fixture.Home() + "/Old/00408C123456_1/" + name), std::string::npos) << text;
    EXPECT_EQ(record.cameras[0].DatabasePath, target);  // where the index is
    EXPECT_TRUE(fs::exists(target + "00408C123456_1/00408C123456_1.pqz"));

    // Put back whole: the plain failure message, and the camera keeps the old path.
    fs::rename(target + "00408C123456_1/00408C123456_1.pqz", fixture.Home() + "/Old/00408C123456_1/00408C123456_1.pqz");
    record.cameras[0].DatabasePath = fixture.Home() + "/Old/";  // the user's move by hand
    fixture.messages.Clear();
    const std::string other = fixture.Home() + "/Other/";
    CCameraPropsDlg again(record, devices, 0, fixture.ProgramFolder());
    again.show();
    vg::ui::Control<QLineEdit>(again, 1325)->setText(QString::fromStdString(other));
    // A file in the way at the target stops the move part way.
    fs::create_directories(other + "00408C123456_1");
    stest::WriteFile(other + "00408C123456_1/" + left.back(), "in the way");
    script.Then("502", [](QDialog& d) {
        vg::ui::Control<QRadioButton>(d, 1381)->setChecked(true);
        vg::ui::ClickControl(d, 1);
    });
    ASSERT_TRUE(vg::ui::ClickControl(again, 1));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{183});
    EXPECT_EQ(record.cameras[0].DatabasePath, fixture.Home() + "/Old/");
    EXPECT_EQ(CountAt(fixture.Home() + "/Old/"), 3u);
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
