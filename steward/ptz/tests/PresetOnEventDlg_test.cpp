// The preset-on-event dialog by control id: what the tree offers, assigning, and Cancel.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTreeWidget>

#include "common/config/DeviceRecord.h"
#include "common/ui/ModalDialogs.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/ptz/PresetOnEventDlg.h"

namespace steward {
namespace {

// Only the name and type are set; the type decides whether the tree lists an event, as Yard's
// type-3 actions below show.
vg::config::CEventRecord Event(const std::string& name, int type) {
    vg::config::CEventRecord e;
    e.name = name;
    e.type = type;
    return e;
}

TEST(PresetOnEventDialog, AssignsEventsOnceAndCancelPutsThemBack) {
    stest::StewardFixture fixture;
    vg::config::CDeviceMap devices;
    auto gate = std::make_unique<vg::config::CDeviceRecord>();
    gate->identifier = "00408C000001";
    gate->Label = "Gate";
    // The second group holds only a type-3 action, so Gate shows a single child in the tree.
    gate->events = {{Event("Door opened", 0), Event("Door still open", 2)}, {Event("Siren", 3)}};
    devices.SetAt(std::move(gate));
    auto yard = std::make_unique<vg::config::CDeviceRecord>();
    yard->identifier = "00408C000002";
    yard->Label = "Yard";
    yard->events = {{Event("Lamp", 3)}};  // only output actions: not in the tree
    devices.SetAt(std::move(yard));
    vg::config::CPtzPresetList list;
    list.presets = {{"Door", 0, 0, 0, false}, {"Gate", 0, 0, 0, false}};

    // Each run opens a fresh dialog over the same list, so the second run starts from whatever the
    // first committed; ok picks button 1 (OK) or 2 (Cancel).
    auto run = [&](bool ok) {
        CPresetOnEventDlg dlg(list, devices);
        dlg.show();
        auto* tree = vg::ui::Control<QTreeWidget>(dlg, 1214);
        EXPECT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* device = tree->topLevelItem(0);
        ASSERT_EQ(device->childCount(), 1);
        vg::ui::Control<QListWidget>(dlg, 1227)->setCurrentRow(0);
        tree->setCurrentItem(device);
        EXPECT_FALSE(vg::ui::ClickControl(dlg, 1228));  // a device cannot be assigned
        tree->setCurrentItem(device->child(0)->child(0));  // the time-out entry
        EXPECT_TRUE(vg::ui::ClickControl(dlg, 1228));
        tree->setCurrentItem(device->child(0));
        EXPECT_TRUE(vg::ui::ClickControl(dlg, 1228));
        vg::ui::Control<QListWidget>(dlg, 1227)->setCurrentRow(1);
        tree->setCurrentItem(device->child(0));
        // An event may belong to one preset only, so the second assignment is refused.
        EXPECT_FALSE(vg::ui::ClickControl(dlg, 1228));  // assigned to "Door" already
        vg::ui::SaveShot(dlg, stest::ShotFolder(), "preset_on_event_189");
        ASSERT_TRUE(vg::ui::ClickControl(dlg, ok ? 1 : 2));
    };
    run(false);
    // Cancel commits nothing, although two events were assigned inside the dialog.
    EXPECT_TRUE(list.GetAt(0).events.empty());
    run(true);
    // The order is the order of assignment: the time-out entry went first.
    EXPECT_EQ(list.GetAt(0).events, (std::vector<std::string>{"Door still open", "Door opened"}));
    EXPECT_TRUE(list.GetAt(1).events.empty());
}

}  // namespace
}  // namespace steward
