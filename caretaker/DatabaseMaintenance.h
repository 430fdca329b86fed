#pragma once
// The file work of the maintenance library: moving databases of the old flat layout into a
// folder of their own, renaming old backup folders, and collecting and deleting the product's
// data at uninstallation. Qt-free, so the setup runner and the tests use it directly.
#include <string>
#include <vector>

#include "caretaker/CaretakerSettings.h"

namespace vg::caretaker {

// Whether a file name is one the image database of `key` keeps (vg::ClassifyDatabaseFile): the
// index "<key>.pqz" with its SQLite files, the writer lock "<key>.chk", the error log "<key>.err",
// an image file "<key>_NNNNN.pic" or a rebuild's "<key>_NNNNN[-N].chk" working file. Files the
// database never writes stay where they are. Matched exactly, so camera 10's files are
// never taken for camera 1's, nor camera 1 of a device labelled "Cam_1" for camera 1 of a device
// labelled "Cam", nor the files of a device labelled "Cam_1.x" for camera 1 of "Cam".
bool IsDatabaseFileName(const std::string& name, const std::string& key);

// Whether the move of the database `key` out of a flat folder takes the file: every file of the
// database, and every other file whose name begins with the key that no other database could
// own ("Cam_1.bak", "Cam_1_notes.txt"). A name whose rest after the key begins with a digit
// ("Cam_10...") or holds "_" and a digit anywhere ("Cam_1_1...", "Cam_1.x_1...") may be another
// camera's or device's, so it stays.
bool IsFileToMoveWith(const std::string& name, const std::string& key);

// Moves the database `key` of the flat folder "<folder>" with its files (IsFileToMoveWith) into
// "<folder><key>/": a database with its index, one whose rebuild stopped before it made its new
// index (its mark and working files), or image files whose index was lost. The mark moves first
// and the index last; the writer's claim file "<key>.chk" stays (the new folder gets its own),
// and the claims of both folders are held throughout. 1 when moved; 0 (with a line on standard
// error saying why, except when there is no such database) when there is none, somebody writes
// it, one of its files is not a regular file, the new folder is no folder, cannot be made or
// already holds an index or a file under one of its names (then nothing moves), or a rename
// failed (the rest stays, and a later run moves it). Renames never replace an existing file.
int MoveDatabaseToFolder(const DatabaseEntry& entry);
// Called after each file the move renamed, with its name (tests stop the move there); null: none.
void SetMoveStepForTests(void (*step)(const std::string& name));

// Renames "<folder>LodeBackup" to "<folder>Archives" in every distinct database folder of cameras
// 1..9; an existing "Archives" is never replaced. Returns the number of renames that succeeded.
int MigrateBackupFolders(const std::string& settingsPath);

// Moves every database of cameras 1..9 named in "<installFolder>/Vigilor2.ini".
void MoveFlatDatabases(const std::string& installFolder);

// What an uninstallation removes: with removeDatabase, each configured camera database folder
// "<folder><key>" of cameras 1..16 that exists; then the program folder's own data files (by the
// product's name patterns, matched without regard to case as the product always has). Nothing
// outside those folders; nothing when a folder is the root or not absolute.
std::vector<std::string> CollectProductData(const std::string& installFolder, bool removeDatabase);

// Deletes the collected paths: folders with everything in them, files and links themselves.
// Links are removed, never followed. Returns the number of paths removed.
int DeletePaths(const std::vector<std::string>& paths);

}  // namespace vg::caretaker
