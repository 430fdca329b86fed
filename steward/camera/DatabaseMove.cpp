#include "steward/camera/DatabaseMove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

#include "common/audio/AudioArchiveFiles.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "platform/FileOps.h"
#include "steward/camera/DatabaseIndexCopy.h"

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

// Copies the data of from into a new file to (never replacing one), leaving the holes a cut
// punched as holes, and syncs it and its folder. A set cancel stops it; the part written goes
// again.
bool CopyFile(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
              const std::atomic<bool>& cancel, std::string* why) {
    const int in = vg::OpenRegularFile(from, O_RDONLY, true);
    if (in < 0) return *why = "cannot read " + from + ": " + std::strerror(errno), false;
    struct stat st {};
    ::fstat(in, &st);
    const int out = vg::CreateExclusiveFile(to, O_WRONLY, st.st_mode & 0777);
    if (out < 0) {
        const int error = errno;
        *why = "cannot create " + to + ": " + std::strerror(error);
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = vg::CopyFileData(in, out, [&](uint64_t done) {
        if (cancel.load()) return false;
        if (progress) progress(done);
        return true;
    });
    int error = errno;
    const bool cancelled = !ok && error == ECANCELED && cancel.load();
    if (ok && ::fsync(out) != 0) ok = false, error = errno;
    if (::close(out) != 0 && ok) ok = false, error = errno;
    ::close(in);
    // The new name must be on disk before anything relies on it.
    if (ok && !vg::SyncFolder(vg::FolderOf(to))) {
        error = errno;
        ok = false;
        *why = "cannot sync the folder of " + to + ": " + std::strerror(error);
    } else if (!ok) {
        *why = cancelled ? std::string() : "copying " + from + " to " + to + " failed: " + std::strerror(error);
    }
    if (!ok) {
        ::unlink(to.c_str());
        errno = cancelled ? 0 : error;
    }
    return ok;
}

// The database key of a file in "<root><key>/": its folder's name.
std::string KeyOfFolder(const std::string& path) {
    const std::string folder = vg::FolderOf(path);
    const std::string::size_type slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// Image files (and a stopped rebuild's working files) and the audio archive's ".adt" files may
// get a second name on one file system: while the move keeps the writers out they do not
// change, and a handle left on the old folder never reaches the new database through them (it
// finds its place through the index). The index, the writer lock, the audio index (mapped by
// its holders) and the error log get files of their own.
bool MayShareData(const std::string& name, const std::string& key) {
    if (vg::IsImageOrWorkingFile(vg::ClassifyDatabaseFile(name, key))) return true;
    return name != vg::kAudioIndexFileName && vg::IsAudioArchiveFile(name);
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
        const int fd = vg::CreateExclusiveFile(info, O_WRONLY, 0600);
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
        } else if (vg::RenameNoReplace(path, target)) {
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

DatabaseMoveProblem MakeProblem(DatabaseMoveProblem::Kind kind, std::string path = {}, int systemError = 0) {
    DatabaseMoveProblem p;
    p.kind = kind;
    p.path = std::move(path);
    p.systemError = systemError;
    return p;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key) {
    return vg::DatabaseFolderFiles(folder, key);
}

bool DatabaseFileMover::Copy(const std::string& from, const std::string& to,
                             const std::function<void(uint64_t)>& progress, const std::atomic<bool>& cancel,
                             std::string* why) const {
    if (cancel.load()) return why->clear(), false;
    const std::string name = to.substr(to.rfind('/') + 1), key = KeyOfFolder(to);
    if (vg::ClassifyDatabaseFile(name, key) == vg::DatabaseFileKind::Index)
        return CopyDatabaseIndex(from, to, progress, cancel, why);
    if (MayShareData(name, key)) {
        // One file system: a second name for the same data, on disk once the folder is synced.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (vg::SyncFolder(vg::FolderOf(to))) return true;
            const int error = errno;
            *why = "cannot sync the folder of " + to + ": " + std::strerror(error);
            ::unlink(to.c_str());
            errno = error;
            return false;
        }
        if (errno != EXDEV && errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
            return *why = "cannot make " + to + ": " + std::strerror(errno), false;
    }
    return CopyFile(from, to, progress, cancel, why);
}

// ---- The move ----------------------------------------------------------------------------------

DatabaseMove::DatabaseMove(DatabaseMoveRequest request, const DatabaseFileMover& mover)
    : request_(std::move(request)), mover_(mover) {
    request_.oldRoot = WithSlash(request_.oldRoot);
    request_.newRoot = WithSlash(request_.newRoot);
}

bool DatabaseMove::Refuse(std::string* error, const std::string& why, DatabaseMoveProblem problem) {
    problem_ = std::move(problem);
    return Fail(error, why);
}

vg::DatabaseMoveEntry DatabaseMove::Entry() const {
    return {request_.key, request_.section, request_.camera, request_.oldRoot, request_.newRoot, copied_};
}

DatabaseMove::~DatabaseMove() {
    if (audioLock_ >= 0) {
        // The empty index this move made, still held (so nobody opened it) and still where it was.
        struct stat held {}, named {};
        const std::string path = request_.oldRoot + request_.key + "/" + vg::kAudioIndexFileName;
        if (madeAudioIndex_ && ::fstat(audioLock_, &held) == 0 && held.st_size == 0 &&
            ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
            ::unlink(path.c_str());
        ::close(audioLock_);
    }
}

bool DatabaseMove::Prepare(std::string* error) {
    using Kind = DatabaseMoveProblem::Kind;
    problem_ = {};
    const std::string from = request_.oldRoot + request_.key + "/", to = request_.newRoot + request_.key + "/";
    if (vg::KindOfPath(from + request_.key + ".pqz") != vg::PathKind::Regular)
        return Refuse(error, "no database index in " + from, MakeProblem(Kind::PathFailed, from + request_.key + ".pqz", ENOENT));
    if (::access(vg::DatabaseMoveJournalPath(request_.programFolder, request_.key).c_str(), F_OK) == 0)
        return Refuse(error, "an earlier move of " + request_.key + " is not settled yet", MakeProblem(Kind::NotSettled));
    // The database writer's lock, held to the end of the move: a camera that records into the
    // database (the recorder) would change files after they were copied, and its images would go
    // with the old files. Refused then, as a file that is in use cannot be moved.
    if (!writerClaim_.Held()) {
        const std::string lock = vg::WriterLockPath(from, request_.key);
        const vg::DatabaseWriterClaim::Result r = writerClaim_.Take(lock, true);
        if (r == vg::DatabaseWriterClaim::Result::Busy)
            return Refuse(error, "the database " + request_.key + " is being written (a camera records into it)",
                          MakeProblem(Kind::InUse));
        if (r != vg::DatabaseWriterClaim::Result::Taken)
            return Refuse(error, "cannot open " + lock + ": " + std::strerror(writerClaim_.Error()),
                          MakeProblem(Kind::PathFailed, lock, writerClaim_.Error()));
    }
    // The same for the camera's audio archive in the folder: its writer and its readers map the
    // index, so the move waits until nobody has it open, and keeps new opens out.
    if (audioLock_ < 0) {
        const std::string audioIndex = from + vg::kAudioIndexFileName;
        // A camera without audio yet: a recorder that switched its audio on during the move
        // would make the archive in the old folder, where it would go with the old files. An
        // empty index, made and held here, keeps it out (the audio library takes an empty index
        // for a new archive); it is not copied, and goes again when the move ends.
        if (vg::KindOfPath(audioIndex) == vg::PathKind::Missing) {
            const int made = vg::CreateExclusiveFile(audioIndex, O_RDWR, 0664);
            if (made < 0 && errno != EEXIST) {
                const int e = errno;
                return Refuse(error, "cannot make " + audioIndex + ": " + std::strerror(e),
                              MakeProblem(Kind::PathFailed, audioIndex, e));
            }
            if (made >= 0) ::close(made);
            madeAudioIndex_ = made >= 0;
        }
        bool busy = false;
        audioLock_ = vg::HoldAudioArchiveAlone(from, &busy);
        if (busy)
            return Refuse(error,
                          "the audio archive of " + request_.key +
                              " is in use (the camera records its audio, or a window plays it)",
                          MakeProblem(Kind::InUse));
        // An index this program may not lock may still be held by another: not moved then.
        if (audioLock_ < 0) {
            const int e = errno;
            return Refuse(error, "cannot lock " + audioIndex + ": " + std::strerror(e),
                          MakeProblem(Kind::PathFailed, audioIndex, e));
        }
    }
    names_ = DatabaseFileNames(from, request_.key);
    if (madeAudioIndex_) std::erase(names_, std::string(vg::kAudioIndexFileName));
    // Checked before the files in the way: the same folder holds them too.
    struct stat a {}, b {};
    if (::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return Refuse(error, from + " and " + to + " are the same folder", MakeProblem(Kind::SameFolder));
    // Every database file in the new folder is then one of ours, which is what lets a start
    // after a kill remove them without asking.
    if (!DatabaseFileNames(to, request_.key).empty())
        return Refuse(error, to + " already holds files of the database " + request_.key, MakeProblem(Kind::TargetHolds, to));
    // What the copy writes: only the data of each file (the holes a cut punched stay holes), and
    // nothing for a file that gets a second name on the same file system.
    const FileSystemProbe probe;
    const bool oneFileSystem = probe.DeviceOf(from) == probe.DeviceOf(to);
    total_ = 0;
    for (const std::string& name : names_) {
        const vg::DatabaseFileKind kind = vg::ClassifyDatabaseFile(name, request_.key);
        if (kind == vg::DatabaseFileKind::IndexSide) continue;  // the index copy takes in its log
        if (oneFileSystem && MayShareData(name, request_.key)) continue;
        total_ += vg::AllocatedBytes(from + name);
        if (kind == vg::DatabaseFileKind::Index) total_ += vg::AllocatedBytes(from + name + "-wal");
    }
    struct statvfs space {};
    std::string existing = to;
    while (existing.size() > 1 && vg::KindOfPath(existing) == vg::PathKind::Missing) existing = vg::FolderOf(existing.substr(0, existing.size() - 1)) + "/";
    if (::statvfs(existing.c_str(), &space) == 0 && uint64_t(space.f_bavail) * space.f_frsize < total_) {
        const uint64_t freeBytes = uint64_t(space.f_bavail) * space.f_frsize;
        return Refuse(error,
                      "there is not enough free space in " + request_.newRoot + ": the database needs " +
                          std::to_string(total_ / 1048576 + 1) + " MB, " + std::to_string(freeBytes / 1048576) +
                          " MB are free",
                      [&] {
                          DatabaseMoveProblem p = MakeProblem(Kind::NoRoom, request_.newRoot);
                          p.neededBytes = total_;
                          p.freeBytes = freeBytes;
                          return p;
                      }());
    }
    if (!MakeFolders(to)) {
        const int e = errno;
        return Refuse(error, "cannot make " + to + ": " + std::strerror(e), MakeProblem(Kind::PathFailed, to, e));
    }
    if (mover_.StopsAt("journal")) return Fail(error, "stopped");
    if (!journal_.Begin(request_.programFolder, Entry(), error)) {
        problem_ = MakeProblem(Kind::Other);
        return false;
    }
    return true;
}

std::vector<std::string> DatabaseMove::CopiedNames() const {
    std::vector<std::string> names;
    for (const std::string& name : names_)
        if (vg::ClassifyDatabaseFile(name, request_.key) != vg::DatabaseFileKind::IndexSide) names.push_back(name);
    return names;
}

bool DatabaseMove::SameContent(std::string* error) const {
    const std::string from = request_.oldRoot + request_.key + "/", to = request_.newRoot + request_.key + "/";
    for (const std::string& name : CopiedNames()) {
        if (vg::ClassifyDatabaseFile(name, request_.key) == vg::DatabaseFileKind::Index) {
            if (!SameIndexContent(from + name, to + name, error)) return false;
            continue;
        }
        // Nothing writes these while the move holds the writers out, and readers never change them.
        struct stat a {}, b {};
        if (::lstat((from + name).c_str(), &a) != 0 || ::lstat((to + name).c_str(), &b) != 0 || a.st_size != b.st_size)
            return Fail(error, "the copy " + to + name + " does not have the size of " + from + name);
    }
    return true;
}

DatabaseMove::Outcome DatabaseMove::Copy(const std::function<void(uint64_t)>& progress,
                                         const std::atomic<bool>& cancel, std::string* error) {
    const std::string from = request_.oldRoot + request_.key + "/", to = request_.newRoot + request_.key + "/";
    uint64_t before = 0;
    problem_ = {};
    auto failed = [&](const std::string& why, bool cancelled) {
        if (cancelled) problem_ = {};
        std::string undo;
        if (Undo(&undo) == Outcome::Stopped) return Outcome::Stopped;
        if (error) *error = cancelled ? undo : why + (undo.empty() ? "" : "; " + undo);
        return cancelled ? Outcome::Cancelled : Outcome::Failed;
    };
    for (const std::string& name : CopiedNames()) {
        if (mover_.StopsAt("copy " + name)) return journal_.Abandon(), Outcome::Stopped;
        std::string why;
        uint64_t done = 0;
        errno = 0;
        const bool copied = mover_.Copy(from + name, to + name, [&](uint64_t bytes) {
            done = bytes;
            if (progress) progress(before + bytes);
        }, cancel, &why);
        if (!copied) {
            const int systemError = errno;
            problem_ = systemError != 0 ? MakeProblem(DatabaseMoveProblem::Kind::CopyFailed, name, systemError)
                                        : MakeProblem(DatabaseMoveProblem::Kind::Other);
            return failed(why, why.empty() && cancel.load());
        }
        before += done;
        if (progress) progress(before);
    }
    // The switch is made only to a folder that holds what the old one holds.
    std::string why;
    if (!SameContent(&why) || !journal_.MarkCopied(&why)) {
        problem_ = MakeProblem(DatabaseMoveProblem::Kind::Other);
        return failed(why, false);
    }
    copied_ = true;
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
    if (!move.Prepare(&result.error)) return result.problem = move.Problem(), result;
    const std::atomic<bool> never{false};
    result.outcome = move.Copy({}, never, &result.error);
    if (result.outcome != DatabaseMove::Outcome::Done) return result.problem = move.Problem(), result;
    if (mover.StopsAt("settings")) return result.outcome = DatabaseMove::Outcome::Stopped, result;
    std::string why;
    if (!switchSettings(&why)) {
        result.outcome = move.Undo(&result.error);
        if (result.outcome == DatabaseMove::Outcome::Done) result.outcome = DatabaseMove::Outcome::Failed;
        result.error = why + (result.error.empty() ? "" : "; " + result.error);
        result.problem = MakeProblem(DatabaseMoveProblem::Kind::SettingsFailed, why);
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
    // A file in use cannot be deleted: a camera that records into the database, or a process
    // that has its audio archive open, would go on writing into files that are gone (or in the
    // trash) and leave new ones in the folder. Both locks are held to the end.
    vg::DatabaseWriterClaim writer;
    bool busy = writer.Take(vg::WriterLockPath(folder, key), false) == vg::DatabaseWriterClaim::Result::Busy;
    int audio = -1;
    if (!busy) audio = vg::HoldAudioArchiveAlone(folder, &busy);
    struct Release {
        int fd;
        ~Release() {
            if (fd >= 0) ::close(fd);
        }
    } release{audio};
    if (busy)
        return Fail(error, "the database " + key +
                               " or its audio archive is in use (a camera records into it, or a window plays its audio)");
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
    if (::rmdir(folder.c_str()) == 0) vg::SyncFolder(vg::FolderOf(folder.substr(0, folder.size() - 1)));
    return true;
}

}  // namespace steward
