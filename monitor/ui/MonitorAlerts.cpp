// The main window's part in answering alarms: it builds the alert objects once the devices are
// loaded and forwards its messages and timer ticks to them. The work itself is in
// monitor/alerts (no widgets).
#include <QAbstractButton>
#include <QSlider>

#include "monitor/core/MonitorApp.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/ui/CameraViews.h"
#include "monitor/ui/MonitorDlg.h"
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
#ifdef VG_HAVE_DRIVERS
    setup.outputs = &cameras_.Outputs();
    setup.timeouts = &cameras_.Timeouts();
#endif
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
        alerts_->Responder().OnDeviceEvent(message.text, channels, state, [this, selected](CCameraChannel* channel, int zoom) {
            if (!selected || selected->Channel() != channel) return;
            if (auto* slider = qobject_cast<QSlider*>(Control(1031))) slider->setValue(zoom);
        });
    }
#else
    (void)message;
#endif
}

void CMonitorDlg::OnAlertTimer() {
    if (!alerts_) return;
    // Elapsed event time-outs raise their target events as the event system would.
    for (const std::string& name : alerts_->Responder().TakeDueTimeouts()) Post(vg::kMsgDeviceEvent, 0, 0, name);
}

#else
void CMonitorDlg::LoadAlerts() {}
int CMonitorDlg::OnRegisterWindow(int64_t, const std::string&) { return 0; }
void CMonitorDlg::OnAlertMessage(const vg::Message&) {}
void CMonitorDlg::OnAlertTimer() {}
#endif
