#pragma once
// Which files in a folder belong to the image database titled <key> (the file name of its index
// without ".pqz"), and what each one is. Everything that lists a database's files (the open of a
// lost index, the rebuild, moving, deleting, the maintenance library) asks here, so a file of the
// database "Cam_1_1" is never taken for one of "Cam_1" when both share a folder.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vg {

enum class DatabaseFileKind {
    Other,      // not a file of this database
    Index,      // "<key>.pqz"
    IndexSide,  // the index's own SQLite files: "<key>.pqz-wal", "<key>.pqz-shm", "<key>.pqz-journal"
    WriterLock, // "<key>.chk", held by the handle that writes
    ErrorLog,   // "<key>.err", lines of archive moves that failed
    Image,      // "<key>_NNNNN.pic": five digits or more (the number widens past 99999)
    Working,    // "<key>_NNNNN.chk" or "<key>_NNNNN-<n>.chk": an image file a stopped rebuild left
    RebuildMark, // "<key>.rebuilding": a rebuild has begun and not ended; the database needs it finished
};

// The mark of a rebuild under way: from before the rebuild touches a file until every image of
// its working files is in the new index. It goes wherever the database's files go.
inline constexpr const char* kRebuildMarkSuffix = ".rebuilding";

// The kind of the file name for the database key; for Image and Working, *number (when given)
// receives the image file number. Names are matched exactly and with case.
DatabaseFileKind ClassifyDatabaseFile(const std::string& name, const std::string& key, uint32_t* number = nullptr);

// The SQLite files that lie beside an index and go with it ("-wal", "-shm", "-journal").
inline constexpr const char* kIndexSideSuffixes[] = {"-wal", "-shm", "-journal"};

inline bool IsImageOrWorkingFile(DatabaseFileKind kind) {
    return kind == DatabaseFileKind::Image || kind == DatabaseFileKind::Working;
}

// Whether image files of the database at indexPath lie in its folder: "<key>_NNNNN.pic", or the
// working files a rebuild that stopped left ("<key>_NNNNN[-n].chk"), never another database's
// files that share the folder. A rebuild can make a database of them again, also where the index
// is gone (a rebuild stopped between removing the old index and writing the new one).
bool HasImageFilesOf(const std::string& indexPath);

// The index of the camera database <key> in the database folder root: "<root><key>/<key>.pqz"
// (root gets its closing "/" when it has none: CameraFolders.h).
std::string CameraIndexPath(std::string root, const std::string& key);

// The longest index path the index library opens, in bytes, counted as it counts them: the
// absolute path with its symbolic links resolved. Its file layer takes paths of at most 512 bytes,
// and it refuses a database whose journal ("<index>-journal", 8 bytes more) would not fit. A
// folder within this limit is all a program may offer or use for a database: beyond it the
// database cannot be created or opened at all.
inline constexpr size_t kMaxIndexPathBytes = 504;

// The longest name of one folder (or file) the file systems take, in bytes: a folder name of
// 128 Greek or 86 Japanese letters cannot be created, however short the whole path.
inline constexpr size_t kMaxNameBytes = 255;

// The index path's length as the index library counts it (made absolute against the working
// folder; the symbolic links of the part that exists resolved).
size_t IndexPathBytes(const std::string& indexPath);
// The longest folder or file name in that path, in bytes.
size_t LongestNameBytes(const std::string& indexPath);
// Whether a database can be created and opened at indexPath: both limits above.
bool IndexPathFits(const std::string& indexPath);

// A camera database's archives lie deeper than the database: "<root>Archives/<key>/<folder>/
// <key>.pqz", the folder named "%Y-%m-%d-%H-%M" (the daily archive) or
// "%Y-%m-%d-%H-%M-%S_Corrupt" (a damaged database set aside), which the playback library renames
// "..._Repaired" once it has repaired it. The longest of those names, in bytes:
inline constexpr size_t kMaxArchiveFolderNameBytes = 28;

// The index of the camera database <key>'s archive in the archive folder `folderName`.
std::string ArchiveIndexPath(std::string root, const std::string& key, const std::string& folderName);

// The longest index path the camera database <key> may be given in root so that the index of
// each of its archives fits as well (IndexPathBytes of the longest archive folder name, links
// resolved): kMaxIndexPathBytes less the 38 bytes an archive lies deeper, where no link leads
// elsewhere. A folder chosen for a database is held to it; a database given a longer folder
// before still opens and records (IndexPathFits), but its daily archive is refused.
size_t CameraIndexPathLimit(const std::string& root, const std::string& key);

}  // namespace vg
