#include "caretaker/DatabaseMaintenance.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/imagedb/DatabaseFileNames.h"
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

int MoveDatabaseToFolder(const DatabaseEntry& entry) {
    const std::string key = entry.Key();
    if (!Exists(entry.folder + key + ".pqz")) return 0;
    const std::string target = entry.folder + key;
    if (Exists(target + "/" + key + ".pqz")) return 0;
    if (!CreateFolderTree(target) || !IsRealFolder(target)) return 0;
    for (const std::string& n : NamesIn(entry.folder)) {
        struct stat st {};
        if (!IsFileToMoveWith(n, key) || ::lstat((entry.folder + n).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (!RenameNoReplace(entry.folder + n, target + "/" + n))
            std::fprintf(stderr, "Caretaker: %s was not moved into %s\n", (entry.folder + n).c_str(), target.c_str());
    }
    // The new names first, then the old ones gone: a power cut leaves each file under one name.
    if (!SyncFolder(target) || !SyncFolder(entry.folder))
        std::fprintf(stderr, "Caretaker: the move into %s may not be on the disk yet\n", target.c_str());
    return 1;
}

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
