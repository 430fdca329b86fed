#pragma once
// Audio archive notifications between processes, over the local message bus: the stand-in for
// posting to a window of another program.
//
// The receiving program opens an AudioNotifyEndpoint for the token it registered with
// AudioNotify and stored in the index; the endpoint is a bus endpoint named after the token.
// The writing program calls AudioNotifyUseMessageBus once; from then on a notification for a
// token of another process travels as the bus message kAudioNotifyBusMessage (wParam the slot's
// wParam, lParam the slot's message number) and is posted to the receiver in its own process.
#include <cstdint>
#include <string>

#include "platform/MessageBus.h"

namespace vg {

constexpr const char* kAudioNotifyBusMessage = "Vigilor Audio Archive Notification";

// The bus endpoint name of a token.
std::string AudioNotifyEndpointName(uint32_t token);

// Routes notifications for receivers of other processes over the bus.
void AudioNotifyUseMessageBus();

class AudioNotifyEndpoint {
public:
    AudioNotifyEndpoint() = default;
    AudioNotifyEndpoint(const AudioNotifyEndpoint&) = delete;
    AudioNotifyEndpoint& operator=(const AudioNotifyEndpoint&) = delete;

    // Opens the endpoint of a token registered by this process.
    bool Open(uint32_t token, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return endpoint_.IsOpen(); }
    // Readable when a notification waits (for a socket notifier or poll).
    int Fd() const { return endpoint_.Fd(); }
    // Posts what has arrived to the receiver, waiting up to timeoutMs for the first one;
    // returns how many were delivered. Other messages are dropped.
    int Pump(int timeoutMs = 0);

private:
    BusEndpoint endpoint_;
    uint32_t token_ = 0;
};

}  // namespace vg
