#pragma once
// The browse window: the cameras of the recorder's layout, the chosen camera's recorded images
// through the playback engine in the image view, the motion strip, six event thumbnails,
// navigation and timed playback with a speed slider, go-to date and time, start and end marks,
// the tools panel, the recorder's live hot-spot picture with click-to-pan/tilt, and zoom.
//
// Exports, printing, the archive chooser, repair and recorded audio are areas of their own; they
// plug into the window through Extensions, and without them their buttons do nothing.
#include <QPointer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/engine/CameraSettings.h"
#include "browser/engine/PlaybackEngine.h"
#include "common/ui/HelpDialog.h"

class CImageView;
class CPlaybackWnd;
class CThumbnailWnd;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class CTimePicker;
class QScrollBar;
class QSlider;

class CBrowserDlg : public HelpDialog, public vg::browser::PlaybackHost {
    Q_OBJECT
public:
    using PtzCallback = int (*)(int mode, int x, int y, int z);

    // What other areas of the library add to the window. Every hook may be empty.
    struct Extensions {
        std::function<void(CBrowserDlg&, uint64_t start, uint64_t end)> createAvi;
        std::function<void(CBrowserDlg&, uint64_t start, uint64_t end)> exportRange;
        std::function<bool(CBrowserDlg&)> aviRunning;
        std::function<void(CBrowserDlg&)> stopAvi;
        std::function<void(CBrowserDlg&)> print;
        std::function<void(CBrowserDlg&)> chooseArchive;
        // True when the database was repaired and opens; else *whyNot says why, when known.
        std::function<bool(CBrowserDlg&, const std::string& databasePath, std::string* whyNot)> repair;
        std::function<bool(CBrowserDlg&, const std::string& folder)> openAudioIndex;
        // Lets go of the audio index opened last (its files are no longer held).
        std::function<void(CBrowserDlg&)> closeAudioIndex;
        // Opens the audio of a database opened by file (an archive): the audio source's
        // archived audio made nearest in time to it.
        std::function<void(CBrowserDlg&, const std::string& databaseFile)> followArchiveAudio;
        std::function<bool(CBrowserDlg&, uint64_t time)> hasAudioAt;
        // The start of the audio file that holds the time, when there is one.
        std::function<bool(CBrowserDlg&, uint64_t time, uint64_t* fileStart)> findAudioFile;
        std::function<void(CBrowserDlg&, uint64_t time)> playAudio;
        std::function<void(CBrowserDlg&)> stopAudio;
        // Once the window is built (the report library is loaded here).
        std::function<void(CBrowserDlg&)> created;
    };
    static Extensions& Hooks();

    explicit CBrowserDlg(std::string programFolder);
    ~CBrowserDlg() override;

    // Set before Create (see the library's exports).
    int openMode = 0;
    bool fullScreen = false;
    std::string presetCaption;
    int requestedWidth = 640, requestedHeight = 480;
    PtzCallback ptzCallback = nullptr;
    // Called once the window is destroyed (closed by the user or by CloseBrowser).
    std::function<void(CBrowserDlg*)> onDestroyed;

    // Builds the window, reads the cameras and opens the selected camera's database.
    bool Create();
    bool IsBusy() const;
    // Stops exports and playback and closes as the close button of a full-screen window does.
    void CloseBrowser();
    void UpdateHotSpot(const uint8_t* bgr, int width, int height, int extra);
    void UpdateHotSpotCamera(const std::string& caption);
    void CallPtz(int x, int y);
    void OnCancel();
    bool IsDestroyed() const { return destroyed_; }

    // Parts and state (tests and the other areas).
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    CImageView* ImageView() const { return imageView_; }
    CPlaybackWnd* Playback() const { return playback_; }
    vg::browser::PlaybackEngine& Engine();
    CThumbnailWnd* Thumbnail(int i) const { return thumbnails_[static_cast<size_t>(i)]; }
    const std::vector<std::unique_ptr<vg::browser::CCameraSettings>>& Cameras() const { return cameras_; }
    int SelectedCamera() const { return selectedCamera_; }
    const vg::browser::CCameraSettings* SelectedSettings() const;
    uint64_t StartMark() const { return startMark_; }
    uint64_t EndMark() const { return endMark_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    void SetBusy(bool busy) { busy_ = busy; }
    void OrderMarks();
    // The limit text of the tools panel (1014).
    std::string LimitText();
    // Runs the playback engine's pending work (the event list) to its end.
    void FinishEventList();

    // PlaybackHost.
    void ShowCurrentTime() override;
    void InvalidateStrip(bool erase) override;
    void StopAudio() override;
    int SpeedPosition() override;
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    int UpdateEventScroll(bool enabled, int max) override;
    bool HasAudioAt(uint64_t fileTime) override;
    bool CanRepair() override;
    bool AskRepair() override;
    bool RunRepair(const std::string& databasePath) override;
    void ShowRepairFailed() override;
    void ShowIncomplete(const std::string& databasePath, int error) override;
    void ShowDatabaseMissing(const std::string& databasePath) override;
    void ShowOpenFailed(const std::string& databasePath, uint32_t status) override;
    void ShowPathTooLong(const std::string& databasePath, size_t indexBytes) override;
    void ShowRootRefused(const std::string& root) override;
    void ShowOpenState(bool open) override;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void CreateControls();
    void LayoutControls();
    void PlaceControls();
    void LoadScreenSettings();
    void FillAudioSources();
    void OnCameraChange();
    void OnAudioSourceChange();
    void OnActualSize();
    void OnIpixView();
    void ApplyToolsPanel();
    // The tools panel's image count and limit, of the database on screen.
    void ShowImageCount();
    void OnPlay();
    void OnPlayAudio();
    void OnGoTo();
    void OnSetStart();
    void OnSetEnd();
    void OnThumbScroll();
    void ContinueEventList();
    bool ImmersiveView() const;
    void Destroy();
    void ShowMark(int id, uint64_t mark);
    // An archive on screen whose index is gone (deleted under the window: the recorder purges
    // the oldest archives when its disk runs short of space) is closed, and the window says so.
    void NoticeArchiveGone();

    std::string programFolder_;
    std::map<int, QWidget*> controls_;
    std::vector<std::unique_ptr<vg::browser::CCameraSettings>> cameras_;
    CImageView* imageView_ = nullptr;
    CPlaybackWnd* playback_ = nullptr;
    std::array<CThumbnailWnd*, vg::browser::kThumbnailCount> thumbnails_{};
    QDateEdit* datePicker_ = nullptr;
    CTimePicker* timePicker_ = nullptr;
    int slotCount_ = 0;
    int selectedCamera_ = -1;
    int scrollPosition_ = 0;
    uint64_t startMark_ = vg::browser::kNoTime;
    uint64_t endMark_ = vg::browser::kNoTime;
    bool busy_ = false;
    bool ipixView_ = false;
    bool actualSize_ = false;
    bool savedActualSize_ = false;
    bool actualSizeForced_ = false;
    bool destroyed_ = false;
    bool eventListPending_ = false;
    bool archiveGonePending_ = false;
    bool archiveGone_ = false;  // the open under way is that of an archive found gone
    std::string repairWhyNot_;  // why the last repair did not make its database whole, when known
};
