#pragma once
// Receivers of audio archive notifications. A notification slot of "audio.idx" holds a 32-bit
// token where a window handle used to be: the index posts the slot's message to whoever the
// token names when a finished ".adt" file joins the index.
//
// Token layout: bit 31 always set (so a token is never 0), bits 9..30 the id of the process
// that registered it, bits 0..8 a receiver number within that process. The owner's process id
// lets every user of the shared index tell a live receiver from a stale slot.
//
// Receivers in this process are MessageTargets registered here; the registry is one per
// process even when several modules (the recorder and the playback library it loads) link this
// code. Tokens of other processes go through the remote poster, the seam where the local
// message bus plugs in; without one such posts fail and the slot is kept.
#include <cstdint>
#include <sys/types.h>

#include "platform/MessageTarget.h"

extern "C" __attribute__((visibility("default"))) void* vg_AudioNotifyRegistry();

namespace vg {

enum class NotifyResult {
    Delivered,  // posted to the receiver
    Gone,       // no such receiver any more: the slot is stale
    Failed,     // could not be posted now (no route, full queue); try again next time
};

class AudioNotify {
public:
    // Registers a receiver of this process; returns its token, 0 when all 511 numbers are
    // taken. The target must stay valid until Unregister.
    static uint32_t Register(MessageTarget* target);
    static void Unregister(uint32_t token);

    // Posts (message, wParam, lParam) to the token's receiver.
    static NotifyResult Post(uint32_t token, uint32_t message, uint32_t wParam, int64_t lParam);

    // True when the token cannot name a live receiver: malformed, its process is gone, or it
    // belongs to this process and is not registered.
    static bool IsStale(uint32_t token);
    // The process that registered the token.
    static pid_t OwnerOf(uint32_t token);
    // A token for a receiver number of a given process (the message bus names its endpoints
    // by these).
    static uint32_t MakeToken(pid_t pid, uint32_t number);

    // Delivery to receivers of other processes. Called without any lock of the registry.
    using RemotePoster = NotifyResult (*)(void* context, uint32_t token, uint32_t message, uint32_t wParam,
                                          int64_t lParam);
    static void SetRemotePoster(RemotePoster poster, void* context);
};

}  // namespace vg
