#pragma once
// A new file written under a temporary name beside its final path and put in place only when it
// is complete (flushed, then renamed), so the path holds the old file or the whole new one, never
// a part. A pending file that is not committed is removed; a process killed while writing leaves
// only the hidden temporary (".<name>.XXXXXX.vgpart") behind, which SweepStalePendingFiles removes later.
//
// The writer holds an flock on its temporary from its creation until it is renamed or removed:
// a sweep takes only temporaries whose lock is free, so it never removes one being written.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace vg {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { Discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file beside path. false (errno set) when the folder takes no file.
    bool Create(const std::string& path, mode_t mode = 0644);
    // The descriptor to write to; -1 when none is open.
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return temp_; }
    // Flushes, closes and renames the file into place. replace false: an existing file at the
    // path is kept and the commit fails with EEXIST. On any failure the temporary is removed.
    bool Commit(bool replace = true);
    // Removes the temporary file (nothing is done once committed).
    void Discard();

private:
    std::string path_, folder_, temp_;
    int fd_ = -1;
    // A second descriptor of the same open file: it keeps the lock through the commit's close
    // until the rename has taken the temporary name away.
    int lockFd_ = -1;
};

// Removes the temporaries that writers killed before their commit left in folder: names
// ".<name>.XXXXXX.vgpart" (six letters or digits) of regular files of this user whose lock nobody holds.
// accept, when given, narrows the sweep to some names (it gets <name>, the file the temporary
// was for). Symlinks, FIFOs and other kinds are left alone without being opened for reading.
// Returns the number of files removed.
size_t SweepStalePendingFiles(const std::string& folder, const std::function<bool(const std::string& name)>& accept = {});

// Writes all bytes at the descriptor's position, retrying after interruptions. false on failure.
bool WriteAllTo(int fd, const void* data, size_t length);

// A program's start: sweeps the program folder and the folder of the per-user store (storePath
// names the store's file), where the programs write their own files.
void SweepStalePendingFilesAtStart(const std::string& storePath);

}  // namespace vg
