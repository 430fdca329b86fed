/*
 * Finds and takes the flock that marks a database's writer on its "<key>.chk" file. Take opens the
 * file without following a link, and can create it exclusively. It then tries a non-blocking
 * exclusive lock in 5 ms steps until waitMs runs out. Share makes a duplicate of a holder's
 * descriptor so both hold one lock. WriterClaimHeld only tests the lock and holds nothing.
 */
#include "DatabaseWriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileOps.h"

namespace vg {

// "/db" or "/db/" with key "A_1" both give "/db/A_1.chk"; an empty folder gives "A_1.chk".
std::string WriterLockPath(const std::string& folder, const std::string& key) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + key + ".chk";
}

std::string WriterLockPathOfIndex(const std::string& indexPath) {
    const size_t slash = indexPath.rfind('/');
    const size_t dot = indexPath.rfind('.');
    // A dot counts only after the last slash: "/d/k.pqz" gives "/d/k.chk", but "/a.b/idx" gives
    // "/a.b/idx.chk".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? indexPath.substr(0, dot) : indexPath) + ".chk";
}

bool WriterClaimHeld(const std::string& lockPath) {
    const int fd = OpenRegularFile(lockPath, O_RDONLY, true);
    if (fd < 0) return false;
    // A lock of our own open file conflicts with every other holder, this process's too.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // drops the probe's own lock
    return held;
}

DatabaseWriterClaim::Result DatabaseWriterClaim::Take(const std::string& lockPath, bool create, int waitMs) {
    // A claim already held is not opened a second time.
    if (fd_ >= 0) return Result::Taken;
    error_ = 0;
    int fd = OpenRegularFile(lockPath, O_RDWR, true);
    if (fd < 0 && errno == ENOENT && create) {
        fd = CreateExclusiveFile(lockPath, O_RDWR);
        // Someone else created the file between the open and the create, so theirs is opened.
        if (fd < 0 && errno == EEXIST) fd = OpenRegularFile(lockPath, O_RDWR, true);
    }
    if (fd < 0) {
        error_ = errno;
        // With create, this ENOENT came from the exclusive create as well.
        if (error_ == ENOENT) return create ? Result::Failed : Result::Missing;
        if (error_ == EACCES || error_ == EROFS || error_ == ENOSPC || error_ == EDQUOT) return Result::Failed;
        return Result::Refused;  // a link, a FIFO, a folder, a device
    }
    // waitMs 0 makes one try; 500 makes up to 101 tries, about 500 ms apart from lock calls. A try
    // stopped by EINTR is retried and still counts toward the time.
    for (int waited = 0;; waited += 5) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Result::Taken;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = errno;
            ::close(fd);
            return Result::Failed;
        }
        if (waited >= waitMs) break;
        ::usleep(5000);
    }
    error_ = EWOULDBLOCK;
    ::close(fd);
    return Result::Busy;
}

DatabaseWriterClaim::Result DatabaseWriterClaim::Share(const DatabaseWriterClaim& holder) {
    if (fd_ >= 0) return Result::Taken;
    error_ = 0;
    if (holder.fd_ < 0) {
        error_ = EBADF;
        return Result::Failed;
    }
    const int fd = ::fcntl(holder.fd_, F_DUPFD_CLOEXEC, 0);
    // The lock belongs to the open file both descriptors share: taking it again through the
    // duplicate succeeds at once, and closing one of them leaves it held by the other.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        if (fd >= 0) ::close(fd);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Taken;
}

std::string DatabaseWriterClaim::Refusal(Result r, const std::string& lockPath) const {
    switch (r) {
        case Result::Busy:
            return "the database is being written (another handle holds its writer's claim " + lockPath + ")";
        case Result::Refused: return lockPath + " is not a regular file";
        // error_ holds the errno of the last failed Take or Share.
        default: return "cannot take the writer's claim " + lockPath + ": " + std::strerror(error_);
    }
}

void DatabaseWriterClaim::Release() {
    // Calling it again does nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace vg
