#pragma once
// The main window's side of live audio: the listen thread and player (CAudioListener), the
// audio camera (the selected tile's camera), the main window's muted flag, the listening-paused
// flag, check box 1032 (audio off) and the right-button toggle. No widgets: the window calls
// these from its handlers on its own thread.
#include <functional>
#include <string>
#include <vector>

#include "monitor/camera/AudioListener.h"

class CCameraChannel;
class CRecorderCameras;

class CMonitorAudio {
public:
    explicit CMonitorAudio(CRecorderCameras& cameras) : cameras_(cameras) {}
    ~CMonitorAudio() { Stop(); }

    // Starts listening: the player on the sound device of the settings ("SoundDevice" of
    // [General]; empty: the system's default), the wait list over the tiles' channels in tile
    // order. report receives the one line written when there is no sound device.
    void Start(const std::vector<CCameraChannel*>& tileChannels, const std::string& soundDevice,
               std::function<void(const std::string&)> report);
    // The listen thread and the stream end (first step of the shutdown).
    void Stop() { listener_.Stop(); }

    // The selected tile changed: its camera becomes the audio camera.
    void OnViewSelected(CCameraChannel* channel);
    // The schedule is about to start or stop a camera. The audio camera is heard from its
    // start on (unless it has no audio or check box 1032 is set) and muted before its stop;
    // other cameras change nothing here.
    void OnScheduledStart(CCameraChannel* channel);
    void OnScheduledStop(CCameraChannel* channel);
    // Check box 1032 changed.
    void OnAudioCheck(bool audioOff);
    // Right button on the main window: toggles listening to the audio camera.
    void OnRButtonDown();
    // The browse window opened (or the operator stopped cameras): mute, set the muted flag.
    void MuteAll();
    // The browse window closed: listening resumes when the box allows it.
    void OnBrowserClosing();

    bool MutedFlag() const { return muted_; }
    bool Toggle() const { return toggle_; }
    CAudioListener& Listener() { return listener_; }

private:
    // The audio camera delivers audio: it can, and its capture or its audio runs.
    bool Enabled(CCameraChannel* channel) const;

    CRecorderCameras& cameras_;
    CAudioListener listener_;
    CCameraChannel* audioCamera_ = nullptr;  // the selected tile's camera, with or without audio
    bool muted_ = true;    // the main window's muted flag
    bool toggle_ = false;  // right-button listening toggle
};
