// A stand-in driver that keeps every recorder thread busy: each image takes 30 ms and the
// audio of camera 1 arrives in 200-byte G.726 blocks every 25 ms from a thread of its own. It
// counts every call and reports, when it is unloaded, whether its audio thread still ran and
// whether anything called it afterwards. Plain C-style code: no C++ statics that would keep the
// library from being unloaded.
#define VG_DRIVER_BUILD
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "common/driverapi/DriverApi.h"
#include "monitor/tests/fake/DriverProbe.h"

namespace {
VgTestDriverProbe g_local;
VgTestDriverProbe* g_probe = &g_local;
bool g_unloaded = false;

pthread_t g_audio;
bool g_audioRunning = false;
std::atomic<bool> g_audioStop{false};
const VgAudioSink* g_sink = nullptr;

void Sleep(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

void Call() {
    g_probe->calls++;
    if (g_unloaded) g_probe->callsAfterUnload++;
}

void* AudioLoop(void*) {
    unsigned char block[200];
    unsigned n = 0;
    while (!g_audioStop.load()) {
        for (int i = 0; i < 200; ++i) block[i] = (unsigned char)(n * 31 + i * 7);
        ++n;
        g_sink->put(g_sink->context, block, 200);
        g_probe->audioBlocks++;
        Sleep(25);
    }
    return nullptr;
}

__attribute__((constructor)) void Loaded() {
    using ProbeFn = VgTestDriverProbe* (*)();
    if (auto fn = reinterpret_cast<ProbeFn>(dlsym(RTLD_DEFAULT, "vg_test_DriverProbe"))) g_probe = fn();
    g_probe->loads++;
}

__attribute__((destructor)) void Unloaded() {
    g_unloaded = true;
    g_probe->unloads++;
    if (g_audioRunning) {
        // The recorder unloaded the driver while its audio still ran: note it, and end the
        // thread so that the test reports the fault instead of crashing.
        g_probe->audioRunningAtUnload++;
        g_audioStop = true;
        pthread_join(g_audio, nullptr);
    }
}
}  // namespace

VG_EXPORT int QueryDeviceId(void) { Call(); return 9; }
VG_EXPORT int QueryNumberOfCam(void) { Call(); return 2; }
VG_EXPORT int OpenConnection(const char*, const char*, int, int) { Call(); return 1; }
VG_EXPORT int GetImage2(const char*, int, unsigned char** jpeg) {
    Call();
    if (g_probe->holdImages.load()) {
        g_probe->heldImages++;
        while (g_probe->holdImages.load()) Sleep(5);
    }
    Sleep(30);
    g_probe->images++;
    if (!g_probe->jpeg || !jpeg) return 0;
    *jpeg = static_cast<unsigned char*>(malloc(size_t(g_probe->jpegSize)));
    memcpy(*jpeg, g_probe->jpeg, size_t(g_probe->jpegSize));
    return g_probe->jpegSize;
}
VG_EXPORT void CloseConnection2(const char*, int) { Call(); }
VG_EXPORT int BeginDefineEvent(const char*, const char*, const char*, int) { Call(); return 1; }
VG_EXPORT int DefineEvent(const char*, const char*, const char*, const char*, int) { Call(); return 1; }
VG_EXPORT int EndDefineEvent(const char*, const char*, const char*) { Call(); return 1; }
VG_EXPORT int QueryAudioInputs(void) { Call(); return 1; }
VG_EXPORT int StartAudio(const VgAudioSink* sink, const char*, const char*, int) {
    Call();
    if (g_audioRunning || !sink) return 1;
    Sleep(200);  // programming the device takes a while
    g_sink = sink;
    sink->setFormat(sink->context, 1, 200);
    g_audioStop = false;
    g_audioRunning = pthread_create(&g_audio, nullptr, AudioLoop, nullptr) == 0;
    g_probe->audioStarts++;
    return 1;
}
VG_EXPORT int StopAudio(const char*, int) {
    Call();
    g_probe->audioStops++;
    if (g_audioRunning) {
        g_audioStop = true;
        pthread_join(g_audio, nullptr);
        g_audioRunning = false;
    }
    return 1;
}
