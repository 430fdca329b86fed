#pragma once
// The export family of every device-driver library in "Devices/" (Kivo5810.dll, Kivo5811.dll,
// Kivo5630.dll, Kivo5320.dll, Kivo5300.dll, Kivo5340.dll).
//
// Binding: programs dlopen the library and look each export up by its plain name (C linkage,
// no decoration). A missing optional export is a null pointer and only removes its feature; which
// exports are required is the binder's own rule (the recorder needs the ones in
// VG_DRIVER_REQUIRED_EXPORTS).
//
// Calling contract common to all exports:
//  - texts are zero-terminated 8-bit strings; the device address text is "%s:%d:%d" of host,
//    FTP port and HTTP port (a missing or 0 port means 21 / 80);
//  - results are 32-bit ints (0 or an error code for failure as each export says); exports
//    declared void return nothing a caller may use;
//  - memory crossing the boundary is allocated by the producer with malloc and released by the
//    consumer with free (one C run-time for the whole process): the JPEG of GetImage2 and the
//    lists QueryEvents fills;
//  - every export is safe to call from several threads at once, but a caller must not close a
//    camera's connection while another of its threads is inside GetImage2/OpenConnection for it;
//  - no export blocks without a bound: device requests carry time-outs.
//
// On x86-64 Linux there is one calling convention, so the Windows "standard call" has no
// counterpart. Arguments that were 32-bit words holding text pointers are typed as pointers.
#include <cstdint>
#include <cstdlib>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Shared C types
// ---------------------------------------------------------------------------------------------

// A list of texts crossing the boundary (the event definition lists of QueryEvents/SetEvents).
// As an input the caller owns it. As an output the driver fills items with a malloc'd array of
// count malloc'd texts; the caller releases it with VgTextListFree.
typedef struct VgTextList {
    int count;
    char** items;
} VgTextList;

static inline void VgTextListFree(VgTextList* list) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) free(list->items[i]);
    free(list->items);
    list->items = nullptr;
    list->count = 0;
}

// The recorder's audio queue as a driver sees it (the sink of StartAudio). The driver announces
// the codec identifier and the chunk size it delivers, then puts blocks from its reader thread.
// put returns 1 when the block was queued, 0 when the queue refused it (full): the block is lost.
typedef struct VgAudioSink {
    void* context;
    void (*setFormat)(void* context, int codecId, int chunkSize);
    int (*put)(void* context, const unsigned char* data, int length);
} VgAudioSink;

// ---------------------------------------------------------------------------------------------
// Connection and image fetch
// ---------------------------------------------------------------------------------------------

// sizeFlag: non-zero the smaller image size, 0 the larger. channel: 1-based.
// 1 when the connection's worker runs, 0 failure (also a channel outside 1..QueryNumberOfCam
// on the multi-channel models).
typedef int (*PfnOpenConnection)(const char* address, const char* password, int sizeFlag, int channel);
// Length in bytes of one JPEG placed in *jpeg (malloc'd by the driver, free'd by the caller);
// 0 when there is none (*jpeg untouched). Waits at most 20000 ms.
typedef int (*PfnGetImage2)(const char* address, int channel, unsigned char** jpeg);
typedef void (*PfnCloseConnection2)(const char* address, int channel);
// Opens the model's settings dialog for one camera, modally, on the thread of the process's
// QApplication (elsewhere nothing opens). sizeFlags: the caller's per-channel size flags (index
// channel-1; the one-camera models use element 0), updated on OK. changed: an int of the caller
// the driver sets to 1 once the dialog opens (the older cameras: on every call); it is a flag the
// driver writes, not a count, so callers pass the address of an int they own (may be null).
typedef void (*PfnConfigDevice2)(const char* address, const char* user, const char* password, int channel,
                                 int* sizeFlags, int* changed);

// ---------------------------------------------------------------------------------------------
// Device information and administration
// ---------------------------------------------------------------------------------------------

// hwAddress: at least 13 bytes (12 hex digits and a zero); modelText: at least 256 bytes.
// 0 success, 1 a parameter could not be read, 2 another model, 3 no usable hardware address.
typedef int (*PfnGetInfo)(const char* address, const char* password, char* hwAddress, char* modelText);
// 1 the change was accepted, 0 failure (also for a wrong old password).
typedef int (*PfnChangePassword)(const char* address, const char* user, const char* oldPassword,
                                 const char* newPassword);
