#pragma once
// The recorder's binding of the playback library "Doduduv.dll" in the program folder. Without
// the library, or without one of its required exports (OpenBrowser, CloseBrowser,
// UpdateHotSpotWnd), nothing stays bound and the browse features are off.
#include <mutex>
#include <string>

#include "platform/DynamicLibrary.h"

namespace vg {

inline constexpr const char* kPlaybackLibraryFile = "Doduduv.dll";

struct BrowserRect {
    int left, top, right, bottom;
};

class PlaybackLibrary {
public:
    using OpenBrowserFn = int (*)(int mode, const BrowserRect* area);
    using CloseBrowserFn = int (*)();
    using SimpleBrowserFn = void (*)(const char* cameraLabel);
    using UpdateHotSpotWndFn = void (*)(const unsigned char* bgr, int width, int height, int extra);
    using UpdateHotSpotCameraFn = void (*)(const char* caption);
    using PtzCallbackFn = int (*)(int mode, int x, int y, int z);
    using SetPtzFn = void (*)(PtzCallbackFn callback);

    ~PlaybackLibrary() { Unload(); }

    // Loads and binds; false (and nothing bound) when the library or a required export is absent.
    bool Load(const std::string& programFolder, std::string* error = nullptr);
    void Unload();
    // The shutdown's end of the binding, under the bindings lock: asks the library to close
    // its window (when CloseBrowser is bound) and unloads it. A busy window (CloseBrowser 0)
    // keeps the library loaded for the rest of the process, with nothing bound. Returns
    // CloseBrowser's answer (1 when nothing was bound).
    int CloseAndUnload();
    bool IsBound() const { return openBrowser != nullptr; }

    // The lock that serialises the users of the bindings (the window thread and the painters
    // that push hot-spot images).
    std::mutex& Lock() { return lock_; }

    OpenBrowserFn openBrowser = nullptr;
    CloseBrowserFn closeBrowser = nullptr;
    SimpleBrowserFn simpleBrowser = nullptr;      // optional
    UpdateHotSpotWndFn updateHotSpotWnd = nullptr;
    UpdateHotSpotCameraFn updateHotSpotCamera = nullptr;  // optional
    SetPtzFn setPtz = nullptr;                    // optional

private:
    DynamicLibrary library_;
    std::mutex lock_;
};

}  // namespace vg
