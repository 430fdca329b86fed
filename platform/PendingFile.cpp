#include "platform/PendingFile.h"

#include "platform/DynamicLibrary.h"
#include "platform/FileOps.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void CloseQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The temporaries end in a mark of their own: ".<name>.XXXXXX" alone is also what other
// programs (rsync among them) write into the same folders, unlocked, and a sweep must never take
// those.
constexpr char kTempMark[] = ".vgpart";
constexpr size_t kTempMarkLength = sizeof kTempMark - 1;

bool IsTempSuffix(const std::string& name, size_t at, size_t end) {
    for (size_t i = at; i < end; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

}  // namespace

bool PendingFile::Create(const std::string& path, mode_t mode) {
    Discard();
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        errno = EINVAL;
        return false;
    }
    folder_ = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string pattern = (folder_ == "/" ? "/" : folder_ + "/") + "." + base + ".XXXXXX" + kTempMark;
    // A sweep may remove the new name between its creation and the lock: then the name is no
    // longer this file and another one is made.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemps(name.data(), int(kTempMarkLength), O_CLOEXEC);
        if (fd < 0) return false;
        struct stat held {}, named {};
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            // A file system that takes no locks (an NFS mount without its lock service) still
            // gets the file, unlocked: a sweep cannot take a lock there either, so it never
            // removes a temporary from such a folder.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) break;
            const int saved = errno;
            ::unlink(name.data());
            ::close(fd);
            errno = saved;
            return false;
        }
        if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::lstat(name.data(), &named) != 0 ||
            !SameFile(held, named)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        temp_ = name.data();
        path_ = path;
        lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ < 0 || ::fchmod(fd_, mode) != 0) {
            const int saved = errno;
            Discard();
            errno = saved;
            return false;
        }
        return true;
    }
    errno = EAGAIN;
    return false;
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
        CloseQuietly(lockFd_);
        errno = saved;
        return false;
    }
    temp_.clear();
    CloseQuietly(lockFd_);
    // Make the rename itself durable; a failure here no longer risks the file's content.
    SyncFolder(folder_);
    return true;
}

void PendingFile::Discard() {
    CloseQuietly(fd_);
    // The name goes while the lock is still held, so no sweep can take a newer file's name.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    CloseQuietly(lockFd_);
}

size_t SweepStalePendingFiles(const std::string& folder, const std::function<bool(const std::string&)>& accept) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // "." + at least one character + "." + six letters or digits + the mark
        const size_t n = name.size();
        if (n < 9 + kTempMarkLength || name[0] != '.' || name.compare(n - kTempMarkLength, kTempMarkLength, kTempMark) != 0)
            continue;
        const size_t random = n - kTempMarkLength - 6;
        if (name[random - 1] != '.' || !IsTempSuffix(name, random, random + 6)) continue;
        if (accept && !accept(name.substr(1, random - 2))) continue;
        candidates.push_back(name);
    }
    ::closedir(dir);
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    size_t removed = 0;
    for (const std::string& name : candidates) {
        const std::string path = prefix + name;
        // Never follows a symlink, never blocks on a FIFO or device.
        const int fd = OpenRegularFile(path, O_RDONLY, true);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // A live writer holds the lock; the name must still be this file when it goes.
        if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && SameFile(held, named) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    if (removed > 0) SyncFolder(folder);
    return removed;
}

void SweepStalePendingFilesAtStart(const std::string& storePath) {
    const std::string program = ProgramFolder();
    if (!program.empty()) SweepStalePendingFiles(program);
    if (storePath.find('/') != std::string::npos) SweepStalePendingFiles(FolderOf(storePath));
}

}  // namespace vg
