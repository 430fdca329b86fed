// Archiving a camera's database folder into a dated folder, and the folder utilities.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CameraFolders.h"
#include "DatabaseFileNames.h"
#include "DatabaseWriterLock.h"
#include "ImageDatabase.h"
#include "ImageStore.h"
#include "ImageDbEnv.h"
#include "platform/FileOps.h"
#include "platform/PendingFile.h"
#include "platform/Profile.h"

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


constexpr int kClaimWaitMs = 500;  // as an add waits: a handle that only recovers lets go at once
// The archive's journal in the database folder, "<key>.archiving": where its files go.
constexpr const char* kArchiveJournalSuffix = ".archiving";
constexpr const char* kJournalSection = "Archive";
constexpr off_t kMaxJournalSize = 8192;

void Report(const std::string& text) {
    if (const auto& report = ImageDbEnv::Current().report) report(text);
}

void Step(const char* name) {
    if (const auto& step = ImageDbEnv::Current().archiveStep) step(name);
}

bool TakeArchiveClaim(DatabaseWriterClaim& claim, const std::string& folder, const std::string& key, std::string* why) {
    const std::string lock = WriterLockPath(folder, key);
    const DatabaseWriterClaim::Result r = claim.Take(lock, true, kClaimWaitMs);
    if (r == DatabaseWriterClaim::Result::Taken) return true;
    *why = claim.Refusal(r, lock);
    return false;
}

// The line in "<key>.err" that says what could not be archived.
void NoteBackupFailure(const std::string& folder, const std::string& key, const std::string& what) {
    if (FILE* err = std::fopen((folder + key + ".err").c_str(), "a")) {
        std::fprintf(err, "%s    Unable to backup %s\n", FormatLocal(ImageDbEnv::Current().nowUnix(), "%c").c_str(),
                     what.c_str());
        std::fclose(err);
    }
}

// What the archive takes from the database folder: every file but the writer's claim file,
// which never moves, and the archive's journal. The index goes first, so that a reader opening
// while the files move finds no database rather than one whose image files are going.
std::vector<std::string> FilesToArchive(const std::string& folder, const std::string& key) {
    std::vector<std::string> names;
    const std::string journal = key + kArchiveJournalSuffix;
    for (std::string& n : FilesIn(folder)) {
        if (ClassifyDatabaseFile(n, key) == DatabaseFileKind::WriterLock || n == journal) continue;
        // A journal's temporary a kill left behind.
        if (n.starts_with("." + journal + ".") && n.ends_with(".vgpart")) continue;
        names.push_back(std::move(n));
    }
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto rank = [&](const std::string& n) {
            const DatabaseFileKind k = ClassifyDatabaseFile(n, key);
            return k == DatabaseFileKind::Index ? 0 : k == DatabaseFileKind::IndexSide ? 1 : 2;
        };
        return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
    });
    return names;
}

// True when both names are links of one file.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Renames the names from one folder into another, never replacing a file there. *moved gets
// the names moved; on failure *failed the one that was not.
bool MoveFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names,
               std::vector<std::string>* moved, std::string* failed, bool steps = true) {
    for (const std::string& name : names) {
        if (steps) Step("move");
        // Where the file system has no rename that refuses to replace, a move is a link and an
        // unlink: a kill between the two leaves the file under both names, and only the unlink
        // is left to do. Stopping on the name found taken would leave the archive unfinishable.
        const bool renamed = RenameNoReplace(from + name, to + name);
        if (!renamed && !(errno == EEXIST && SameFile(from + name, to + name) && ::unlink((from + name).c_str()) == 0)) {
            *failed = name;
            return false;
        }
        moved->push_back(name);
    }
    return true;
}

// Folds the index's write-ahead log into it and lets SQLite remove "-wal" and "-shm", as the last
// writer's clean close does. Called holding the writer's claim. false (why set) when they stay:
// the log cannot be folded in, or a reader elsewhere still has the index open.
bool FoldLogIn(const std::string& index, std::string* why) {
    const std::string wal = index + "-wal", shm = index + "-shm";
    if (KindOfPath(wal) == PathKind::Missing && KindOfPath(shm) == PathKind::Missing) return true;
    for (const std::string& p : {index, wal, shm}) {
        const PathKind k = KindOfPath(p);
        if (k != PathKind::Missing && k != PathKind::Regular) {
            *why = p + " is not a regular file";
            return false;
        }
    }
    if (KindOfPath(index) != PathKind::Regular) {
        *why = "there is no index " + index + " to fold its log into";
        return false;
    }
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        if (sqlite3_exec(db, "PRAGMA synchronous=FULL; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            error = sqlite3_errmsg(db);
    } else {
        error = db ? sqlite3_errmsg(db) : "out of memory";
    }
    // The last connection to close folds in what is left and removes both files.
    sqlite3_close(db);
    if (KindOfPath(wal) == PathKind::Missing && KindOfPath(shm) == PathKind::Missing) return true;
    *why = "its log stays beside the index" + (error.empty() ? std::string() : " (" + error + ")") +
           ": another window or program may have the index open";
    return false;
}

// Whether the archive's folder can be made: nothing has its name, or an empty folder (one an
// older archive left, which took it then) that goes now. false (errno set, EEXIST for one that
// holds files or is no folder) otherwise.
bool FolderFree(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || ::rmdir(path.c_str()) != 0) {
        errno = EEXIST;
        return false;
    }
    return true;
}

