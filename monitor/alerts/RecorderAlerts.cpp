/*
 * Builds the main window's alert parts and wires them together. The constructor fills the
 * responder, disk work and daily archive with empty placeholders so their accessors can be called
 * before Load. Load then reads the setup and replaces each one with a version wired to the
 * senders, the alarm sound, the event actions and the outside programs. Close stops the senders
 * and the sound, and the destructor runs it again.
 */
#include "monitor/alerts/RecorderAlerts.h"

#include "common/base/CLogFile.h"

namespace alerts {

namespace {
// The outside programs answer the release and reconnect at once; a hung one must not hold the
// window for ever.
constexpr int kOutsideAnswerMs = 5000;
}  // namespace

CRecorderAlerts::CRecorderAlerts(vg::CLogFile* log, CAlertSenders::Seams seams)
    : log_(log),
      senders_(log, std::move(seams)),
      outside_(registrations_, DefaultBusSender(kOutsideAnswerMs)),
      responder_(std::make_unique<CAlarmResponder>(CAlarmResponder::Context{})),
      disk_(std::make_unique<upkeep::CDiskSpaceWork>(upkeep::CDiskSpaceWork::Hooks{})),
      archive_(std::make_unique<upkeep::CDailyArchive>(upkeep::CDailyArchive::Hooks{})) {}

CRecorderAlerts::~CRecorderAlerts() { Close(); }

void CRecorderAlerts::Load(const Setup& setup) {
    senders_.Load(setup.config);
    registrations_.SetPoster(DefaultBusPoster(setup.busName));
    if (!setup.soundDevice.empty()) sound_.SetDevice(setup.soundDevice);
    // The report lambda copies the log pointer rather than capturing this.
    vg::CLogFile* log = log_;
    sound_.SetReport([log](const std::string& text) {
        if (log) log->Write(9, "", text);
    });
    alarm_ = std::make_unique<CAlarmSound>(&sound_, setup.programFolder + "alarm.wav");
    // Missing settings, event files or outputs are read as empty, which yields no event actions
    // instead of a null dereference.
    static const vg::ProfileFile kEmpty;
    static const COutputList kNoOutputs;
    actions_ = LoadEventActions(setup.mainSettings ? *setup.mainSettings : kEmpty,
                                setup.events ? *setup.events : kEmpty, setup.outputs ? *setup.outputs : kNoOutputs);
    CAlarmResponder::Context context;
    context.senders = &senders_;
    context.sound = alarm_.get();
    context.commands = setup.commands;
    context.log = log_;
    context.actions = &actions_;
    context.timeouts = setup.timeouts;
    // Replacing the responder destroys the previous one, including the constructor's placeholder.
    responder_ = std::make_unique<CAlarmResponder>(context);

    upkeep::CDiskSpaceWork::Hooks disk;
    // These hooks capture this, so they are valid only while this object lives; disk work and
    // archive are its own members and go with it.
    disk.release = [this] { outside_.ReleaseAll(); };
    disk.reconnect = [this] { outside_.ReconnectAll(); };
    disk.mail = [this](const std::string& text) { senders_.SendMailAlert(text, false, std::string()); };
    disk.sms = [this](const std::string& text) { senders_.SendSmsAlert(text); };
    disk.log = log_;
    disk_ = std::make_unique<upkeep::CDiskSpaceWork>(disk);

    upkeep::CDailyArchive::Hooks archive = setup.archiveHooks;
    // The archive shares the disk work's release, reconnect, mail and SMS hooks, while its
    // window-side hooks come from the setup.
    archive.release = disk.release;
    archive.reconnect = disk.reconnect;
    archive.mail = disk.mail;
    archive.sms = disk.sms;
    archive.log = log_;
    archive_ = std::make_unique<upkeep::CDailyArchive>(archive);
    // The archive is scheduled from the current wall-clock time.
    archive_->Schedule(setup.archiveEnabled, setup.archiveHour, setup.archiveMinute, std::time(nullptr));
}

void CRecorderAlerts::Close() {
    senders_.Close();
    sound_.Stop();
}

}  // namespace alerts
