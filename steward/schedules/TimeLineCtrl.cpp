/*
 * Draws and edits a camera's weekly schedule maps, either as a whole week across the widget at
 * three slots a pixel, or as one day zoomed to two pixels a slot and scrolled by holding the mouse
 * near either edge. A press starts a drag, and the release fills the dragged slots in the time
 * line, email, sound and sms maps enabled in choice_. The fill sets the slots when choice_.mode is
 * 0 and clears them otherwise, and each changed map is stored into the camera given to SetCamera.
 * maps_ is the working copy loaded from that camera, and copy_ holds what Copy took for Paste.
 * While AskValue's pop-up is open, asking_ makes presses do nothing.
 */
#include "steward/schedules/TimeLineCtrl.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "steward/options/DialogKit.h"
#include "steward/schedules/ScheduleDlg.h"

namespace steward {

namespace {
// Colours are given as 0x00BBGGRR values.
QColor Ref(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
const QColor kRecord = Ref(0xFF64FF), kEvent = Ref(0x64FFFF), kEmail = Ref(0xFF6464), kSound = Ref(0x6464FF);
const QColor kDragLine = Ref(0xFFFF64);
// Slots are five minutes long, twelve to the hour, counted from the start of the day. For example,
// a day slot of 150 gives 150/12 = 12 and 150%12*5 = 30, shown as 12:30.
QString TimeText(int slot) {
    const int s = slot % kSlotsPerDay;
    return QStringLiteral("%1:%2").arg(s / 12).arg((s % 12) * 5, 2, 10, QChar('0'));
}
}  // namespace

// Mouse tracking delivers moves without a button held, which hovering and edge scrolling need; the
// 10 ms timer drives scrolling through Tick.
CTimeLineCtrl::CTimeLineCtrl(const ScheduleChoice& choice, QWidget* parent) : QWidget(parent), choice_(choice) {
    setObjectName("2102");
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &CTimeLineCtrl::Tick);
}

// A null camera leaves maps_ as they were; the later stores are then skipped and presses are
// ignored.
void CTimeLineCtrl::SetCamera(vg::config::CameraSettings* camera) {
    camera_ = camera;
    if (camera_) maps_.Load(*camera_);
    update();
}

// Takes the current maps for Paste and also writes them all back to the camera.
void CTimeLineCtrl::Copy() {
    copy_ = maps_;
    if (camera_) maps_.StoreAll(*camera_);
}

void CTimeLineCtrl::Paste() {
    maps_ = copy_;
    if (camera_) maps_.StoreAll(*camera_);
    update();
}

void CTimeLineCtrl::ApplyTimeRange(int start, int end, int valueSet) {
    maps_.ApplyTimeRange(start, end, valueSet);
    if (camera_) maps_.StoreAll(*camera_);
    update();
}

// Opens the value pop-up below the end of the drag: the end slot divided by 3 gives its pixel, and
// x is kept at least 100 px left of the screen's right edge. asking_ blocks presses while the
// pop-up is open, and any answer other than 1 or 2 becomes 0.
int CTimeLineCtrl::AskValue(int endSlot) {
    CScheduleValueDlg dlg(this);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int x = origin.x() + endSlot / 3;
    if (const QScreen* screen = this->screen()) x = std::min(x, screen->geometry().width() - 100);
    dlg.move(x, origin.y() + 66);
    asking_ = true;
    const int answer = RunModal(dlg);
    asking_ = false;
    return answer == 1 || answer == 2 ? answer : 0;
}

// Needs camera_; both callers return early without one. Each enabled alert map gets value over
// start..end and is stored at once.
void CTimeLineCtrl::StoreAlertMaps(int start, int end, uint8_t value) {
    if (choice_.email) {
        FillMap(maps_.email, start, end, value);
        maps_.StoreEmail(*camera_);
    }
    if (choice_.sound) {
        FillMap(maps_.sound, start, end, value);
        maps_.StoreSound(*camera_);
    }
    if (choice_.sms) {
        FillMap(maps_.sms, start, end, value);
        maps_.StoreSms(*camera_);
    }
}

namespace {
// Pixel 0 and the last pixel are the frame, so drags and drawn ranges are kept between them.
constexpr int kFirstInside = 1, kLastInside = CTimeLineCtrl::kWidth - 2;
int PixelInside(int x) { return std::clamp(x, kFirstInside, kLastInside); }
}  // namespace

// Turns a pixel drag into slots at three slots a pixel. Reaching the first or last inside pixel
// snaps to slot 0 or kSlots, so a full-width drag covers the whole week. For example, x 50 to 10
// gives first 10, last 50 and slots 30..150, while x 0 to 100 gives 0..300.
CTimeLineCtrl::SlotSpan CTimeLineCtrl::DraggedSlots(int fromX, int toX) {
    const int first = PixelInside(std::min(fromX, toX)), last = PixelInside(std::max(fromX, toX));
    return {first == kFirstInside ? 0 : 3 * first, last == kLastInside ? kSlots : 3 * last};
}

// The inverse used for drawing: slots 30..150 give pixels 10 and 49, the right pixel being that of
// slot end-1.
std::pair<int, int> CTimeLineCtrl::ShownPixels(int start, int end) {
    return {PixelInside(start / 3), PixelInside((end - 1) / 3)};
}

// Pixel 336 shows the centre slot, at two pixels a slot. For example, with centre 500, x 340 gives
// slot 502; the result is kept within 0..kSlots.
int CTimeLineCtrl::SlotAtZoomed(int x) const { return std::clamp((x - 336) / 2 + centre_, 0, kSlots); }

// dragStart_ and dragEnd_ are pixels in the week view and slots in the zoomed view, and each
// branch sets them in its own unit.
void CTimeLineCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (asking_ || !camera_) return;
    if (!zoomed_) {
        // A press on the header over a day zooms to that day's middle slot and starts the scroll
        // timer; a press at exactly y 24 does nothing.
        if (p.y() < 24 && hoverDay_ >= 0) {
            zoomed_ = true;
            centre_ = hoverDay_ * kSlotsPerDay + kSlotsPerDay / 2;
            hoverDay_ = -1;
            timer_.start();
        } else if (p.y() > 24) {
            dragging_ = true;
            dragStart_ = dragEnd_ = std::clamp(p.x(), 0, width());
        }
    } else {
        // In the zoomed view, a press on the 32-pixel header returns to the week and stops any
        // scroll.
        if (p.y() < 32) {
            zoomed_ = false;
            timer_.stop();
            step_ = 0;
        } else {
            dragging_ = true;
            dragStart_ = dragEnd_ = SlotAtZoomed(p.x());
        }
    }
    update();
}

void CTimeLineCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    if (zoomed_) {
        ZoomedMove(p);
        return;
    }
    if (p.y() < 24) {
        setCursor(Qt::PointingHandCursor);
        // The header has seven cells of 96 pixels each; any x past the last cell still gives day
        // 6.
        const int day = std::clamp(p.x() / 96, 0, 6);
        if (day != hoverDay_) {
            hoverDay_ = day;
            update();
        }
    } else {
        // The forbidden cursor marks clear mode, that is, any mode other than 0.
        setCursor(choice_.mode == 0 ? Qt::CrossCursor : Qt::ForbiddenCursor);
        if (hoverDay_ != -1) {
            hoverDay_ = -1;
            update();
        }
    }
    if (dragging_) {
        // In the week view the drag end stays in pixels, clamped to the widget.
        dragEnd_ = std::clamp(p.x(), 0, width());
        update();
    }
}

void CTimeLineCtrl::ZoomedMove(const QPoint& p) {
    // lastPoint_ is kept so Tick can rerun this with the same point after scrolling.
    lastPoint_ = p;
    lastX_ = p.x();
    const int w = width();
    if (!rect().contains(p)) {
        step_ = 0;
        headerLit_ = false;
        update();
        return;
    }
    if (p.y() >= 32) {
        setCursor(choice_.mode == 0 ? Qt::CrossCursor : Qt::ForbiddenCursor);
        // Bands of 20 pixels at each edge set the scroll speed: 5, 2 or 1 slots per tick on the
        // left, moving toward earlier slots, and -5, -2 or -1 on the right. For example, x 10
        // moves the centre back 5 slots every 10 ms.
        step_ = p.x() < 20 ? 5 : p.x() < 40 ? 2 : p.x() < 60 ? 1 : p.x() > w - 20 ? -5 : p.x() > w - 40 ? -2 : p.x() > w - 60 ? -1 : 0;
        headerLit_ = false;
    } else {
        setCursor(Qt::SizeHorCursor);
        step_ = 0;
        headerLit_ = true;
    }
    hoverSlot_ = SlotAtZoomed(p.x());
    // The drag end follows the slot under the mouse, including while Tick scrolls beneath a mouse
    // that is not moving.
    if (dragging_) dragEnd_ = hoverSlot_;
    update();
}

