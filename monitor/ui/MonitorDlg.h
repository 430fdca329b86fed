#pragma once
// The recorder's main window: a full-screen modal dialog with the camera tiles, the enlarged
// view and the control column at the right edge. Every control carries its id as objectName.
#include <QEvent>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/ui/HelpDialog.h"
#include "monitor/core/CommandThread.h"
#include "monitor/core/DatabaseCheck.h"
#include "monitor/core/PlaybackLibrary.h"
#include "monitor/core/PtzCallback.h"
#include "monitor/core/RecorderSettings.h"
#include "monitor/core/TileGeometry.h"
#include "monitor/ui/CameraViews.h"
#include "platform/MessageBus.h"
#include "platform/MessageTarget.h"

#ifdef VG_HAVE_DRIVERS
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/ChannelDatabaseCheck.h"
#include "monitor/camera/DeviceDriverList.h"
#include "monitor/camera/IpixLibrary.h"
#include "monitor/camera/MainControls.h"
#include "monitor/camera/MonitorAudio.h"
#include "monitor/camera/RecorderCameras.h"
#endif
#ifdef VG_HAVE_ALERTS
#include "monitor/alerts/RecorderAlerts.h"
#endif
#ifdef VG_HAVE_EVENTS
#include "monitor/events/CEventManager.h"
#include "monitor/events/CEventNameMap.h"
#include "monitor/events/CEventRegistrar.h"
#endif

class CMonitorApp;
class CCameraView;
class CEnlargedView;
class QAbstractButton;
class QSocketNotifier;

// A window message delivered as a queued event on the window's thread.
class WindowMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    explicit WindowMessageEvent(vg::Message message) : QEvent(EventType()), message(std::move(message)) {}
    vg::Message message;
};

