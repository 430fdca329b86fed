#pragma once
// Moving and deleting the files one camera's image database keeps: the index "<key>.pqz" with
// its SQLite files, the writer lock, the error log, every image file "<key>_NNNNN.pic" and the
// working files a stopped rebuild left ("<key>_NNNNN.chk", "<key>_NNNNN-<n>.chk"), as the image
// database names them (vg::ClassifyDatabaseFile), all in the folder
// "<root><key>/". Moves never replace a file at the target: within one file system they
// are renames with RENAME_NOREPLACE; across file systems each file is copied to a new file
// (O_EXCL), synced, and only then unlinked at the source. A move that fails half-way puts the
// files already moved back; when putting one back fails too, the result says where the index
// now lies and which files are apart from it, so nothing is left behind unreported. Deleting can go to the desktop's trash (the XDG trash of the user).
// Paths keep their case. No Qt here.
#include <cstddef>
#include <string>
#include <vector>

namespace steward {

// The names (not paths) of the database files of key in folder, the index first.
std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key);

// The one file operation of a move: from to to, never replacing a file at to. A seam so that
// tests can make a single step fail.
class DatabaseFileMover {
public:
    virtual ~DatabaseFileMover() = default;
    // A rename that never replaces; across file systems a copy to a new file, synced, then the
    // source unlinked. False (and *why) when the file stayed at from.
    virtual bool Move(const std::string& from, const std::string& to, std::string* why) const;
};

struct DatabaseMoveResult {
    bool moved = false;  // every file is in the new folder
    std::string error;   // why not; empty when moved
    // The root that holds the index "<key>.pqz" now: the new one after a move, the old one
    // when nothing moved or all was put back, the new one when the index could not be put back.
    std::string root;
    // Full paths of the database files that are not in "<root><key>/" because putting them
    // back failed; empty unless the move failed half-way and could not be undone.
    std::vector<std::string> apart;
};

// Moves the files of key from "<oldRoot><key>/" into "<newRoot><key>/" (made when missing).
// A failure part way puts back the files already moved.
DatabaseMoveResult MoveDatabase(const std::string& oldRoot, const std::string& newRoot, const std::string& key,
                                const DatabaseFileMover& mover = DatabaseFileMover());

// The same, told as a flag: false when the files are not all at the new path; *error says why
// and names every file left apart from the index.
bool MoveDatabaseFiles(const std::string& oldRoot, const std::string& newRoot, const std::string& key,
                       std::string* error);

// The text that names the files of a failed move that stayed apart from the index, one path a
// line after the folder that holds the index (at most most paths, then how many more); empty
// when none did.
std::string DescribeApartFiles(const DatabaseMoveResult& result, const std::string& key, size_t most);

// Deletes the files of key in "<root><key>/": the index first, the image files only when the
// index went. toTrash: into the user's trash (restorable); false when the trash cannot take
// them, and then nothing is deleted for good. An image file that cannot go does not stop the
// others: the result is then true, with *error naming it (the database itself is gone).
bool DeleteDatabaseFiles(const std::string& root, const std::string& key, bool toTrash, std::string* error);

// The user's trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash); empty when neither
// is known.
std::string TrashFolder();

}  // namespace steward
