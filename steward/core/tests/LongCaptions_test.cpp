// Dialogs that name devices and cameras in a line or a list, with labels of 255 letters in several
// scripts: each stays narrower than a 1,280-pixel screen, the labels shortened in their middle and
// whole in the tool tips.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <functional>
#include <memory>

#include "common/ui/ModalDialogs.h"
#include "steward/camera/OutputSelectDlg.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/events/EventEntryDialogs.h"
#include "steward/events/EventNames.h"
#include "steward/schedules/ScheduleDlg.h"

namespace steward {
namespace {

class FourCameras : public vg::config::DriverFacts {
public:
    int DeviceId() const override { return 8; }
    int NumberOfCameras() const override { return 4; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "FAKE FOUR"; }
};

TEST(LongCaptions, DialogsNamingDevicesAndCamerasFitTheScreen) {
    stest::App();
    constexpr int kScreenWidth = 1280;
    FourCameras driver;
    for (const char* letter : {"W", "\xce\xa9", "\xf0\x9f\x9a\xa8"}) {
        SCOPED_TRACE(letter);
        const QString l = QString::fromUtf8(letter);
        vg::config::CDeviceMap devices;
        auto r = std::make_unique<vg::config::CDeviceRecord>();
        r->identifier = "00408C00000A";
        r->Label = (l.repeated(254) + "A").toStdString();
        r->driver = &driver;
        for (int c = 0; c < 4; ++c) r->cameras[size_t(c)].Label = (l.repeated(254) + QString::number(c + 1)).toStdString();
        // An output pulse, so that the output choice lists an entry under the device.
        vg::config::CEventRecord pulse;
        pulse.name = "Siren";
        pulse.type = kOutputPulse;
        r->events.push_back({pulse});
        vg::config::CDeviceRecord& device = *devices.SetAt(std::move(r));
        const struct {
            const char* name;
            std::function<std::unique_ptr<QDialog>()> open;
            int captionId;  // the line or list that names the device or its cameras, 0 for none
        } dialogs[] = {
            {"248-schedules", [&] { return std::make_unique<CScheduleDlg>(devices, ReceiverValues{}); }, 1066},
            {"146-event", [&] { return std::make_unique<CEventDlg>(devices, device, false, vg::config::CEventRecord{}); }, 1312},
            {"187-event-list", [&] { return std::make_unique<CEventListDlg>(devices, device); }, 1312},
            {"outputs", [&] { return std::make_unique<COutputSelectDlg>(device, devices, 3); }, 0},
        };
        for (const auto& d : dialogs) {
            SCOPED_TRACE(d.name);
            std::unique_ptr<QDialog> dialog = d.open();
            dialog->show();
            dialog->adjustSize();
            QApplication::processEvents();
            EXPECT_LE(dialog->frameGeometry().width(), kScreenWidth);
            if (auto* label = dialog->findChild<QLabel*>(QString::number(d.captionId))) {
                EXPECT_LT(label->text().size(), l.repeated(254).size());
                EXPECT_EQ(label->toolTip().toStdString(), device.Label);
            }
            if (auto* list = dialog->findChild<QComboBox*>(QString::number(d.captionId))) {
                ASSERT_EQ(list->count(), 4);
                EXPECT_TRUE(list->itemText(3).endsWith("4"));
                EXPECT_EQ(list->itemData(3, Qt::ToolTipRole).toString(), CameraCaption(device.Label, device.GetLabel(3)));
            }
            vg::ui::SaveShot(*dialog, stest::ShotFolder(), std::string("long-captions-") + d.name + "-" +
                                                               QString::number(l.at(0).unicode(), 16).toStdString());
        }
    }
}

}  // namespace
}  // namespace steward
