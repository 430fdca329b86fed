#include "platform/FileLock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vg {

namespace {

std::string UserName() {
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_name[0] != '\0')
        return result->pw_name;
    return "uid" + std::to_string(geteuid());
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

// A folder that only this user may use: created 0700 when missing; an existing one must be a
// real directory (not a symbolic link) owned by this user, and loses group/other access.
bool PrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Locks are taken without blocking and retried after short sleeps until the deadline.
bool FlockWithin(int fd, int operation, uint32_t timeoutMs) {
    if (fd < 0) return false;
    if (timeoutMs == 0xFFFFFFFFu) {
        while (flock(fd, operation) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

int OpenLockFile(const std::string& name, bool create) {
    const std::string path = RuntimeFilePath(name, ".lock");
    if (path.empty()) return -1;
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/') {
        std::string folder = xdg;
        if (folder.back() != '/') folder += '/';
        struct stat st {};
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return folder;
    }
    // /tmp is shared by every user: a folder there that someone else made (or a symbolic link
    // planted in its place) must not receive our locks, so fall back to one under the home folder.
    std::string folder = "/tmp/" + UserName();
    if (PrivateFolder(folder)) return folder + "/";
    const std::string home = HomeFolder();
    if (!home.empty()) {
        const std::string cache = home + "/.cache";
        mkdir(cache.c_str(), 0700);
        folder = cache + "/vigilor-runtime";
        if (PrivateFolder(folder)) return folder + "/";
    }
    return {};
}

std::string RuntimeFilePath(const std::string& name, const std::string& suffix) {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    // Letters, digits, '-', '_' and '.' stay; every other byte becomes %XX, so distinct names
    // stay distinct and no name can leave the folder ("/", ".." and a leading "." are encoded).
    std::string file;
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || (c == '.' && i > 0);
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    if (file.empty()) file = "%00";
    // File names are limited to 255 bytes: keep a readable head and make the rest a hash.
    const size_t limit = 200;
    if (file.size() > limit) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "~%016zx", std::hash<std::string>{}(name));
        file = file.substr(0, limit) + tail;
    }
    return folder + file + suffix;
}

// ---------------------------------------------------------------------------------------------

NamedMutex::NamedMutex(const std::string& name) : fd_(OpenLockFile(name, true)) {}

NamedMutex NamedMutex::ForFile(const std::string& path) {
    NamedMutex m;
    do {
        m.fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (m.fd_ < 0 && errno == EINTR);
    if (m.fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR)) {
        m.fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // flock needs no write access
    }
    return m;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) close(fd_);  // closing the last descriptor releases a held lock
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

bool NamedMutex::Lock(uint32_t timeoutMs) { return FlockWithin(fd_, LOCK_EX, timeoutMs); }

bool NamedMutex::TryLock() { return FlockWithin(fd_, LOCK_EX, 0); }

void NamedMutex::Unlock() {
    if (fd_ >= 0) flock(fd_, LOCK_UN);
}

// ---------------------------------------------------------------------------------------------

// IsHeld probes with a shared lock for a moment; a guard that starts at that very moment
// would see the name taken, so a guard retries briefly before it gives up.
static constexpr uint32_t kSingleInstanceGraceMs = 100;

SingleInstance::SingleInstance(const std::string& name) {
    const int fd = OpenLockFile(name, true);
    if (fd < 0) {
        failed_ = true;
        return;
    }
    if (FlockWithin(fd, LOCK_EX, kSingleInstanceGraceMs)) {
        fd_ = fd;
    } else {
        failed_ = errno != EWOULDBLOCK;
        close(fd);
    }
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_);
}

bool SingleInstance::IsHeld(const std::string& name) {
    const int fd = OpenLockFile(name, false);
    if (fd < 0) return false;  // no lock file: nobody ever took the name
    const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    close(fd);  // releases the probe at once
    return !free;
}

}  // namespace vg
