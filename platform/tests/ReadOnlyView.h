#pragma once
// A read-only medium or share for a test: folder is seen read-only at mountPoint (an empty
// folder) by this process only, through a read-only bind in a mount namespace of its own. Call it
// in a child process; false when the machine does not let it make the namespace or the mount
// (the test then skips).
#include <sched.h>
#include <sys/mount.h>

#include <string>

namespace vg::test {

inline bool ViewReadOnly(const std::string& folder, const std::string& mountPoint) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace vg::test