// Pulses a digital output for pulseMs milliseconds. output is 1-based (ignored by the video servers).
typedef void (*PfnTriggerOutput)(const char* address, const char* password, int output, int pulseMs);
// Copies the model text into text (at least 256 bytes); returns its length plus one.
typedef int (*PfnQueryDeviceTypeStr)(char* text);

// Constant queries, no arguments: QueryDeviceId, QueryNumberOfCam, QueryNoInput, QueryNoOutput,
// QueryAudioInputs, QueryPtzPorts, QueryPtzMoveAdvanced, QueryPtzZoomRel, QueryPTZPos,
// QuerySendFtp, QueryChangePorts, QueryIsPTZDevice (Kivo5340 only), QueryInterface (Kivo5300
// only), QueryEventType (exported by no driver of the system; low 16 bits: event type).
typedef int (*PfnQueryInt)(void);

// ---------------------------------------------------------------------------------------------
// Audio
// ---------------------------------------------------------------------------------------------

// 1 started (or already running), 0 failure. The sink must stay valid until StopAudio returns.
typedef int (*PfnStartAudio)(const VgAudioSink* sink, const char* address, const char* password, int channel);
// 1 stopped, 0 when no session of the library was free to stop.
typedef int (*PfnStopAudio)(const char* address, int channel);

// ---------------------------------------------------------------------------------------------
// Device event programming
// ---------------------------------------------------------------------------------------------

// The recorder passes (address, user name, password, 1); the drivers ignore all four. Returns 1.
typedef int (*PfnBeginDefineEvent)(const char* address, const char* user, const char* password, int flag);
// trigger: "/I%d" rising or "\I%d" falling edge of an input; receiverHost/receiverPort: where the
// device reports the alarm; eventName and the last int are ignored. Returns 1.
typedef int (*PfnDefineEvent)(const char* trigger, const char* receiverHost, const char* receiverPort,
                              const char* eventName, int reserved);
// Programs the pending definition into the device. user: the device user (used by the older
// cameras for their form post; the video servers authenticate as "root"). 1 success, 0 failure.
typedef int (*PfnEndDefineEvent)(const char* address, const char* user, const char* password);
// Boot events are not offered: returns 0.
typedef int (*PfnDefineBootEvent)(int reserved);
// defined: the caller's defined event texts (may be null). available: filled by the driver
// (release with VgTextListFree). 8 - defined count; -1 too many or an unknown defined text;
// -2 available is null.
typedef int (*PfnQueryEvents)(const VgTextList* defined, VgTextList* available);
// definitions: key=value texts (EVENTTYPE, INPUT, TRIGGER, RECEIVERIP, RECEIVERPORT,
// RECEIVERSTRING, DEVICEIP, DEVICEPASSWORD, ...). 1 the device runs them, 0 failure.
typedef int (*PfnSetEvents)(const VgTextList* definitions);

// ---------------------------------------------------------------------------------------------
// Pan/tilt/zoom and presets
// ---------------------------------------------------------------------------------------------

// direction: 1 up, 2 down, 3 left, 4 right, 5 zoom out, 6 zoom in, 7 home, 8 up-left,
// 9 up-right, 10 down-left, 11 down-right; others send nothing.
typedef void (*PfnMoveCamera2)(const char* address, int camera, int direction);
// Centres on (x, y) of a 180 x 180 picture.
typedef void (*PfnPanTiltCamera2)(const char* address, int camera, int reserved, int x, int y);
// Absolute move: pan and tilt on a 180 scale, zoom 0..999. driverType: index of QueryPtzSupported.
typedef void (*PfnPTZCamera)(const char* address, int camera, int driverType, int pan, int tilt, int zoom);
typedef void (*PfnZoomCamera2)(const char* address, int camera, int reserved, int zoom);
// 1 after a successful read of the position, 0 otherwise.
typedef int (*PfnGetPTZPos)(const char* address, int camera, int driverType, int* pan, int* tilt, int* zoom);
typedef int (*PfnQueryIsAbsolute)(int driverType);
// names: 20 caller buffers of VG_HEAD_NAME_BYTES each; returns the number of names copied.
#define VG_HEAD_NAME_BYTES 256
typedef int (*PfnQueryPtzSupported)(char* const* names);
// portDrivers: driver type per serial port (2 used, the recorder passes 10); cameraPorts: serial
// port (1 or 2, else none) per camera; cameraUnits: head unit id per camera (10 each).
typedef void (*PfnSetPanTiltDriver)(const char* address, const char* user, const char* password,
                                    const int* portDrivers, const int* cameraPorts, const int* cameraUnits);
