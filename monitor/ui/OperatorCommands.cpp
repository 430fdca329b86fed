// The operator's commands of the main window (start/stop, pan/tilt/zoom pad and zoom, instant
// replay, browse, lock) and the refreshers that keep the controls in step with the selected
// camera; also what the camera views read of the main window. Every device call is queued on
// the command worker: nothing here waits for a device.
#include <QAbstractButton>
#include <QSlider>
#include <algorithm>

#include "common/config/RegistryProfile.h"
#include "common/config/PasswordCipher.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/ui/ModalDialogs.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/MessageBoxes.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"
#include "monitor/ui/PasswordDlg.h"
#include "platform/LanguageLibrary.h"

namespace {
constexpr unsigned kStrStart = 116;
constexpr unsigned kStrStop = 117;
constexpr unsigned kStrWrongPassword = 143;
constexpr unsigned kStrUnlock = 144;
constexpr unsigned kStrLock = 145;
constexpr unsigned kStrUnlocked = 173;
constexpr unsigned kStrLocked = 174;
constexpr int kZoomStep = 100;

// Captions come from the language library by string id and are converted for Qt.
QString Res(unsigned id) { return QString::fromStdString(vg::LoadResString(id)); }

// The direction pad: button id -> direction code of the driver's relative move.
constexpr std::pair<int, int> kPad[] = {{1013, 10}, {1014, 2}, {1015, 11}, {1010, 3}, {1011, 7},
                                        {1004, 4},  {1006, 8}, {1008, 1},  {1009, 9}};
// The home button is also a pad entry, so it posts its move code like the others. OnPtzMove
// additionally resets the shown zoom to 0.
constexpr int kHomeButton = 1011;
// These are relative move codes for zoom, used by ZoomBy when the driver's zoom is not absolute.
constexpr int kZoomOutCode = 5, kZoomInCode = 6;
// Button i on preset page p shows preset p*5+i. For example, page 2 and button 1027 (i = 2) show
// preset 12.
constexpr int kPresetButtons[] = {1025, 1026, 1027, 1028, 1029};
constexpr int kOutputButtons[] = {1033, 1034, 1035, 1036, 1037};

// A channel counts as a camera only when its settings name a host. A null channel or an empty host
// turns off the playback, PTZ and output controls.
bool HasCamera(const CCameraChannel* ch) { return ch && !ch->Settings().host.empty(); }

// This is true only when the driver exports the absolute-zoom query and that query answers nonzero
// for the channel's PTZ driver number. A null channel or a missing function means relative zoom.
bool ZoomIsAbsolute(const CCameraChannel* ch) {
    const CDeviceDriver* d = ch ? ch->GetDriver() : nullptr;
    return d && d->pfnQueryIsAbsolute && d->pfnQueryIsAbsolute(ch->Settings().ptzDriver) != 0;
}
}  // namespace

// --- Wiring ---------------------------------------------------------------------------------------

void CMonitorDlg::ConnectOperatorCommands() {
    // The click is connected only when a button with that id exists. Ids absent from the control
    // map are skipped without notice.
    auto on = [this](int id, auto handler) {
        if (QAbstractButton* b = Button(id)) connect(b, &QAbstractButton::clicked, this, handler);
    };
    on(1000, [this] { OnStartStopCamera(); });
    on(1001, [this] { OnStartAll(); });
    on(1002, [this] { OnStopAll(); });
    on(1003, [this] { OnManualMode(); });
    on(1007, [this] { OnBrowse(); });
    on(1018, [this] { OnLockUnlock(); });
    on(1020, [this] { OnTogglePlayback(); });
    on(1021, [this] { OnNextFrame(); });
    on(1022, [this] { OnPrevFrame(); });
    on(1016, [this] { OnZoomIn(); });
    on(1017, [this] { OnZoomOut(); });
    // Each pad button, home included, calls OnPtzMove with its own id. The id is captured by value
    // so each lambda stays bound to its button.
    for (const auto& [id, code] : kPad) on(id, [this, id = id] { OnPtzMove(id); });
}

