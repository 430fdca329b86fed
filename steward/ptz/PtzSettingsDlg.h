#pragma once
// The pan/tilt/zoom settings dialog (template 180) of one camera: the live image (a click moves
// the camera), direction and zoom buttons, three position indicators, the 25 preset slots and
// the camera's pan/tilt/zoom option. Every camera command leaves through the live view's command
// worker; reading the position and the device's presets happens on the poll thread, which the
// dialog joins before it closes. The dialog edits a working copy of the camera's preset list and
// hands it back to the device record on OK.
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/config/PtzPresets.h"
#include "common/ui/HelpDialog.h"

namespace vg::config {
class CDeviceRecord;
class CDeviceMap;
}  // namespace vg::config

namespace steward {

class CLiveView;
class CPtzCommandThread;
class CPtzSettingsDlg;

// Pan (0), tilt (1) or zoom (2) of the dialog: draws the current value and sets it by a click.
class CPtzPosIndicator : public QWidget {
public:
    CPtzPosIndicator(CPtzSettingsDlg& dlg, int index, QWidget* parent);
    // The value a click at (x, y) of a w x h indicator sets.
    static int ValueAt(int index, int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    CPtzSettingsDlg& dlg_;
    int index_;
};

class CPtzSettingsDlg : public HelpDialog {
public:
    static constexpr int kTemplate = 180;
    static constexpr int kSlots = 25;
    // The device did not list its presets: this program's list stays in use.
    static constexpr unsigned kNoDevicePresets = 5010;

    CPtzSettingsDlg(vg::config::CDeviceRecord& record, int camera, QWidget* parent = nullptr);
    ~CPtzSettingsDlg() override;

    // "A1. " .. "E5. " for slots 0..24; empty outside.
    static std::string SlotLabel(int i);
    // The name of a filler slot: string 265, shortened to 10 characters and ".." from 12 on.
    static std::string FillerName();
    // A slot of either unused name, a cleared slot's (string 105) or a filler's: both mean the
    // slot holds no position, so Store asks for a name and the preset lists leave it out.
    static bool IsUnusedName(const std::string& name);
    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

    // The text the language library draws for an icon of the buttons.
    static QString IconText(int icon);
    // Direction button id and icon -> relative code and absolute change.
    struct Direction {
        int id, icon, code, dpan, dtilt, dzoom;
        bool home;
    };
    static const std::array<Direction, 11>& Directions();
    // Pan, tilt and zoom after button d in absolute mode, kept in -180..180 and 0..999.
    static std::array<int, 3> Moved(const Direction& d, int pan, int tilt, int zoom);

    void accept() override;
    void reject() override;
    // The main window's devices, for the preset-on-event dialog (set by the creator).
    void SetDevices(const vg::config::CDeviceMap* devices) { devices_ = devices; }

    // Position as the dialog keeps it (window thread).
    int Pan() const;
    int Tilt() const;
    int Zoom() const;
    void SetValue(int index, int value);  // an indicator click
    bool AbsoluteMode() const { return absolute_; }
    const vg::config::CPtzPresetList& Working() const { return working_; }
    CLiveView& Live() { return *live_; }
    // The poll thread's first pass (position, device presets) has reached the window thread.
    bool Ready() const { return ready_; }

private:
    void OnDirection(const Direction& d);
    void Send(bool fromUser);
    void FillUp();
    void FillList(int selection);
    int Selected() const;
    void GoToPreset();
    void StorePreset();
    void RenamePreset();
    // Whether a slot other than `slot` holds a name that shows as `name` does: a name read as
    // Windows-1252 and the same letters typed here are one name to the administrator.
    bool NameShownByAnotherSlot(const std::string& name, int slot) const;
    void ClearPreset();
    void MoveSlot(int delta);
    void StopPolling();
    // devicePresets: a copy of the working list to replace by the device's presets, if any.
    // driverSent: the job count of the live view's command worker once the head type has gone
    // to the device.
    void PollThread(std::optional<vg::config::CPtzPresetList> devicePresets, const CPtzCommandThread& commands,
                    int driverSent);
    void EnableForDevicePresets(bool devicePresets);
    // Check box 1237 switched by the user: between this program's list and the device's own.
    void OnDevicePresets(bool checked);
    void SaveData();
    // The camera's list from the record into the working list; the device-presets flag from it.
    void LoadData();
    void RedrawIndicators();
    // Runs work off the window thread and done on it, unless the dialog has gone by then.
    void InBackground(std::function<int()> work, std::function<void(int)> done);
    // Reads the position from a device that reports it (off the window thread), then runs then
    // with what was read (null when the device gave nothing or the dialog is in absolute mode).
    void WithDevicePosition(std::function<void(const std::array<int, 3>* read)> then);
    // Position reads finish out of order (several threads, the device's own pace): a read only
    // replaces the position if nothing newer, read or set by the user, has since. A read first
    // waits for the commands posted before it began, so it never reports where the camera was
    // before a move the user already asked for. Start and mark under mu_.
    struct PositionRead {
        int ticket = 0;
        int commandsBefore = 0;
    };
    PositionRead StartPositionRead();
    // Off the window thread: waits for the commands (or the poll's stop), then asks the device.
    bool ReadPosition(const PositionRead& read, std::array<int, 3>& position) const;
    bool ApplyPositionRead(const PositionRead& read, const std::array<int, 3>& position);
    void MarkPositionSet();

    vg::config::CDeviceRecord& record_;
    const vg::config::CDeviceMap* devices_ = nullptr;
    int camera_;
    vg::config::CPtzPresetList working_, saved_;
    std::string emptyName_;
    std::string devicePreset_;
    bool absolute_ = false;
    bool devicePresets_ = false;
    bool ready_ = false;
    bool closed_ = false;
    // Device questions asked for the window thread; each ends before the dialog goes.
    std::vector<std::shared_future<void>> background_;
    CLiveView* live_ = nullptr;
    QPointer<QDialog> busy_;  // shown until the poll thread's first answers are in
    std::array<CPtzPosIndicator*, 3> indicators_{};
    QListWidget* list_ = nullptr;
    QCheckBox* deviceBox_ = nullptr;
    QRadioButton* option_[3] = {};

    // Shared with the poll thread.
    mutable std::mutex mu_;
    std::condition_variable stopCv_;
    bool stop_ = false;
    int pan_ = 0, tilt_ = 0, zoom_ = 0;
    int readsStarted_ = 0;  // tickets handed to position reads
    int staleUpTo_ = 0;     // reads with a ticket up to this one may no longer change the position
    // An indicator's latest click while the read it waits for is out; the first read of that
    // indicator to come back sends it, so a click that ends late never undoes a later one.
    std::array<std::optional<int>, 3> clicked_{};
    bool sendPending_ = false;
    std::time_t sendTime_ = 0;
    std::thread poll_;
};

}  // namespace steward