// A preset name holds up to VG_PRESET_NAME_LETTERS letters; a caller's name buffer has room for
// the longest in any script (four bytes a letter) and its zero, so a name crosses whole.
#define VG_PRESET_NAME_LETTERS 255
#define VG_PRESET_NAME_BYTES (VG_PRESET_NAME_LETTERS * 4 + 1)
// names: maxCount caller buffers of VG_PRESET_NAME_BYTES bytes. Number of names copied, each
// whole; a longer name is left out, never cut (its first letters would name another preset).
// -1 failure.
typedef int (*PfnQueryPresetPositions)(const char* address, int camera, int maxCount, char* const* names);
// 1 the move was sent, 0 failure.
typedef int (*PfnMoveToPresetPosition)(const char* address, int camera, const char* presetName);

// ---------------------------------------------------------------------------------------------
// Polling (looked up by name; no driver of the system exports it)
// ---------------------------------------------------------------------------------------------
// Bit i of *inputState is input i + 1. true when the state was read.
typedef bool (*PfnDoPoll)(const char* address, const char* password, uint32_t* inputState);

}  // extern "C"

// Every export of the family: X(name, function-pointer type). Handy for binders and for tests
// that check what a library offers.
#define VG_DRIVER_EXPORTS(X)                              \
    X(OpenConnection, PfnOpenConnection)                  \
    X(GetImage2, PfnGetImage2)                            \
    X(CloseConnection2, PfnCloseConnection2)              \
    X(ConfigDevice2, PfnConfigDevice2)                    \
    X(GetInfo, PfnGetInfo)                                \
    X(ChangePassword, PfnChangePassword)                  \
    X(TriggerOutput, PfnTriggerOutput)                    \
    X(QueryDeviceTypeStr, PfnQueryDeviceTypeStr)          \
    X(QueryDeviceId, PfnQueryInt)                         \
    X(QueryNumberOfCam, PfnQueryInt)                      \
    X(QueryNoInput, PfnQueryInt)                          \
    X(QueryNoOutput, PfnQueryInt)                         \
    X(QueryAudioInputs, PfnQueryInt)                      \
    X(QueryPtzPorts, PfnQueryInt)                         \
    X(QueryPtzMoveAdvanced, PfnQueryInt)                  \
    X(QueryPtzZoomRel, PfnQueryInt)                       \
    X(QueryPTZPos, PfnQueryInt)                           \
    X(QuerySendFtp, PfnQueryInt)                          \
    X(QueryChangePorts, PfnQueryInt)                      \
    X(QueryIsPTZDevice, PfnQueryInt)                      \
    X(QueryInterface, PfnQueryInt)                        \
    X(QueryEventType, PfnQueryInt)                        \
    X(StartAudio, PfnStartAudio)                          \
    X(StopAudio, PfnStopAudio)                            \
    X(BeginDefineEvent, PfnBeginDefineEvent)              \
    X(DefineEvent, PfnDefineEvent)                        \
    X(EndDefineEvent, PfnEndDefineEvent)                  \
    X(DefineBootEvent, PfnDefineBootEvent)                \
    X(QueryEvents, PfnQueryEvents)                        \
    X(SetEvents, PfnSetEvents)                            \
    X(MoveCamera2, PfnMoveCamera2)                        \
    X(PanTiltCamera2, PfnPanTiltCamera2)                  \
    X(PTZCamera, PfnPTZCamera)                            \
    X(ZoomCamera2, PfnZoomCamera2)                        \
    X(GetPTZPos, PfnGetPTZPos)                            \
    X(QueryIsAbsolute, PfnQueryIsAbsolute)                \
    X(QueryPtzSupported, PfnQueryPtzSupported)            \
    X(SetPanTiltDriver, PfnSetPanTiltDriver)              \
    X(QueryPresetPositions, PfnQueryPresetPositions)      \
    X(MoveToPresetPosition, PfnMoveToPresetPosition)      \
    X(DoPoll, PfnDoPoll)

