/*
 * Finds a camera's archive folder, lists the dated archive folders in it newest first, turns each
 * folder name into a list line, builds the path of one archive's database file, and picks the
 * audio archive folder created closest to a given time. Every folder listing goes through one
 * helper that checks entries with lstat.
 */
#include "browser/repair/ArchiveFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/imagedb/CameraFolders.h"
#include "common/imagedb/ImageDbEnv.h"

namespace vg::browser {

namespace {
// Sub-folders of a folder, without "." and "..". Symbolic links are not followed.
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        // lstat reports a link to a folder as a link, not a directory, so such links are skipped;
        // an entry that lstat cannot read is skipped as well.
        if (::lstat((folder + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(n);
    }
    ::closedir(d);
    return names;
}
}  // namespace

std::string CameraArchiveFolder(const std::string& databasePath, const std::string& section, int cameraNumber) {
    // No root, or one that cannot be used whole: no archives, never a folder relative to the
    // current one or one a cut root names.
    if (section.empty() || databasePath.empty() || !DatabaseRootRefusal(databasePath).empty()) return {};
    std::string folder = FoldersOfCamera(databasePath, section, cameraNumber).Archives();
    // Drops the closing "/" that Archives() ends with, so callers can append "/" and a folder
    // name.
    folder.pop_back();
    return folder;
}

std::vector<std::string> ListArchiveFolders(const std::string& base) {
    std::vector<std::string> names = base.empty() ? std::vector<std::string>{} : SubFolders(base);
    // std::string compares as unsigned bytes, like the byte-wise comparison of names.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

std::string ArchiveListLine(const std::string& folderName, const std::string& corruptMarker) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::string line = folderName;
    // All five numbers must parse; a name holding only three is kept as it stands. The month is
    // stored one lower, so 3 becomes tm_mon 2.
    if (std::sscanf(folderName.c_str(), "%d-%d-%d-%d-%d", &year, &month, &day, &hour, &minute) == 5) {
        std::tm tm{};
        tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = hour, tm.tm_min = minute;
        tm.tm_isdst = -1;
        char buf[64] = {};
        if (std::strftime(buf, sizeof buf, "%Y/%m/%d, %H:%M", &tm) > 0) line = buf;
    }
    if (folderName.find("Corrupt") != std::string::npos) line += corruptMarker;
    return line;
}

std::string ArchiveDatabaseFile(const std::string& base, const std::string& folderName, const std::string& section,
                                int cameraNumber) {
    return base + "/" + folderName + "/" + CameraFolderKey(section, cameraNumber) + ".pqz";
}

std::string NearestAudioArchive(const std::string& audioArchive, long long creationTime) {
    long long best = 525600;  // one year, in minutes
    std::string found;
    for (const std::string& name : SubFolders(audioArchive)) {
        const std::string path = audioArchive + "/" + name;
        const time_t created = FolderCreationTime(path);
        // A negative creation time counts as unreadable, and that folder is never compared.
        if (created < 0) continue;
        // Integer division gives whole minutes: 3599 seconds is 59 minutes and passes the final
        // check, while 3600 seconds is 60 and fails it.
        const long long minutes = std::llabs(static_cast<long long>(created) - creationTime) / 60;
        // The test is strict, so when two folders are equally near, the one readdir returned first
        // wins.
        if (minutes < best) {
            best = minutes;
            found = path;
        }
    }
    return best < 60 ? found : std::string();
}

}  // namespace vg::browser
