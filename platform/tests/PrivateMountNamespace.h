#pragma once
// A mount namespace of the calling process's own, so that what a test mounts (a small tmpfs, a
// read-only view of a folder) is seen by nobody else. Call it in a child process that has one
// thread (a forked child): a user namespace cannot be entered otherwise.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

namespace vg::test {

// As a user who may mount, or else in a user namespace of its own in which this user is root
// (where the machine lets users have one). False when neither can be had: the test then skips.
inline bool EnterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace vg::test
