#include "steward/camera/DatabaseMove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <ctime>

#include "common/imagedb/DatabaseFileNames.h"

namespace steward {
namespace {

// The index, its SQLite files, the writer lock and the error log go first, then the image files
// and the working files a stopped rebuild left (the next rebuild takes their images back).
bool IsImageFile(const std::string& name, const std::string& key) {
    return vg::IsImageOrWorkingFile(vg::ClassifyDatabaseFile(name, key));
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

bool MakeFolders(const std::string& path) {
    std::string sofar;
    for (size_t i = 0; i < path.size(); ++i) {
        sofar += path[i];
        if ((path[i] == '/' || i + 1 == path.size()) && sofar.size() > 1) {
            if (::mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies from to a new file to (never replacing one), syncs it, then unlinks from.
bool CopyThenUnlink(const std::string& from, const std::string& to, std::string* why) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return *why = "cannot read " + from + ": " + std::strerror(errno), false;
    struct stat st {};
    ::fstat(in, &st);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        *why = "cannot create " + to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) {
        *why = "copying " + from + " to " + to + " failed: " + std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    // The new name must be on disk before the old one goes, or a crash in between loses the file.
    const std::string::size_type slash = to.rfind('/');
    if (!SyncFolder(slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1))) {
        *why = "cannot sync the folder of " + to + ": " + std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        *why = "cannot remove " + from + ": " + std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

// One file: a rename that never replaces, else (another file system) copy, sync and unlink.
bool MoveOne(const std::string& from, const std::string& to, std::string* why) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EXDEV) return CopyThenUnlink(from, to, why);
    *why = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
    return false;
}

std::string UrlEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) out += char(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// Moves one file into the trash: "files/<name>" and its "info/<name>.trashinfo" (written
// first, with O_EXCL, which also reserves the name).
bool TrashOne(const std::string& path, const std::string& name, const std::string& trash, std::string* why) {
    for (int n = 0; n < 1000; ++n) {
        const std::string base = n == 0 ? name : name + "." + std::to_string(n);
        const std::string info = trash + "info/" + base + ".trashinfo";
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return *why = "cannot write " + info + ": " + std::strerror(errno), false;
        }
        char date[32];
        const std::time_t now = std::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string text = "[Trash Info]\nPath=" + UrlEncodePath(path) + "\nDeletionDate=" + date + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        const std::string target = trash + "files/" + base;
        if (written && ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        *why = "cannot move " + path + " to the trash: " + std::strerror(errno);
        ::unlink(info.c_str());
        return false;
    }
    return *why = "the trash holds too many files named " + name, false;
}

}  // namespace

std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key) {
    std::vector<std::string> index, images;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const vg::DatabaseFileKind kind = vg::ClassifyDatabaseFile(name, key);
        if (vg::IsImageOrWorkingFile(kind)) images.push_back(name);
        else if (kind != vg::DatabaseFileKind::Other) index.push_back(name);
    }
    ::closedir(dir);
    std::sort(index.begin(), index.end());  // ".chk", ".err", ".pqz", ".pqz-journal", ".pqz-shm", ".pqz-wal"
    std::sort(images.begin(), images.end());
    index.insert(index.end(), images.begin(), images.end());
    return index;
}

bool DatabaseFileMover::Move(const std::string& from, const std::string& to, std::string* why) const {
    return MoveOne(from, to, why);
}

DatabaseMoveResult MoveDatabase(const std::string& oldRoot, const std::string& newRoot, const std::string& key,
                                const DatabaseFileMover& mover) {
    DatabaseMoveResult result;
    result.root = oldRoot;
    const std::string from = WithSlash(oldRoot) + key + "/", to = WithSlash(newRoot) + key + "/";
    const std::vector<std::string> names = DatabaseFileNames(from, key);
    if (names.empty()) return result.error = "no database files in " + from, result;
    if (!MakeFolders(to)) return result.error = "cannot make " + to + ": " + std::strerror(errno), result;
    std::vector<std::string> moved;
    for (const std::string& name : names) {
        std::string why;
        if (mover.Move(from + name, to + name, &why)) {
            moved.push_back(name);
            continue;
        }
        result.error = why;
        // Half a database is worse than none moved: put back what went, and remember what
        // would not go back.
        std::vector<std::string> stuck;
        for (const std::string& back : moved) {
            std::string failed;
            if (!mover.Move(to + back, from + back, &failed)) {
                stuck.push_back(back);
                result.error += "; " + failed;
            }
        }
        if (stuck.empty()) return result;
        // The database is where its index is; every file in the other folder is apart from it.
        const bool indexStuck = std::find(stuck.begin(), stuck.end(), key + ".pqz") != stuck.end();
        result.root = indexStuck ? newRoot : oldRoot;
        for (const std::string& other : names) {
            const bool atNew = std::find(stuck.begin(), stuck.end(), other) != stuck.end();
            if (atNew != indexStuck) result.apart.push_back((atNew ? to : from) + other);
        }
        SyncFolder(to);
        SyncFolder(from);
        return result;
    }
    SyncFolder(to);
    SyncFolder(from);
    ::rmdir(from.c_str());  // only when empty
    result.moved = true;
    result.root = newRoot;
    return result;
}

std::string DescribeApartFiles(const DatabaseMoveResult& result, const std::string& key, size_t most) {
    if (result.apart.empty()) return {};
    std::string text = WithSlash(result.root) + key + "/:";
    for (size_t i = 0; i < result.apart.size() && i < most; ++i) text += "\n" + result.apart[i];
    if (result.apart.size() > most) text += "\n... (" + std::to_string(result.apart.size() - most) + " more)";
    return text;
}

bool MoveDatabaseFiles(const std::string& oldRoot, const std::string& newRoot, const std::string& key,
                       std::string* error) {
    const DatabaseMoveResult result = MoveDatabase(oldRoot, newRoot, key);
    if (error) {
        *error = result.error;
        if (!result.apart.empty()) *error += "; the index is in " + DescribeApartFiles(result, key, SIZE_MAX);
    }
    return result.moved;
}

std::string TrashFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return WithSlash(data) + "Trash/";
    if (const char* home = std::getenv("HOME"); home && *home == '/') return WithSlash(home) + ".local/share/Trash/";
    return {};
}

bool DeleteDatabaseFiles(const std::string& root, const std::string& key, bool toTrash, std::string* error) {
    std::string why;
    const std::string folder = WithSlash(root) + key + "/";
    const std::vector<std::string> names = DatabaseFileNames(folder, key);
    const std::string trash = toTrash ? TrashFolder() : std::string();
    if (toTrash && (trash.empty() || !MakeFolders(trash + "files/") || !MakeFolders(trash + "info/")))
        return Fail(error, "there is no trash folder to take the files");
    // The index first: without it the image files are only left-overs; with it gone, they go.
    bool indexGone = true;
    for (const std::string& name : names) {
        const bool isImage = IsImageFile(name, key);
        if (isImage && !indexGone) break;
        const std::string path = folder + name;
        const bool ok = toTrash ? TrashOne(path, name, trash, &why) : ::unlink(path.c_str()) == 0;
        if (!ok) {
            if (!toTrash) why = "cannot remove " + path + ": " + std::strerror(errno);
            if (!isImage && name == key + ".pqz") indexGone = false;
            if (error) *error = why;
            if (!isImage && name == key + ".pqz") return false;
        }
    }
    return true;
}

}  // namespace steward
