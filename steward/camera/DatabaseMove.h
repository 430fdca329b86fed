#pragma once
// Moving and deleting the files one camera's image database keeps: the index "<key>.pqz" with
// its SQLite files, the writer lock, the error log, every image file "<key>_NNNNN.pic" and the
// working files a stopped rebuild left ("<key>_NNNNN.chk", "<key>_NNNNN-<n>.chk"), as the image
// database names them (vg::ClassifyDatabaseFile), all in the folder "<root><key>/".
//
// A move never takes a file away before the settings name its new place: under a journal
// (vg::DatabaseMoveJournal) every file is hard-linked into the new folder, or copied into a new
// file (O_EXCL) and synced across file systems; then the caller writes the new path into the
// settings file, and only then are the old files removed. A kill at any point leaves either the
// settings naming the old folder with the originals whole, or naming the new one with every copy
// whole, and the next start settles the rest (vg::SettleDatabaseMoves). Deleting can go to the
// desktop's trash: the user's own, or the trash of the file system that holds the files.
// Paths keep their case. No Qt here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/imagedb/DatabaseMoveJournal.h"

namespace steward {

// The names (not paths) of the database files of key in folder, the index first.
std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key);

// The file steps of a move, a seam: tests make one fail, or stop the move dead where a kill
// would.
class DatabaseFileMover {
public:
    virtual ~DatabaseFileMover() = default;
    // Makes to (never replacing a file there) with the content of from, on disk: a hard link on
    // one file system, else a copy that is synced. progress gets the bytes written so far; a set
    // cancel stops the copy. False (and *why, empty when cancelled) when to was not made.
    virtual bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                      const std::atomic<bool>& cancel, std::string* why) const;
    // True where the move stops as a killed process would, before the step: "journal",
    // "copy <name>", "settings", "remove <name>" (an original), "undo <name>" (a copy), "end".
    virtual bool StopsAt(const std::string& step) const {
        (void)step;
        return false;
    }
};

struct DatabaseMoveRequest {
    std::string oldRoot, newRoot;  // "/"-ended roots; the files are in "<root><key>/"
    std::string key;               // "<section>_<camera>"
    std::string section;           // the device's section in the settings file
    int camera = 1;                // 1-based
    std::string programFolder;     // where the settings file and the move's journal lie
};

// One move, step by step: Prepare and the settings switch on the window thread, Copy, Finish
// and Undo on a worker.
class DatabaseMove {
public:
    enum class Outcome { Done, Failed, Cancelled, Stopped };
    // mover is not copied: it must outlive the move.
    DatabaseMove(DatabaseMoveRequest request, const DatabaseFileMover& mover);
    DatabaseMove(DatabaseMoveRequest request, const DatabaseFileMover&& mover) = delete;
    ~DatabaseMove();  // lets go of the database writer's lock

    // Takes the database writer's lock (refused while a camera records into the database) for
    // the life of the move, lists the files, refuses a new folder that already holds files of
    // this database, makes the folder and writes the journal. False with *error when nothing
    // was started.
    bool Prepare(std::string* error);
    uint64_t TotalBytes() const { return total_; }
    const DatabaseMoveRequest& Request() const { return request_; }
    // Copies every file (progress: bytes done of TotalBytes). Failed or Cancelled: the copies
    // are gone again and the journal with them.
    Outcome Copy(const std::function<void(uint64_t)>& progress, const std::atomic<bool>& cancel, std::string* error);
    // Once the settings name the new root: removes the old files and the journal. Failed: a file
    // stayed (*error names it) and the journal with it, for the next start.
    Outcome Finish(std::string* error);
    // The settings could not be switched: removes the copies and the journal.
    Outcome Undo(std::string* error);

private:
    vg::DatabaseMoveEntry Entry() const;
    Outcome Remove(bool originals, std::string* error);
    DatabaseMoveRequest request_;
    const DatabaseFileMover& mover_;
    vg::DatabaseMoveJournal journal_;
    std::vector<std::string> names_;
    uint64_t total_ = 0;
    int writerLock_ = -1;
};

struct DatabaseMoveResult {
    bool moved = false;   // the settings name the new root
    DatabaseMove::Outcome outcome = DatabaseMove::Outcome::Failed;
    std::string error;    // why not, or which old file stayed; empty when all went well
};

// The whole move on the calling thread. switchSettings writes the new root into the settings
// file and says whether it did (false: *error why; the move is undone).
DatabaseMoveResult MoveDatabase(const DatabaseMoveRequest& request,
                                const std::function<bool(std::string* error)>& switchSettings,
                                const DatabaseFileMover& mover = DatabaseFileMover());

// Which file system holds a path and where its top lies, a seam (tests cannot mount one).
class FileSystemProbe {
public:
    virtual ~FileSystemProbe() = default;
    // The device of the file system holding path (or its nearest existing parent); 0 unknown.
    virtual dev_t DeviceOf(const std::string& path) const;
    // The mount point of the file system holding path, "/"-ended.
    virtual std::string TopDirOf(const std::string& path) const;
};

// Deletes the files of key in "<root><key>/": the index first, the image files only when the
// index went. toTrash: into the desktop trash (restorable): the user's own on the same file
// system, else that file system's "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid", else copied
// into the user's trash and then removed; false when no trash can take them, and then nothing is
// deleted for good. An image file that cannot go does not stop the others: the result is then
// true, with *error naming it (the database itself is gone).
bool DeleteDatabaseFiles(const std::string& root, const std::string& key, bool toTrash, std::string* error,
                         const FileSystemProbe& probe = FileSystemProbe());

// The user's trash folder ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash); empty when neither
// is known.
std::string TrashFolder();

}  // namespace steward
