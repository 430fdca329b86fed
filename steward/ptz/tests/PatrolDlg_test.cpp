// The patrol dialog by control id: repeated presets, removing several lines, the checks on OK.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "common/ui/ModalDialogs.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/ptz/PatrolDlg.h"
#include "steward/ptz/PtzSettingsDlg.h"

namespace steward {
namespace {

TEST(PatrolDialog, RepeatedPresetsRemovalAndChecks) {
    stest::StewardFixture fixture;
    vg::config::CPtzPresetList list;
    list.presets = {{"Door", 0, 0, 0, false},
                    {"Gate", 0, 0, 0, false},
                    {CPtzSettingsDlg::FillerName(), 0, 0, 0, false},
                    {Text(105).toStdString(), 0, 0, 0, false}};
    list.GetPatrol().positions = {"Gate"};
    CPatrolDlg dlg(list);
    dlg.show();
    auto* available = vg::ui::Control<QListWidget>(dlg, 1203);
    auto* route = vg::ui::Control<QListWidget>(dlg, 1204);
    ASSERT_EQ(available->count(), 2);  // the filler and the cleared slot are left out
    available->item(0)->setSelected(true);
    available->item(1)->setSelected(true);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1205));
    available->item(1)->setSelected(false);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1205));
    // Gate, Door, Gate, Door: remove lines 1 and 2 at once.
    ASSERT_EQ(route->count(), 4);
    route->item(1)->setSelected(true);
    route->item(2)->setSelected(true);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1206));
    ASSERT_EQ(route->count(), 2);
    EXPECT_EQ(route->item(0)->text(), "Gate");
    EXPECT_EQ(route->item(1)->text(), "Door");

    // Motion off: the motion values are not checked and the option is 1 or 2.
    vg::ui::Control<QCheckBox>(dlg, 1209)->setChecked(false);
    vg::ui::Control<QLineEdit>(dlg, 1212)->setText("0");
    vg::ui::Control<QLineEdit>(dlg, 1208)->setText("0");
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "patrol_504");
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_EQ(fixture.messages.Ids(), std::vector<unsigned>{296});
    EXPECT_EQ(list.GetPatrol().positions, std::vector<std::string>{"Gate"});  // nothing committed yet
    vg::ui::Control<QLineEdit>(dlg, 1208)->setText("7");
    vg::ui::Control<QRadioButton>(dlg, 1211)->setChecked(true);
    ASSERT_TRUE(vg::ui::ClickControl(dlg, 1));
    EXPECT_EQ(list.GetPatrol().positions, (std::vector<std::string>{"Gate", "Door"}));
    EXPECT_EQ(list.GetPatrol().TimeVal, 7);
    EXPECT_EQ(list.GetPatrol().MotionOption, 2);
}

}  // namespace
}  // namespace steward