void CTimeLineCtrl::Tick() {
    if (!zoomed_ || step_ == 0) return;
    // Subtracting step_ moves the centre the way ZoomedMove chose, and the centre stays within
    // 0..kSlots.
    centre_ = std::clamp(centre_ - step_, 0, kSlots);
    ZoomedMove(lastPoint_);
}

void CTimeLineCtrl::leaveEvent(QEvent*) {
    // Leaving the widget stops scrolling, so the timer ticks without effect until the mouse comes
    // back.
    step_ = 0;
    if (hoverDay_ != -1 || headerLit_) {
        hoverDay_ = -1;
        headerLit_ = false;
        update();
    }
}

void CTimeLineCtrl::mouseReleaseEvent(QMouseEvent*) {
    if (!dragging_ || !camera_) return;
    dragging_ = false;
    // Mode 0 sets the dragged slots to 1; any other mode clears them to 0.
    const uint8_t value = choice_.mode == 0 ? 1 : 0;
    if (!zoomed_) {
        // A press released where it was made is a click, no drag: it changes nothing.
        const SlotSpan span = DraggedSlots(dragStart_, dragEnd_);
        const int start = span.start, end = span.end;
        if (PixelInside(dragStart_) == PixelInside(dragEnd_)) {
            update();
            return;
        }
        // When setting, the time line value comes from AskValue: 1 for recording or 2 for event
        // recording. Clearing writes 0 without asking, and a Cancel returns before StoreAlertMaps.
        if (choice_.timeline) {
            uint8_t line = 0;
            if (value == 1) {
                line = static_cast<uint8_t>(AskValue(end));
                if (line == 0) {  // Cancel: nothing at all changes
                    update();
                    return;
                }
            }
            FillMap(maps_.timeline, start, end, line);
            maps_.StoreTimeline(*camera_);
        }
        StoreAlertMaps(start, end, value);
    } else {
        // In the zoomed view the drag points are already slots.
        const int start = std::min(dragStart_, dragEnd_), end = std::max(dragStart_, dragEnd_);
        if (start == end) {
            update();
            return;
        }
        // In this view the alert maps are stored before the time line question is asked.
        StoreAlertMaps(start, end, value);
        if (choice_.timeline) {
            uint8_t line = 0;
            if (value == 1) line = static_cast<uint8_t>(AskValue(end));
            if (value == 0 || line != 0) {  // Cancel: the alert maps stay changed, the time line not
                FillMap(maps_.timeline, start, end, line);
                maps_.StoreTimeline(*camera_);
            }
        }
    }
    update();
}

void CTimeLineCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);  // Qt double-buffers widgets: the window gets the picture in one block
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int w = width();
    if (!zoomed_) {
        for (int day = 0; day < 7; ++day) {
            // Each cell edge is computed as day*w/7, so neighbouring cells meet without gaps
            // whatever the rounding.
            const QRect cell(day * w / 7, 0, (day + 1) * w / 7 - day * w / 7, 24);
            p.fillRect(cell, day == hoverDay_ ? QColor(Qt::white) : Ref(day % 2 ? 0xEBD2D2 : 0xD2EBD2));
            p.setPen(Qt::white);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.setPen(Qt::black);
            p.drawText(cell, Qt::AlignCenter, Text(127 + static_cast<unsigned>(day)));
        }
        // The frames show where each band lies; a range is drawn inside its band's frame over the
        // pixels that stand for its slots, as a drag over them stores it.
        p.setPen(Qt::gray);
        for (int top : {46, 94, 142}) p.drawRect(0, top - 1, w - 1, 21);
        auto span = [&](int top, int start, int end, const QColor& colour) {
            const auto [left, right] = ShownPixels(start, end);
            p.fillRect(QRect(QPoint(left, top), QPoint(right, top + 19)), colour);
        };
        auto band = [&](int top, const SlotMap& map, uint8_t value, const QColor& colour) {
            for (const auto& r : MapToRanges(map, value)) span(top, r.start, r.end, colour);
        };
        // Time line value 1 is drawn as recording and value 2 as event recording, both in the same
        // band.
        band(46, maps_.timeline, 1, kRecord);
        band(46, maps_.timeline, 2, kEvent);
        band(94, maps_.email, 1, kEmail);
        band(142, maps_.sound, 1, kSound);
        // The preview appears only once the drag has moved to another inside pixel, the same rule
        // the release uses to ignore clicks; clear mode previews in white.
        if (dragging_ && PixelInside(dragStart_) != PixelInside(dragEnd_)) {
            const SlotSpan d = DraggedSlots(dragStart_, dragEnd_);
            const bool clear = choice_.mode != 0;
            if (choice_.timeline) span(46, d.start, d.end, clear ? QColor(Qt::white) : kDragLine);
            if (choice_.email) span(94, d.start, d.end, clear ? QColor(Qt::white) : kEmail);
            if (choice_.sound) span(142, d.start, d.end, clear ? QColor(Qt::white) : kSound);
        }
        return;
    }
    // Zoomed: two pixels a slot around the centre slot.
    p.fillRect(QRect(0, 0, w, 32), headerLit_ ? palette().color(QPalette::Highlight).lighter(170) : Ref(0xD2EBD2));
    p.setFont(QFont("Courier", 8));
    p.setPen(Qt::black);
    auto label = [&](int slot) {
        const int x = XOfZoomed(slot);
        p.drawText(QRect(x - 30, 8, 60, 16), Qt::AlignCenter, TimeText(slot));
    };
    if (hoverSlot_ >= 0) label(hoverSlot_);
    if (dragging_) label(dragEnd_);
    // The zoomed bands read the camera's stored schedule ranges rather than maps_, at two pixels a
    // slot.
    auto band = [&](int top, const std::vector<vg::config::CScheduleRange>& list, const QColor& colour) {
        for (const auto& r : list) p.fillRect(QRect(XOfZoomed(r.start), top, 2 * (r.end - r.start), 32), colour);
    };
    if (camera_) {
        band(40, camera_->schedules[vg::config::kRecordSchedule], kRecord);
        band(40, camera_->schedules[vg::config::kEventSchedule], kEvent);
        band(88, camera_->schedules[vg::config::kEmailSchedule], kEmail);
        band(136, camera_->schedules[vg::config::kSoundSchedule], kSound);
    }
    if (dragging_) {
        // The drag points are slots here and are turned into pixels for the preview.
        const int a = XOfZoomed(std::min(dragStart_, dragEnd_)), b = XOfZoomed(std::max(dragStart_, dragEnd_));
        const bool clear = choice_.mode != 0;
        if (choice_.timeline) p.fillRect(QRect(a, 40, b - a, 32), clear ? QColor(Qt::white) : kDragLine);
        if (choice_.email) p.fillRect(QRect(a, 88, b - a, 32), clear ? QColor(Qt::white) : kEmail);
        if (choice_.sound) p.fillRect(QRect(a, 136, b - a, 32), clear ? QColor(Qt::white) : kSound);
    }
    // Day boundaries help finding one's way while scrolling.
    p.setPen(Qt::gray);
    // A line is drawn at each day start from 0 to 7 that falls within the widget.
    for (int d = 0; d <= 7; ++d) {
        const int x = XOfZoomed(d * kSlotsPerDay);
        if (x >= 0 && x < w) p.drawLine(x, 32, x, height());
    }
}

}  // namespace steward
