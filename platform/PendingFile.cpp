#include "platform/PendingFile.h"

#include "platform/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vg {

bool WriteAllTo(int fd, const void* data, size_t length) {
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool PendingFile::Create(const std::string& path, mode_t mode) {
    Discard();
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        errno = EINVAL;
        return false;
    }
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string pattern = (folder_ == "/" ? "/" : folder_ + "/") + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fd_ = fd;
    temp_ = name.data();
    path_ = path;
    if (::fchmod(fd_, mode) != 0) {
        const int saved = errno;
        Discard();
        errno = saved;
        return false;
    }
    return true;
}

bool PendingFile::Commit(bool replace) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool good = ::fsync(fd_) == 0;
    int saved = good ? 0 : errno;
    if (::close(fd_) != 0 && good) good = false, saved = errno;
    fd_ = -1;
    if (good) {
        const bool renamed = replace ? ::rename(temp_.c_str(), path_.c_str()) == 0 : RenameNoReplace(temp_, path_);
        if (!renamed) good = false, saved = errno;
    }
    if (!good) {
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
        return false;
    }
    temp_.clear();
    // Make the rename itself durable; a failure here no longer risks the file's content.
    SyncFolder(folder_);
    return true;
}

void PendingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace vg
