#pragma once
// The binding of the outside immersive-view library "iPIX.dll" (program folder), loaded by
// name. No such library ships with the recorder: without it (or with an export missing) the
// binding stays empty and cameras marked for the immersive view show as plain cameras.
#include <cstdint>
#include <string>

#include "platform/DynamicLibrary.h"

extern "C" {
// window: the view the instance draws into; the four values: the camera's centre and radii.
typedef void* (*VgIpixCreateInstance)(void* window, int width, int height, int cx, int cy, int rx, int ry);
typedef void (*VgIpixDeleteInstance)(void* instance);
typedef int (*VgIpixModifyInstance)(void* instance, int a, int b, int c, int cx, int cy, int rx, int ry);
typedef int (*VgIpixUpdateFrame)(void* instance, intptr_t a, intptr_t b);
typedef int (*VgIpixMoveCameraView)(void* instance, int direction);
}

class CIpixLibrary {
public:
    static constexpr const char* kFileName = "iPIX.dll";

    CIpixLibrary() = default;
    virtual ~CIpixLibrary() { Unload(); }
    CIpixLibrary(const CIpixLibrary&) = delete;
    CIpixLibrary& operator=(const CIpixLibrary&) = delete;

    // Frees what was loaded, loads "iPIX.dll" from folder (ends in "/") and binds the five
    // exports; 1 when all five are there, else the library is freed again and 0.
    int Load(const std::string& folder);
    // 1 when a library was loaded and is now freed, 0 when nothing was loaded.
    int Unload();
    bool IsLoaded() const { return library_.IsLoaded(); }

    VgIpixCreateInstance createInstance = nullptr;
    VgIpixDeleteInstance deleteInstance = nullptr;
    VgIpixModifyInstance modifyInstance = nullptr;
    VgIpixUpdateFrame updateFrame = nullptr;
    VgIpixMoveCameraView moveCameraView = nullptr;

private:
    void Clear();
    vg::DynamicLibrary library_;
};