// The exports without which the recorder does not keep a library.
#define VG_DRIVER_REQUIRED_EXPORTS(X)                     \
    X(BeginDefineEvent, PfnBeginDefineEvent)              \
    X(CloseConnection2, PfnCloseConnection2)              \
    X(DefineEvent, PfnDefineEvent)                        \
    X(EndDefineEvent, PfnEndDefineEvent)                  \
    X(GetImage2, PfnGetImage2)                            \
    X(OpenConnection, PfnOpenConnection)                  \
    X(QueryDeviceId, PfnQueryInt)                         \
    X(QueryNumberOfCam, PfnQueryInt)

// Prototypes for the driver libraries themselves (define VG_DRIVER_BUILD before including):
// each library defines the exports it offers with these exact signatures, marked VG_EXPORT.
#ifdef VG_DRIVER_BUILD
#include "platform/Export.h"
VG_EXPORT int OpenConnection(const char* address, const char* password, int sizeFlag, int channel);
VG_EXPORT int GetImage2(const char* address, int channel, unsigned char** jpeg);
VG_EXPORT void CloseConnection2(const char* address, int channel);
VG_EXPORT void ConfigDevice2(const char* address, const char* user, const char* password, int channel,
                             int* sizeFlags, int* changed);
VG_EXPORT int GetInfo(const char* address, const char* password, char* hwAddress, char* modelText);
VG_EXPORT int ChangePassword(const char* address, const char* user, const char* oldPassword,
                             const char* newPassword);
VG_EXPORT void TriggerOutput(const char* address, const char* password, int output, int pulseMs);
VG_EXPORT int QueryDeviceTypeStr(char* text);
VG_EXPORT int QueryDeviceId(void);
VG_EXPORT int QueryNumberOfCam(void);
VG_EXPORT int QueryNoInput(void);
VG_EXPORT int QueryNoOutput(void);
VG_EXPORT int QueryAudioInputs(void);
VG_EXPORT int QueryPtzPorts(void);
VG_EXPORT int QueryPtzMoveAdvanced(void);
VG_EXPORT int QueryPtzZoomRel(void);
VG_EXPORT int QueryPTZPos(void);
VG_EXPORT int QuerySendFtp(void);
VG_EXPORT int QueryChangePorts(void);
VG_EXPORT int QueryIsPTZDevice(void);
VG_EXPORT int QueryInterface(void);
VG_EXPORT int StartAudio(const VgAudioSink* sink, const char* address, const char* password, int channel);
VG_EXPORT int StopAudio(const char* address, int channel);
VG_EXPORT int BeginDefineEvent(const char* address, const char* user, const char* password, int flag);
VG_EXPORT int DefineEvent(const char* trigger, const char* receiverHost, const char* receiverPort,
                          const char* eventName, int reserved);
VG_EXPORT int EndDefineEvent(const char* address, const char* user, const char* password);
VG_EXPORT int DefineBootEvent(int reserved);
VG_EXPORT int QueryEvents(const VgTextList* defined, VgTextList* available);
VG_EXPORT int SetEvents(const VgTextList* definitions);
VG_EXPORT void MoveCamera2(const char* address, int camera, int direction);
VG_EXPORT void PanTiltCamera2(const char* address, int camera, int reserved, int x, int y);
VG_EXPORT void PTZCamera(const char* address, int camera, int driverType, int pan, int tilt, int zoom);
VG_EXPORT void ZoomCamera2(const char* address, int camera, int reserved, int zoom);
VG_EXPORT int GetPTZPos(const char* address, int camera, int driverType, int* pan, int* tilt, int* zoom);
VG_EXPORT int QueryIsAbsolute(int driverType);
VG_EXPORT int QueryPtzSupported(char* const* names);
VG_EXPORT void SetPanTiltDriver(const char* address, const char* user, const char* password,
                                const int* portDrivers, const int* cameraPorts, const int* cameraUnits);
VG_EXPORT int QueryPresetPositions(const char* address, int camera, int maxCount, char* const* names);
VG_EXPORT int MoveToPresetPosition(const char* address, int camera, const char* presetName);
#endif
