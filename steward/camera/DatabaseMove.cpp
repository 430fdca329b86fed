#include "steward/camera/DatabaseMove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
#include <vector>

#include "common/imagedb/DatabaseFileNames.h"

namespace steward {
namespace {

// The index, its SQLite files, the writer lock and the error log go first, then the image files
// and the working files a stopped rebuild left (the next rebuild takes their images back).
bool IsImageFile(const std::string& name, const std::string& key) {
    return vg::IsImageOrWorkingFile(vg::ClassifyDatabaseFile(name, key));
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

// Copies from into a new file to (never replacing one) and syncs it and its folder. A set
// cancel stops it; the part written goes again.
bool CopyFile(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
              const std::atomic<bool>& cancel, std::string* why) {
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
    std::vector<char> buffer(size_t(1) << 20);
    bool ok = true, cancelled = false;
    uint64_t done = 0;
    int error = 0;
    while (ok) {
        if (cancel.load()) {
            cancelled = true;
            break;
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ok = false;
            break;
        }
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : ENOSPC;
                ok = false;
                break;
            }
            written += w;
        }
        done += uint64_t(n);
        if (ok && progress) progress(done);
    }
    if (ok && !cancelled && ::fsync(out) != 0) ok = false, error = errno;
    if (::close(out) != 0 && ok && !cancelled) ok = false, error = errno;
    ::close(in);
    if (!ok || cancelled) {
        *why = cancelled ? std::string() : "copying " + from + " to " + to + " failed: " + std::strerror(error);
        ::unlink(to.c_str());
        return false;
    }
    // The new name must be on disk before anything relies on it.
    const std::string::size_type slash = to.rfind('/');
    if (!SyncFolder(slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1))) {
        *why = "cannot sync the folder of " + to + ": " + std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    return true;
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

// Where the files of one folder go when they are trashed.
struct TrashPlace {
    std::string folder;   // "<trash>/", holding files/ and info/
    std::string infoTop;  // Path= is written relative to this top dir; empty: absolute
};

bool UsableFolder(const std::string& path, bool mustBeSticky) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !mustBeSticky || (st.st_mode & S_ISVTX);
}

// A trash folder of our own: made 0700 when missing; one that exists must be a real folder of
// this user (not a link somebody left there).
bool OwnTrash(const std::string& trash) {
    if (::mkdir(trash.substr(0, trash.size() - 1).c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return MakeFolders(trash + "files/") && MakeFolders(trash + "info/");
}

// The desktop trash convention: the user's trash for files on its file system; for another file
// system its "$topdir/.Trash/$uid" (when the administrator made a sticky ".Trash") or
// "$topdir/.Trash-$uid"; when neither can be made, the user's trash (the files are then copied).
TrashPlace ChooseTrash(const std::string& folder, const FileSystemProbe& probe) {
    const std::string home = TrashFolder();
    const dev_t at = probe.DeviceOf(folder);
    if (home.empty() || at == 0 || at == probe.DeviceOf(home)) return {home, {}};
    const std::string top = WithSlash(probe.TopDirOf(folder));
    const std::string uid = std::to_string(::getuid());
    if (UsableFolder(top + ".Trash", true) && OwnTrash(top + ".Trash/" + uid + "/")) return {top + ".Trash/" + uid + "/", top};
    if (OwnTrash(top + ".Trash-" + uid + "/")) return {top + ".Trash-" + uid + "/", top};
    return {home, {}};
}

// Moves one file into the trash: "files/<name>" and its "info/<name>.trashinfo" (written
// first, with O_EXCL, which also reserves the name). Across file systems the file is copied in,
// synced, and only then removed.
bool TrashOne(const std::string& path, const std::string& name, const TrashPlace& place, std::string* why) {
    const std::string& trash = place.folder;
    const bool relative = !place.infoTop.empty() && path.compare(0, place.infoTop.size(), place.infoTop) == 0;
    const std::string shown = relative ? path.substr(place.infoTop.size()) : path;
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
        const std::string text = "[Trash Info]\nPath=" + UrlEncodePath(shown) + "\nDeletionDate=" + date + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        const std::string target = trash + "files/" + base;
        if (!written) {
            *why = "cannot write " + info + ": " + std::strerror(errno);
        } else if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        } else if (errno == EEXIST) {
            ::unlink(info.c_str());
            continue;
        } else if (errno != EXDEV) {
            *why = "cannot move " + path + " to the trash: " + std::strerror(errno);
        } else {
            const std::atomic<bool> never{false};
            if (CopyFile(path, target, {}, never, why)) {
                if (::unlink(path.c_str()) == 0) return true;
                *why = "cannot remove " + path + " after copying it to the trash: " + std::strerror(errno);
                ::unlink(target.c_str());
            }
        }
        ::unlink(info.c_str());
        return false;
    }
    return *why = "the trash holds too many files named " + name, false;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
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

bool DatabaseFileMover::Copy(const std::string& from, const std::string& to,
                             const std::function<void(uint64_t)>& progress, const std::atomic<bool>& cancel,
                             std::string* why) const {
    if (cancel.load()) return why->clear(), false;
    // One file system: a second name for the same data, on disk once the folder is synced.
    if (::link(from.c_str(), to.c_str()) == 0) {
        const std::string::size_type slash = to.rfind('/');
        if (SyncFolder(to.substr(0, slash + 1))) return true;
        *why = "cannot sync the folder of " + to + ": " + std::strerror(errno);
        ::unlink(to.c_str());
        return false;
    }
    if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return *why = "cannot make " + to + ": " + std::strerror(errno), false;
    return CopyFile(from, to, progress, cancel, why);
}

// ---- The move ----------------------------------------------------------------------------------

DatabaseMove::DatabaseMove(DatabaseMoveRequest request, const DatabaseFileMover& mover)
    : request_(std::move(request)), mover_(mover) {
    request_.oldRoot = WithSlash(request_.oldRoot);
    request_.newRoot = WithSlash(request_.newRoot);
}

vg::DatabaseMoveEntry DatabaseMove::Entry() const {
    return {request_.key, request_.section, request_.camera, request_.oldRoot, request_.newRoot};
}

DatabaseMove::~DatabaseMove() {
    if (writerLock_ >= 0) ::close(writerLock_);
}

bool DatabaseMove::Prepare(std::string* error) {
    const std::string from = request_.oldRoot + request_.key + "/", to = request_.newRoot + request_.key + "/";
    if (DatabaseFileNames(from, request_.key).empty()) return Fail(error, "no database files in " + from);
    if (::access(vg::DatabaseMoveJournalPath(request_.programFolder, request_.key).c_str(), F_OK) == 0)
        return Fail(error, "an earlier move of " + request_.key + " is not settled yet");
    // The database writer's lock, held to the end of the move: a camera that records into the
    // database (the recorder) would change files after they were copied, and its images would go
    // with the old files. Refused then, as a file that is in use cannot be moved.
    if (writerLock_ < 0) {
        const std::string lock = from + request_.key + ".chk";
        writerLock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (writerLock_ < 0) return Fail(error, "cannot open " + lock + ": " + std::strerror(errno));
        if (::flock(writerLock_, LOCK_EX | LOCK_NB) != 0) {
            ::close(writerLock_);
            writerLock_ = -1;
            return Fail(error, "the database " + request_.key + " is being written (a camera records into it)");
        }
    }
    names_ = DatabaseFileNames(from, request_.key);
    // Checked before the files in the way: the same folder holds them too.
    struct stat a {}, b {};
    if (::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return Fail(error, from + " and " + to + " are the same folder");
    // Every database file in the new folder is then one of ours, which is what lets a start
    // after a kill remove them without asking.
    if (!DatabaseFileNames(to, request_.key).empty())
        return Fail(error, to + " already holds files of the database " + request_.key);
    total_ = 0;
    for (const std::string& name : names_) {
        struct stat st {};
        if (::stat((from + name).c_str(), &st) == 0) total_ += uint64_t(st.st_size);
    }
    if (!MakeFolders(to)) return Fail(error, "cannot make " + to + ": " + std::strerror(errno));
    if (mover_.StopsAt("journal")) return Fail(error, "stopped");
    return journal_.Begin(request_.programFolder, Entry(), error);
}

DatabaseMove::Outcome DatabaseMove::Copy(const std::function<void(uint64_t)>& progress,
                                         const std::atomic<bool>& cancel, std::string* error) {
    const std::string from = request_.oldRoot + request_.key + "/", to = request_.newRoot + request_.key + "/";
    uint64_t before = 0;
    for (const std::string& name : names_) {
        if (mover_.StopsAt("copy " + name)) return journal_.Abandon(), Outcome::Stopped;
        std::string why;
        const bool copied = mover_.Copy(from + name, to + name,
                                        [&](uint64_t done) { if (progress) progress(before + done); }, cancel, &why);
        if (!copied) {
            const bool cancelled = why.empty() && cancel.load();
            std::string undo;
            if (Undo(&undo) == Outcome::Stopped) return Outcome::Stopped;
            if (error) *error = cancelled ? undo : why + (undo.empty() ? "" : "; " + undo);
            return cancelled ? Outcome::Cancelled : Outcome::Failed;
        }
        struct stat st {};
        if (::stat((to + name).c_str(), &st) == 0) before += uint64_t(st.st_size);
        if (progress) progress(before);
    }
    return Outcome::Done;
}

DatabaseMove::Outcome DatabaseMove::Remove(bool originals, std::string* error) {
    std::vector<std::string> notes;
    bool stopped = false;
    const auto before = [&](const std::string& name) {
        stopped = mover_.StopsAt((originals ? "remove " : "undo ") + name);
        return !stopped;
    };
    const bool clean = originals ? vg::RemoveDatabaseOriginals(Entry(), &notes, before)
                                 : vg::RemoveDatabaseCopies(Entry(), &notes, before);
    if (stopped) return journal_.Abandon(), Outcome::Stopped;
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    // A file that stayed keeps the journal: the next start tries again.
    if (!clean) {
        journal_.Abandon();
        if (error) *error = text;
        return Outcome::Failed;
    }
    if (mover_.StopsAt("end")) return journal_.Abandon(), Outcome::Stopped;
    if (!journal_.End(&text) && error) *error = text;
    return Outcome::Done;
}

DatabaseMove::Outcome DatabaseMove::Finish(std::string* error) { return Remove(true, error); }

DatabaseMove::Outcome DatabaseMove::Undo(std::string* error) { return Remove(false, error); }

DatabaseMoveResult MoveDatabase(const DatabaseMoveRequest& request,
                                const std::function<bool(std::string* error)>& switchSettings,
                                const DatabaseFileMover& mover) {
    DatabaseMoveResult result;
    DatabaseMove move(request, mover);
    if (!move.Prepare(&result.error)) return result;
    const std::atomic<bool> never{false};
    result.outcome = move.Copy({}, never, &result.error);
    if (result.outcome != DatabaseMove::Outcome::Done) return result;
    if (mover.StopsAt("settings")) return result.outcome = DatabaseMove::Outcome::Stopped, result;
    std::string why;
    if (!switchSettings(&why)) {
        result.outcome = move.Undo(&result.error);
        if (result.outcome == DatabaseMove::Outcome::Done) result.outcome = DatabaseMove::Outcome::Failed;
        result.error = why + (result.error.empty() ? "" : "; " + result.error);
        return result;
    }
    result.moved = true;
    result.outcome = move.Finish(&result.error);
    return result;
}

// ---- Deleting ----------------------------------------------------------------------------------

dev_t FileSystemProbe::DeviceOf(const std::string& path) const {
    std::string p = path;
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return st.st_dev;
        while (!p.empty() && p.back() == '/') p.pop_back();
        const std::string::size_type slash = p.rfind('/');
        if (slash == std::string::npos) return 0;
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
}

std::string FileSystemProbe::TopDirOf(const std::string& path) const {
    // Up the folders while the parent is still on the same file system.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const dev_t dev = DeviceOf(p);
    while (p.size() > 1) {
        const std::string::size_type slash = p.rfind('/');
        if (slash == std::string::npos) break;
        const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
        if (DeviceOf(parent) != dev) break;
        p = parent;
    }
    return WithSlash(p);
}

std::string TrashFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return WithSlash(data) + "Trash/";
    if (const char* home = std::getenv("HOME"); home && *home == '/') return WithSlash(home) + ".local/share/Trash/";
    return {};
}

bool DeleteDatabaseFiles(const std::string& root, const std::string& key, bool toTrash, std::string* error,
                         const FileSystemProbe& probe) {
    std::string why;
    const std::string folder = WithSlash(root) + key + "/";
    const std::vector<std::string> names = DatabaseFileNames(folder, key);
    TrashPlace trash;
    if (toTrash) {
        trash = ChooseTrash(folder, probe);
        if (trash.folder.empty() || !MakeFolders(trash.folder + "files/") || !MakeFolders(trash.folder + "info/"))
            return Fail(error, "there is no trash folder to take the files");
    }
    // The index first: without it the image files are only left-overs; with it gone, they go.
    for (const std::string& name : names) {
        const bool isImage = IsImageFile(name, key);
        const std::string path = folder + name;
        const bool ok = toTrash ? TrashOne(path, name, trash, &why) : ::unlink(path.c_str()) == 0;
        if (!ok) {
            if (!toTrash) why = "cannot remove " + path + ": " + std::strerror(errno);
            if (error) *error = why;
            if (!isImage && name == key + ".pqz") return false;
        }
    }
    return true;
}

}  // namespace steward
