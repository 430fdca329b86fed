#pragma once
// Moving and deleting the files one camera's image database keeps: the index "<key>.pqz" with
// its SQLite files, the writer lock, the error log, every image file "<key>_NNNNN.pic" and the
// working files a stopped rebuild left ("<key>_NNNNN.chk", "<key>_NNNNN-<n>.chk"), as the image
// database names them (vg::ClassifyDatabaseFile), and the camera's audio archive ("audio.idx"
// and its ".adt" files), all in the folder "<root><key>/".
//
// A move never takes a file away before the settings name its new place: under a journal
// (vg::DatabaseMoveJournal) the index is copied through SQLite (never hard-linked: a handle left
// on the old folder must not share it), image and ".adt" files are hard-linked on one file
// system, and everything else is copied into a new file (O_EXCL, only its data) and synced; the
// copies are compared with the originals (the index by its rows); then the caller writes the
// new path into the settings file, and only then are the old files removed. A kill at any point leaves either the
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
#include "common/imagedb/DatabaseWriterLock.h"

namespace steward {

// The names (not paths) of the database files of key in folder, the index first, the audio
// archive last (vg::DatabaseFolderFiles).
std::vector<std::string> DatabaseFileNames(const std::string& folder, const std::string& key);

// The file steps of a move, a seam: tests make one fail, or stop the move dead where a kill
// would.
class DatabaseFileMover {
public:
    virtual ~DatabaseFileMover() = default;
    // Makes to (never replacing a file there) with the content of from, on disk: the index as a
    // copy made through SQLite, image and ".adt" files as a hard link on one file system, else a
    // copy of the data that is synced. progress gets the bytes written so far; a set cancel stops
    // the copy. False (and *why, empty when cancelled) when to was not made; errno is then the
    // system's reason (ENOSPC for a full disk), 0 when it gave none.
    virtual bool Copy(const std::string& from, const std::string& to, const std::function<void(uint64_t)>& progress,
                      const std::atomic<bool>& cancel, std::string* why) const;
    // True where the move stops as a killed process would, before the step: "journal",
    // "copy <name>", "settings", "remove <name>" (an original), "undo <name>" (a copy), "end".
    virtual bool StopsAt(const std::string& step) const {
        (void)step;
        return false;
    }
};

// Why a move did not start or was given up, as the administrator is told it: what happened, with
// the file or folder and the system's reason, or the sizes. The error texts of the steps say the
// same at length for the log.
struct DatabaseMoveProblem {
    enum class Kind {
        None,
        Other,          // only the error text says why
        NoRoom,         // the new folder's file system has too little free space: neededBytes, freeBytes
        CopyFailed,     // a file could not be copied: path (its name), systemError
        PathFailed,     // a file or folder the move needs could not be used: path, systemError
        InUse,          // a camera records into the database, or its audio archive is open
        NotSettled,     // an earlier move of the database is not settled yet
        TargetHolds,    // the new folder holds files of the database already: path (the folder)
        SameFolder,     // the new path is the old folder under another name
        SettingsFailed, // the settings file could not be switched to the new folder (the caller's)
    };
    Kind kind = Kind::None;
    std::string path;
    int systemError = 0;
    uint64_t neededBytes = 0, freeBytes = 0;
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
    // The bytes the copy writes: the data (allocated blocks, not the holes a cut punched) of the
    // files that are copied; a file that gets a second name on one file system costs nothing.
    uint64_t TotalBytes() const { return total_; }
    // The names of the files that are copied, in order: every file of the folder but the
    // index's own SQLite files, whose content the copy of the index takes in.
    std::vector<std::string> CopiedNames() const;
    const DatabaseMoveRequest& Request() const { return request_; }
    // Copies every file (progress: bytes done of TotalBytes) and checks that the copies hold
    // what the originals hold (the index by its rows, the other files by their size); the journal
    // then records that. Failed or Cancelled: the copies are gone again and the journal with them.
    Outcome Copy(const std::function<void(uint64_t)>& progress, const std::atomic<bool>& cancel, std::string* error);
    // Why Prepare or Copy failed (Kind::None when neither did).
    const DatabaseMoveProblem& Problem() const { return problem_; }
    // Once the settings name the new root: removes the old files and the journal. Failed: a file
    // stayed (*error names it) and the journal with it, for the next start.
    Outcome Finish(std::string* error);
    // The settings could not be switched: removes the copies and the journal.
    Outcome Undo(std::string* error);

private:
    vg::DatabaseMoveEntry Entry() const;
    bool Refuse(std::string* error, const std::string& why, DatabaseMoveProblem problem);
    Outcome Remove(bool originals, std::string* error);
    bool SameContent(std::string* error) const;
    DatabaseMoveRequest request_;
    const DatabaseFileMover& mover_;
    vg::DatabaseMoveJournal journal_;
    std::vector<std::string> names_;
    uint64_t total_ = 0;
    vg::DatabaseWriterClaim writerClaim_;
    int audioLock_ = -1;  // the audio archive's holder mark, see vg::HoldAudioArchiveAlone
    bool madeAudioIndex_ = false;  // the folder had no audio archive: the move made an empty index to hold
    bool copied_ = false;
    DatabaseMoveProblem problem_;
};

struct DatabaseMoveResult {
    bool moved = false;   // the settings name the new root
    DatabaseMove::Outcome outcome = DatabaseMove::Outcome::Failed;
    std::string error;    // why not, or which old file stayed; empty when all went well
    DatabaseMoveProblem problem;  // why not, for the administrator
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

// Deletes the files of key in "<root><key>/": the index first, the image files and the camera's
// audio archive only when the index went; the folder goes too when nothing else is left in it.
// Refused (false, nothing deleted) while a camera records into the database or a process has
// its audio archive open.
// toTrash: into the desktop trash (restorable): the user's own on the same file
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
