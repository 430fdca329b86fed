#pragma once
// The week drawn as bands (recording and event recording, e-mail, sound) that the administrator
// edits by dragging: the overview shows the whole week (three slots a pixel); a click on a day's
// header zooms in on it (two pixels a slot) with scrolling near the edges. Every change is
// stored into the camera's range lists at once.
#include <QTimer>
#include <QWidget>
#include <utility>

#include "steward/schedules/WeekMaps.h"

namespace steward {

// What the schedule dialog's check boxes and mode say; the control reads it at each change.
struct ScheduleChoice {
    int mode = 0;  // 0 set, 1 clear
    bool timeline = true, email = false, sms = false, sound = false;
};

class CTimeLineCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 672;
    static constexpr int kHeight = 172;
    CTimeLineCtrl(const ScheduleChoice& choice, QWidget* parent);

    void SetCamera(vg::config::CameraSettings* camera);  // loads its maps
    const WeekMaps& Maps() const { return maps_; }
    void Copy();
    void Paste();
    // A typed range in minutes of the week with its value set (WeekMaps::ApplyTimeRange).
    void ApplyTimeRange(int start, int end, int valueSet);
    bool Zoomed() const { return zoomed_; }

    // The overview's pixels and slots. Each track is framed by a line on its outermost pixel on
    // either side, so the pixels inside it are 1 to kWidth - 2; inside, pixel x shows the three
    // slots from 3x, and the first and last pixel inside also show the slots under the frame line
    // beside them (the week's first and last three). A drag from pixel a to pixel b (a < b) stores
    // the slots from 3a up to 3b, as the pixels a to b - 1 show them; from the first pixel inside
    // the drag starts at the week's start and to the last pixel inside it ends at the week's end,
    // so a drag from the first pixel inside to the last is the whole week. A press or an end on
    // the frame or past it counts as the pixel inside.
    struct SlotSpan {
        int start = 0, end = 0;  // slots start up to, not including, end
    };
    static SlotSpan DraggedSlots(int fromX, int toX);
    // The pixels, both included, that show slots start up to end (end > start).
    static std::pair<int, int> ShownPixels(int start, int end);
    int Centre() const { return centre_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    // Asks recording (1) or event recording (2) at the end of the span; 0 on Cancel.
    int AskValue(int endSlot);
    void StoreAlertMaps(int start, int end, uint8_t value);
    int SlotAtZoomed(int x) const;
    int XOfZoomed(int slot) const { return 336 + 2 * (slot - centre_); }
    void Tick();
    void ZoomedMove(const QPoint& p);

    const ScheduleChoice& choice_;
    vg::config::CameraSettings* camera_ = nullptr;
    WeekMaps maps_, copy_;
    bool zoomed_ = false;
    int centre_ = 0;
    bool dragging_ = false;
    int dragStart_ = 0, dragEnd_ = 0;  // pixels (overview) or slots (zoomed)
    int hoverDay_ = -1;
    int hoverSlot_ = -1;
    bool headerLit_ = false;
    int step_ = 0;
    int lastX_ = 0;
    QPoint lastPoint_;
    bool asking_ = false;
    QTimer timer_;
};

}  // namespace steward
