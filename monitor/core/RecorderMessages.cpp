#include "monitor/core/RecorderMessages.h"

#include "platform/MessageBus.h"

namespace vg {

const RegisteredMessages& RecorderMessages() {
    static const RegisteredMessages messages = {
        RegisterWindowMessage(kMsgNewImageRegistration), RegisterWindowMessage(kMsgNewImageNotification),
        RegisterWindowMessage(kMsgPtzNotification),      RegisterWindowMessage(kMsgReleaseDatabase),
        RegisterWindowMessage(kMsgReconnectDatabase),    RegisterWindowMessage(kMsgBrowserClosing),
    };
    return messages;
}

namespace {
// Registered during static initialisation, so the numbers are known before any window exists.
[[maybe_unused]] const RegisteredMessages& g_registered = RecorderMessages();
}  // namespace

}  // namespace vg
