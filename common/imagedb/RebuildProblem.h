#pragma once
// Why a rebuild of an image database did not make it whole (ImageDatabase::Rebuild returned 0),
// kept beside the engine's log line so that a window can say it in an operator's words
// (RebuildProblemText.h).
#include <cstdint>
#include <string>

namespace vg {

struct RebuildProblem {
    enum class Kind {
        None,
        NoPath,           // the handle names no database
        NoRoom,           // too little free space: neededBytes, freeBytes (the rebuild touched nothing, or the disk filled)
        FolderReadOnly,   // its folder cannot be written (read-only medium or share, no permission): path, systemError
        Busy,             // another handle writes to or rebuilds the database
        Unreadable,       // a working file could not be read whole: path, systemError (0: it ended sooner);
                          // its images are kept, and the database stays marked as not rebuilt
        FileFailed,       // a file the rebuild makes or changes could not be: path, systemError
        Lost,             // a failed sync lost images the rebuild added: the working files keep them
    };
    Kind kind = Kind::None;
    std::string path;
    int systemError = 0;
    uint64_t neededBytes = 0, freeBytes = 0;
};

// The system's error of a folder that cannot be written (access W_OK: EROFS, EACCES, ...); 0 when
// it can.
int FolderWriteError(const std::string& folder);

}  // namespace vg
