/*
 * Decides whether a camera's capture should start, stop or be left alone, from its schedule flags
 * and capture state. The channel overloads read those flags from the camera channel. For device
 * events, they also set or clear its event-recording flag before deciding.
 */
#include "monitor/camera/CaptureRules.h"

#include "monitor/camera/CameraChannel.h"
#include "platform/Utf8Text.h"

CaptureAction DecideScheduledCapture(bool recordScheduled, bool eventScheduled, bool eventRecording,
                                     bool capturing, bool startPending, int errorState) {
    if (recordScheduled) {
        // Inside the record schedule only Start or None is returned, and a camera whose database
        // failed gets None while that state lasts.
        if (!capturing && !startPending && errorState != CCameraChannel::kDatabaseFailed) return CaptureAction::Start;
        return CaptureAction::None;
    }
    // For example, eventScheduled, eventRecording and capturing all true gives None, while
    // eventRecording false gives Stop.
    if (eventScheduled && eventRecording) return CaptureAction::None;
    return capturing ? CaptureAction::Stop : CaptureAction::None;
}

CaptureAction DecideScheduledCapture(const CCameraChannel& channel) {
    // Each atomic is loaded separately, so the values need not be consistent with one another.
    return DecideScheduledCapture(channel.IsRecordScheduled(), channel.IsEventScheduled(),
                                  channel.eventRecording.load(), channel.capturing.load(),
                                  channel.startPending.load(), channel.errorState.load());
}

CaptureAction DecideOnDeviceEvent(CCameraChannel& channel, const std::string& eventName) {
    if (eventName.empty() || !channel.IsEventScheduled()) return CaptureAction::None;
    const auto& s = channel.Settings();
    // Names from "Events.ini" and "Vigilor2.ini", compared by their letters.
    if (vg::SameSettingsName(eventName, s.eventNameStart)) {
        channel.eventRecording = true;
        // The flag is set even when capture is already running, so an event-started recording
        // outlives the record schedule.
        return channel.capturing.load() || channel.startPending.load() ? CaptureAction::None : CaptureAction::Start;
    }
    if (vg::SameSettingsName(eventName, s.eventNameStop)) {
        channel.eventRecording = false;
        // A pending start counts as running, so a stop event can stop a capture still starting.
        return channel.capturing.load() || channel.startPending.load() ? CaptureAction::Stop : CaptureAction::None;
    }
    return CaptureAction::None;
}
