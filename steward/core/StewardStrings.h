#pragma once
// String-table ids of "Stewardl.dll" used by the start-up, the main window, the password
// dialogs, the setup wizard and the pan/tilt/zoom port assignment (steward/lang/app.txt).
namespace steward::str {

inline constexpr unsigned kAboutItem = 101;
inline constexpr unsigned kPtzAssignCaption = 104;
inline constexpr unsigned kCameraLabel = 106;
inline constexpr unsigned kColumnCamera = 107, kColumnHead = 108, kColumnPort = 109, kColumnAddress = 110;
inline constexpr unsigned kHeadYes = 111, kHeadNo = 112;
inline constexpr unsigned kNoSelection = 116;
inline constexpr unsigned kPort1 = 134, kPort2 = 135, kNoPtzType = 136;
inline constexpr unsigned kOldPasswordWrong = 138, kNewPasswordsDiffer = 139;
inline constexpr unsigned kAdminPasswordCaption = 140, kAdminPasswordPrompt = 141, kAdminPasswordWrong = 142;
inline constexpr unsigned kNoDeviceForSchedules = 146;
inline constexpr unsigned kCannotCreateInstance = 147, kAlreadyRunning = 148;
inline constexpr unsigned kConfirmDeleteDevice = 151;
inline constexpr unsigned kDuplicateCameraLabel = 191, kDuplicateDeviceLabel = 192;
inline constexpr unsigned kLogStarted = 198, kLogEnded = 199;
inline constexpr unsigned kDuplicatePtzCameraLabel = 200;
inline constexpr unsigned kAutomaticType = 207;
inline constexpr unsigned kAutoIdentifyFailed = 231, kModelIdentifyFailed = 232;
inline constexpr unsigned kWrongDpi = 239;
inline constexpr unsigned kSnapshotFailed = 262;
inline constexpr unsigned kThisComputerStandardPorts = 264;
// Texts of this program's own.
inline constexpr unsigned kUnstorableText = 5001;  // a typed text with CR, LF or '"'
inline constexpr unsigned kSaveFailed = 5002;      // "%s": what could not be written
inline constexpr unsigned kDamagedSettings = 5003;       // "%s": the files that did not load, with reasons
inline constexpr unsigned kReplaceDamaged = 5004;        // "%s": the files; Yes replaces them
inline constexpr unsigned kDevicesWithoutDriver = 5005;  // "%s": the devices kept unchanged
inline constexpr unsigned kDuplicateIdentifier = 5006;   // "%s": the configured device; Yes replaces it
inline constexpr unsigned kZeroByteText = 5007;          // a typed text with a zero byte (NUL)
inline constexpr unsigned kSeparatorInEventName = 5008;  // an alarm event name with ';' or '='

}  // namespace steward::str
