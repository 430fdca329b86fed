#pragma once
// The few file-system steps that storage code needs in one safe form each: a rename that never
// replaces, a folder sync that makes a rename durable, an open that refuses anything but a
// regular file without blocking on it, and a copy that carries only a sparse file's data.
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/types.h>

namespace vg {

// Renames from to to unless to exists (errno EEXIST then). Atomic where the file system offers
// it, else by a hard link, else by a check just before the rename (some network mounts).
bool RenameNoReplace(const std::string& from, const std::string& to);

// fsyncs the folder itself, so that names created, renamed or removed in it survive a power cut.
bool SyncFolder(const std::string& folder);
// The folder part of a path ("." for a bare name, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// Opens an existing regular file. A FIFO, device, socket or folder is refused with EINVAL (or
// EISDIR) without blocking in open or read; with noFollow a symlink as the last component is
// refused too (ELOOP). flags are open(2)'s access flags (O_RDONLY, O_RDWR, O_APPEND, ...);
// O_CREAT is not allowed here: see CreateExclusiveFile. Returns the descriptor or -1 (errno set).
int OpenRegularFile(const std::string& path, int flags, bool noFollow = false);

// Creates a new regular file that did not exist: never follows a symlink, never opens an existing
// name (errno EEXIST). Returns the descriptor or -1.
int CreateExclusiveFile(const std::string& path, int flags = O_RDWR, mode_t mode = 0644);

// What lstat says a path is, for callers that must tell "missing" from "something else there".
enum class PathKind { Missing, Regular, Folder, Symlink, Other, Error };
PathKind KindOfPath(const std::string& path);

// Copies the data of from (an open descriptor) to to (an open descriptor at offset 0) and leaves
// holes where from has holes (SEEK_DATA/SEEK_HOLE), so a sparse file stays sparse. progress is
// called after each chunk with the data bytes copied so far and may return false to stop
// (errno ECANCELED). The target is not synced here. false on failure (errno set); a source that
// shrank during the copy is a failure (errno ENODATA), never a copy padded with zeros.
bool CopyFileData(int from, int to, const std::function<bool(uint64_t copied)>& progress = {});
// Bytes a file really takes on its disk (st_blocks * 512): what a copy of its data needs.
uint64_t AllocatedBytes(const std::string& path);

}  // namespace vg
