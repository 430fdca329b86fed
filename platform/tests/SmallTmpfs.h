#pragma once
// A real full disk for a test: body(mount point) runs in a child process that has a tmpfs of
// sizeKb mounted at mnt (an empty folder) in a private mount namespace, so nothing outside the
// child sees it. The child's exit code, or 77 when the machine does not allow the mount (the
// test then skips). The child keeps the parent's memory: what the parent loaded (a language
// library, a database written beforehand) is there.
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/tests/PrivateMountNamespace.h"

namespace vg::test {

// moreOptions (e.g. "nr_inodes=64") are added to the mount's options.
inline int OnSmallTmpfs(const std::string& mnt, int sizeKb, const std::function<int(const std::string&)>& body,
                        const std::string& moreOptions = "") {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (!EnterPrivateMountNamespace()) ::_exit(77);
        const std::string options = "size=" + std::to_string(sizeKb) + "k" + (moreOptions.empty() ? "" : "," + moreOptions);
        if (::mount("none", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(77);
        ::_exit(body(mnt));
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vg::test