// The selection is held by the app object. The result is null when nothing is selected or the view
// has no channel.
CCameraChannel* CMonitorDlg::SelectedChannel() const {
    CCameraView* view = app_.GetSelectedView();
    return view ? view->Channel() : nullptr;
}

// A missing control reads as unchecked, so callers treat an absent button like a cleared one.
bool CMonitorDlg::IsChecked(int id) const {
    QAbstractButton* b = Button(id);
    return b && b->isChecked();
}

// This does nothing when control 1031 is absent or is not a QSlider.
void CMonitorDlg::SetZoomSlider(int zoom) {
    if (auto* slider = qobject_cast<QSlider*>(Control(1031))) slider->setValue(zoom);
}

void CMonitorDlg::MutePlayer(bool mute) {
#ifdef VG_HAVE_DRIVERS
    // Unmuting means: the selected camera is heard again when its audio runs and 1032 is clear.
    if (mute) audio_.MuteAll();
    else audio_.OnViewSelected(SelectedChannel());
#else
    (void)mute;
#endif
}

// Without drivers this does nothing.
void CMonitorDlg::SwitchAudio(CCameraChannel* channel, bool on) {
#ifdef VG_HAVE_DRIVERS
    cameras_.SwitchAudio(channel, on);
#else
    (void)channel, (void)on;
#endif
}

// --- Selection ------------------------------------------------------------------------------------

void CMonitorDlg::OnPtzMode() {
    // PTZ mode swaps the column: the start/stop buttons hide, and the pad, zoom buttons, slider
    // and page radios show. Clearing 1005 reverses this.
    const bool ptz = IsChecked(1005);
    for (int id : {1000, 1001, 1002, 1003}) SetControlVisible(id, !ptz);
    for (int id : {1004, 1006, 1008, 1009, 1010, 1011, 1013, 1014, 1015, 1016, 1017, 1031, 1042, 1043, 1044, 1045})
        SetControlVisible(id, ptz);
    SetControlVisible(1046, ptz);
    // Both refreshers run after the visibility change because the output buttons hide in PTZ mode
    // and the pad's enabled state depends on 1005.
    UpdateOutputButtons();
    UpdatePtzControls();
}

// Only the selected tile is highlighted and the enlarged view follows the selected channel (null
// when none). The controls are then refreshed, and the result is always 0.
long CMonitorDlg::OnViewSelected(uintptr_t, intptr_t) {
    CCameraView* selected = app_.GetSelectedView();
    for (CCameraView* tile : tiles_) tile->SetSelected(tile == selected);
    // The caption reads stop only for a running selected view; with no selection it reads start.
    if (auto* start = Button(1000)) start->setText(Res(selected && selected->IsRunning() ? kStrStop : kStrStart));
    CCameraChannel* ch = selected ? selected->Channel() : nullptr;
    if (enlarged_) {
        enlarged_->SetChannel(ch);
        enlarged_->Refresh();
    }
    UpdatePlaybackButtons();
    UpdatePtzControls();
    UpdateOutputButtons();
    // With no selected channel, the slider and the enlarged view's zoom keep their last values.
    if (ch) {
        SetZoomSlider(ch->GetCurrentZoom());
        if (enlarged_) enlarged_->Zoom().SetCurrentZoom(ch->GetCurrentZoom());
    }
    // The selected camera is the one the operator listens to.
#ifdef VG_HAVE_DRIVERS
    audio_.OnViewSelected(ch);
#endif
    return 0;
}

// --- Start and stop -------------------------------------------------------------------------------

void CMonitorDlg::OnStartStopCamera() {
    CCameraView* view = app_.GetSelectedView();
    CCameraChannel* ch = view ? view->Channel() : nullptr;
    if (!ch) return;
    // Start or stop is chosen from the channel's capturing flag, not from the view's running
    // state.
    if (!ch->capturing.load()) {
        view->StartCapture();
        // After a start, the player follows the camera when 1032 is clear and audio exists, and
        // mutes when the camera has no audio. When 1032 is set and audio exists, the player is
        // left as it was.
        if (!IsChecked(1032) && ch->IsAudioAvailable()) MutePlayer(false);
        else if (!ch->IsAudioAvailable()) MutePlayer(true);
        if (auto* b = Button(1000)) b->setText(Res(kStrStop));
    } else {
        view->StopCapture();
        MutePlayer(true);
        if (auto* b = Button(1000)) b->setText(Res(kStrStart));
    }
}

