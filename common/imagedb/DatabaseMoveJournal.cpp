#include "common/imagedb/DatabaseMoveJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/imagedb/DatabaseFileNames.h"
#include "platform/Profile.h"

namespace vg {
namespace {

constexpr const char* kPrefix = "DatabaseMove-";
constexpr const char* kSuffix = ".journal";
constexpr const char* kSection = "DatabaseMove";
constexpr off_t kMaxJournalSize = 64 * 1024;  // five short lines; anything larger is not ours

std::string WithSlash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool Plain(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

std::vector<std::string> DatabaseFilesIn(const std::string& folder, const std::string& key) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir))
        if (ClassifyDatabaseFile(e->d_name, key) != DatabaseFileKind::Other) names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

// Two names of one folder (a link, "a/../a"): then there is one set of files, and removing
// "the other" set would remove the only one.
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes in `remove` each database file whose counterpart in `keep` passes `keepIt`.
bool RemoveSet(const std::string& remove, const std::string& keep, const std::string& key,
               bool (*keepIt)(const struct stat& removed, const struct stat& kept), const char* why,
               std::vector<std::string>* notes, const BeforeRemove& before) {
    if (SameFolder(remove, keep)) {
        notes->push_back(remove + " and " + keep + " are one folder: nothing removed");
        return false;
    }
    bool all = true;
    for (const std::string& name : DatabaseFilesIn(remove, key)) {
        struct stat r {}, k {};
        const std::string path = remove + name;
        if (::lstat(path.c_str(), &r) != 0) continue;
        if (::stat((keep + name).c_str(), &k) != 0 || !S_ISREG(r.st_mode) || !keepIt(r, k)) {
            notes->push_back(path + " stays: " + why);
            all = false;
            continue;
        }
        if (before && !before(name)) return false;
        if (::unlink(path.c_str()) != 0) {
            notes->push_back("cannot remove " + path + ": " + std::strerror(errno));
            all = false;
        }
    }
    SyncFolder(remove);
    if (all && ::rmdir(remove.c_str()) == 0) SyncFolder(FolderOf(remove.substr(0, remove.size() - 1)));
    return all;
}

std::optional<DatabaseMoveEntry> ReadJournal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size > kMaxJournalSize) return std::nullopt;
    std::string text(size_t(st.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != ssize_t(text.size())) return std::nullopt;
    const ProfileFile file = ProfileFile::Parse(text);
    DatabaseMoveEntry e;
    auto get = [&](const char* key) { return file.Find(kSection, key).value_or(std::string()); };
    e.key = get("Key");
    e.section = get("Section");
    e.camera = ParseLeadingInt(get("Camera")).value_or(0);
    e.from = get("From");
    e.to = get("To");
    if (e.key.empty() || e.section.empty() || e.camera <= 0 || e.from.empty() || e.to.empty() ||
        e.key.find('/') != std::string::npos || get("End") != "1")
        return std::nullopt;
    e.from = WithSlash(e.from);
    e.to = WithSlash(e.to);
    return e;
}

}  // namespace

std::string DatabaseMoveJournalPath(const std::string& programFolder, const std::string& key) {
    return WithSlash(programFolder) + kPrefix + key + kSuffix;
}

DatabaseMoveJournal::~DatabaseMoveJournal() { Abandon(); }

void DatabaseMoveJournal::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DatabaseMoveJournal::Begin(const std::string& programFolder, const DatabaseMoveEntry& entry, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!Plain(entry.key) || !Plain(entry.section) || !Plain(entry.from) || !Plain(entry.to) ||
        entry.key.find('/') != std::string::npos)
        return fail("a name of the move holds a line break");
    path_ = DatabaseMoveJournalPath(programFolder, entry.key);
    const std::string text = std::string("[") + kSection + "]\nKey=" + entry.key + "\nSection=" + entry.section +
                             "\nCamera=" + std::to_string(entry.camera) + "\nFrom=" + WithSlash(entry.from) +
                             "\nTo=" + WithSlash(entry.to) + "\nEnd=1\n";
    std::string temp = path_ + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("cannot write " + path_ + ": " + std::strerror(errno));
    // Locked before it has its name, so no start ever sees it unlocked while the move lives.
    const bool ok = ::flock(fd, LOCK_EX) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                    ::fsync(fd) == 0;
    const int saved = errno;
    if (!ok || ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        const int why = ok ? errno : saved;
        ::unlink(temp.c_str());
        ::close(fd);
        if (why == EEXIST) return fail("an earlier move of " + entry.key + " is not settled yet (" + path_ + ")");
        return fail("cannot write " + path_ + ": " + std::strerror(why));
    }
    SyncFolder(FolderOf(path_));
    fd_ = fd;
    return true;
}

