// The video servers' camera settings dialog (ConfigDevice2) driven by control id against the
// device simulator.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <algorithm>

#include "common/ui/MessageBoxes.h"
#include "drivers/framework/tests/DevSim.h"
#include "drivers/framework/ui/tests/DialogDriver.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"

namespace {

using vg::test::Click;
using vg::test::Control;
using vg::test::WhenModal;

// Shares one simulator and one loaded driver across all tests. Each test opens the dialog through
// ConfigDevice2 and checks the simulator's request log.
class Kivo5810DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vg::test::TestApplication();
        // The simulator is started once for the whole suite, at 25 frames per second.
        sim_ = new vg::test::DevSim({"--fps", "25"});
        driver_ = new vg::test::LoadedDriver;
        driver_->Load("Kivo5810.dll");
    }
    static void TearDownTestSuite() {
        delete driver_;
        delete sim_;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        ASSERT_NE(driver_->ConfigDevice2, nullptr);
        // Sets known starting values before each test: compression 30, bandwidth 0 and colour 100.
        // The log is cleared afterwards so these setup writes never appear in Writes().
        sim_->Control("/devsim/setparam?Image2.Compression=30&Network.Bandwidth=0&Image2.Color=100");
        sim_->ClearLog();
    }
    // The parameter writes the dialog sent (setparam queries), in order.
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        // Only setparam GET lines count, and the prefix is cut so that each entry reads like
        // "Image2.Compression=30".
        for (const auto& line : sim_->LogLines("GET /kivo-cgi/admin/setparam.cgi?"))
            out.push_back(line.substr(std::string("GET /kivo-cgi/admin/setparam.cgi?").size()));
        return out;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    static vg::test::DevSim* sim_;
    static vg::test::LoadedDriver* driver_;
};
vg::test::DevSim* Kivo5810DialogTest::sim_ = nullptr;
vg::test::LoadedDriver* Kivo5810DialogTest::driver_ = nullptr;

// The six layout writes the dialog sends on open even when nothing changes, with the Image2 prefix
// of channel 2, which the tests use.
const std::vector<std::string> kLayout = {"Image2.UseText=no",      "Image2.UseMotion=no",
                                          "Image2.UseFPS=no",       "Image2.TextAlignment=left",
                                          "Image2.DateFormat=Japan", "Image2.TimeFormat=24"};

TEST_F(Kivo5810DialogTest, OkWithoutChangeWritesOnlyTheOverlayLayoutAndKeepsTheSize) {
    // 600 is not in the bandwidth table, so the combo box must fall back to row 0.
    sim_->Control("/devsim/setparam?Network.Bandwidth=600");
    int flags[4] = {1, 1, 1, 1};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        EXPECT_EQ(Control<QComboBox>(dialog, 1011)->currentIndex(), 0);  // 600 is not in the table
        EXPECT_EQ(Control<QComboBox>(dialog, 1010)->currentIndex(), 1);
        // Slider 1026 shows the compression of 30 set in SetUp.
        EXPECT_EQ(Control<QSlider>(dialog, 1026)->value(), 30);
        vg::test::Shot(dialog, "kivo5810_settings");
        Click(dialog, 1);
    });
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 2, flags, &changed);
    // OK reports a change, leaves flags[1] (channel 2's size flag) at 1, and the only writes are
    // the layout ones.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(Writes(), kLayout);
}

TEST_F(Kivo5810DialogTest, TestImageWritesAtOnceAndCancelWritesTheOldValuesBack) {
    int flags[4] = {0, 0, 0, 0};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        // Clicking 1015 with changed values sends them at once: bandwidth row 3 goes out as 300,
        // and the slider goes out as compression 55.
        Control<QSlider>(dialog, 1026)->setValue(55);
        Control<QComboBox>(dialog, 1011)->setCurrentIndex(3);
        Click(dialog, 1019);  // smaller size for the test image
        Click(dialog, 1015);  // returns once the picture is there
        // The label must begin with the image size; 352 x 288 follows from the smaller size chosen
        // with 1019.
        EXPECT_EQ(Control<QLabel>(dialog, 1027)->text().left(17).toStdString(), "352 x 288 pixels,");
        vg::test::Shot(dialog, "kivo5810_settings_test_image");
        Click(dialog, 2);
    });
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 2, flags, &changed);
    const auto writes = Writes();
    // Expected order: the layout, then the test-image writes, then Cancel restoring bandwidth 0
    // and compression 30 from the opened values.
    std::vector<std::string> expected = kLayout;
    expected.insert(expected.end(), {"Network.Bandwidth=300", "Image2.Compression=55", "Network.Bandwidth=0",
                                     "Image2.Compression=30"});
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(flags[1], 0);  // Cancel keeps the caller's size
    // The simulator must end with the original compression.
    EXPECT_EQ(sim_->Param("Image2.Compression"), "30");
}

