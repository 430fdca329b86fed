// The options dialog: the protection rule, the inverted failure alerts, the password change and
// the log folder check.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>

#include "steward/options/OptionsDlg.h"
#include "steward/options/tests/StewardTestUi.h"

namespace steward::test {
namespace {

// Each test gets its own configuration folder under the temp directory, keyed by process id, so
// profile files from other runs do not leak in.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) / ("options_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // The profile opened on the next line is meant to land in this folder.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        profile = std::make_unique<vg::UserProfile>(vg::config::OpenUserProfile());
        // Fields not set here are left as MainSettings initialises them; the first test expects
        // those protected operations to read back as 0.
        base.general.EnableProtection = 1;
        base.general.EnableStartup = 1;
        base.general.EnableBrowser = 1;
        base.general.EnableQuick = 1;
        base.general.LogPath = "/var/log/vigilor/";
        base.general.LogDays = 5;
        base.general.SendEmailOnFailure = 1;
        base.general.SendSMSOnFailure = 0;
        base.adminPassword = "old";
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    std::filesystem::path dir;
    std::unique_ptr<vg::UserProfile> profile;
    vg::config::MainSettings base;
};

// Clearing protection greys the six operations, yet their values are saved as read, and both
// failure boxes store the inverse of their check state.
TEST_F(OptionsTest, ProtectionOffKeepsTheSixFlagsAndFailureAlertsAreInverted) {
    UiScript ui;
    COptionsDlg dlg(base, *profile, AlertPeers{});
    EXPECT_FALSE(Find<QCheckBox>(dlg, 1151)->isChecked());  // 1: an e-mail is sent
    EXPECT_TRUE(Find<QCheckBox>(dlg, 1152)->isChecked());
    Find<QCheckBox>(dlg, 1022)->click();  // protection off
    for (int id : {1028, 1029, 1023, 1024, 1066, 1027, 1026})
        EXPECT_FALSE(Find<QWidget>(dlg, id)->isEnabled()) << id;
    // Checking 1151 stores SendEmailOnFailure 0; 1152 stays checked, so SendSMSOnFailure stays 0.
    Find<QCheckBox>(dlg, 1151)->setChecked(true);
    StewardDialog::SaveShot(&dlg, "options_140");
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const auto& g = dlg.settings.general;
    EXPECT_EQ(g.EnableProtection, 0);
    EXPECT_EQ(std::make_tuple(g.EnableStartup, g.EnableShutdown, g.EnableManual, g.EnableBrowser, g.EnablePtz, g.EnableQuick),
              std::make_tuple(1, 0, 0, 1, 0, 1));
    EXPECT_EQ(g.SendEmailOnFailure, 0);
    EXPECT_EQ(g.SendSMSOnFailure, 0);
    // A second click restores the enabled state; the greying depends only on the box.
    Find<QCheckBox>(dlg, 1022)->click();
    EXPECT_TRUE(Find<QWidget>(dlg, 1028)->isEnabled());
}

// The changer sees the stored password text, and its result lives only in the dialog's own
// settings copy.
TEST_F(OptionsTest, PasswordChangeIsKeptOnlyOnOkAndARelativeLogFolderIsRefused) {
    UiScript ui;
    std::string seen;
    auto changer = [&](QWidget*, const std::string& current, std::string& changed) {
        seen = current;
        changed = "new";
        return true;
    };
    {
        COptionsDlg dlg(base, *profile, AlertPeers{});
        dlg.changePassword = changer;
        Find<QPushButton>(dlg, 1025)->click();
        EXPECT_EQ(seen, "old");
        // The dialog holds a copy of base, so base still has "old" for the next dialog.
        dlg.reject();
        EXPECT_NE(dlg.result(), QDialog::Accepted);  // the caller keeps its own (old) password
    }
    COptionsDlg dlg(base, *profile, AlertPeers{});
    dlg.changePassword = changer;
    Find<QPushButton>(dlg, 1025)->click();
    // Each refused folder keeps the dialog open and adds one message, hence three ids below.
    for (const char* bad : {"logs", "./logs", ""}) {
        Find<QLineEdit>(dlg, 1030)->setText(bad);
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << bad;
    }
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{61630, 61630, 61630}));
    Find<QLineEdit>(dlg, 1030)->setText("/srv/logs");
    Find<QSpinBox>(dlg, 1014)->setValue(9);
    // Once the folder is accepted, the earlier password change and the new day count are all
    // written together.
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.settings.adminPassword, "new");
    EXPECT_EQ(std::tie(dlg.settings.general.LogPath, dlg.settings.general.LogDays), std::make_tuple(std::string("/srv/logs"), 9));
}

// The e-mail panel is answered by the scripted step and saves to the profile; the SMS panel has no
// step and is rejected.
TEST_F(OptionsTest, AlertPanelSettingsStayWhenTheOptionsAreCancelled) {
    UiScript ui;
    ui.Then([](QDialog& panel) {
        Find<QCheckBox>(panel, 1046)->click();
        Find<QLineEdit>(panel, 1039)->setText("guard@example.org");
        Find<QLineEdit>(panel, 1014)->setText("Alarm");
        Find<QLineEdit>(panel, 1040)->setText("Gate");
    });
    COptionsDlg dlg(base, *profile, AlertPeers{});
    Find<QPushButton>(dlg, 1031)->click();
    Find<QPushButton>(dlg, 1032)->click();  // no step: cancelled, nothing written
    dlg.reject();
    // Panels are identified by their object names, their template ids.
    EXPECT_EQ(ui.opened, (std::vector<std::string>{"151", "152"}));
    // Read straight from the profile: the panel saved on its own OK even though the options were
    // cancelled.
    EXPECT_EQ(vg::config::ReadMailSettings(*profile).Recipients, "guard@example.org");
    EXPECT_EQ(vg::config::ReadSmsSettings(*profile).Enabled, 0);
}

}  // namespace
}  // namespace steward::test