void CMonitorDlg::OnStartAll() {
    for (CCameraView* tile : tiles_) tile->StartCapture();
    // Audio is set only when a channel is selected: muted if it has no audio or 1032 is set. The
    // caption becomes stop even when no tile started.
    if (CCameraChannel* audio = SelectedChannel()) MutePlayer(!audio->IsAudioAvailable() || IsChecked(1032));
    if (auto* b = Button(1000)) b->setText(Res(kStrStop));
}

void CMonitorDlg::OnStopAll() {
    for (CCameraView* tile : tiles_) tile->StopCapture();
    MutePlayer(true);
    if (auto* b = Button(1000)) b->setText(Res(kStrStart));
}

void CMonitorDlg::OnManualMode() {
    // The manual-mode checkbox enables the three start/stop buttons, and clearing it disables
    // them.
    const bool manual = IsChecked(1003);
    for (int id : {1000, 1001, 1002}) SetControlEnabled(id, manual);
}

// A start in any view unmutes unless 1032 is set. MutePlayer(false) then follows the selected
// camera, which need not be the view that started.
void CMonitorDlg::OnCaptureStarted(CCameraView*) {
    if (!IsChecked(1032)) MutePlayer(false);
}

// --- Pan/tilt/zoom ---------------------------------------------------------------------------------

void CMonitorDlg::OnPtzMove(int buttonId) {
    CCameraChannel* ch = SelectedChannel();
    if (!ch) return;
    // The move is queued on the worker, so this returns before the camera moves. An id not in kPad
    // posts nothing.
    for (const auto& [id, code] : kPad)
        if (id == buttonId) commands_.PostMove(ch, code);
    // For home, the slider, the enlarged view and the channel's stored zoom all return to 0, so
    // the next absolute step starts from 0.
    if (buttonId == kHomeButton) {
        SetZoomSlider(0);
        if (enlarged_) enlarged_->Zoom().SetCurrentZoom(0);
        ch->SetCurrentZoom(0);
    }
}

// A relative driver gets one zoom code per click, chosen by the step's sign. An absolute driver
// gets a new level computed from the channel's stored zoom.
void CMonitorDlg::ZoomBy(int step, bool absolute) {
    CCameraChannel* ch = SelectedChannel();
    if (!ch) return;
    if (!absolute) {
        commands_.PostMove(ch, step > 0 ? kZoomInCode : kZoomOutCode);
        return;
    }
    // For example, a stored 250 plus a step of 100 gives 350, or the nearer bound if that falls
    // outside kMinZoom..kMaxZoom. The same clamped value then goes to the device, slider, enlarged
    // view and channel.
    const int zoom = std::clamp(ch->GetCurrentZoom() + step, CZoomControl::kMinZoom, CZoomControl::kMaxZoom);
    commands_.PostZoom(ch, zoom);
    SetZoomSlider(zoom);
    if (enlarged_) enlarged_->Zoom().SetCurrentZoom(zoom);
    ch->SetCurrentZoom(zoom);
}

void CMonitorDlg::OnZoomIn() {
    CCameraChannel* ch = SelectedChannel();
    // Zoom in takes the absolute step only for an absolute-zoom camera that is not an immersive
    // view. A null channel picks relative, and ZoomBy then returns at its own null check.
    ZoomBy(kZoomStep, ch && ZoomIsAbsolute(ch) && !ch->IsIpixView());
}

void CMonitorDlg::OnZoomOut() {
    // An immersive-view camera with absolute zoom takes the absolute step here, as it always has.
    ZoomBy(-kZoomStep, ZoomIsAbsolute(SelectedChannel()));
}

// --- Instant replay and browse -------------------------------------------------------------------------

