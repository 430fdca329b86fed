#include "monitor/alerts/AlarmResponder.h"

#include <cstdlib>

#include "common/base/CLogFile.h"
#include "monitor/alerts/AlertSenders.h"
#include "monitor/alerts/Notifications.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/core/CommandThread.h"
#include "platform/LanguageLibrary.h"
#include "platform/Utf8Text.h"

namespace alerts {

namespace {
constexpr unsigned kStrEvent = 153;
constexpr unsigned kStrMotionAlert = 179;
constexpr unsigned kStrEventAlert = 188;
constexpr int kKindEvent = 512;
constexpr std::time_t kFollowSeconds = 5;
}  // namespace

std::string FormatRes(unsigned id, const std::string& arg) {
    std::string text = vg::LoadResString(id);
    const size_t at = text.find("%s");
    if (at == std::string::npos) return text.empty() ? arg : text + " " + arg;
    return text.replace(at, 2, arg);
}

CAlarmResponder::CAlarmResponder(Context context) : c_(std::move(context)) {}

std::time_t CAlarmResponder::Now() const { return c_.clock ? c_.clock() : std::time(nullptr); }

bool CAlarmResponder::FollowHotSpot(bool isSelected, bool hotSpotAlert) {
    const std::time_t now = Now();
    if (isSelected || !hotSpotAlert) return false;
    if (now - lastFollow_ <= kFollowSeconds && now >= lastFollow_) return false;
    lastFollow_ = now;
    return true;
}

void CAlarmResponder::OnNewImage(CCameraChannel& channel) {
    const std::time_t now = Now();
    Paced& paced = paced_[&channel];
    // Taken and cleared in one step: the snapshot writer raises the flag on its own thread, and
    // a flag raised while this runs belongs to the notice the writer posts after it; clearing
    // at the end would drop that alert unseen.
    const bool motion = channel.motionAlert.exchange(false);
    const std::string logName = channel.GetLogPrefix();
    if (c_.senders) {
        const vg::config::MailSettings& mail = c_.senders->Config().mail;
        const vg::config::SmsSettings& sms = c_.senders->Config().sms;
        // A clock set back does not silence a camera until it catches up again.
        auto due = [now](std::time_t last, int delayMinutes) {
            return now < last || now - last > std::time_t(delayMinutes) * 60;
        };
        if (motion && channel.IsMailScheduled() && due(paced.mail, mail.Delay)) {
            // The snapshot the capture thread writes for motion.
            const std::string snapshot = channel.GetProgramFolder() + channel.GetSection() + "_" +
                                         std::to_string(channel.GetCameraNumber()) + ".jpg";
            c_.senders->SendMailAlert(FormatRes(kStrMotionAlert, logName) + "\n" + mail.Message, true, snapshot);
            paced.mail = now;
        }
        if (motion && channel.IsSmsScheduled() && due(paced.sms, sms.Delay)) {
            c_.senders->SendSmsAlert(FormatRes(kStrMotionAlert, logName) + " " + sms.Message);
            paced.sms = now;
        }
    }
    if (channel.IsSoundScheduled() && c_.sound) c_.sound->Play();
}

void CAlarmResponder::QueuePresetMove(CCommandThread* commands, CCameraChannel* channel, int presetIndex,
                                      const ZoomFollow& zoom) {
    const auto& presets = channel->Presets();
    if (!commands || presetIndex < 0 || presetIndex >= presets.GetCount()) return;
    const vg::config::CPtzPreset preset = presets.GetAt(presetIndex);
    if (preset.deviceDefined) {
        commands->PostGotoPreset(channel, preset.name);
        return;
    }
    commands->PostPtz(channel, presetIndex);
    if (zoom) zoom(channel, preset.zoom);
}

void CAlarmResponder::OnDeviceEvent(const std::string& name, const std::vector<CCameraChannel*>& channels,
                                    const WindowState& window, const ZoomFollow& zoom) {
    // The event's name as the alert and the log line show it. The other files' entries naming the
    // event are found by its letters, in whichever encoding each file holds them.
    const std::string shownName = vg::SettingsTextToUtf8(name);
    const std::string key = vg::SettingsNameKey(name);
    if (!window.manualMode) {
        // Alerts.
        if (c_.actions && c_.senders) {
            auto it = c_.actions->alertFlags.find(key);
            if (it != c_.actions->alertFlags.end()) {
                const std::string text = FormatRes(kStrEventAlert, shownName);
                if (it->second & kAlertMail) c_.senders->SendMailAlert(text, false, std::string());
                if (it->second & kAlertSms) c_.senders->SendSmsAlert(text);
            }
        }
        if (c_.log) c_.log->Write(kKindEvent, "", FormatRes(kStrEvent, shownName));
        // Time-outs: a new arming replaces a pending one of the same target.
        if (c_.timeouts) {
            auto it = c_.timeouts->find(key);
            if (it != c_.timeouts->end())
                for (const CStringItem& definition : it->second) {
                    CStringItem entry = definition;
                    entry.startTime = Now();
                    std::erase_if(pending_, [&](const CStringItem& p) { return vg::SameSettingsName(p.name, entry.name); });
                    pending_.push_back(std::move(entry));
                }
        }
        // Presets on events.
        for (CCameraChannel* channel : channels) {
            if (!channel || (window.ptzControl && channel == window.selected)) continue;
            const auto& presets = channel->Presets();
            int index = -1;
            if (presets.option == 2 && presets.FindPresetForEvent(name, index))
                QueuePresetMove(c_.commands, channel, index, zoom);
        }
    }
    // Outputs, in manual mode too.
    if (c_.actions && c_.commands) {
        auto it = c_.actions->outputs.find(key);
        if (it != c_.actions->outputs.end())
            for (COutputAction* output : it->second) c_.commands->PostTriggerOutput(output);
    }
}

std::vector<std::string> CAlarmResponder::TakeDueTimeouts() {
    std::vector<std::string> due;
    const std::time_t now = Now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const std::time_t elapsed = std::llabs(static_cast<long long>(now - it->startTime));
        const std::time_t limit = it->unitSelector ? std::time_t(it->value) * 60 : std::time_t(it->value);
        if (elapsed >= limit) {
            due.push_back(it->name);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

}  // namespace alerts
