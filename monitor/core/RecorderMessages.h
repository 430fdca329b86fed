#pragma once
// The window messages of the recorder: the registered messages it shares with the product's
// other programs (names travel over the local message bus) and its own WM_USER messages.
#include <cstdint>

#include "platform/MessageTarget.h"

namespace vg {

inline constexpr const char* kMsgNewImageRegistration = "Fernstead New Image Registration";
inline constexpr const char* kMsgNewImageNotification = "Fernstead New Image Notification";
inline constexpr const char* kMsgPtzNotification = "Fernstead Ptz Notification";
inline constexpr const char* kMsgReleaseDatabase = "Strata Release Database";
inline constexpr const char* kMsgReconnectDatabase = "Strata Reconnect Database";
inline constexpr const char* kMsgBrowserClosing = "Orn Doduduv Closing";

// Numbers of the six registered messages, registered once before start-up and kept for the run.
struct RegisteredMessages {
    uint32_t newImageRegistration;
    uint32_t newImageNotification;
    uint32_t ptzNotification;
    uint32_t releaseDatabase;
    uint32_t reconnectDatabase;
    uint32_t browserClosing;
};
const RegisteredMessages& RecorderMessages();

// Messages posted inside the recorder.
inline constexpr uint32_t kMsgViewSelected = WM_USER + 77;   // tile clicked -> main window
inline constexpr uint32_t kMsgDeviceEvent = WM_USER + 79;    // event-name map -> main window
inline constexpr uint32_t kMsgMotionImage = WM_USER + 117;   // capture thread -> main window
inline constexpr uint32_t kMsgTileImage = WM_USER + 128;     // capture thread -> tile

// Titles by which other programs find windows on the message bus.
inline constexpr const char* kRecorderTitle = "Kivo Camera Recorder";
inline constexpr const char* kHttpServerTitle = "Kivo HTTP Server";

}  // namespace vg