void CMonitorDlg::OnTogglePlayback() {
    // The checkbox state after the click decides whether replay starts or stops.
    if (IsChecked(1020)) {
        CCameraChannel* ch = SelectedChannel();
        if (!ch || !enlarged_ ||
            !enlarged_->StartPlayback(ch->Settings().databasePath, ch->GetCameraNumber(), ch->GetSection()))
            return;  // 1020 stays set; the step buttons stay off
        // The frame-step buttons turn on only once the enlarged view has actually started
        // playback.
        SetControlEnabled(1021, true);
        SetControlEnabled(1022, true);
    } else {
        if (enlarged_) enlarged_->StopPlayback();
        SetControlEnabled(1021, false);
        SetControlEnabled(1022, false);
    }
}

void CMonitorDlg::OnNextFrame() {
    if (enlarged_) enlarged_->StepForward();
}

void CMonitorDlg::OnPrevFrame() {
    if (enlarged_) enlarged_->StepBack();
}

void CMonitorDlg::SetScreenUpdatesDisabled(bool disabled) {
    // The value is stored as 0/1 in the general settings, where ScreenUpdatesDisabled reads it
    // back, and the cameras are told as well.
    general_.disableScreenUpdate = disabled ? 1 : 0;
#ifdef VG_HAVE_DRIVERS
    cameras_.SetScreenUpdatesDisabled(disabled);
#endif
}

// --- Lock -------------------------------------------------------------------------------------------

CMonitorDlg::PasswordAnswer CMonitorDlg::AskAdminPassword() {
    // The cipher key is read from the profile when the app has one, otherwise the default key is
    // used. Both the prompt path and the dialog path compare with this key.
    const std::string key = app_.Profile() ? vg::config::ReadCipherKey(*app_.Profile()) : vg::config::kDefaultCipherKey;
    // A set prompt replaces the dialog, and an empty answer counts as Cancelled.
    if (passwordPrompt_) {
        const std::optional<std::string> typed = passwordPrompt_();
        if (!typed) return PasswordAnswer::Cancelled;
        return vg::config::TypedPasswordMatches(general_.adminPassword, *typed, true, key) ? PasswordAnswer::Right
                                                                                      : PasswordAnswer::Wrong;
    }
    CPasswordDlg dlg(this);
    dlg.SetStored(general_.adminPassword, true);
    dlg.SetCipherKey(key);
    // Only a rejected dialog is Cancelled. An accepted one can still be Wrong, since OK accepts on
    // a mismatch too.
    if (vg::ui::RunModal(dlg) != QDialog::Accepted) return PasswordAnswer::Cancelled;
    return dlg.Matched() ? PasswordAnswer::Right : PasswordAnswer::Wrong;
}

void CMonitorDlg::OnLockUnlock() {
    // Locking asks for no password. ApplyProtection then re-applies the protected state of the
    // controls.
    if (unlocked_) {
        unlocked_ = false;
        if (auto* b = Button(1018)) b->setText(Res(kStrUnlock));
        ApplyProtection();
        WriteLog(7, "", kStrLocked);
        return;
    }
    switch (AskAdminPassword()) {
        case PasswordAnswer::Cancelled:
            return;
        case PasswordAnswer::Wrong:
            vg::ShowMessageId(kStrWrongPassword, vg::MessageButtons::Error);
            return;
        case PasswordAnswer::Right:
            break;
    }
    unlocked_ = true;
    if (auto* b = Button(1018)) b->setText(Res(kStrLock));
    // 1003 is enabled before OnManualMode so the start/stop buttons follow its checkbox. The
    // refreshers then decide the controls that depend on the selected camera.
    SetControlEnabled(1003, true);
    OnManualMode();
    SetControlEnabled(1007, true);
    UpdatePlaybackButtons();
    SetControlEnabled(1005, true);
    UpdatePtzControls();
    UpdateOutputButtons();
    for (int id : {1020, 2, 1024, 1012}) SetControlEnabled(id, true);
    WriteLog(6, "", kStrUnlocked);
}

