#pragma once
// The archived databases of one camera as the recorder's archiving leaves them:
// "<database path>Archives/<section>_<number>/<year-month-day-hour-minute>[...]/<section>_<number>.pqz".
#include <string>
#include <vector>

namespace vg::browser {

// The camera's archive folder (CameraFolders.h), without its closing "/". Empty when the section
// or the database path is empty, or the path cannot be used whole.
std::string CameraArchiveFolder(const std::string& databasePath, const std::string& section, int cameraNumber);

// The names of the folders inside base (not ".", ".."), newest first: descending byte-wise
// order, which for names of the form year-month-day-hour-minute is the order of time.
// A missing folder gives an empty list.
std::vector<std::string> ListArchiveFolders(const std::string& base);

// The list line of an archive folder's name: its time as "%Y/%m/%d, %H:%M", followed by
// corruptMarker when the name contains "Corrupt". A name that does not start with five numbers
// is shown as it stands.
std::string ArchiveListLine(const std::string& folderName, const std::string& corruptMarker);

// The database file inside one archive folder.
std::string ArchiveDatabaseFile(const std::string& base, const std::string& folderName, const std::string& section,
                                int cameraNumber);

// The folder inside audioArchive (directories only) whose creation time is nearest to the time,
// in whole minutes, when that is less than 60 minutes away; empty when there is none.
std::string NearestAudioArchive(const std::string& audioArchive, long long creationTime);

}  // namespace vg::browser
