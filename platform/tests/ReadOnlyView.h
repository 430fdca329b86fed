#pragma once
// A read-only medium or share for a test: folder is seen read-only at mountPoint (an empty
// folder) by this process only, through a read-only bind in a mount namespace of its own. Call it
// in a child process (PrivateMountNamespace.h); false when the machine does not let it make the
// namespace or the mount (the test then skips).
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/tests/PrivateMountNamespace.h"

namespace vg::test {

// The view at mountPoint made read-only, or writable again (a medium or share remounted while
// a program has it open). In a user namespace the flags of the mount the folder lies on cannot be
// dropped: they are kept.
inline bool RemountView(const std::string& mountPoint, bool readOnly) {
    struct statvfs vfs {};
    if (::statvfs(mountPoint.c_str(), &vfs) != 0) return false;
    unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
    if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
    if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
    if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return ::mount(nullptr, mountPoint.c_str(), nullptr, flags, nullptr) == 0;
}

inline bool ViewReadOnly(const std::string& folder, const std::string& mountPoint) {
    if (!EnterPrivateMountNamespace() || ::mount(folder.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    return RemountView(mountPoint, true);
}

}  // namespace vg::test