// --- Refreshers ---------------------------------------------------------------------------------------

void CMonitorDlg::UpdatePlaybackButtons() {
    CCameraChannel* ch = SelectedChannel();
    bool hasImages = false;
    // Whether images exist is found by opening the camera's image database. A failed open or a
    // count of 0 counts as none.
    if (HasCamera(ch)) {
        vg::ImageDatabase db;
        db.SetPath(ch->Settings().databasePath, ch->GetCameraNumber(), ch->GetSection());
        if (db.Open(1, 0)) {
            hasImages = db.GetImageCount() > 0;
            db.Close();
        }
    }
    // Ending replay stops playback in the enlarged view and turns off both frame-step buttons.
    auto endReplay = [this] {
        if (enlarged_) enlarged_->StopPlayback();
        SetControlEnabled(1021, false);
        SetControlEnabled(1022, false);
    };
    // Without images, browse and replay are turned off and replay is unchecked, whatever the lock
    // state.
    if (!hasImages) {
        SetControlEnabled(1007, false);
        if (auto* replay = Button(1020)) replay->setChecked(false);
        SetControlEnabled(1020, false);
        endReplay();
        return;
    }
    // When locked, browse needs enableBrowser and replay needs enableQuick. For example,
    // protection on, still locked, enableBrowser 0 and enableQuick 1 give browse off and replay
    // on.
    const bool locked = general_.enableProtection && !unlocked_;
    SetControlEnabled(1007, !(locked && !general_.enableBrowser));
    SetControlEnabled(1020, !(locked && !general_.enableQuick));
    // The frame-step buttons follow the replay checkbox. A cleared box also stops any playback.
    if (IsChecked(1020)) {
        SetControlEnabled(1021, true);
        SetControlEnabled(1022, true);
    } else {
        endReplay();
    }
}

void CMonitorDlg::UpdatePtzControls() {
    // All preset buttons are hidden first and shown again only when every condition below holds.
    for (int id : kPresetButtons) SetControlVisible(id, false);
    CCameraChannel* ch = SelectedChannel();
    // A PTZ camera has a PTZ driver number above 0 or is an immersive view.
    const bool ptzCamera = HasCamera(ch) && (ch->Settings().ptzDriver > 0 || ch->IsIpixView());
    const int pad[] = {1004, 1006, 1008, 1009, 1010, 1011, 1013, 1014, 1015};
    if (!ptzCamera || !IsChecked(1005)) {
        for (int id : pad) SetControlEnabled(id, false);
        for (int id : {1016, 1017, 1031}) SetControlEnabled(id, false);
        return;
    }
    const CDeviceDriver* d = ch->GetDriver();
    // These five pad buttons are always on for a PTZ camera. The other four need the driver's
    // advanced-move query to answer nonzero, or an immersive view.
    for (int id : {1008, 1010, 1011, 1004, 1014}) SetControlEnabled(id, true);
    const bool advanced = (d && d->pfnQueryPtzMoveAdvanced && d->pfnQueryPtzMoveAdvanced() != 0) || ch->IsIpixView();
    for (int id : {1006, 1009, 1013, 1015}) SetControlEnabled(id, advanced);
    SetControlEnabled(1016, true);
    SetControlEnabled(1017, true);
    const bool absolute = ZoomIsAbsolute(ch);
    // The zoom slider is usable only with absolute zoom.
    SetControlEnabled(1031, absolute);
    const bool listsPresets = d && d->pfnQueryPresetPositions;
    // Presets show when the camera has any and the zoom is absolute or the driver can list
    // positions. The captions follow the current page.
    if ((absolute || listsPresets) && ch->Presets().GetCount() > 0) {
        for (int i = 0; i < 5; ++i) {
            if (auto* b = Button(kPresetButtons[i])) {
                b->setText(QString::fromStdString(ch->GetPresetLabel(PresetPage() * 5 + i)));
                b->show();
            }
        }
    }
}

// --- Presets --------------------------------------------------------------------------------------