TEST_F(Kivo5810DialogTest, OkStoresTheChosenSizeAndTheChanges) {
    int flags[4] = {0, 0, 0, 0};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        Click(dialog, 1019);
        // Row 0 of combo box 1010 is expected to write Image2.Color=0, replacing the 100 from
        // SetUp.
        Control<QComboBox>(dialog, 1010)->setCurrentIndex(0);
        // Toggling 1022 turns the overlay on, which writes both UseDate and UseClock.
        Click(dialog, 1022);
        Click(dialog, 1);
    });
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 2, flags, &changed);
    // After 1019 and OK, channel 2's entry flags[1] changes from 0 to 1.
    EXPECT_EQ(flags[1], 1);
    const auto writes = Writes();
    EXPECT_TRUE(Has(writes, "Image2.Color=0"));
    EXPECT_TRUE(Has(writes, "Image2.UseDate=yes"));
    EXPECT_TRUE(Has(writes, "Image2.UseClock=yes"));
}

TEST_F(Kivo5810DialogTest, ClockButtonPostsTheComputersTime) {
    int flags[4] = {1, 1, 1, 1};
    int changed = 0;
    WhenModal("129", [](QWidget* dialog) {
        // Button 1023 sends the time at once. The dialog is then cancelled, and exactly one
        // ServerManager POST carrying System_Date and the set_time action is still expected.
        Click(dialog, 1023);
        Click(dialog, 2);
    });
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 1, flags, &changed);
    const auto after = sim_->LogLines("POST /this_server/ServerManager.srv");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("System_Date="), std::string::npos);
    EXPECT_NE(after[0].find("&servermanager_do=set_time"), std::string::npos);
}

TEST_F(Kivo5810DialogTest, RefusedOrUnreachableDeviceShowsItsMessageAndNoDialog) {
    struct Row {
        std::string address, password;
        unsigned message;
    } rows[] = {{sim_->address(), "wrong", 57371}, {"127.0.0.1:1:1", "pass", 57348}};
    for (const auto& row : rows) {
        // Each row records its messages in its own presenter, which answers Ok.
        vg::RecordingPresenter messages(vg::MessageAnswer::Ok);
        vg::ScopedMessagePresenter scoped(&messages);
        int flags[4] = {1, 1, 1, 1};
        int changed = 0;
        driver_->ConfigDevice2(row.address.c_str(), "root", row.password.c_str(), 1, flags, &changed);
        EXPECT_EQ(messages.Ids(), std::vector<unsigned>{row.message});
        ASSERT_EQ(messages.Entries().size(), 1u);
        // The text must come from the language library, not a generic placeholder containing
        // "Message ".
        EXPECT_EQ(messages.Entries()[0].text.find("Message "), std::string::npos);  // the driver's own text
        EXPECT_EQ(messages.Entries()[0].buttons, vg::MessageButtons::Error);
        EXPECT_EQ(changed, 0);
    }
    // Neither failure may lead to a parameter write.
    EXPECT_TRUE(Writes().empty());
}

TEST_F(Kivo5810DialogTest, ChannelOutsideTheModelOpensNothing) {
    int flags[4] = {1, 1, 1, 1};
    int changed = 0;
    // Channels 5 and 0 fall outside the four-channel model, so ConfigDevice2 returns before any
    // request reaches the simulator and its log stays empty.
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 5, flags, &changed);
    driver_->ConfigDevice2(sim_->address().c_str(), "root", "pass", 0, flags, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(sim_->LogText().empty());
}

}  // namespace
