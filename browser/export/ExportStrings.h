#pragma once
// String ids of the export areas in the language library "Browserl.dll".
namespace vg::browser {
inline constexpr unsigned kStrMarksEqual = 3;
inline constexpr unsigned kStrAviStart1 = 10, kStrAviStart2 = 11, kStrAviProgress = 12;
inline constexpr unsigned kStrAviNotCreated = 13, kStrAviFinished = 14;
inline constexpr unsigned kStrAviStopping = 15, kStrAviStopped = 16, kStrAviRunningStop = 17;
inline constexpr unsigned kStrAviFilter = 29;
inline constexpr unsigned kStrNothingToExport = 20, kStrExportInfo = 21, kStrExported = 22;
inline constexpr unsigned kStrChooseSomething = 57350, kStrNotAFolder = 57353;
// An AVI file holds up to CAviWriter::kMaxRiffs GiB: the export stops there and says so.
inline constexpr unsigned kStrAviSizeLimit = 57360;
// A frame could not be written (a full disk): the file holds the frames before it; and the file
// could not be completed, so none was left. Both named with the file.
inline constexpr unsigned kStrAviWriteFailed = 57361, kStrAviNotWritten = 57363;
// The JPEG and wave export's failures, named with the folder or the file.
inline constexpr unsigned kStrFolderNotCreated = 57370, kStrImagesNotWritten = 57371, kStrWaveNotWritten = 57372;
inline constexpr int kAviSaveTemplate = 101, kAviCodecTemplate = 103, kExportTemplate = 152;
}  // namespace vg::browser