int CMonitorDlg::PresetPage() const {
#ifdef VG_HAVE_DRIVERS
    return mainControls_.Page();
#else
    // Without drivers there is a single page, 0.
    return 0;
#endif
}

void CMonitorDlg::OnModeRadio(int page) {
#ifdef VG_HAVE_DRIVERS
    // One page for the captions and for what the buttons and keys move to.
    mainControls_.OnModeRadio(page);
#endif
    // The radio is checked from the page actually in force, not from the argument. Without drivers
    // that is always 1042.
    if (auto* radio = Button(1042 + PresetPage())) radio->setChecked(true);
    UpdatePtzControls();
}

void CMonitorDlg::OnPresetButton(int k) {
#ifdef VG_HAVE_DRIVERS
    CCameraChannel* ch = SelectedChannel();
    // The display follows only when the main controls return a zoom for the move.
    if (auto zoom = mainControls_.OnPresetButton(ch, k)) FollowPresetZoom(ch, *zoom);
#else
    (void)k;
#endif
}

void CMonitorDlg::FollowPresetZoom(CCameraChannel* channel, int zoom) {
    // The slider and the enlarged view show the selected camera's zoom only.
    if (!channel || channel != SelectedChannel()) return;
    zoom = std::clamp(zoom, CZoomControl::kMinZoom, CZoomControl::kMaxZoom);  // a stored preset may lie outside
    SetZoomSlider(zoom);
    if (enlarged_) enlarged_->Zoom().SetCurrentZoom(zoom);
}

void CMonitorDlg::UpdateOutputButtons() {
    // Output buttons show only for a camera outside PTZ mode, and at most five. For example, 7
    // outputs show all five buttons, and 2 show 1033 and 1034.
    for (int id : kOutputButtons) SetControlVisible(id, false);
    CCameraChannel* ch = SelectedChannel();
    if (!HasCamera(ch) || IsChecked(1005)) return;
    const int n = std::min(ch->GetManualOutputCount(), 5);
    for (int i = 0; i < n; ++i) {
        if (auto* b = Button(kOutputButtons[i])) {
            b->setText(QString::fromStdString(ch->GetManualOutputLabel(i)));
            b->show();
        }
    }
}

// --- What the views read of the main window -----------------------------------------------------------

CCameraView* CMonitorDlg::SelectedView() const { return app_.GetSelectedView(); }
void CMonitorDlg::SelectView(CCameraView* view) { app_.SetSelectedView(view); }
CEnlargedView* CMonitorDlg::Enlarged() const { return enlarged_; }
bool CMonitorDlg::ScreenUpdatesDisabled() const { return general_.disableScreenUpdate != 0; }
bool CMonitorDlg::PtzModeChecked() const { return IsChecked(1005); }
int CMonitorDlg::HotSpotMode() const { return screen_.hotSpotMode; }
bool CMonitorDlg::DualScreen() const { return screen_.dualScreenSupport != 0; }
// The views queue their device calls on this same worker.
CCommandThread* CMonitorDlg::CommandWorker() { return &commands_; }

void CMonitorDlg::PushHotSpotImage(const vg::ViewImage& image, bool blink, const std::string& camera) {
    // An empty image is ignored, and the buffer keeps the last picture.
    if (image.IsEmpty()) return;
    // The browse window takes 24-bit rows, bottom-up; this is the rare second-monitor path.
    hotSpotBuffer_.resize(size_t(image.width) * size_t(image.height) * 3);
    vg::ConvertViewToBgr24(image, true, hotSpotBuffer_.data());
    // The conversion runs before the browse library's lock is taken. The lock is held only around
    // its callbacks.
    std::lock_guard<std::mutex> lock(browser_.Lock());
    // The browse window prints a live picture with its camera, which follows this window's
    // selection and not the browse window's.
    if (browser_.updateHotSpotCamera) browser_.updateHotSpotCamera(camera.c_str());
    // Each callback is called only when the browse library has set it.
    if (browser_.updateHotSpotWnd)
        browser_.updateHotSpotWnd(hotSpotBuffer_.data(), image.width, image.height, blink ? 1 : 0);
}
