#pragma once
// Moving and deleting the files one camera's image database keeps: the index "<key>.pqz" with
// its write-ahead files, the writer lock and every image file "<key>_NNNNN.pic", all in the
// folder "<root><key>/". Moves never replace a file at the target: within one file system they
// are renames with RENAME_NOREPLACE; across file systems each file is copied to a new file
// (O_EXCL), synced, and only then unlinked at the source. A move that fails half-way puts the
// files already moved back. Deleting can go to the desktop's trash (the XDG trash of the user).
// Paths keep their case. No Qt here.
#include <string>
#include <vector>

namespace steward {

// The names (not paths) of the database files of key in folder, the index first.
std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key);

// Moves the files of key from "<oldRoot><key>/" into "<newRoot><key>/" (made when missing).
// False when nothing could be moved or a file was in the way; *error says why.
bool MoveDatabaseFiles(const std::string& oldRoot, const std::string& newRoot, const std::string& key,
                       std::string* error);

// Deletes the files of key in "<root><key>/": the index first, the image files only when the
// index went. toTrash: into the user's trash (restorable); false when the trash cannot take
// them, and then nothing is deleted for good.
bool DeleteDatabaseFiles(const std::string& root, const std::string& key, bool toTrash, std::string* error);

// The user's trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash); empty when neither
// is known.
std::string TrashFolder();

}  // namespace steward
