#pragma once
// The record that makes moving an image database to another folder safe against a kill at any
// point. A move copies every file of the database (and the camera's audio archive beside it) into
// the new folder first (image and ".adt" files may be hard-linked, the index never) and leaves
// the old ones alone; the camera's "DatabasePath<n>" in the main settings file is the one
// switch: while it names the old folder the copies are surplus, once it names the new folder the
// old files are. The journal, written atomically before the first copy and removed after the
// last clean-up, names both folders and, once the copies were checked, says so; a start after an
// interruption removes the set the settings do not name, and only when the settings name the
// other folder and that folder holds the database (see RemoveDatabaseCopies and
// RemoveDatabaseOriginals). A live move holds a lock on its journal; a start never touches a
// journal that is locked. No Qt here.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vg {

struct DatabaseMoveEntry {
    std::string key;      // the database title, "<section>_<camera>"
    std::string section;  // the device's section in the main settings file
    int camera = 0;       // 1-based, as in "DatabasePath<n>"
    std::string from;     // old root, "/"-ended; the files are in "<from><key>/"
    std::string to;       // new root, "/"-ended
    // Every file was copied and the copies were found to hold what the originals hold (the
    // index by its rows). From then on the new folder holds the whole database whatever a reader
    // does to the old index, so once the settings name it the originals go without comparing
    // them again (the recorder may already have written into, or cut, the new copy).
    bool copied = false;
};

// "<programFolder>DatabaseMove-<key>.journal"
std::string DatabaseMoveJournalPath(const std::string& programFolder, const std::string& key);

// Holds the journal of one move for as long as the move runs.
class DatabaseMoveJournal {
public:
    DatabaseMoveJournal() = default;
    ~DatabaseMoveJournal();  // lets go of the lock and leaves the file: a start finds it
    DatabaseMoveJournal(const DatabaseMoveJournal&) = delete;
    DatabaseMoveJournal& operator=(const DatabaseMoveJournal&) = delete;

    // Writes the journal (temporary file, locked, synced, renamed into place, folder synced).
    // Refuses when a journal of the key is there already: an older move is not settled.
    bool Begin(const std::string& programFolder, const DatabaseMoveEntry& entry, std::string* error);
    // Records that every copy was made and checked (DatabaseMoveEntry::copied); written like
    // Begin, and still locked.
    bool MarkCopied(std::string* error);
    // The move is settled either way: the journal goes.
    bool End(std::string* error);
    // Lets go without removing it, as a kill would.
    void Abandon();
    bool Active() const { return fd_ >= 0; }

private:
    bool Write(const DatabaseMoveEntry& entry, bool replace, std::string* error);
    int fd_ = -1;
    std::string path_;
    DatabaseMoveEntry entry_;
};

// The settings' "DatabasePath<camera>" of section: nullopt when the settings cannot be read
// (nothing is decided then), "" when the file has no such key.
using DatabasePathLookup = std::function<std::optional<std::string>(const std::string& section, int camera)>;
// The lookup in the main settings file at path.
DatabasePathLookup MainSettingsDatabasePaths(const std::string& settingsFile);

// Asked before each file is removed (its name); false stops there (tests stop a move as a kill
// would).
using BeforeRemove = std::function<bool(const std::string& name)>;
// The files of the camera's database folder that a move takes along, the index group first, then
// image and working files, then the audio archive ("audio.idx" and its ".adt" files: the camera's
// audio goes with its images). Names, not paths; empty when the folder cannot be listed.
std::vector<std::string> DatabaseFolderFiles(const std::string& folder, const std::string& key);

// Removes the copies of an unfinished move: the database files of key in "<to><key>/", when each
// has its original in "<from><key>/" (the index's SQLite files go with the index copy; any other
// copy must be at most as large as its original: a copy cut short is smaller). When one has not,
// nothing is removed (the new folder may then hold the only whole set) and *notes say why.
// lockWriter: first take the database writer's lock of the folder being removed (and the audio
// archive's holder mark), and remove nothing while somebody writes there (a start; a move holds
// those locks itself). True when none is left.
bool RemoveDatabaseCopies(const DatabaseMoveEntry& entry, std::vector<std::string>* notes,
                          const BeforeRemove& before = {}, bool lockWriter = false);
// Removes the originals of a finished move: the database files of key in "<from><key>/". With
// entry.copied, when the new folder holds the index; for a journal without it (written before
// copies were checked), when the new folder holds the index and every other file has a copy at
// least as large in "<to><key>/"; otherwise none, as above.
bool RemoveDatabaseOriginals(const DatabaseMoveEntry& entry, std::vector<std::string>* notes,
                             const BeforeRemove& before = {}, bool lockWriter = false);

struct SettledMove {
    DatabaseMoveEntry entry;
    enum Outcome { Finished, Undone, Left } outcome = Left;
    std::vector<std::string> notes;  // what was done and what could not be, for the log
};

// The keys of the moves running now in any program: the journals in programFolder that a live
// move holds locked. A program that must not start during a move (the recorder, which would
// record into a database being moved) says so by name.
std::vector<std::string> DatabaseMovesUnderWay(const std::string& programFolder);

// Settles every journal in programFolder that no live move holds: finished when the settings
// name the new root, undone when they name the old one; left as it is when they name neither,
// cannot be read, or the journal is not one a move writes. A journal whose clean-up left a file
// stays for the next start. Run by every program that opens image databases before it opens one.
std::vector<SettledMove> SettleDatabaseMoves(const std::string& programFolder, const DatabasePathLookup& lookup);

}  // namespace vg
