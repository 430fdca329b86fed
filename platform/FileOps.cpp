#include "platform/FileOps.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vg {

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

int OpenRegularFile(const std::string& path, int flags, bool noFollow) {
    if (flags & O_CREAT) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps open(2) from waiting for a FIFO's writer; it is cleared once the
    // descriptor is known to be a regular file, where it means nothing anyway.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = st.st_mode == 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        errno = saved;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int CreateExclusiveFile(const std::string& path, int flags, mode_t mode) {
    return ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

PathKind KindOfPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Error;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    if (S_ISLNK(st.st_mode)) return PathKind::Symlink;
    return PathKind::Other;
}

namespace {

bool CopyRange(int from, int to, off_t begin, off_t end, std::vector<char>& buf, uint64_t& copied,
               const std::function<bool(uint64_t)>& progress) {
    off_t at = begin;
    while (at < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - at, static_cast<off_t>(buf.size())));
        const ssize_t n = ::pread(from, buf.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // The source shrank under the copy: its bytes up to the size it had are gone, and
            // a copy padded to that size would pass zeros off as data.
            errno = ENODATA;
            return false;
        }
        size_t done = 0;
        while (done < static_cast<size_t>(n)) {
            const ssize_t w = ::pwrite(to, buf.data() + done, static_cast<size_t>(n) - done, at + static_cast<off_t>(done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w == 0) errno = EIO;
                return false;
            }
            done += static_cast<size_t>(w);
        }
        at += n;
        copied += static_cast<uint64_t>(n);
        if (progress && !progress(copied)) {
            errno = ECANCELED;
            return false;
        }
    }
    return true;
}

}  // namespace

bool CopyFileData(int from, int to, const std::function<bool(uint64_t)>& progress) {
    struct stat st {};
    if (::fstat(from, &st) != 0) return false;
    const off_t size = st.st_size;
    std::vector<char> buf(1 << 20);
    uint64_t copied = 0;
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            if (errno != EINVAL) return false;
            data = at;  // no hole support: copy everything
        }
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        if (hole > size) hole = size;
        if (!CopyRange(from, to, data, hole, buf, copied, progress)) return false;
        at = hole;
    }
    // A source cut short inside a hole reads as that hole to the end: only its size tells.
    if (::fstat(from, &st) != 0) return false;
    if (st.st_size < size) {
        errno = ENODATA;
        return false;
    }
    // The target takes the source's apparent size even when it ends in a hole.
    return ::ftruncate(to, size) == 0;
}

uint64_t AllocatedBytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_blocks) * 512u;
}

}  // namespace vg
