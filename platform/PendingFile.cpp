#include "platform/PendingFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vg {

namespace {

// Renames without replacing: atomic where the file system offers it, else by a hard link, else
// by a check just before the rename (file systems with neither, such as some network mounts).
int RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat st {};
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

}  // namespace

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
    if (good && (replace ? ::rename(temp_.c_str(), path_.c_str()) : RenameNoReplace(temp_.c_str(), path_.c_str())) != 0)
        good = false, saved = errno;
    if (!good) {
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
        return false;
    }
    temp_.clear();
    // Make the rename itself durable; a failure here no longer risks the file's content.
    const int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

void PendingFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace vg
