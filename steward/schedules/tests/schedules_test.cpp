// The week maps, the time-range dialog, the drag on the time line and the schedule dialog.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>

#include "steward/schedules/ScheduleDlg.h"
#include "steward/options/tests/StewardTestUi.h"

namespace steward::test {
namespace {

using vg::config::CScheduleRange;
using Ranges = std::vector<CScheduleRange>;

TEST(WeekMaps, RangesLoadAndStoreWithEventRecordingOverRecording) {
    vg::config::CameraSettings cam;
    cam.schedules[vg::config::kRecordSchedule] = {{100, 200}};
    cam.schedules[vg::config::kEventSchedule] = {{150, 160}};
    cam.schedules[vg::config::kEmailSchedule] = {{0, 2016}};
    WeekMaps maps;
    maps.Load(cam);
    EXPECT_EQ(maps.timeline[149], 1);
    EXPECT_EQ(maps.timeline[150], 2);
    maps.StoreAll(cam);
    EXPECT_EQ(cam.schedules[vg::config::kRecordSchedule], (Ranges{{100, 150}, {160, 200}}));
    EXPECT_EQ(cam.schedules[vg::config::kEventSchedule], (Ranges{{150, 160}}));
    EXPECT_EQ(cam.schedules[vg::config::kEmailSchedule], (Ranges{{0, 2016}}));  // a run to the week's end
    EXPECT_TRUE(cam.schedules[vg::config::kSmsSchedule].empty());
}

TEST(WeekMaps, TypedRangesWrapOverTheWeekEndAndNeverClear) {
    struct Case {
        int start, end, set;
        Ranges record, event, email;
    } cases[] = {
        // Sunday 22:00 to Monday 02:00 is within the week.
        {WeekMinute(0, 22, 0), WeekMinute(1, 2, 0), kSetRecord, {{264, 312}}, {}, {}},
        // Saturday 22:00 to Sunday 02:00 wraps: the end of the week and its start.
        {WeekMinute(6, 22, 0), WeekMinute(0, 2, 0), kSetEvent | kSetEmail, {}, {{0, 24}, {1992, 2016}},
         {{0, 24}, {1992, 2016}}},
        {WeekMinute(2, 8, 0), WeekMinute(2, 8, 0), kSetRecord, {}, {}, {}},  // empty
        {WeekMinute(3, 0, 0), WeekMinute(3, 0, 4), kSetRecord, {{864, 865}}, {}, {}},  // minutes 0 to 4: one slot
        // Two minutes before its start, inside the start's slot: all the week.
        {WeekMinute(3, 10, 3), WeekMinute(3, 10, 1), kSetRecord, {{0, 2016}}, {}, {}},
    };
    for (const Case& c : cases) {
        WeekMaps maps;
        maps.ApplyTimeRange(c.start, c.end, c.set);
        vg::config::CameraSettings cam;
        maps.StoreAll(cam);
        EXPECT_EQ(cam.schedules[vg::config::kRecordSchedule], c.record) << c.start << "-" << c.end;
        EXPECT_EQ(cam.schedules[vg::config::kEventSchedule], c.event) << c.start << "-" << c.end;
        EXPECT_EQ(cam.schedules[vg::config::kEmailSchedule], c.email) << c.start << "-" << c.end;
    }
    int h = 0, m = 0;
    for (auto [text, id] : {std::pair{"24:00", 229u}, {"12:60", 230u}, {"12-30", 228u}, {"", 228u}, {"7:05", 0u}})
        EXPECT_EQ(ParseTime(text, h, m), id) << text;
}

int Four() { return 4; }

class ScheduleDialogTest : public ::testing::Test {
protected:
    ScheduleDialogTest() : driver(2, Four, Four) {
        a = AddDevice(map, "00408C000001", "Gate", &driver);
        a->cameras[0].Label = "Left";
        a->cameras[1].Label = "Right";
        CEventRecord door, doorbell, pulse;
        door.name = "Door";
        door.type = 0;
        doorbell.name = "Door bell";
        doorbell.type = 4;
        pulse.name = "Siren";
        pulse.type = 3;
        a->events = {{doorbell}, {door}, {pulse}};
    }
    void Drag(CTimeLineCtrl* line, int x1, int x2, int y = 60) {
        auto send = [&](QEvent::Type type, int x) {
            QMouseEvent e(type, QPointF(x, y), line->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(line, &e);
        };
        send(QEvent::MouseButtonPress, x1);
        send(QEvent::MouseMove, x2);
        send(QEvent::MouseButtonRelease, x2);
    }
    FactsDriver driver;
    CDeviceMap map;
    CDeviceRecord* a;
};

TEST_F(ScheduleDialogTest, ADragIsAnsweredRecordingEventRecordingOrCancel) {
    UiScript ui;
    CScheduleDlg dlg(map, ReceiverValues{});
    Find<QCheckBox>(dlg, 1041)->setChecked(true);  // e-mail too
    CTimeLineCtrl* line = dlg.TimeLine();
    auto& s = a->cameras[0].schedules;
    struct Case {
        int answer;  // 1, 2 or 0 (Cancel)
        Ranges record, event, email;
    } cases[] = {{0, {}, {}, {}}, {1, {{30, 60}}, {}, {{30, 60}}}, {2, {}, {{30, 60}}, {{30, 60}}}};
    for (const Case& c : cases) {
        ui.ThenRaw([&](QDialog& d) {
            if (c.answer == 0) {
                d.reject();
                return d.result();
            }
            Find<QPushButton>(d, c.answer == 1 ? 1020 : 1034)->click();
            return d.result();
        });
        Drag(line, 20, 10);  // pixels 10..20: slots 30..60
        EXPECT_EQ(s[vg::config::kRecordSchedule], c.record) << c.answer;
        EXPECT_EQ(s[vg::config::kEventSchedule], c.event) << c.answer;
        EXPECT_EQ(s[vg::config::kEmailSchedule], c.email) << c.answer;
    }
    EXPECT_EQ(ui.opened, (std::vector<std::string>{"265", "265", "265"}));
    StewardDialog::SaveShot(&dlg, "schedule_248");

    // A drag to the right edge reaches the end of the week; clearing asks nothing.
    ui.ThenRaw([](QDialog& d) {
        Find<QPushButton>(d, 1020)->click();
        return d.result();
    });
    Drag(line, 600, 672);
    EXPECT_EQ(s[vg::config::kRecordSchedule], (Ranges{{1800, 2016}}));
    Find<QComboBox>(dlg, 1297)->setCurrentIndex(1);
    Drag(line, 0, 672);
    EXPECT_TRUE(s[vg::config::kRecordSchedule].empty());
    EXPECT_TRUE(s[vg::config::kEventSchedule].empty());
    EXPECT_TRUE(s[vg::config::kEmailSchedule].empty());
    EXPECT_EQ(ui.opened.size(), 4u);
}

// The tracks are framed on their outermost pixels: a drag from the first pixel inside the frame
// to the last (or on past the edge, or from the frame) is the whole week, and every range is drawn
// over the pixels a drag over them stores.
TEST_F(ScheduleDialogTest, ADragOverTheWholeTrackIsTheWholeWeekAndIsDrawnAsStored) {
    UiScript ui;
    CScheduleDlg dlg(map, ReceiverValues{});
    CTimeLineCtrl* line = dlg.TimeLine();
    auto& record = a->cameras[0].schedules[vg::config::kRecordSchedule];
    const int last = CTimeLineCtrl::kWidth - 2;
    const struct {
        int from, to;
        Ranges stored;
    } cases[] = {
        {1, last, {{0, 2016}}},
        {last, 1, {{0, 2016}}},
        {1, CTimeLineCtrl::kWidth + 40, {{0, 2016}}},
        {0, last + 1, {{0, 2016}}},
        {2, last - 1, {{6, 2007}}},
        {96, 192, {{288, 576}}},  // from Monday's first pixel to Tuesday's: Monday
        {10, 11, {{30, 33}}},
        {last - 1, last, {{2007, 2016}}},
    };
    const QColor recording(0xFF, 0x64, 0xFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        record.clear();
        line->SetCamera(&a->cameras[0]);
        ui.ThenRaw([](QDialog& d) {
            Find<QPushButton>(d, 1020)->click();
            return d.result();
        });
        Drag(line, c.from, c.to);
        EXPECT_EQ(record, c.stored);
        // Drawn: exactly the pixels the stored range stands for, inside the frame.
        const QImage shown = line->grab().toImage();
        const auto [left, right] = CTimeLineCtrl::ShownPixels(c.stored[0].start, c.stored[0].end);
        EXPECT_EQ(left, std::clamp(std::min(c.from, c.to), 1, last));
        // The pixels the drag passed over, the one it ended on not counted unless it is the last.
        const int end = std::max(c.from, c.to);
        EXPECT_EQ(right, end >= last ? last : end - 1);
        for (int x = 0; x < CTimeLineCtrl::kWidth; ++x) {
            const bool inRange = x >= left && x <= right;
            EXPECT_EQ(shown.pixelColor(x, 55) == shown.pixelColor(left, 55), inRange) << "pixel " << x;
        }
        EXPECT_EQ(shown.pixelColor(left, 55), recording);
    }
    // A press released where it was made changes nothing and asks nothing.
    record.clear();
    line->SetCamera(&a->cameras[0]);
    Drag(line, 300, 300);
    EXPECT_TRUE(record.empty());
    EXPECT_EQ(ui.opened.size(), std::size(cases));
    StewardDialog::SaveShot(line, "timeline_week");
}

// "Time range..." records to the end minute typed: the slot it falls inside is taken whole, so
// Sunday 0:00 to Saturday 23:59 is the whole week, stored as a drag over the whole track stores it
// and drawn as stored.
TEST_F(ScheduleDialogTest, ATypedRangeIsRecordedToItsEndMinute) {
    UiScript ui;
    CScheduleDlg dlg(map, ReceiverValues{});
    CTimeLineCtrl* line = dlg.TimeLine();
    auto& record = a->cameras[0].schedules[vg::config::kRecordSchedule];
    const struct {
        int d1;
        const char* t1;
        int d2;
        const char* t2;
        Ranges stored;
    } cases[] = {
        {0, "0:00", 6, "23:59", {{0, 2016}}},
        {0, "0:00", 6, "23:55", {{0, 2015}}},
        {0, "0:00", 6, "23:56", {{0, 2016}}},
        {1, "8:00", 1, "17:00", {{384, 492}}},
        {1, "8:02", 1, "17:01", {{384, 493}}},
        {1, "8:05", 1, "17:04", {{385, 493}}},
        {6, "23:58", 0, "0:01", {{0, 1}, {2015, 2016}}},
    };
    const QColor recording(0xFF, 0x64, 0xFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.t1) + " to " + c.t2);
        record.clear();
        line->SetCamera(&a->cameras[0]);
        ui.Then([&](QDialog& d) {
            Find<QComboBox>(d, 1099)->setCurrentIndex(c.d1);
            Find<QLineEdit>(d, 1100)->setText(c.t1);
            Find<QComboBox>(d, 1101)->setCurrentIndex(c.d2);
            Find<QLineEdit>(d, 1014)->setText(c.t2);
        });
        Find<QPushButton>(dlg, 1098)->click();
        EXPECT_EQ(record, c.stored);
        // Drawn: the pixels of the stored ranges, and no other.
        const QImage shown = line->grab().toImage();
        for (int x = 0; x < CTimeLineCtrl::kWidth; ++x) {
            bool inRange = false;
            for (const auto& r : c.stored) {
                const auto [left, right] = CTimeLineCtrl::ShownPixels(r.start, r.end);
                inRange = inRange || (x >= left && x <= right);
            }
            EXPECT_EQ(shown.pixelColor(x, 55) == recording, inRange) << "pixel " << x;
        }
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ScheduleDialogTest, ZoomedSelectionFillsAlertMapsEvenWhenTheValueIsCancelled) {
    UiScript ui;
    CScheduleDlg dlg(map, ReceiverValues{});
    Find<QCheckBox>(dlg, 1042)->setChecked(true);  // sound
    CTimeLineCtrl* line = dlg.TimeLine();
    auto move = [&](int x, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), line->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(line, &e);
    };
    // Hover Tuesday's header and press: zoomed on Tuesday noon.
    move(2 * 96 + 10, 10);
    Drag(line, 2 * 96 + 10, 2 * 96 + 10, 10);
    ASSERT_TRUE(line->Zoomed());
    EXPECT_EQ(line->Centre(), 2 * 288 + 144);
    // Two pixels a slot around x 336: x 336 is noon, x 360 twelve slots (an hour) later.
    ui.ThenRaw([](QDialog& d) {
        d.reject();
        return d.result();
    });
    Drag(line, 336, 360, 100);
    auto& s = a->cameras[0].schedules;
    const int noon = 2 * 288 + 144;
    EXPECT_EQ(s[vg::config::kSoundSchedule], (Ranges{{noon, noon + 12}}));
    EXPECT_TRUE(s[vg::config::kRecordSchedule].empty());  // Cancel left the time line alone
    ui.ThenRaw([](QDialog& d) {
        Find<QPushButton>(d, 1034)->click();
        return d.result();
    });
    Drag(line, 336, 360, 100);
    EXPECT_EQ(s[vg::config::kEventSchedule], (Ranges{{noon, noon + 12}}));
    StewardDialog::SaveShot(line, "timeline_zoomed");
    // A press on the header zooms out.
    Drag(line, 300, 300, 10);
    EXPECT_FALSE(line->Zoomed());
}

// An event whose name was written on Windows (Windows-1252 bytes) is shown by its letters and,
// chosen, stored by its name as read: the camera still names the event the recorder knows.
TEST_F(ScheduleDialogTest, AnEventNamedInWindows1252IsChosenByItsNameAsRead) {
    UiScript ui;
    a->events[1][0].name = "T\xfcr";
    a->cameras[0].EventNameStop = "T\xfcr";
    CScheduleDlg dlg(map, ReceiverValues{});
    auto* stop = Find<QComboBox>(dlg, 1324);
    EXPECT_EQ(stop->currentText(), QString::fromUtf8("T\xc3\xbcr"));
    auto* start = Find<QComboBox>(dlg, 1373);
    const int door = stop->currentIndex();
    start->setCurrentIndex(door);
    emit start->activated(start->currentIndex());
    EXPECT_EQ(a->cameras[0].EventNameStart, "T\xfcr");
    // A camera whose file names the event in UTF-8 refers to the same event, as the recorder
    // follows it: shown chosen, and kept as stored.
    a->cameras[1].EventNameStart = "T\xc3\xbcr";
    Find<QComboBox>(dlg, 1066)->setCurrentIndex(1);
    EXPECT_EQ(start->currentIndex(), door);
    EXPECT_EQ(a->cameras[1].EventNameStart, "T\xc3\xbcr");
}

TEST_F(ScheduleDialogTest, TimeRangeWrapsCopyPasteAndEventNamesMatchExactly) {
    UiScript ui;
    a->cameras[0].EventNameStart = "Door";  // "Door bell" comes first in the list
    CScheduleDlg dlg(map, ReceiverValues{});
    auto* start = Find<QComboBox>(dlg, 1373);
    EXPECT_EQ(start->count(), 3);  // "-", "Door bell", "Door": no output pulse
    EXPECT_EQ(start->currentText(), "Door");
    EXPECT_EQ(Find<QComboBox>(dlg, 1324)->currentText(), "-");
    start->setCurrentIndex(1);
    emit start->activated(1);
    EXPECT_EQ(a->cameras[0].EventNameStart, "Door bell");
    start->setCurrentIndex(0);
    emit start->activated(0);
    EXPECT_EQ(a->cameras[0].EventNameStart, "");  // "-" is no event

    // Typed times are checked in order; a valid range from Saturday 22:00 to Sunday 02:00 wraps.
    auto typed = [&](int d1, const char* t1, int d2, const char* t2) {
        ui.Then([=](QDialog& d) {
            Find<QComboBox>(d, 1099)->setCurrentIndex(d1);
            Find<QLineEdit>(d, 1100)->setText(t1);
            Find<QComboBox>(d, 1101)->setCurrentIndex(d2);
            Find<QLineEdit>(d, 1014)->setText(t2);
        });
        Find<QPushButton>(dlg, 1098)->click();
    };
    typed(-1, "1:00", 1, "2:00");
    typed(6, "24:00", 0, "12-30");
    typed(6, "12:60", 0, "24:00");
    typed(6, "22:00", 0, "2:00");
    EXPECT_EQ(ui.messages, (std::vector<unsigned>{227, 228, 229}));
    auto& s = a->cameras[0].schedules;
    EXPECT_EQ(s[vg::config::kRecordSchedule], (Ranges{{0, 24}, {1992, 2016}}));

    // Copy the week, choose the other camera, paste: all four schedules are replaced.
    a->cameras[1].schedules[vg::config::kSoundSchedule] = {{5, 6}};
    Find<QPushButton>(dlg, 1034)->click();
    Find<QComboBox>(dlg, 1066)->setCurrentIndex(1);
    Find<QPushButton>(dlg, 1035)->click();
    EXPECT_EQ(a->cameras[1].schedules[vg::config::kRecordSchedule], s[vg::config::kRecordSchedule]);
    EXPECT_TRUE(a->cameras[1].schedules[vg::config::kSoundSchedule].empty());
}

}  // namespace
}  // namespace steward::test
