#pragma once
// The schedule dialog: per camera, the five weekly schedules on the time line and the events
// that start and stop recording; with the typed time-range dialog and the value pop-up that
// asks whether a dragged span means recording or event recording.
#include <vector>

#include "steward/events/EventEntryDialogs.h"
#include "steward/options/DialogKit.h"
#include "steward/schedules/TimeLineCtrl.h"

class QComboBox;

namespace steward {

class CScheduleDlg : public StewardDialog {
    Q_OBJECT
public:
    CScheduleDlg(CDeviceMap& devices, const ReceiverValues& receivers, QWidget* parent = nullptr);
    ReceiverValues receivers;  // as the events dialog left them
    CTimeLineCtrl* TimeLine() const { return timeLine_; }
    // The camera of the selected entry (null when none).
    vg::config::CameraSettings* Camera() const;

private:
    void SelectCamera(int index);
    void FillEventLists();
    void StoreChoice();
    void TimeRange();
    void OpenEvents();

    struct Entry {
        CDeviceRecord* device;
        int camera;
    };
    CDeviceMap& devices_;
    std::vector<Entry> entries_;
    int current_ = -1;
    ScheduleChoice choice_;
    CTimeLineCtrl* timeLine_ = nullptr;
};

class CTimeRangeDlg : public StewardDialog {
    Q_OBJECT
public:
    CTimeRangeDlg(const ScheduleChoice& choice, QWidget* parent = nullptr);
    void accept() override;
    int start = 0, end = 0, valueSet = 0;  // on OK: minutes of the week (WeekMinute), ValueSet bits
};

// Returns 1 (recording, button 1020) or 2 (event recording, button 1034); Cancel aborts.
class CScheduleValueDlg : public StewardDialog {
    Q_OBJECT
public:
    explicit CScheduleValueDlg(QWidget* parent = nullptr);
};

}  // namespace steward
