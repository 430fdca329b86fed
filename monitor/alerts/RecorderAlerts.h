#pragma once
// Everything the main window holds to answer alarms, in one object it owns for its life: the
// senders, the registration table, the outside programs' release/reconnect, the alarm sound,
// the event actions and the responder. The window forwards its messages here; nothing here
// knows widgets.
#include <memory>
#include <string>
#include <vector>

#include "monitor/alerts/AlarmResponder.h"
#include "monitor/alerts/AlertSenders.h"
#include "monitor/alerts/DiskSpaceWork.h"
#include "monitor/alerts/TimerDuties.h"
#include "monitor/alerts/EventActions.h"
#include "monitor/alerts/Notifications.h"
#include "monitor/camera/CaptureThread.h"
#include "platform/sound/SoundOutput.h"

namespace alerts {

class CRecorderAlerts : public CCameraAlerts {
public:
    struct Setup {
        std::string programFolder;         // ends in "/"
        AlertConfig config;
        const vg::ProfileFile* mainSettings = nullptr;
        const vg::ProfileFile* events = nullptr;
        const COutputList* outputs = nullptr;
        const CTimeoutMap* timeouts = nullptr;
        CCommandThread* commands = nullptr;
        std::string busName;               // the main window's endpoint (sender of notices)
        std::string soundDevice;           // ALSA device; empty: the default
        // The daily archive's window side (browse window, status window, waiting).
        upkeep::CDailyArchive::Hooks archiveHooks;
        bool archiveEnabled = false;
        int archiveHour = 0, archiveMinute = 0;
    };

    explicit CRecorderAlerts(vg::CLogFile* log, CAlertSenders::Seams seams = CAlertSenders::Seams());
    ~CRecorderAlerts() override;

    void Load(const Setup& setup);
    void Close();

    // CCameraAlerts: a camera's failure alerts (any thread).
    void SendMail(const std::string& text) override { senders_.SendMailAlert(text, false, std::string()); }
    void SendSms(const std::string& text) override { senders_.SendSmsAlert(text); }

    CAlertSenders& Senders() { return senders_; }
    CRegistrationTable& Registrations() { return registrations_; }
    COutsidePrograms& OutsidePrograms() { return outside_; }
    CAlarmResponder& Responder() { return *responder_; }
    const EventActions& Actions() const { return actions_; }
    upkeep::CTickCounters& Ticks() { return ticks_; }
    upkeep::CDiskSpaceWork& DiskWork() { return *disk_; }
    upkeep::CDailyArchive& Archive() { return *archive_; }

private:
    vg::CLogFile* log_;
    CAlertSenders senders_;
    CRegistrationTable registrations_;
    COutsidePrograms outside_;
    vg::SoundOutput sound_;
    std::unique_ptr<CAlarmSound> alarm_;
    EventActions actions_;
    std::unique_ptr<CAlarmResponder> responder_;
    upkeep::CTickCounters ticks_;
    std::unique_ptr<upkeep::CDiskSpaceWork> disk_;
    std::unique_ptr<upkeep::CDailyArchive> archive_;
};

}  // namespace alerts
