// A stand-in device driver for the binding tests. FAKE_DEVICE_ID, FAKE_WITHOUT_GETIMAGE,
// FAKE_AUDIO_INPUTS and FAKE_EVENT_QUERY_ONLY shape which exports it has.
#define VG_DRIVER_BUILD
#include "common/driverapi/DriverApi.h"

// Returns the build-time FAKE_DEVICE_ID, so two builds can report the same id; the list test then
// expects FindByDeviceId to return the one earlier in name order.
VG_EXPORT int QueryDeviceId(void) { return FAKE_DEVICE_ID; }
VG_EXPORT int QueryNumberOfCam(void) { return 1; }
VG_EXPORT int OpenConnection(const char*, const char*, int, int) { return 1; }
#ifndef FAKE_WITHOUT_GETIMAGE
// Left out when FAKE_WITHOUT_GETIMAGE is defined, and LoadAll is then expected to skip that
// library.
VG_EXPORT int GetImage2(const char*, int, unsigned char**) { return 0; }
#endif
VG_EXPORT void CloseConnection2(const char*, int) {}
VG_EXPORT int BeginDefineEvent(const char*, const char*, const char*, int) { return 1; }
VG_EXPORT int DefineEvent(const char*, const char*, const char*, const char*, int) { return 1; }
VG_EXPORT int EndDefineEvent(const char*, const char*, const char*) { return 1; }
#ifdef FAKE_AUDIO_INPUTS
// A count of zero keeps hasAudio at 0 even though all three audio exports exist.
VG_EXPORT int QueryAudioInputs(void) { return FAKE_AUDIO_INPUTS; }
VG_EXPORT int StartAudio(const VgAudioSink*, const char*, const char*, int) { return 1; }
VG_EXPORT int StopAudio(const char*, int) { return 1; }
#endif
#ifdef FAKE_EVENT_QUERY_ONLY
// Exported without SetEvents, so hasEventList stays 0.
VG_EXPORT int QueryEvents(const VgTextList*, VgTextList*) { return 0; }
#endif
