#pragma once
// Identifiers of the browse window: its template, controls, child windows and strings (texts
// come from "Browserl.dll" by these numbers).
namespace vg::browser {

inline constexpr int kBrowseTemplate = 129;

// Controls of the browse window.
enum BrowseControl : int {
    kIdClose = 2, kIdGoTo = 3, kIdHelp = 4, kIdArchives = 5,
    kIdFirst = 1000, kIdPrevEvent = 1001, kIdPrev = 1002, kIdLast = 1003, kIdNextEvent = 1004, kIdNext = 1005,
    kIdPlay = 1006, kIdCameraList = 1007, kIdTools = 1008, kIdLive = 1009, kIdThumbScroll = 1010,
    kIdCountLabel = 1011, kIdLimitLabel = 1012, kIdCount = 1013, kIdLimit = 1014, kIdStartLabel = 1015,
    kIdStartMark = 1016, kIdEndLabel = 1017, kIdEndMark = 1018, kIdSetStart = 1019, kIdSetEnd = 1020,
    kIdExport = 1021, kIdAvi = 1022, kIdStatus = 1023, kIdPrint = 1024, kIdZoomIn = 1026, kIdZoomOut = 1027,
    kIdDatePlace = 1036, kIdTimePlace = 1037, kIdSmoothZoom = 1038, kIdStripPlace = 1039, kIdIpixCentre = 1040,
    kIdViewPlace = 1041, kIdActualSize = 1042, kIdIpixView = 1043, kIdSpeed = 1047, kIdPlayAudio = 1048,
    kIdAudioSource = 1049,
    // Windows made at run time.
    kIdStrip = 1302, kIdImageView = 1303, kIdFirstThumbnail = 1310,
};

// Strings.
enum BrowseString : unsigned {
    kStrNoImage = 2, kStrCloseDuringAvi = 24, kStrRepairOffer = 25, kStrAgeLimit = 26, kStrCountLimit = 27,
    kStrNoAudio = 57348, kStrAudioOf = 57349, kStrRepairFailed = 57347, kStrDatabaseMissing = 57362,
    kStrOpenDamaged = 57380, kStrOpenBusy = 57381, kStrOpenUnreadable = 57382, kStrOpenPathTooLong = 57383,
    kStrArchiveGone = 57395, kStrRootRefused = 57387, kStrRepairFailedWhy = 57420, kStrIncomplete = 57421,
};

inline constexpr const char* kLanguageLibraryFile = "Browserl.dll";
inline constexpr const char* kClosingMessage = "Orn Doduduv Closing";
// The window the closing message goes to: the recorder's main window, by its title.
inline constexpr const char* kRecorderWindowTitle = "Kivo Camera Recorder";

}  // namespace vg::browser
