// A stand-in device driver for the binding tests: answers the administration program's exports
// with fixed facts and records the calls it receives. Built several times with different
// compile definitions (model number, camera count, type text, missing exports).
#define VG_DRIVER_BUILD
#include <cstdio>
#include <cstring>
#include <string>

#include "common/driverapi/DriverApi.h"

#ifndef FAKE_MODEL
// These defaults apply when the build passes no definition; each build variant overrides them to
// act as another model.
#define FAKE_MODEL 8
#endif
#ifndef FAKE_CAMERAS
#define FAKE_CAMERAS 4
#endif
#ifndef FAKE_TYPE
#define FAKE_TYPE "FAKE FOUR"
#endif

namespace {
// One log text serves the whole library; every logging export appends to it, and FakeLog reads it
// back.
std::string g_log;
void Log(const std::string& line) { g_log += line + "\n"; }
}  // namespace

// The calls received so far, one line each; cleared by FakeClearLog.
VG_EXPORT const char* FakeLog() { return g_log.c_str(); }
// Clearing between steps makes FakeLog show only the calls made since.
VG_EXPORT void FakeClearLog() { g_log.clear(); }

VG_EXPORT int QueryDeviceId() { return FAKE_MODEL; }
VG_EXPORT int QueryNumberOfCam() { return FAKE_CAMERAS; }
VG_EXPORT int QueryNoInput() { return 4; }
// Writes into the caller's 256-byte buffer and returns the text length plus one, so the default
// "FAKE FOUR", nine letters long, gives 10.
VG_EXPORT int QueryDeviceTypeStr(char* text) {
    std::snprintf(text, 256, "%s", FAKE_TYPE);
    return static_cast<int>(std::strlen(FAKE_TYPE)) + 1;
}
// Fills only the first two caller buffers, with "none" at index 0 and "Head A" at index 1, and
// returns their count.
VG_EXPORT int QueryPtzSupported(char* const* names) {
    std::snprintf(names[0], 256, "none");
    std::snprintf(names[1], 256, "Head A");
    return 2;
}
// Logs all four texts, passwords included, separated by spaces, and always reports the change as
// accepted.
VG_EXPORT int ChangePassword(const char* address, const char* user, const char* oldPassword, const char* newPassword) {
    Log(std::string("ChangePassword ") + address + " " + user + " " + oldPassword + " " + newPassword);
    return 1;
}
VG_EXPORT int MoveToPresetPosition(const char* address, int camera, const char* name) {
    Log(std::string("MoveToPresetPosition ") + address + " " + std::to_string(camera) + " " + name);
    return 1;
}
// Does nothing: no dialog opens, and the caller's size flags and changed flag are left as they
// were.
VG_EXPORT void ConfigDevice2(const char*, const char*, const char*, int, int*, int*) {}
// The three bytes are malloc'd so the caller can release them with free, and the returned length
// matches them.
VG_EXPORT int GetImage2(const char* address, int channel, unsigned char** jpeg) {
    Log(std::string("GetImage2 ") + address + " " + std::to_string(channel));
    *jpeg = static_cast<unsigned char*>(std::malloc(3));
    std::memcpy(*jpeg, "\xff\xd8\xff", 3);
    return 3;
}
VG_EXPORT void CloseConnection2(const char* address, int channel) {
    Log(std::string("CloseConnection2 ") + address + " " + std::to_string(channel));
}
#ifndef FAKE_NO_GETINFO
// Builds that define FAKE_NO_GETINFO leave this export out, so a binder finds no GetInfo;
// OpenConnection below is dropped the same way.
VG_EXPORT int GetInfo(const char*, const char*, char* hw, char* model) {
    std::snprintf(hw, 13, "00408C000001");
    std::snprintf(model, 256, "%s", FAKE_TYPE);
    return 0;
}
#endif
#ifndef FAKE_NO_OPENCONNECTION
VG_EXPORT int OpenConnection(const char* address, const char* password, int sizeFlag, int channel) {
    Log(std::string("OpenConnection ") + address + " " + password + " " + std::to_string(sizeFlag) + " " +
        std::to_string(channel));
    return 1;
}
#endif
#ifdef FAKE_PTZ_DEVICE
// Present only in builds that define FAKE_PTZ_DEVICE; QueryPtzPorts exists only when
// FAKE_PTZ_PORTS supplies its value.
VG_EXPORT int QueryIsPTZDevice() { return 1; }
#endif
#ifdef FAKE_PTZ_PORTS
VG_EXPORT int QueryPtzPorts() { return FAKE_PTZ_PORTS; }
#endif
VG_EXPORT void MoveCamera2(const char* address, int camera, int direction) {
    Log(std::string("MoveCamera2 ") + address + " " + std::to_string(camera) + " " + std::to_string(direction));
}
VG_EXPORT void PTZCamera(const char* address, int camera, int type, int pan, int tilt, int zoom) {
    Log(std::string("PTZCamera ") + address + " " + std::to_string(camera) + " " + std::to_string(type) + " " +
        std::to_string(pan) + " " + std::to_string(tilt) + " " + std::to_string(zoom));
}
// Logs maxCount so a test can check what was asked for, then writes two fixed names into the first
// two buffers.
VG_EXPORT int QueryPresetPositions(const char* address, int camera, int maxCount, char* const* names) {
    Log(std::string("QueryPresetPositions ") + address + " " + std::to_string(camera) + " " + std::to_string(maxCount));
    std::snprintf(names[0], 256, "Door");
    std::snprintf(names[1], 256, "Gate");
    return 2;
}
VG_EXPORT int QueryAudioInputs() { return 1; }
// StartAudio never calls the sink, so no format or block reaches it.
VG_EXPORT int StartAudio(const VgAudioSink*, const char*, const char*, int) { return 1; }
VG_EXPORT int StopAudio(const char*, int) { return 1; }
