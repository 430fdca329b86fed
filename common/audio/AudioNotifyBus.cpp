/*
 * Carries notifications for tokens of other processes over the message bus. Each token names a bus
 * endpoint: the writing side sends the slot's message there through PostOverBus, and the receiving
 * side's endpoint turns each arrival into a local AudioNotify::Post to its registered receiver.
 */
#include "common/audio/AudioNotifyBus.h"

#include <cstdio>
#include <unistd.h>

#include "common/audio/AudioNotify.h"

namespace vg {

namespace {

NotifyResult PostOverBus(void*, uint32_t token, uint32_t message, uint32_t wParam, int64_t) {
    // The slot's message number travels as the bus lParam and the slot's wParam as wParam; the
    // slot's own lParam is not sent.
    if (BusPost(AudioNotifyEndpointName(token), kAudioNotifyBusMessage, wParam, message))
        return NotifyResult::Delivered;
    // A failed send counts as Gone only when the token can no longer name a live receiver, so a
    // slot that merely failed now is kept.
    return AudioNotify::IsStale(token) ? NotifyResult::Gone : NotifyResult::Failed;
}

}  // namespace

std::string AudioNotifyEndpointName(uint32_t token) {
    char name[40];
    std::snprintf(name, sizeof(name), "Vigilor Audio %08X", token);
    return name;
}

void AudioNotifyUseMessageBus() { AudioNotify::SetRemotePoster(&PostOverBus, nullptr); }

bool AudioNotifyEndpoint::Open(uint32_t token, std::string* error) {
    Close();
    // Only a registered token of this process may be opened, because Pump posts each arrival to it
    // locally.
    if (AudioNotify::OwnerOf(token) != getpid() || AudioNotify::IsStale(token)) {
        if (error) *error = "not a receiver of this process";
        return false;
    }
    if (!endpoint_.Open(AudioNotifyEndpointName(token), error)) return false;
    token_ = token;
    return true;
}

void AudioNotifyEndpoint::Close() {
    endpoint_.Close();
    token_ = 0;
}

int AudioNotifyEndpoint::Pump(int timeoutMs) {
    int delivered = 0;
    for (auto m = endpoint_.Receive(timeoutMs); m; m = endpoint_.Receive(0)) {
        if (m->name != kAudioNotifyBusMessage) continue;
        // Swaps back what PostOverBus packed: the bus lParam is the message number, wParam the
        // slot's wParam.
        if (AudioNotify::Post(token_, static_cast<uint32_t>(m->lParam), static_cast<uint32_t>(m->wParam), 0) ==
            NotifyResult::Delivered)
            ++delivered;
    }
    return delivered;
}

}  // namespace vg
