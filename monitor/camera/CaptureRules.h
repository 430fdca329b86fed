#pragma once
// When a camera captures: the main window's timer and its device-event handling start and stop
// capture threads by these rules, which decide what gets recorded.
#include <string>

class CCameraChannel;

enum class CaptureAction { None, Start, Stop };

// Once a second per camera. Inside the record schedule a camera that is neither capturing nor
// start-pending starts (not when its database failed to open). Outside it, a capturing camera
// keeps running only while the event schedule is active and an event started it.
CaptureAction DecideScheduledCapture(bool recordScheduled, bool eventScheduled, bool eventRecording,
                                     bool capturing, bool startPending, int errorState);
CaptureAction DecideScheduledCapture(const CCameraChannel& channel);

// A device event while the camera's event schedule is active: its start event starts the camera
// and sets the event-recording flag, its stop event clears the flag and stops it. Names match
// exactly; an empty configured name matches nothing.
CaptureAction DecideOnDeviceEvent(CCameraChannel& channel, const std::string& eventName);