class CMonitorDlg : public HelpDialog, public vg::MessageTarget, public CViewHost {
    Q_OBJECT
public:
    explicit CMonitorDlg(CMonitorApp& app, QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    // Runs OnInitDialog and then the modal loop; returns when the window has closed.
    int DoModal();

    // MessageTarget: queued, thread-safe, delivered on the window's thread.
    using vg::MessageTarget::Post;
    void Post(const vg::Message& message) override;

    // Start-up of the window; false when it closed itself during start-up (failed password).
    bool OnInitDialog();
    void LoadGeneralSettings();
    // Settings files that are there but cannot be used: a log line each and one message.
    void ReportUnusableSettings();
    void LoadDevices();
    void LoadScreenSettings();
    void LoadCameraLayout();
    void LoadBrowser();
    void ArrangeViews();
    void PlaceFromRight(QWidget* control, int margin);
    void InitControls();
    void CheckDatabases(bool offerRepair);
    void ApplyProtection();
    bool PromptStartPassword();
    void OnPtzMode();
    long OnViewSelected(uintptr_t wParam, intptr_t lParam);
    // The browse button and the browse window's closing message (MonitorBrowse.cpp).
    void OnBrowse();
    void OnBrowserClosing();
    // The shutdown (exit button, close button, Escape, closing the window, failed password).
    void OnCancel();
    // The end of the session (and SIGTERM/SIGINT): the shutdown without the exit question.
    void OnEndSession();
    // How long the shutdown waits for a capture thread before it asks whether to keep waiting
    // (tests shorten it).
    void SetStopQuestionDelay(int ms) { stopQuestionMs_ = ms; }

    // Ids to controls.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;

    // The screen the window covers (the primary screen unless a test sets another size).
    void SetScreenSize(int width, int height);
    int ScreenWidth() const { return screenW_; }
    int ScreenHeight() const { return screenH_; }

    const vg::GeneralSettings& General() const { return general_; }
    const vg::ScreenSettings& Screen() const { return screen_; }
    const std::vector<vg::DeviceRef>& Devices() const { return devices_; }
    const std::vector<CCameraView*>& Tiles() const { return tiles_; }
#ifdef VG_HAVE_DRIVERS
    CRecorderCameras& Cameras() { return cameras_; }
    CMonitorAudio& Audio() { return audio_; }
    CMainControls& MainControls() { return mainControls_; }
    // Live audio: the listen thread over the tiles' cameras and the player (start-up).
    void StartAudioListen();
    void ConnectMainControls();
#endif
#ifdef VG_HAVE_ALERTS
    alerts::CRecorderAlerts* Alerts() { return alerts_.get(); }
#endif
    CEnlargedView* EnlargedView() const { return enlarged_; }
    CCommandThread& Commands() { return commands_; }
    vg::PlaybackLibrary& Browser() { return browser_; }
    bool Unlocked() const { return unlocked_; }
    bool CloseRequested() const { return closeRequest_; }
    bool TimerActive() const { return timer_.isActive(); }
    bool NoPtzCamera() const { return noPtzCamera_; }
    const std::string& BusName() const { return bus_.Name(); }

    // Which driver models are loaded: by default the driver list's answer; tests replace it.
    void SetDriverLoaded(std::function<bool(int deviceId)> driverLoaded) { driverLoaded_ = std::move(driverLoaded); }
    // The camera databases the start-up check opens (by default the cameras' own databases).
    void SetDatabaseActions(vg::DatabaseCheckActions* actions) { databaseActions_ = actions; }
    // The start password prompt: the typed text, or nothing when cancelled.
    void SetPasswordPrompt(std::function<std::optional<std::string>()> prompt) { passwordPrompt_ = std::move(prompt); }

    // Registered messages received (for the handlers that follow); counts per message number.
    int ReceivedCount(uint32_t message) const;

    // Operator commands and the refreshers of the controls (OperatorCommands.cpp).
    void OnStartStopCamera();
    void OnStartAll();
    void OnStopAll();
    void OnManualMode();
    void OnLockUnlock();
    void OnTogglePlayback();
    void OnNextFrame();
    void OnPrevFrame();
    void OnPtzMove(int buttonId);
    void OnZoomIn();
    void OnZoomOut();
    void UpdatePlaybackButtons();
    void UpdatePtzControls();
    void UpdateOutputButtons();
    enum class PasswordAnswer { Cancelled, Wrong, Right };
    // The administrator password through the password dialog (or the prompt tests set).
    PasswordAnswer AskAdminPassword();
    // The audio player: muted, or following the selected camera as the audio controls say.
    void MutePlayer(bool mute);
    // Preset pages (radio buttons 1042-1046 and the keys "a".."e") and the preset buttons
    // 1025-1029 of the page; a move to a stored position brings the zoom slider and the
    // enlarged view's zoom along when the camera is the selected one.
    int PresetPage() const;
    void OnModeRadio(int page);
    void OnPresetButton(int k);
    void FollowPresetZoom(CCameraChannel* channel, int zoom);
    void SetScreenUpdatesDisabled(bool disabled);

    // CViewHost: what the camera views read of the main window.
    CCameraView* SelectedView() const override;
    void SelectView(CCameraView* view) override;
    CEnlargedView* Enlarged() const override;
    bool ScreenUpdatesDisabled() const override;
    bool PtzModeChecked() const override;
    void SetZoomSlider(int zoom) override;
    int HotSpotMode() const override;
    bool DualScreen() const override;
    void PushHotSpotImage(const vg::ViewImage& image, bool blink, const std::string& camera) override;
    CCommandThread* CommandWorker() override;
    void OnCaptureStarted(CCameraView* view) override;
    void SwitchAudio(CCameraChannel* channel, bool on) override;

protected:
    bool event(QEvent* e) override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    virtual void OnWindowMessage(const vg::Message& message);
    virtual void OnTimer();

private:
    void CreateControls();
    void ConnectOperatorCommands();
    CCameraChannel* SelectedChannel() const;
    bool IsChecked(int id) const;
    void ZoomBy(int step, bool absolute);
    void SetControlEnabled(int id, bool enabled);
    void SetControlVisible(int id, bool visible);
    void OnBusReadable();
    void WriteLog(int kind, const std::string& source, unsigned stringId);
    // Waits ms on the window thread while the windows paint and posted messages are handled
    // (no operator input).
    void WaitPainting(int ms);
    // False when the operator gave up waiting for a thread held in a driver call.
    bool WaitForCaptureThreads();
    // Protection on, not unlocked, shutting down not permitted.
    bool ShutdownLocked() const;
    // What was held back while the daily archive ran (MonitorAlerts.cpp).
    void AfterArchive();
    // Alarm answers (monitor/ui/MonitorAlerts.cpp).
    void LoadAlerts();
    void OnAlertMessage(const vg::Message& message);
    void OnAlertTimer();
    void OnUpkeepTimer();
    bool ArchiveRunning() const;
    int OnRegisterWindow(int64_t wParam, const std::string& window);
    std::vector<vg::CameraDatabase> CamerasWithDatabases() const;

    CMonitorApp& app_;
    std::map<int, QWidget*> controls_;
    int screenW_ = 0, screenH_ = 0;

    vg::GeneralSettings general_;
    vg::ScreenSettings screen_;
    std::vector<vg::DeviceRef> devices_;
    std::vector<vg::TileCamera> layout_;
    std::vector<CCameraView*> tiles_;  // owned by Qt parenting; deleted at shutdown
    CEnlargedView* enlarged_ = nullptr;
    std::vector<std::string> failedDatabases_;
    bool unlocked_ = false;
    bool closeRequest_ = false;
    bool shutDown_ = false;
    bool shutdownAfterArchive_ = false;
    std::vector<vg::Message> deferredDuringArchive_;
    int stopQuestionMs_ = 30000;
    bool noPtzCamera_ = true;
    int disableScreenUpdateSaved_ = 0;
    bool browsing_ = false;  // the browse button opened the window; its close is awaited
    time_t nextArchive_ = 0;

#ifdef VG_HAVE_ALERTS
    // The alarm answers. Before the cameras: capture threads send their failure alerts here
    // until they have ended.
    std::unique_ptr<alerts::CRecorderAlerts> alerts_;
#endif
#ifdef VG_HAVE_DRIVERS
    vg::CDeviceDriverList drivers_;
    // The immersive-view library; before the cameras, whose channels use it until they go.
    CIpixLibrary ipix_;
    // After the drivers: the capture threads end before any driver library goes.
    CRecorderCameras cameras_;
    // After the cameras: the listen thread ends before the queues and archives it drains.
    CMonitorAudio audio_{cameras_};
    // The start-up database check over the cameras' channels (the default database actions).
    CChannelDatabaseCheck databaseCheck_;
    // What the command worker's commands do; outlives the worker.
    CCameraCommandExecutor commandExecutor_;
#endif
    // After the cameras: the worker stops before any channel or output action goes.
    CCommandThread commands_;
#ifdef VG_HAVE_DRIVERS
    // Preset buttons and pages, output buttons, keys, zoom slider (queue on the worker above).
    CMainControls mainControls_{commands_};
#endif
    vg::PtzCallbackContext ptzContext_;
    vg::PlaybackLibrary browser_;
#ifdef VG_HAVE_EVENTS
    CEventManager eventManager_;
    CEventNameMap eventNameMap_;
    CEventRegistrar eventRegistrar_;
#endif

    QTimer timer_;
    vg::BusEndpoint bus_;
    QSocketNotifier* busNotifier_ = nullptr;
    std::map<uint32_t, int> received_;
    std::set<std::string> portProblems_;  // receivers that could not open their ports

    std::function<bool(int)> driverLoaded_;
    vg::DatabaseCheckActions* databaseActions_ = nullptr;
    std::function<std::optional<std::string>()> passwordPrompt_;

    // Live view and operator commands.
    std::vector<uint8_t> hotSpotBuffer_;     // the live picture as the browse window takes it
};
