/*
 * Keeps the player's mute state in step with the selected tile's camera, the audio-off box and the
 * schedule: each handler either mutes, or unmutes and clears the listener's pause. Only
 * OnViewSelected replaces audioCamera_, and the schedule handlers act on that camera alone. The
 * listener's selection is given a camera only when it has audio. OnAudioCheck and OnRButtonDown
 * change the player without touching muted_.
 */
#include "monitor/camera/MonitorAudio.h"

#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/RecorderCameras.h"

void CMonitorAudio::Start(const std::vector<CCameraChannel*>& tileChannels, const std::string& soundDevice,
                          std::function<void(const std::string&)> report) {
    listener_.Player().SetDevice(soundDevice);
    if (report) listener_.Player().SetReport(std::move(report));
    listener_.Start(tileChannels);
}

bool CMonitorAudio::Enabled(CCameraChannel* channel) const {
    // A camera counts while its audio runs, or its capture runs or is about to start; null, or a
    // camera without audio, never counts.
    return channel && channel->IsAudioAvailable() &&
           (channel->IsAudioStarted() || channel->capturing.load() || channel->startPending.load());
}

void CMonitorAudio::OnViewSelected(CCameraChannel* channel) {
    audioCamera_ = channel;
    CCameraChannel* audio = channel && channel->IsAudioAvailable() ? channel : nullptr;
    listener_.SetSelected(audio);
    if (!Enabled(audio)) {
        listener_.Player().Mute();
        muted_ = true;
    } else if (!listener_.MuteBox()) {
        listener_.Player().Unmute();
        listener_.SetPaused(false);
        muted_ = false;
    } else {
        // The box says audio off: the flag is set, but the player is left as it was.
        muted_ = true;
    }
}

void CMonitorAudio::OnScheduledStart(CCameraChannel* channel) {
    if (!channel || channel != audioCamera_) return;
    // Enabled is not asked here, since the capture has not started yet: only audio availability
    // and the box decide.
    if (!channel->IsAudioAvailable()) {
        listener_.Player().Mute();
        muted_ = true;
    } else if (listener_.MuteBox()) {
        muted_ = true;
    } else {
        listener_.SetSelected(channel);
        listener_.Player().Unmute();
        listener_.SetPaused(false);
        muted_ = false;
    }
}

void CMonitorAudio::OnScheduledStop(CCameraChannel* channel) {
    if (!channel || channel != audioCamera_) return;
    listener_.Player().Mute();
    muted_ = true;
}

void CMonitorAudio::OnAudioCheck(bool audioOff) {
    listener_.SetMuteBox(audioOff);
    vg::CDirectSoundPlayer& player = listener_.Player();
    if (audioOff) {
        player.Mute();
        return;
    }
    CCameraChannel* audio = listener_.Selected();
    // With no selected camera, clearing the box leaves the player as it was.
    if (!audio) return;
    if (Enabled(audio)) {
        player.Unmute();
        listener_.SetPaused(false);
    } else {
        player.Mute();
        listener_.SetPaused(true);
    }
}

void CMonitorAudio::OnRButtonDown() {
    CCameraChannel* audio = listener_.Selected();
    // The toggle mutes or unmutes whatever the box or muted_ say, and switches the camera's audio
    // to match.
    if (toggle_) {
        listener_.Player().Mute();
        if (audio) cameras_.SwitchAudio(audio, false);
        toggle_ = false;
    } else {
        listener_.Player().Unmute();
        if (audio) cameras_.SwitchAudio(audio, true);
        toggle_ = true;
    }
}

void CMonitorAudio::MuteAll() {
    listener_.Player().Mute();
    muted_ = true;
}

void CMonitorAudio::OnBrowserClosing() {
    CCameraChannel* audio = listener_.Selected();
    if (!listener_.MuteBox() && Enabled(audio)) {
        listener_.SetPaused(false);
        listener_.Player().Unmute();
        muted_ = false;
    }
}
