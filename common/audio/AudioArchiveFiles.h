#pragma once
// Which files of a camera's database folder are its audio archive, and whether any process holds
// that archive open. The archive lies in the camera's own database folder ("<root><key>/"), so
// the files that move, go to the trash or are deleted with the images are exactly what the
// archive itself would list there: its index "audio.idx" and every ".adt" file (the rebuild
// takes any name ending in ".adt", in any case). Header only: the image database's move journal
// uses it without linking the audio library.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace vg {

inline constexpr const char* kAudioIndexFileName = "audio.idx";

inline bool IsAudioArchiveFile(const std::string& name) {
    if (name == kAudioIndexFileName) return true;
    if (name.size() < 5) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".adt";
}

// Takes the archive's holder mark (byte 1 of "audio.idx") for writing, which succeeds only when
// no AudioIndex in any process has the archive open, and keeps every later open out for as long
// as the returned descriptor stays open. -1 with *busy false: there is no index (or it cannot be
// opened; then nobody maps it either). -1 with *busy true: somebody holds the archive.
inline int HoldAudioArchiveAlone(const std::string& folder, bool* busy) {
    *busy = false;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kAudioIndexFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        *busy = true;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vg
