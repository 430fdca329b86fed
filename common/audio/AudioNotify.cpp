/*
 * Keeps a per-process table of message receivers and the 32-bit tokens that name them across
 * processes. A token packs a flag bit, the owner's pid masked to 22 bits and a receiver number
 * from 1 to 511. Post hands a message straight to the local target when this process owns the
 * token, and to the installed remote poster otherwise. IsStale decides whether a stored token's
 * receiver still exists.
 */
#include "common/audio/AudioNotify.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace {

struct Registry {
    std::mutex mu;
    std::map<uint32_t, vg::MessageTarget*> targets;  // receiver number -> target
    uint32_t next = 1;
    vg::AudioNotify::RemotePoster remote = nullptr;
    void* remoteContext = nullptr;
};

Registry& Get() { return *static_cast<Registry*>(vg_AudioNotifyRegistry()); }

// Example: MakeToken(1234, 5) is 0x80000000 | (0x4D2 << 9) | 5 = 0x8009A405.
constexpr uint32_t kTokenFlag = 0x80000000u;
constexpr uint32_t kNumberBits = 9;
constexpr uint32_t kNumberMask = (1u << kNumberBits) - 1;
constexpr uint32_t kPidMask = 0x3FFFFFu;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* vg_AudioNotifyRegistry() {
    // Never destroyed: a library may still post while the process exits.
    static Registry* registry = new Registry;
    return registry;
}

namespace vg {

uint32_t AudioNotify::MakeToken(pid_t pid, uint32_t number) {
    return kTokenFlag | ((static_cast<uint32_t>(pid) & kPidMask) << kNumberBits) | (number & kNumberMask);
}

pid_t AudioNotify::OwnerOf(uint32_t token) { return static_cast<pid_t>((token >> kNumberBits) & kPidMask); }

uint32_t AudioNotify::Register(MessageTarget* target) {
    if (!target) return 0;
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mu);
    // At most 511 tries, so a full table returns 0 instead of looping.
    for (uint32_t tries = 0; tries < kNumberMask; ++tries) {
        const uint32_t number = r.next;
        // Cycles 1..511 (511 % 511 + 1 is 1), never 0, which IsStale treats as stale.
        r.next = r.next % kNumberMask + 1;  // 1..511
        if (r.targets.emplace(number, target).second) return MakeToken(getpid(), number);
    }
    return 0;
}

void AudioNotify::Unregister(uint32_t token) {
    // Numbers are only unique per process, so a foreign token must not erase a local receiver.
    if (OwnerOf(token) != getpid()) return;
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mu);
    r.targets.erase(token & kNumberMask);
}

bool AudioNotify::IsStale(uint32_t token) {
    if (!(token & kTokenFlag) || (token & kNumberMask) == 0) return true;
    const pid_t owner = OwnerOf(token);
    if (owner <= 0) return true;
    if (owner == getpid()) {
        Registry& r = Get();
        std::lock_guard<std::mutex> lock(r.mu);
        return r.targets.find(token & kNumberMask) == r.targets.end();
    }
    // Signal 0 only probes; EPERM means the process exists, so only ESRCH counts as gone.
    return ::kill(owner, 0) != 0 && errno == ESRCH;
}

NotifyResult AudioNotify::Post(uint32_t token, uint32_t message, uint32_t wParam, int64_t lParam) {
    if (IsStale(token)) return NotifyResult::Gone;
    Registry& r = Get();
    RemotePoster remote;
    void* context;
    {
        std::lock_guard<std::mutex> lock(r.mu);
        if (OwnerOf(token) == getpid()) {
            auto it = r.targets.find(token & kNumberMask);
            if (it == r.targets.end()) return NotifyResult::Gone;
            // The target is called with the registry mutex held.
            it->second->Post(message, wParam, static_cast<intptr_t>(lParam));
            return NotifyResult::Delivered;
        }
        // Copied under the lock so the remote poster runs unlocked.
        remote = r.remote;
        context = r.remoteContext;
    }
    if (!remote) return NotifyResult::Failed;
    return remote(context, token, message, wParam, lParam);
}

void AudioNotify::SetRemotePoster(RemotePoster poster, void* context) {
    Registry& r = Get();
    std::lock_guard<std::mutex> lock(r.mu);
    r.remote = poster;
    r.remoteContext = context;
}

}  // namespace vg
