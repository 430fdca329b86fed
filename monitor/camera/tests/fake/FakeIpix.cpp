// A stand-in immersive-view library for the binding tests: it records every call.
// FAKE_IPIX_PARTIAL leaves MoveCameraView out, so that the binding must refuse it.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Export.h"

namespace {
std::mutex g_mu;
std::string g_calls;
int g_instance = 0;
void Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls += line + "\n";
}
}  // namespace

VG_EXPORT void* CreateInstance(void*, int width, int height, int cx, int cy, int rx, int ry) {
    char line[128];
    std::snprintf(line, sizeof line, "create %d %d %d %d %d %d", width, height, cx, cy, rx, ry);
    Note(line);
    return &g_instance;
}
VG_EXPORT void DeleteInstance(void*) { Note("delete"); }
VG_EXPORT int ModifyInstance(void*, int, int, int, int, int, int, int) { Note("modify"); return 1; }
VG_EXPORT int UpdateFrame(void*, intptr_t, intptr_t) { Note("update"); return 1; }
#ifndef FAKE_IPIX_PARTIAL
VG_EXPORT int MoveCameraView(void*, int direction) {
    Note("move " + std::to_string(direction));
    return 1;
}
#endif
// The test reads the record through this.
VG_EXPORT const char* FakeIpixCalls() {
    std::lock_guard<std::mutex> lock(g_mu);
    static std::string copy;
    copy = g_calls;
    return copy.c_str();
}
