// Archiving a camera's database folder into a dated folder, and the folder utilities.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ImageDatabase.h"
#include "ImageStore.h"
#include "ImageDbEnv.h"
#include "platform/FileOps.h"

namespace vg {

namespace {

std::string FormatLocal(time_t t, const char* format) {
    tm lt{};
    ::localtime_r(&t, &lt);
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, format, &lt);
    return std::string(buf, n);
}

// Names of the regular files (and symbolic links) directly in a folder.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            struct stat st {};
            if (::lstat((folder + n).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

// Removes what dirFd holds, never following a symbolic link out of the tree.
void RemoveContentsAt(int dirFd) {
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) RemoveContentsAt(sub);
            ::unlinkat(dirFd, n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, n.c_str(), 0);
        }
    }
    ::closedir(d);  // closes dirFd
}

}  // namespace

time_t FolderCreationTime(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) != 0) return -1;
    if (sx.stx_mask & STATX_BTIME) return static_cast<time_t>(sx.stx_btime.tv_sec);
    // No birth time on this file system: the time in an archive folder's name.
    std::string name = path;
    while (!name.empty() && name.back() == '/') name.pop_back();
    name = name.substr(name.rfind('/') + 1);
    tm t{};
    if (std::sscanf(name.c_str(), "%4d-%2d-%2d-%2d-%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min) == 5) {
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        t.tm_isdst = -1;
        time_t v = ::mktime(&t);
        if (v != -1) return v;
    }
    return static_cast<time_t>(sx.stx_mtime.tv_sec);
}

int CreateFolderTree(const std::string& path) {
    if (path.empty()) return 0;
    std::string abs = path;
    if (abs[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return 0;
        abs = std::string(cwd) + "/" + abs;
    }
    std::string built;
    int result = 0;
    bool any = false;
    size_t pos = 1;
    while (pos <= abs.size()) {
        size_t next = abs.find('/', pos);
        if (next == std::string::npos) next = abs.size();
        std::string part = abs.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        built += "/" + part;
        any = true;
        struct stat st {};
        if (::stat(built.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            result = 1;
        } else {
            result = (::mkdir(built.c_str(), 0755) == 0 || (errno == EEXIST && ::stat(built.c_str(), &st) == 0 &&
                                                           S_ISDIR(st.st_mode)))
                         ? 1
                         : 0;
        }
    }
    return any ? result : 0;
}

int RemoveFolderTree(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        RemoveContentsAt(fd);
        ::rmdir(f.c_str());
    } else {
        struct stat st {};
        // A symbolic link given as the folder: the link goes, what it points at stays.
        if (::lstat(f.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(f.c_str());
    }
    return 0;
}

int ImageDatabase::Archive() {
    if (root_.empty() || cameraName_.empty() || cameraNumber_ == 0) return 0;
    const bool wasOpen = handle_ != nullptr;
    // A handle that held the writer's claim (a camera records into it) holds it again after.
    const bool wasWriter = wasOpen && handle_->IsWriter();
    const auto reopen = [&](int tryAlternative, int create) {
        if (wasOpen && Open(tryAlternative, create) && wasWriter) HoldWriterClaim();
    };
    if (wasOpen) Close();
    const std::string key = cameraName_ + "_" + std::to_string(cameraNumber_);
    const std::string archives = root_ + "Archives/" + key + "/";
    const time_t now = ImageDbEnv::Current().nowUnix();

    // 0 means no purge; so does a negative age, which would otherwise put the limit in the
    // future and remove every archive.
    if (archiveMaxAge_ > 0) {
        const time_t limit = now - (static_cast<time_t>(archiveMaxAge_) * 86400 - 7200);
        if (DIR* d = ::opendir(archives.c_str())) {
            std::vector<std::string> old;
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                struct stat st {};
                if (::lstat((archives + n).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
                time_t created = FolderCreationTime(archives + n);
                if (created != -1 && created < limit) old.push_back(archives + n);
            }
            ::closedir(d);
            for (const std::string& o : old) RemoveFolderTree(o);
        }
    }

    const std::string dest =
        archives + FormatLocal(now, damaged_ ? "%Y-%m-%d-%H-%M-%S_Corrupt" : "%Y-%m-%d-%H-%M") + "/";
    if (!CreateFolderTree(dest)) {
        reopen(1, 0);
        return 0;
    }
    const std::string folder = root_ + key + "/";
    std::vector<std::string> moved;
    for (const std::string& name : FilesIn(folder)) {
        if (RenameNoReplace(folder + name, dest + name)) {
            moved.push_back(name);
            continue;
        }
        if (FILE* err = std::fopen((folder + key + ".err").c_str(), "a")) {
            std::fprintf(err, "%s    Unable to backup %s\n", FormatLocal(ImageDbEnv::Current().nowUnix(), "%c").c_str(),
                         (folder + name).c_str());
            std::fclose(err);
        }
        for (const std::string& back : moved) RenameNoReplace(dest + back, folder + back);
        SyncFolder(folder);
        SyncFolder(dest);
        reopen(1, 0);
        return 0;
    }
    // The moves are durable before a new database starts in the emptied folder.
    SyncFolder(dest);
    SyncFolder(folder);
    reopen(1, 1);
    return 1;
}

void ImageDatabase::DeleteFiles() {
    if (!root_.empty()) {
        const std::string key = cameraName_ + "_" + std::to_string(cameraNumber_);
        const std::string folder = root_ + key + "/";
        for (const std::string& n : FilesIn(folder))
            if (ClassifyDatabaseFile(n, key) != DatabaseFileKind::Other) ::unlink((folder + n).c_str());
        return;
    }
    size_t slash = filePath_.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = filePath_.substr(0, slash + 1);
    for (const std::string& n : FilesIn(folder)) ::unlink((folder + n).c_str());
}

}  // namespace vg
