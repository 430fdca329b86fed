#include "platform/UserProfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vg {

namespace {

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;  // relative values are to be ignored
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr && result->pw_dir[0] == '/')
        return std::string(result->pw_dir) + "/.config";
    return "/tmp";
}

// A company or profile name is one path component.
std::string Component(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\0') c = '_';
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Creates the folder chain; folders made here are private to the user.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!MakeFolders(FolderOf(folder))) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Serialises read-change-write cycles of several processes on the same store: an flock on the
// store's folder (the file itself is replaced by every write, so it cannot carry the lock).
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace

UserProfile::UserProfile(std::string company, std::string profile)
    : path_(ConfigHome() + "/" + Component(company) + "/" + Component(profile) + ".ini") {}

std::string UserProfile::GetString(const std::string& section, const std::string& key, const std::string& def,
                                   size_t bufferSize) const {
    return ProfileFile::Load(path_).GetString(section, key, def, bufferSize);
}

int UserProfile::GetInt(const std::string& section, const std::string& key, int def) const {
    return ProfileFile::Load(path_).GetInt(section, key, def);
}

std::string UserProfile::Damage() const {
    ProfileLoadResult load;
    const ProfileFile p = ProfileFile::Load(path_, load);
    return ProfileDamage(load, p);
}

bool UserProfile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string folder = FolderOf(path_);
    if (!MakeFolders(folder)) return false;
    chmod(folder.c_str(), 0700);  // the store holds enciphered passwords and mail settings
    FolderLock lock(folder);
    ProfileLoadResult load;
    ProfileFile p = ProfileFile::Load(path_, load);
    // Stored as it is already (as written: a value with a line break is stored with blanks).
    std::string stored = value;
    for (char& c : stored)
        if (c == '\r' || c == '\n') c = ' ';
    if (load.status == ProfileLoad::kRead && p.Find(section, key) == stored) return true;
    // A store that exists but cannot be read (a FIFO, a folder, a dangling link included) or
    // understood is left alone rather than rewritten without what its reader missed.
    if (!ProfileDamage(load, p).empty()) return false;
    p.SetString(section, key, value);
    return WriteFileAtomically(path_, p.ToText(), 0600);
}

bool UserProfile::WriteInt(const std::string& section, const std::string& key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool UserProfile::DeleteKey(const std::string& section, const std::string& key) {
    const std::string folder = FolderOf(path_);
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) return false;
    FolderLock lock(folder);
    ProfileLoadResult load;
    ProfileFile p = ProfileFile::Load(path_, load);
    if (load.status != ProfileLoad::kRead || !ProfileDamage(load, p).empty() || !p.DeleteKey(section, key)) return false;
    return WriteFileAtomically(path_, p.ToText(), 0600);
}

}  // namespace vg
