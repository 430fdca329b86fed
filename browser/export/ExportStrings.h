#pragma once
// String ids of the export areas in the language library "Browserl.dll".
namespace vg::browser {
inline constexpr unsigned kStrMarksEqual = 3;
inline constexpr unsigned kStrAviStart1 = 10, kStrAviStart2 = 11, kStrAviProgress = 12;
inline constexpr unsigned kStrAviNotCreated = 13, kStrAviFinished = 14;
inline constexpr unsigned kStrAviStopping = 15, kStrAviStopped = 16, kStrAviRunningStop = 17;
inline constexpr unsigned kStrAviFilter = 29;
// 22: the files the JPEG export wrote and their folder.
inline constexpr unsigned kStrNothingToExport = 20, kStrExportInfo = 21, kStrExported = 22;
inline constexpr unsigned kStrChooseSomething = 57350, kStrNotAFolder = 57353;
// An AVI file holds up to CAviWriter::kMaxRiffs GiB: the export stops there and says so.
inline constexpr unsigned kStrAviSizeLimit = 57360;
// A frame could not be written: the file holds the frames before it; and the file could not be
// completed, so none was left. Both named with the file: on a full disk, and (57366, 57367) for
// any other cause, with the system's reason.
inline constexpr unsigned kStrAviWriteFailed = 57361, kStrAviNotWritten = 57363;
inline constexpr unsigned kStrAviWriteError = 57366, kStrAviCompleteError = 57367;
// The file is finished but images counted for it are not in it, named with their number: their
// records could not be read (a damaged record), their pictures did not decode (then also named
// by their recorded times), or both (the unread counted, the undecoded named).
inline constexpr unsigned kStrAviImagesLeftOut = 57364, kStrAviImagesNotDecoded = 57368;
inline constexpr unsigned kStrAviImagesLeftOutBoth = 57369;
// The end of a list of recorded times that names only the first few: the list, then how many more.
inline constexpr unsigned kStrMoreTimes = 57375;
// A file exists at the path typed or chosen for the AVI export: replace it? (named with the path)
inline constexpr unsigned kStrAviReplace = 57365;
// The JPEG and wave export's failures, named with the folder or the file. Pictures that could
// not be written: 57371 on a full disk, 57374 for any other cause with the system's reason.
inline constexpr unsigned kStrFolderNotCreated = 57370, kStrImagesNotWritten = 57371, kStrWaveNotWritten = 57372;
inline constexpr unsigned kStrImagesWriteError = 57374;
// Images counted for the JPEG export that could not be read, named with their number.
inline constexpr unsigned kStrImagesNotRead = 57373;
// What the wave export wrote: the range's audio whole (named with the file), only its first part
// (named with the length written and the file) because a wave file of the export holds at most
// kMaxWaveBytes, or nothing, as no audio was recorded between the marks.
inline constexpr unsigned kStrWaveWritten = 57376, kStrWaveCut = 57377, kStrNoAudioBetweenMarks = 57378;
// Recordings between the marks whose files could not be read, named with their number: the wave
// was written with their time silent (said after 57376 or 57377).
inline constexpr unsigned kStrWaveUnread = 57384;
// The AVI file is in place, named with its full path.
inline constexpr unsigned kStrAviFinishedAt = 57379;
inline constexpr int kAviSaveTemplate = 101, kAviCodecTemplate = 103, kExportTemplate = 152;
// The file dialogs that "Browse..." opens have no template of their own: these are their names
// (the JPEG export's folder, the AVI export's file).
inline constexpr const char* kFolderDialogName = "folder-browse";
inline constexpr const char* kSaveFileDialogName = "file-save";
}  // namespace vg::browser
