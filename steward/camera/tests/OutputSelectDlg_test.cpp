// The output selection of a camera: output pulses of every device offered, added once, removed,
// reordered, described, and written straight into the device record.
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "common/ui/ModalDialogs.h"
#include "steward/camera/OutputSelectDlg.h"
#include "steward/core/tests/StewardTestSupport.h"

using namespace steward;
using vg::config::CDeviceRecord;

namespace {

// The output number goes into the record's input field and the length into peakLength.
vg::config::EventEntry Event(const std::string& name, int type, int output = 0, int length = 0) {
    vg::config::CEventRecord r;
    r.name = name;
    r.type = type;
    r.input = output;
    r.peakLength = length;
    return {r};
}

}  // namespace

TEST(OutputSelect, PulsesOfEveryDeviceAreAddedOnceRemovedAndReordered) {
    stest::StewardFixture fixture;
    vg::config::CDeviceMap devices;
    auto hall = std::make_unique<CDeviceRecord>();
    hall->identifier = "00408C000001";
    hall->SetLabel("Hall");
    hall->SetLabel(0, "Door");
    hall->events = {Event("Bell", 0), Event("Siren", 3, 1, 30), Event("Light", 3, 0, 5)};
    auto yard = std::make_unique<CDeviceRecord>();
    yard->identifier = "00408C000002";
    yard->SetLabel("Yard");
    yard->events = {Event("Horn", 3, 2, 10)};
    // The map takes ownership. The returned Hall record is kept so that the dialog's writes can be
    // checked on it.
    CDeviceRecord* camera = devices.SetAt(std::move(hall));
    devices.SetAt(std::move(yard));

    // Camera index 0, so the choices land in camera->cameras[0].
    COutputSelectDlg dlg(*camera, devices, 0);
    auto* tree = vg::ui::Control<QTreeWidget>(dlg, COutputSelectDlg::IDC_ACTIONS);
    // There is one top-level item per device, Hall and Yard.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // Only output pulses are offered (the input event "Bell" is not).
    QTreeWidgetItem* hallItem = tree->findItems("Hall", Qt::MatchExactly).value(0);
    ASSERT_NE(hallItem, nullptr);
    // Only Hall's two type-3 events are listed, Siren first.
    ASSERT_EQ(hallItem->childCount(), 2);
    EXPECT_EQ(hallItem->child(0)->text(0), "Siren");
    auto* manual = vg::ui::Control<QListWidget>(dlg, COutputSelectDlg::IDC_MANUAL);
    auto* motion = vg::ui::Control<QListWidget>(dlg, COutputSelectDlg::IDC_MOTION);
    // Remove starts disabled while the manual list is empty.
    EXPECT_FALSE(vg::ui::Control<QWidget>(dlg, COutputSelectDlg::IDC_REMOVE_MANUAL)->isEnabled());

    tree->setCurrentItem(hallItem->child(0));
    // Selecting an output fills the description.
    EXPECT_FALSE(vg::ui::Control<QLabel>(dlg, COutputSelectDlg::IDC_DESCRIPTION)->text().isEmpty());
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_ADD_MANUAL));
    // The second add of Siren leaves the list unchanged, as the check on the manual list expects.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_ADD_MANUAL));  // not twice
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_ADD_MOTION));
    tree->setCurrentItem(tree->findItems("Yard", Qt::MatchExactly).value(0)->child(0));
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_ADD_MANUAL));
    tree->setCurrentItem(hallItem);  // a device is no action
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_ADD_MANUAL));
    // Each click writes into the record at once, in the order added, without OK.
    EXPECT_EQ(camera->cameras[0].OutputsManual, (std::vector<std::string>{"Siren", "Horn"}));
    EXPECT_EQ(camera->cameras[0].OutputsMotion, (std::vector<std::string>{"Siren"}));
    EXPECT_EQ(manual->count(), 2);

    manual->setCurrentRow(1);
    // Moving row 1 up swaps the two entries, and the selection follows the moved one.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_MANUAL_UP));
    EXPECT_EQ(camera->cameras[0].OutputsManual, (std::vector<std::string>{"Horn", "Siren"}));
    EXPECT_EQ(manual->currentRow(), 0);
    vg::ui::SaveShot(dlg, stest::ShotFolder(), "output_select_184");

    motion->setCurrentRow(0);
    // Removing the only motion entry empties the list, leaving nothing selected, so Remove is
    // disabled again.
    ASSERT_TRUE(vg::ui::ClickControl(dlg, COutputSelectDlg::IDC_REMOVE_MOTION));
    EXPECT_TRUE(camera->cameras[0].OutputsMotion.empty());
    EXPECT_FALSE(vg::ui::Control<QWidget>(dlg, COutputSelectDlg::IDC_REMOVE_MOTION)->isEnabled());
}