// Makes the archive's folder that its journal names; an empty one of that name (a kill stopped the
// archive after it was made) is taken. false (errno set, EEXIST for one that holds files)
// otherwise.
bool MakeEmptyFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
    if (::rmdir(path.c_str()) != 0) {
        errno = EEXIST;
        return false;
    }
    return ::mkdir(path.c_str(), 0755) == 0;
}

// The journal of an archive: the folder its files go to, and whether the database is damaged (its
// log then goes with it when it cannot be folded in, at the archive's end as at its start).
bool WriteArchiveJournal(const std::string& path, const std::string& dest, bool damaged, std::string* why) {
    const std::string text =
        std::string("[") + kJournalSection + "]\nTo=" + dest + (damaged ? "\nDamaged=1" : "") + "\nEnd=1\n";
    PendingFile file;
    if (!file.Create(path) || !WriteAllTo(file.Fd(), text.data(), text.size()) || !file.Commit(false)) {
        *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

struct ArchiveJournal {
    std::string to;
    bool damaged = false;
};

// What the journal says, when it names one archive folder of this database: "<archives>"
// followed by one plain name.
std::optional<ArchiveJournal> ReadArchiveJournal(const std::string& path, const std::string& archives) {
    const int fd = OpenRegularFile(path, O_RDONLY, true);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && st.st_size <= kMaxJournalSize) {
        text.resize(size_t(st.st_size));
        if (::pread(fd, text.data(), text.size(), 0) != ssize_t(text.size())) text.clear();
    }
    ::close(fd);
    const ProfileFile file = ProfileFile::Parse(text);
    if (file.Find(kJournalSection, "End").value_or("") != "1") return std::nullopt;
    const std::string to = file.Find(kJournalSection, "To").value_or("");
    if (to.size() <= archives.size() + 1 || to.compare(0, archives.size(), archives) != 0 || to.back() != '/')
        return std::nullopt;
    const std::string name = to.substr(archives.size(), to.size() - archives.size() - 1);
    if (name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    for (unsigned char c : name)
        if (c < 0x20) return std::nullopt;
    return ArchiveJournal{to, file.Find(kJournalSection, "Damaged").value_or("") == "1"};
}

// An archive that a kill stopped left its journal in the folder: the files still there go on
// into the archive folder it names (made now when the kill came before it was), before anything
// else happens to the database; *finished gets that folder. Called
// holding the writer's claim; false (why set) when they cannot, and the journal then stays.
bool FinishInterruptedArchive(const std::string& folder, const std::string& key, const std::string& archives,
                              std::string* why, std::string* finished) {
    const std::string journal = folder + key + kArchiveJournalSuffix;
    SweepStalePendingFiles(folder, [&](const std::string& name) { return name == key + kArchiveJournalSuffix; });
    if (KindOfPath(journal) == PathKind::Missing) return true;
    const std::optional<ArchiveJournal> read = ReadArchiveJournal(journal, archives);
    if (!read) {
        *why = journal + " is not an archive journal of this database; it is left for a look";
        return false;
    }
    const std::string* dest = &read->to;
    // Another program may have written in the meantime: the log goes in first, as before. A
    // damaged index whose log cannot be folded in takes it along, as at the archive's start.
    const std::string index = folder + key + ".pqz";
    if (KindOfPath(index) == PathKind::Regular && !FoldLogIn(index, why)) {
        if (!read->damaged) return false;
        Report(folder + ": " + *why + "; the damaged database is archived with them");
    }
    const std::vector<std::string> names = FilesToArchive(folder, key);
    if (!names.empty()) {
        // The journal was written while nothing had the folder's name: what is there now is this
        // archive's own folder, made or not yet.
        if (KindOfPath(*dest) != PathKind::Folder && !CreateFolderTree(*dest)) {
            *why = "cannot make " + *dest + ": " + std::strerror(errno);
            return false;
        }
        std::vector<std::string> moved;
        std::string failed;
        if (!MoveFiles(folder, *dest, names, &moved, &failed, false)) {
            *why = "cannot move " + folder + failed + " into " + *dest;
            return false;
        }
        SyncFolder(*dest);
        SyncFolder(folder);
        Report(folder + ": an archive that was stopped is finished in " + *dest);
    }
    if (KindOfPath(*dest) == PathKind::Folder) *finished = *dest;
    ::unlink(journal.c_str());
    SyncFolder(folder);
    return true;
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
    archiveFolder_.clear();
    if (root_.empty() || cameraName_.empty() || cameraNumber_ == 0) return 0;
    const bool wasOpen = handle_ != nullptr;
    // A handle that held the writer's claim (a camera records into it) holds it again after.
    const bool wasWriter = wasOpen && handle_->IsWriter();
    const auto reopen = [&](int tryAlternative, int create) {
        if (wasOpen && Open(tryAlternative, create) && wasWriter) HoldWriterClaim();
    };
    // Closed first: this handle's own claim would refuse the archive's.
    if (wasOpen) Close();
    const CameraFolders folders = FoldersOfCamera(root_, cameraName_, cameraNumber_);
    const std::string& key = folders.key;
    const std::string archives = folders.Archives();
    const std::string folder = folders.Database();
    const time_t now = ImageDbEnv::Current().nowUnix();
    // Only the writer changes a database: the archive holds the writer's claim from before it
    // looks at the files until they are all moved, so no handle writes into files that are
    // going, nor takes a claim of its own beside a writer that is still there.
    DatabaseWriterClaim claim;
    const auto refuse = [&](const std::string& why) {
        Report(folder + ": not archived: " + why);
        claim.Release();
        reopen(1, 0);
        return 0;
    };
    const auto done = [&] {
        claim.Release();
        reopen(1, 1);
        return 1;
    };
    struct stat folderStat {};
    const bool haveFolder = ::stat(folder.c_str(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode);
    if (haveFolder) {
        std::string why;
        if (!TakeArchiveClaim(claim, folder, key, &why)) return refuse(why);
        if (!FinishInterruptedArchive(folder, key, archives, &why, &archiveFolder_)) return refuse(why);
    }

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

    if (haveFolder) {
        // The log goes into the index here, under the claim, as at a writer's clean close: an
        // archive never holds a "-wal" or "-shm". A damaged index whose log cannot be folded in
        // keeps it, so that its repair has every byte.
        Step("fold");
        std::string why;
        if (!FoldLogIn(folder + key + ".pqz", &why)) {
            if (!damaged_) return refuse(why);
            Report(folder + ": " + why + "; the damaged database is archived with them");
        }
    }
    // Nothing to move (nothing recorded, or an archive a kill stopped took it all just now): no
    // archive folder, so that every entry of the camera's archives holds a database.
    const std::vector<std::string> names = haveFolder ? FilesToArchive(folder, key) : std::vector<std::string>{};
    if (names.empty()) return done();

    const std::string dest = folders.Archive(FormatLocal(now, damaged_ ? "%Y-%m-%d-%H-%M-%S_Corrupt" : "%Y-%m-%d-%H-%M"));
    // The archive lies deeper than the database: a database given its folder before folders
    // were held to fit their archives too (or reached through a link) would be archived where
    // the index library cannot open it, and the sound archive would read as failed. The daily
    // archive is refused then (the database records on, whole and readable where it is). A
    // damaged database goes aside all the same: it cannot be opened where it is either, and the
    // camera records afresh only once it has gone; it opens (and is repaired) once its folder is
    // copied to a shorter path. Its folder may later be renamed "..._Repaired", a byte longer.
    const std::string archivedIndex = dest + key + ".pqz";
    const size_t archivedBytes = IndexPathBytes(archivedIndex) + (damaged_ ? 1 : 0);
    if (archivedBytes > kMaxIndexPathBytes) {
        const std::string why = "the path of its archive's index " + archivedIndex + " would be " +
                                std::to_string(archivedBytes) + " bytes long, and the index library opens paths of up to " +
                                std::to_string(kMaxIndexPathBytes) + " bytes; a database folder whose index path has at most " +
                                std::to_string(CameraIndexPathLimit(root_, key)) + " bytes has archives that open";
        if (!damaged_) return refuse(why);
        Report(folder + ": the damaged database is archived although " + why);
    }
    // A folder of its own, named by the journal before it is made: a kill between the two leaves
    // a journal that the next claim finishes (it makes the folder), never an empty archive folder
    // that nothing names. Going back or on after a kill only ever touches files this archive put
    // there: the folder is free when the journal names it (an empty one a kill left is taken), and
    // only the holder of the writer's claim archives this database.
    if (!CreateFolderTree(archives) || !FolderFree(dest)) {
        const int error = errno;
        if (error == EEXIST) NoteBackupFailure(folder, key, folder + " (" + dest + " exists)");
        return refuse("cannot make " + dest + ": " + std::strerror(error));
    }
    const std::string journal = folder + key + kArchiveJournalSuffix;
    Step("journal");
    {
        std::string why;
        if (!WriteArchiveJournal(journal, dest, damaged_ != 0, &why)) return refuse(why);
    }
    Step("folder");
    if (!MakeEmptyFolder(dest)) {
        const int error = errno;
        ::unlink(journal.c_str());
        SyncFolder(folder);
        return refuse("cannot make " + dest + ": " + std::strerror(error));
    }
    std::vector<std::string> moved;
    std::string failed;
    if (!MoveFiles(folder, dest, names, &moved, &failed)) {
        NoteBackupFailure(folder, key, folder + failed);
        // Back where they were; should one not go back, the journal stays and the next
        // claim puts the rest beside it in the archive, so no database is left in halves.
        std::vector<std::string> back;
        std::string stuck;
        const bool allBack = MoveFiles(dest, folder, moved, &back, &stuck, false);
        SyncFolder(folder);
        SyncFolder(dest);
        const std::string why = "cannot move " + folder + failed + " into " + dest;
        if (!allBack) {
            // Not reopened: a handle that wrote into the folder now would make a second
            // index there beside the one that went, and the archive could never be finished.
            Report(folder + ": not archived whole: " + why + ", nor " + dest + stuck +
                   " back; the rest goes there at the camera's next start or archive");
            return 0;
        }
        ::rmdir(dest.c_str());
        ::unlink(journal.c_str());
        SyncFolder(folder);
        return refuse(why);
    }
    // The moves are durable before the journal goes and a new database starts in the
    // emptied folder.
    Step("sync");
    SyncFolder(dest);
    SyncFolder(folder);
    Step("done");
    ::unlink(journal.c_str());
    SyncFolder(folder);
    archiveFolder_ = dest;
    return done();
}

int ImageDatabase::FinishArchive() {
    if (root_.empty() || cameraName_.empty() || cameraNumber_ == 0) return 1;
    const CameraFolders folders = FoldersOfCamera(root_, cameraName_, cameraNumber_);
    const std::string& key = folders.key;
    const std::string folder = folders.Database();
    if (KindOfPath(folder + key + kArchiveJournalSuffix) == PathKind::Missing) return 1;
    DatabaseWriterClaim claim;
    std::string why;
    std::string finished;
    if (TakeArchiveClaim(claim, folder, key, &why) &&
        FinishInterruptedArchive(folder, key, folders.Archives(), &why, &finished))
        return 1;
    Report(folder + ": an interrupted archive cannot be finished: " + why);
    return 0;
}

std::string ImageDatabase::ArchiveUnderWay() const {
    if (root_.empty() || cameraName_.empty() || cameraNumber_ == 0) return std::string();
    const CameraFolders folders = FoldersOfCamera(root_, cameraName_, cameraNumber_);
    const std::optional<ArchiveJournal> journal =
        ReadArchiveJournal(folders.Database() + folders.key + kArchiveJournalSuffix, folders.Archives());
    return journal ? journal->to : std::string();
}

void ImageDatabase::DeleteFiles() {
    std::string folder, key;
    if (!root_.empty()) {
        const CameraFolders folders = FoldersOfCamera(root_, cameraName_, cameraNumber_);
        key = folders.key;
        folder = folders.Database();
    } else {
        const size_t slash = filePath_.rfind('/');
        if (slash == std::string::npos) return;
        folder = filePath_.substr(0, slash + 1);
        key = filePath_.substr(slash + 1);
        if (key.size() > 4 && key.ends_with(".pqz")) key.resize(key.size() - 4);
    }
    // Nothing is deleted under a writer: it would go on writing into files that are gone. The
    // claim is made where there is no lock file yet, and held until the last file is gone, so
    // that no writer starts meanwhile. The claim file itself stays (a handle waiting for the
    // claim holds it open, and one made anew beside it would let two writers in).
    DatabaseWriterClaim claim;
    const DatabaseWriterClaim::Result r = claim.Take(WriterLockPath(folder, key), true, kClaimWaitMs);
    if (r == DatabaseWriterClaim::Result::Failed && claim.Error() == ENOENT) return;  // no folder: nothing to delete
    if (r != DatabaseWriterClaim::Result::Taken) {
        Report(folder + ": nothing deleted: " + claim.Refusal(r, WriterLockPath(folder, key)));
        return;
    }
    for (const std::string& n : FilesIn(folder)) {
        const DatabaseFileKind kind = ClassifyDatabaseFile(n, key);
        if (kind == DatabaseFileKind::WriterLock) continue;
        // By key: only the database's own files; by file path: everything in its folder.
        if (!root_.empty() && kind == DatabaseFileKind::Other) continue;
        ::unlink((folder + n).c_str());
    }
}

}  // namespace vg
