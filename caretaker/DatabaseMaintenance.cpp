#include "caretaker/DatabaseMaintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/DatabaseWriterLock.h"
#include "common/imagedb/ImageDatabase.h"
#include "platform/FileOps.h"

namespace vg::caretaker {

namespace {

// Program-folder data of the product, in the order they have always been deleted.
// "<dir>/<pattern>" names files in a sub-folder; a bare folder name removes that folder.
constexpr const char* kProductPatterns[] = {"*.CFG",   "*.GID",       "*.HTM",        "*.JPG",
                                            "*.TXT",   "*.ISU",       "Tallow.*",     "Caretaker.*",
                                            "REGIONS/*.TXT", "REGIONS", "EVENTS/*.TXT", "EVENTS"};

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Names in `folder` matching `pattern` without regard to case (the product's data was always
// found that way), optionally only folders.
std::vector<std::string> Matches(const std::string& folder, const std::string& pattern, bool foldersOnly) {
    std::vector<std::string> found;
    for (const std::string& n : NamesIn(folder)) {
        if (::fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        if (foldersOnly && !IsRealFolder(folder + n)) continue;
        found.push_back(folder + n);
    }
    return found;
}

void AddOnce(std::vector<std::string>& list, const std::string& path) {
    for (const std::string& p : list)
        if (p == path) return;
    list.push_back(path);
}

}  // namespace

bool IsDatabaseFileName(const std::string& name, const std::string& key) {
    return ClassifyDatabaseFile(name, key) != DatabaseFileKind::Other;
}

bool IsFileToMoveWith(const std::string& name, const std::string& key) {
    if (IsDatabaseFileName(name, key)) return true;
    if (key.empty() || name.size() <= key.size() || name.compare(0, key.size(), key) != 0) return false;
    // Another database's key is "<label>_<number>" and begins with this key: then the rest
    // either continues this key's number or holds that "_<number>" itself.
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string rest = name.substr(key.size());
    if (digit(rest[0])) return false;
    for (size_t i = 0; i + 1 < rest.size(); ++i)
        if (rest[i] == '_' && digit(rest[i + 1])) return false;
    return true;
}

namespace {

void (*moveStep)(const std::string& name) = nullptr;

// The order the files of one database move in. The rebuild's mark goes first: from then on the
// new folder opens for nobody until the rebuild is finished, whatever else has arrived. The files
// that are not the database's own data come next, so that whatever a kill leaves behind always
// holds an image, a working file or the index, by which the next run knows the database. The
// index goes last, after its SQLite files and every image and working file it may point at, so
// an index is never in the new folder without them.
int MoveOrder(DatabaseFileKind kind) {
    switch (kind) {
    case DatabaseFileKind::RebuildMark: return 0;
    case DatabaseFileKind::Image:
    case DatabaseFileKind::Working: return 2;
    case DatabaseFileKind::IndexSide: return 3;
    case DatabaseFileKind::Index: return 4;
    default: return 1;
    }
}

// Whether the files are a database: its index, the mark of a rebuild that has not ended (a
// rebuild stopped between taking the old index away and making the new one leaves only the mark
// and its working files), or image or working files alone (an index that was lost).
bool HoldsDatabase(const std::vector<std::string>& names, const std::string& key) {
    for (const std::string& n : names) {
        const DatabaseFileKind kind = ClassifyDatabaseFile(n, key);
        if (kind == DatabaseFileKind::Index || kind == DatabaseFileKind::RebuildMark || IsImageOrWorkingFile(kind))
            return true;
    }
    return false;
}

// Why the files of `names` cannot go into `target`, or empty when they can: the new folder holds
// no index (that is another database, which is never mixed with this one) and no file under one
// of the names. A move stopped half-way left the rest under names the new folder does not hold
// yet, so the next run ends it.
std::string MoveRefusal(const std::vector<std::string>& names, const std::string& key, const std::string& target) {
    if (Exists(target + key + ".pqz")) return target + " already holds a database";
    for (const std::string& n : names)
        if (Exists(target + n)) return target + n + " already exists";
    return {};
}

}  // namespace

int MoveDatabaseToFolder(const DatabaseEntry& entry) {
    const std::string key = entry.Key();
    // Asked of the folder itself: with its closing "/" a link to a folder would pass for one.
    const std::string folder = entry.folder + key, target = folder + "/";
    // The writer's claim file stays where it is: a handle that waits for the claim holds it open,
    // and one made anew beside it would let two writers in. The new folder gets its own.
    std::vector<std::string> names;
    std::string notRegular;
    for (const std::string& n : NamesIn(entry.folder)) {
        struct stat st {};
        if (!IsFileToMoveWith(n, key) || ClassifyDatabaseFile(n, key) == DatabaseFileKind::WriterLock ||
            ::lstat((entry.folder + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        names.push_back(n);
        if (!S_ISREG(st.st_mode) && notRegular.empty()) notRegular = entry.folder + n;
    }
    if (!HoldsDatabase(names, key)) return 0;
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "Caretaker: the database %s%s is not moved: %s\n", entry.folder.c_str(), key.c_str(),
                     why.c_str());
        return 0;
    };
    // A link or a FIFO is not the database's data (and a relative link moved a folder down names
    // another file): the database stays whole where it is, and nothing is opened.
    if (!notRegular.empty()) return refuse(notRegular + " is not a regular file");
    // Nobody may write into the files while they change folders, in either folder (a rebuild run
    // from the browse window, a recorder that opened the new folder after a kill stopped an
    // earlier run): the claims are made where there is no lock file yet, and held to the end.
    DatabaseWriterClaim claim, targetClaim;
    const std::string lock = WriterLockPath(entry.folder, key), targetLock = WriterLockPath(target, key);
    if (const auto r = claim.Take(lock, true); r != DatabaseWriterClaim::Result::Taken)
        return refuse(claim.Refusal(r, lock));
    if (Exists(folder) && !IsRealFolder(folder)) return refuse(folder + " is not a folder");
    if (!CreateFolderTree(folder) || !IsRealFolder(folder)) return refuse("the folder " + folder + " cannot be made");
    if (const auto r = targetClaim.Take(targetLock, true); r != DatabaseWriterClaim::Result::Taken)
        return refuse(targetClaim.Refusal(r, targetLock));
    // All or none is decided before the first rename.
    if (const std::string why = MoveRefusal(names, key, target); !why.empty()) return refuse(why);
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return MoveOrder(ClassifyDatabaseFile(a, key)) < MoveOrder(ClassifyDatabaseFile(b, key));
    });
    int result = 1;
    int order = 0;
    for (const std::string& n : names) {
        // Each group is on the disk before the next one moves: a power cut never leaves the new
        // folder with an index but not its images, or with working files but not the mark.
        if (const int next = MoveOrder(ClassifyDatabaseFile(n, key)); next != order) {
            SyncFolder(target);
            SyncFolder(entry.folder);
            order = next;
        }
        if (RenameNoReplace(entry.folder + n, target + n)) {
            if (moveStep) moveStep(n);
            continue;
        }
        // The rest stays where it is (the index above all), so the new folder never holds an
        // index without its files; a later run moves what is left.
        std::fprintf(stderr, "Caretaker: %s was not moved into %s (%s); the rest of the database stays\n",
                     (entry.folder + n).c_str(), target.c_str(), std::strerror(errno));
        result = 0;
        break;
    }
    // The new names first, then the old ones gone: a power cut leaves each file under one name.
    if (!SyncFolder(target) || !SyncFolder(entry.folder))
        std::fprintf(stderr, "Caretaker: the move into %s may not be on the disk yet\n", target.c_str());
    return result;
}

void SetMoveStepForTests(void (*step)(const std::string& name)) { moveStep = step; }

int MigrateBackupFolders(const std::string& settingsPath) {
    int renamed = 0;
    for (const std::string& folder : DistinctFolders(ReadDatabaseEntries(settingsPath, 9)))
        if (RenameNoReplace(folder + "LodeBackup", folder + "Archives")) {
            SyncFolder(folder);
            ++renamed;
        }
    return renamed;
}

void MoveFlatDatabases(const std::string& installFolder) {
    for (const DatabaseEntry& e : ReadDatabaseEntries(WithSlash(installFolder) + "Vigilor2.ini", 9))
        MoveDatabaseToFolder(e);
}

std::vector<std::string> CollectProductData(const std::string& installFolder, bool removeDatabase) {
    std::vector<std::string> list;
    const std::string install = WithSlash(installFolder);
    // The settings file is read from the program folder only: an empty or relative folder would
    // read whatever "Vigilor2.ini" lies in the working folder and delete what it names.
    if (!IsSafeDataFolder(install)) {
        std::fprintf(stderr, "Caretaker: %s is not a program folder; nothing is removed\n", install.c_str());
        return list;
    }
    if (removeDatabase) {
        for (const DatabaseEntry& e : ReadDatabaseEntries(install + "Vigilor2.ini", 16)) {
            if (!IsSafeDataFolder(e.folder)) {
                std::fprintf(stderr, "Caretaker: database folder %s is not removed from (not a data folder)\n",
                             e.folder.c_str());
                continue;
            }
            const std::string path = e.folder + e.Key();
            if (Exists(path)) AddOnce(list, path);
        }
    }
    if (!IsRealFolder(install)) {
        std::fprintf(stderr, "Caretaker: %s is not a program folder; its files are left\n", install.c_str());
        return list;
    }
    for (const char* p : kProductPatterns) {
        const std::string pattern = p;
        const size_t slash = pattern.find('/');
        if (slash == std::string::npos) {
            const bool isFolderName = pattern.find('*') == std::string::npos;
            for (const std::string& m : Matches(install, pattern, isFolderName)) AddOnce(list, m);
        } else {
            for (const std::string& sub : Matches(install, pattern.substr(0, slash), true))
                for (const std::string& m : Matches(sub + "/", pattern.substr(slash + 1), false)) AddOnce(list, m);
        }
    }
    return list;
}

int DeletePaths(const std::vector<std::string>& paths) {
    int removed = 0;
    for (const std::string& p : paths) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) RemoveFolderTree(p);
        else ::unlink(p.c_str());
        if (!Exists(p)) ++removed;
        else std::fprintf(stderr, "Caretaker: %s could not be removed\n", p.c_str());
    }
    return removed;
}

}  // namespace vg::caretaker
