#pragma once
// The clock and file-system effects of the image database that tests replace.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace vg {

struct ImageDbEnv {
    // The current local time as a file-time count (stamps of added images, the rebuild's start).
    std::function<uint64_t()> nowFileTime;
    // The current time as time_t (archive folder names and the archive purge).
    std::function<time_t()> nowUnix;
    // Bytes free to this user on the file system that holds path; -1 when unknown.
    std::function<int64_t(const std::string& path)> freeBytes;
    // Whether a JPEG decodes (the rebuild accepts only records that do).
    std::function<bool(const uint8_t* data, uint32_t size)> jpegDecodes;
    // Where the engine reports what it found damaged or could not do (records lost at a torn
    // image file, a recovery that could not be written). The program's log; stderr by default.
    std::function<void(const std::string& text)> report;
    // The write of one record to an image file (pwritev); tests stand in a file system that fills.
    std::function<ssize_t(int fd, const iovec* iov, int count, off_t offset)> writeImage;
    // The sync of an image file's data (fdatasync) before index rows that point into it commit;
    // tests stand in a model of a power cut that counts bytes durable only after such a sync.
    std::function<int(int fd)> syncImage;
    // The sync of the folder that makes new image files' names durable (SyncFolder: true on
    // success, errno set otherwise); tests stand in one that fails.
    std::function<bool(const std::string& folder)> syncFolder;
    // The rebuild's open of an image or working file for reading (OpenRegularFile, no link
    // followed; -1 with errno when it fails) and the reads of image files by the scans of the
    // rebuild and the recovery (pread); tests stand in a disk that fails (EIO at the open, or
    // from some offset of a file on, as a failing disk or share gives for a moment).
    std::function<int(const std::string& path)> openImageForReading;
    std::function<ssize_t(int fd, void* buffer, size_t size, off_t offset)> readImage;
    // The cut-back (ftruncate) of an image file whose sync failed; tests stand in one that fails.
    std::function<int(int fd, off_t length)> cutImage;
    // Called by the writer right after each commit that added index rows, with the index path;
    // tests check every committed row against the bytes that are durable at that moment.
    std::function<void(const std::string& index)> indexCommitted;
    // Called by the archive before each of its steps ("fold", "folder", "journal", "move" before
    // each file, "sync", "done"); tests end the process there to stand in a kill at that step.
    std::function<void(const char* step)> archiveStep;
    // Called by the rebuild before each of its steps that changes a file ("mark", "rename" before
    // each file, "unindex", "create", "add" before each image, "flush" and "unlink" for each
    // working file taken whole, "close", "unmark"); tests end the process there.
    std::function<void(const char* step)> rebuildStep;

    // The environment in use; Reset restores the real one.
    static ImageDbEnv& Current();
    static void Reset();
};

// Creation time of a folder: the birth time where the file system keeps one, else the time in
// an archive folder's name ("%Y-%m-%d-%H-%M..."), else the modification time. -1 on failure.
time_t FolderCreationTime(const std::string& path);

}  // namespace vg