bool DatabaseMoveJournal::End(std::string* error) {
    if (fd_ < 0) return true;
    const bool ok = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
    if (!ok && error) *error = "cannot remove " + path_ + ": " + std::strerror(errno);
    SyncFolder(FolderOf(path_));
    Abandon();
    return ok;
}

DatabasePathLookup MainSettingsDatabasePaths(const std::string& settingsFile) {
    return [settingsFile](const std::string& section, int camera) -> std::optional<std::string> {
        bool ok = false;
        const ProfileFile file = ProfileFile::Load(settingsFile, &ok);
        if (!ok) return std::nullopt;
        return file.Find(section, "DatabasePath" + std::to_string(camera)).value_or(std::string());
    };
}

bool RemoveDatabaseCopies(const DatabaseMoveEntry& e, std::vector<std::string>* notes, const BeforeRemove& before) {
    return RemoveSet(
        e.to + e.key + "/", e.from + e.key + "/", e.key,
        [](const struct stat& copy, const struct stat& original) { return S_ISREG(original.st_mode) && copy.st_size <= original.st_size; },
        "it is not a copy of a file in the old folder", notes, before);
}

bool RemoveDatabaseOriginals(const DatabaseMoveEntry& e, std::vector<std::string>* notes, const BeforeRemove& before) {
    return RemoveSet(
        e.from + e.key + "/", e.to + e.key + "/", e.key,
        [](const struct stat& original, const struct stat& copy) { return S_ISREG(copy.st_mode) && copy.st_size == original.st_size; },
        "the new folder has no copy of the same size", notes, before);
}

std::vector<SettledMove> SettleDatabaseMoves(const std::string& programFolder, const DatabasePathLookup& lookup) {
    std::vector<SettledMove> settled;
    const std::string folder = WithSlash(programFolder);
    std::vector<std::string> journals;
    if (DIR* dir = ::opendir(folder.c_str())) {
        const std::string prefix = kPrefix, suffix = kSuffix;
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                journals.push_back(folder + name);
        }
        ::closedir(dir);
    }
    for (const std::string& path : journals) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Locked: a move is running in another program. Gone or replaced: settled meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        SettledMove s;
        const std::optional<DatabaseMoveEntry> entry = ReadJournal(fd);
        if (!entry) {
            s.notes.push_back(path + " cannot be read: left as it is");
            settled.push_back(std::move(s));
            ::close(fd);
            continue;
        }
        s.entry = *entry;
        const std::optional<std::string> current = lookup(entry->section, entry->camera);
        if (!current) {
            s.notes.push_back("the settings cannot be read: the move of " + entry->key + " is left for the next start");
        } else {
            const bool switched = WithSlash(*current) == entry->to;
            const bool clean = switched ? RemoveDatabaseOriginals(*entry, &s.notes) : RemoveDatabaseCopies(*entry, &s.notes);
            s.notes.insert(s.notes.begin(), std::string(switched ? "finished" : "undid") + " the move of " + entry->key +
                                                " from " + entry->from + " to " + entry->to);
            if (clean) {
                s.outcome = switched ? SettledMove::Finished : SettledMove::Undone;
                ::unlink(path.c_str());
                SyncFolder(folder);
            }
        }
        settled.push_back(std::move(s));
        ::close(fd);
    }
    return settled;
}

}  // namespace vg
