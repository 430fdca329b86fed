#include "common/imagedb/DatabaseMoveJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "common/audio/AudioArchiveFiles.h"
#include "common/imagedb/DatabaseFileNames.h"
#include "common/imagedb/DatabaseWriterLock.h"
#include "platform/FileOps.h"
#include "platform/PendingFile.h"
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

bool Plain(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Two names of one folder (a link, "a/../a"): then there is one set of files, and removing
// "the other" set would remove the only one.
bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the file name in the folder being removed may go, given its counterpart in the folder
// that stays (kept null: there is none).
using KeepCheck = std::function<bool(const std::string& name, const struct stat& removed, const struct stat* kept)>;

// Removes in `remove` the database files that pass `mayGo`, and only when every one of them
// does: a file that fails the check means the two folders are not the copy and the original of
// one move (a writer added to one, or an earlier clean-up went the other way), and then the
// folder being removed may hold the only complete set.
bool RemoveSet(const std::string& remove, const std::string& keep, const std::string& key, const KeepCheck& mayGo,
               const char* why, std::vector<std::string>* notes, const BeforeRemove& before, bool lockWriter) {
    if (SameFolder(remove, keep)) {
        notes->push_back(remove + " and " + keep + " are one folder: nothing removed");
        return false;
    }
    // A recorder writes into these files while it holds the writer's claim: not ours to remove.
    DatabaseWriterClaim writer;
    bool busy = lockWriter && writer.Take(WriterLockPath(remove, key), false) == DatabaseWriterClaim::Result::Busy;
    if (busy) {
        notes->push_back(remove + " is being written: nothing removed");
        return false;
    }
    // The camera's audio archive lies in the same folder: not while somebody has it open.
    const int audio = lockWriter ? HoldAudioArchiveAlone(remove, &busy) : -1;
    const auto release = [&] {
        writer.Release();
        if (audio >= 0) ::close(audio);
    };
    if (busy) {
        notes->push_back("the audio archive in " + remove + " is open: nothing removed");
        release();
        return false;
    }
    std::vector<std::string> names;
    bool all = true;
    for (const std::string& name : DatabaseFolderFiles(remove, key)) {
        struct stat r {}, k {};
        const std::string path = remove + name;
        if (::lstat(path.c_str(), &r) != 0) continue;
        const bool hasKept = ::lstat((keep + name).c_str(), &k) == 0;
        if (!S_ISREG(r.st_mode) || (hasKept && !S_ISREG(k.st_mode)) || !mayGo(name, r, hasKept ? &k : nullptr)) {
            notes->push_back(path + " stays: " + (!S_ISREG(r.st_mode) ? "it is not a regular file" : why));
            all = false;
            continue;
        }
        names.push_back(name);
    }
    if (!all) {
        notes->push_back("nothing of " + remove + " removed");
        release();
        return false;
    }
    for (const std::string& name : names) {
        if (before && !before(name)) {
            release();
            return false;
        }
        if (::unlink((remove + name).c_str()) != 0 && errno != ENOENT) {
            notes->push_back("cannot remove " + remove + name + ": " + std::strerror(errno));
            all = false;
        }
    }
    release();
    SyncFolder(remove);
    if (all && ::rmdir(remove.c_str()) == 0) SyncFolder(FolderOf(remove.substr(0, remove.size() - 1)));
    return all;
}

// A folder name from a journal: absolute, "/"-ended, without "." or ".." steps.
bool PlainFolder(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.back() != '/') return false;
    for (size_t start = 1; start < path.size();) {
        const size_t end = path.find('/', start);
        const std::string step = path.substr(start, end - start);
        if (step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

// A journal is read at every start and its names decide which files go: each must be what a
// move writes and nothing else (the key of the section's camera, whole folders, no step out).
bool ValidEntry(const DatabaseMoveEntry& e) {
    return Plain(e.section) && !e.section.empty() && e.section != "." && e.section != ".." &&
           e.section.find('/') == std::string::npos && e.camera > 0 &&
           e.key == e.section + "_" + std::to_string(e.camera) && Plain(e.from) && Plain(e.to) &&
           PlainFolder(e.from) && PlainFolder(e.to);
}

// Whether the settings' folder current is root: the same text, or the same folder of the
// database under another name (a link, a doubled slash).
bool Names(const std::string& current, const std::string& root, const std::string& key) {
    if (current.empty()) return false;
    const std::string named = WithSlash(current);
    return named == root || SameFolder(named + key, root + key);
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
    e.from = WithSlash(e.from);
    e.to = WithSlash(e.to);
    e.copied = get("Copied") == "1";
    if (!ValidEntry(e) || get("End") != "1") return std::nullopt;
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
    DatabaseMoveEntry checked = entry;
    checked.from = WithSlash(checked.from);
    checked.to = WithSlash(checked.to);
    if (!ValidEntry(checked)) {
        if (error) *error = "the move of " + entry.key + " cannot be recorded: its folders must be absolute plain paths";
        return false;
    }
    path_ = DatabaseMoveJournalPath(programFolder, entry.key);
    return Write(checked, false, error);
}

bool DatabaseMoveJournal::MarkCopied(std::string* error) {
    if (fd_ < 0) {
        if (error) *error = "the move of " + entry_.key + " has no journal";
        return false;
    }
    DatabaseMoveEntry entry = entry_;
    entry.copied = true;
    return Write(entry, true, error);
}

bool DatabaseMoveJournal::Write(const DatabaseMoveEntry& entry, bool replace, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::string text = std::string("[") + kSection + "]\nKey=" + entry.key + "\nSection=" + entry.section +
                             "\nCamera=" + std::to_string(entry.camera) + "\nFrom=" + entry.from + "\nTo=" + entry.to +
                             (entry.copied ? "\nCopied=1" : "") + "\nEnd=1\n";
    PendingFile file;
    if (!file.Create(path_)) return fail("cannot write " + path_ + ": " + std::strerror(errno));
    // The lock is held through a second descriptor of the same open file, so it outlasts the
    // commit's close; it is taken before the journal has its name, so no start ever sees it
    // unlocked while the move lives (a replacement is locked before it takes the name, and the
    // one it replaces stays locked until then).
    const int fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || !WriteAllTo(fd, text.data(), text.size()) || !file.Commit(replace)) {
        const int why = errno;
        if (fd >= 0) ::close(fd);
        file.Discard();
        if (why == EEXIST) return fail("an earlier move of " + entry.key + " is not settled yet (" + path_ + ")");
        return fail("cannot write " + path_ + ": " + std::strerror(why));
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    entry_ = entry;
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

std::vector<std::string> DatabaseFolderFiles(const std::string& folder, const std::string& key) {
    std::vector<std::string> index, images, audio;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return {};
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const DatabaseFileKind kind = ClassifyDatabaseFile(name, key);
        if (IsImageOrWorkingFile(kind)) images.push_back(name);
        else if (kind != DatabaseFileKind::Other) index.push_back(name);
        else if (IsAudioArchiveFile(name)) audio.push_back(name);
    }
    ::closedir(dir);
    std::sort(index.begin(), index.end());  // ".chk", ".err", ".pqz", ".pqz-journal", ".pqz-shm", ".pqz-wal"
    std::sort(images.begin(), images.end());
    std::sort(audio.begin(), audio.end());
    index.insert(index.end(), images.begin(), images.end());
    index.insert(index.end(), audio.begin(), audio.end());
    return index;
}

bool RemoveDatabaseCopies(const DatabaseMoveEntry& e, std::vector<std::string>* notes, const BeforeRemove& before,
                          bool lockWriter) {
    const std::string original = e.from + e.key + "/";
    const std::string index = original + e.key + ".pqz";
    const bool indexThere = KindOfPath(index) == PathKind::Regular;
    return RemoveSet(
        e.to + e.key + "/", original, e.key,
        [&](const std::string& name, const struct stat& copy, const struct stat* kept) {
            const DatabaseFileKind kind = ClassifyDatabaseFile(name, e.key);
            // The index is copied through SQLite, so neither it nor its own SQLite files need be
            // the size of the old ones: they are a copy while the original index is there.
            if (kind == DatabaseFileKind::Index || kind == DatabaseFileKind::IndexSide) return indexThere;
            return kept && copy.st_size <= kept->st_size;
        },
        "it is not a copy of a file in the old folder", notes, before, lockWriter);
}

bool RemoveDatabaseOriginals(const DatabaseMoveEntry& e, std::vector<std::string>* notes, const BeforeRemove& before,
                             bool lockWriter) {
    const std::string copies = e.to + e.key + "/";
    const bool indexThere = KindOfPath(copies + e.key + ".pqz") == PathKind::Regular;
    return RemoveSet(
        e.from + e.key + "/", copies, e.key,
        [&](const std::string& name, const struct stat& original, const struct stat* copy) {
            if (e.copied) return indexThere;
            // A journal written before copies were compared: a reader may have folded the log
            // into the old index after it was copied, so the index's files count by the new index
            // being there; any other file needs a copy at least as large (the recorder may since
            // have appended to it; an original that grew after its copy keeps everything).
            const DatabaseFileKind kind = ClassifyDatabaseFile(name, e.key);
            if (kind == DatabaseFileKind::Index || kind == DatabaseFileKind::IndexSide) return indexThere;
            return copy && copy->st_size >= original.st_size;
        },
        e.copied ? "the new folder holds no index" : "the new folder has no copy at least as large", notes, before,
        lockWriter);
}

namespace {

// The names of the journals in folder ("/"-ended).
std::vector<std::string> JournalNames(const std::string& folder) {
    std::vector<std::string> journals;
    if (DIR* dir = ::opendir(folder.c_str())) {
        const std::string prefix = kPrefix, suffix = kSuffix;
        while (dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                journals.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(journals.begin(), journals.end());
    return journals;
}

}  // namespace

std::vector<std::string> DatabaseMovesUnderWay(const std::string& programFolder) {
    const std::string folder = WithSlash(programFolder);
    std::vector<std::string> keys;
    for (const std::string& name : JournalNames(folder)) {
        const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // Only asked, never held: a shared lock for a moment is refused exactly while a move
        // holds its journal, and keeps no move from taking it.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            keys.push_back(name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - std::strlen(kSuffix)));
        ::close(fd);
    }
    return keys;
}

std::vector<SettledMove> SettleDatabaseMoves(const std::string& programFolder, const DatabasePathLookup& lookup) {
    std::vector<SettledMove> settled;
    const std::string folder = WithSlash(programFolder);
    std::vector<std::string> journals;
    for (const std::string& name : JournalNames(folder)) journals.push_back(folder + name);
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
        std::optional<DatabaseMoveEntry> entry = ReadJournal(fd);
        if (entry && DatabaseMoveJournalPath(folder, entry->key) != path) entry.reset();  // named for another
        if (!entry) {
            s.notes.push_back(path + " cannot be read: left as it is");
            settled.push_back(std::move(s));
            ::close(fd);
            continue;
        }
        s.entry = *entry;
        const std::optional<std::string> current = lookup(entry->section, entry->camera);
        const bool switched = current && Names(*current, entry->to, entry->key);
        const bool original = current && Names(*current, entry->from, entry->key);
        if (!current) {
            s.notes.push_back("the settings cannot be read: the move of " + entry->key + " is left for the next start");
        } else if (switched == original) {
            // Neither folder (or both): the settings do not say which set is the database.
            s.notes.push_back("the settings name " + (current->empty() ? std::string("no folder") : *current) +
                              " for " + entry->key + ", not " + entry->from + " or " + entry->to +
                              ": the move is left as it is");
        } else {
            const bool clean = switched ? RemoveDatabaseOriginals(*entry, &s.notes, {}, true)
                                        : RemoveDatabaseCopies(*entry, &s.notes, {}, true);
            const std::string move = "the move of " + entry->key + " from " + entry->from + " to " + entry->to;
            if (clean) {
                s.notes.insert(s.notes.begin(), std::string(switched ? "finished " : "undid ") + move);
                s.outcome = switched ? SettledMove::Finished : SettledMove::Undone;
                ::unlink(path.c_str());
                SyncFolder(folder);
            } else {
                s.notes.insert(s.notes.begin(),
                               move + (switched ? " is not finished: the old files stay" : " is not undone: the copies stay") +
                                   " for the next start");
            }
        }
        settled.push_back(std::move(s));
        ::close(fd);
    }
    return settled;
}

}  // namespace vg
