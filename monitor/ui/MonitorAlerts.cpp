// The main window's part in answering alarms: it builds the alert objects once the devices are
// loaded and forwards its messages and timer ticks to them. The work itself is in
// monitor/alerts (no widgets).
#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <mutex>

#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"
#include "platform/LanguageLibrary.h"
#include "platform/Profile.h"

#ifdef VG_HAVE_ALERTS
#include "common/config/RegistryProfile.h"

void CMonitorDlg::LoadAlerts() {
    alerts_ = std::make_unique<alerts::CRecorderAlerts>(&app_.Log());
    alerts::CRecorderAlerts::Setup setup;
    setup.programFolder = app_.ProgramFolder();
    if (vg::UserProfile* profile = app_.Profile()) {
        setup.config.mail = vg::config::ReadMailSettings(*profile);
        // The recorder's default SMS delay is 0 (the administration program shows 10).
        setup.config.sms = vg::config::ReadSmsSettings(*profile, 0);
    }
    setup.config.udpMonitor = general_.useUdpMon != 0;
    const vg::ProfileFile ini = vg::ProfileFile::Load(app_.MainSettingsPath());
    const vg::ProfileFile events = vg::ProfileFile::Load(app_.ProgramFolder() + "Events.ini");
    setup.mainSettings = &ini;
    setup.events = &events;
    setup.commands = &commands_;
    setup.busName = vg::kRecorderTitle;
    // The one sound device setting serves the alarm sound and live audio.
    setup.soundDevice = ini.GetString("General", "SoundDevice", "");
#ifdef VG_HAVE_DRIVERS
    setup.outputs = &cameras_.Outputs();
    setup.timeouts = &cameras_.Timeouts();
#endif
    setup.archiveEnabled = general_.archiveEnabled != 0;
    setup.archiveHour = general_.archiveHour;
    setup.archiveMinute = general_.archiveMinute;
    upkeep::CDailyArchive::Hooks& archive = setup.archiveHooks;
    archive.closeBrowser = [this] {
        std::lock_guard<std::mutex> lock(browser_.Lock());
        return !browser_.closeBrowser || browser_.closeBrowser() != 0;
    };
    archive.status = [this](const std::string& text) {
        // The status window: a small frameless box in the middle of the screen.
        static QLabel* box = nullptr;
        if (text.empty()) {
            delete box;
            box = nullptr;
            return;
        }
        if (!box) {
            box = new QLabel(this, Qt::Dialog | Qt::FramelessWindowHint);
            box->setObjectName("156");
            box->setAlignment(Qt::AlignCenter);
            box->setFrameShape(QFrame::Box);
            box->resize(420, 80);
            box->move((ScreenWidth() - 420) / 2, (ScreenHeight() - 80) / 2);
            box->show();
        }
        box->setText(QString::fromStdString(text));
    };
    archive.endInstantReplay = [this] {
        if (auto* replay = Button(1020); replay && replay->isChecked()) replay->setChecked(false);
    };
    archive.reopenBrowser = [this] {
        if (!screen_.dualScreenSupport) return;
        const auto screens = QGuiApplication::screens();
        std::lock_guard<std::mutex> lock(browser_.Lock());
        if (screens.size() < 2 || !browser_.openBrowser) {
            screen_.dualScreenSupport = 0;
            return;
        }
        const QRect g = screens[1]->geometry();
        vg::BrowserRect area{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        if (browser_.openBrowser(screen_.hotSpotMode, &area) == 0) {
            screen_.dualScreenSupport = 0;
            return;
        }
        if (browser_.setPtz) browser_.setPtz(&PtzCallback);
        SetControlVisible(1007, false);
    };
    // The cameras stop on their own threads; the window goes on painting meanwhile. What could
    // change the cameras under the archive (a shutdown, a device event) waits until it is over.
    archive.wait = [this](int ms) { WaitPainting(ms); };
    alerts_->Load(setup);
#ifdef VG_HAVE_DRIVERS
    // The capture threads (made with the tiles, after this) report failures and new images here.
    CCaptureContext context;
    context.mainWindow = this;
    context.log = &app_.Log();
    context.alerts = alerts_.get();
    context.mailOnFailure = general_.sendEmailOnFailure != 0;
    context.smsOnFailure = general_.sendSmsOnFailure != 0;
    alerts::CRegistrationTable* table = &alerts_->Registrations();
    context.newImage = [table](int index) { table->NotifyNewImage(index); };
    cameras_.SetContext(context);
#endif
}

int CMonitorDlg::OnRegisterWindow(int64_t wParam, const std::string& window) {
    return alerts_ ? alerts_->Registrations().OnRegisterWindow(wParam, window) : 0;
}

void CMonitorDlg::OnAlertMessage(const vg::Message& message) {
    if (!alerts_) return;
#ifdef VG_HAVE_DRIVERS
    if (message.id == vg::kMsgMotionImage) {
        CCameraView* view = nullptr;
        for (CCameraView* tile : tiles_)
            if (reinterpret_cast<uintptr_t>(tile) == message.wParam) view = tile;
        if (!view || !view->Channel()) return;
        if (alerts_->Responder().FollowHotSpot(app_.IsSelectedView(view), general_.hotSpotAlert != 0)) {
            app_.SetSelectedView(view);
            OnViewSelected(0, 0);
        }
        alerts_->Responder().OnNewImage(*view->Channel());
        return;
    }
    if (message.id == vg::kMsgDeviceEvent) {
        std::vector<CCameraChannel*> channels;
        for (CCameraView* tile : tiles_)
            if (tile->Channel()) channels.push_back(tile->Channel());
        alerts::CAlarmResponder::WindowState state;
        state.manualMode = Button(1003) && Button(1003)->isChecked();
        state.ptzControl = Button(1005) && Button(1005)->isChecked();
        CCameraView* selected = app_.GetSelectedView();
        state.selected = selected ? selected->Channel() : nullptr;
        alerts_->Responder().OnDeviceEvent(message.text, channels, state,
                                           [this](CCameraChannel* channel, int zoom) { FollowPresetZoom(channel, zoom); });
    }
#else
    (void)message;
#endif
}

bool CMonitorDlg::ArchiveRunning() const { return alerts_ && alerts_->Archive().Running(); }

void CMonitorDlg::AfterArchive() {
    // Device events held back while the archive ran, in their order; then a shutdown asked for
    // meanwhile (from the event loop, once this tick is over).
    std::vector<vg::Message> deferred;
    deferred.swap(deferredDuringArchive_);
    for (const vg::Message& m : deferred) Post(m);
    if (shutdownAfterArchive_) {
        shutdownAfterArchive_ = false;
        QTimer::singleShot(0, this, [this] { OnCancel(); });
    }
}

void CMonitorDlg::OnAlertTimer() {
    if (!alerts_) return;
    const bool manual = Button(1003) && Button(1003)->isChecked();
#ifdef VG_HAVE_DRIVERS
    // 1. The daily archive.
    if (!ArchiveRunning()) {
        std::vector<std::unique_ptr<upkeep::ChannelArchiveCamera>> owned;
        std::vector<upkeep::ArchiveCamera*> cameras;
        for (CCameraView* tile : tiles_) {
            CCameraChannel* channel = tile->Channel();
            if (!channel) continue;
            owned.push_back(std::make_unique<upkeep::ChannelArchiveCamera>(
                *channel, [this, channel] { cameras_.Start(channel); }, [this, channel] { cameras_.Stop(channel); },
                general_.archiveMaxAge));
            cameras.push_back(owned.back().get());
        }
        if (alerts_->Archive().RunIfDue(std::time(nullptr), cameras, manual)) AfterArchive();
    }
#endif
    // 2. Elapsed event time-outs raise their target events as the event system would.
    for (const std::string& name : alerts_->Responder().TakeDueTimeouts()) Post(vg::kMsgDeviceEvent, 0, 0, name);
#ifdef VG_HAVE_DRIVERS
    // 3. Patrol moves.
    std::vector<CCameraChannel*> channels;
    for (CCameraView* tile : tiles_)
        if (tile->Channel()) channels.push_back(tile->Channel());
    upkeep::PatrolWindow window;
    window.manualMode = manual;
    window.ptzControl = Button(1005) && Button(1005)->isChecked();
    CCameraView* selected = app_.GetSelectedView();
    window.selected = selected ? selected->Channel() : nullptr;
    upkeep::StepPatrols(channels, window, &commands_,
                        [this](CCameraChannel* channel, int zoom) { FollowPresetZoom(channel, zoom); });
#endif
}

void CMonitorDlg::OnUpkeepTimer() {
    if (!alerts_) return;
    upkeep::CTickCounters& ticks = alerts_->Ticks();
#ifdef VG_HAVE_DRIVERS
    if (!ArchiveRunning()) {
        std::vector<std::unique_ptr<upkeep::ChannelDiskCamera>> owned;
        std::vector<upkeep::DiskCamera*> cameras;
        for (CCameraView* tile : tiles_)
            if (CCameraChannel* channel = tile->Channel()) {
                owned.push_back(std::make_unique<upkeep::ChannelDiskCamera>(*channel, [tile] { tile->update(); }));
                cameras.push_back(owned.back().get());
            }
        if (ticks.PeriodicWorkDue()) alerts_->DiskWork().Run(cameras);
        // A camera whose store failed for want of space is cut now, not at the next round.
        alerts_->DiskWork().CutWhereStoresFail(cameras);
    }
#else
    ticks.PeriodicWorkDue();
#endif
    if (ticks.LogPurgeDue()) app_.Log().Purge();
    // The start/stop button says what it would do to the selected camera.
    if (auto* start = Button(1000)) {
        CCameraView* selected = app_.GetSelectedView();
        start->setText(QString::fromStdString(vg::LoadResString(selected && selected->IsRunning() ? 117 : 116)));
    }
#ifdef VG_HAVE_DRIVERS
    if (ticks.ClockDue(general_.updateClock)) vg::CRtcClock().SyncSystemClock();
#endif
}

#else
void CMonitorDlg::LoadAlerts() {}
int CMonitorDlg::OnRegisterWindow(int64_t, const std::string&) { return 0; }
void CMonitorDlg::OnAlertMessage(const vg::Message&) {}
void CMonitorDlg::OnAlertTimer() {}
void CMonitorDlg::OnUpkeepTimer() {}
bool CMonitorDlg::ArchiveRunning() const { return false; }
void CMonitorDlg::AfterArchive() {}
#endif
