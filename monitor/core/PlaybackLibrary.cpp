/*
 * Binds the playback library's exports to the public function pointers. Both Unload and
 * CloseAndUnload clear every pointer while holding the bindings lock, so users that take Lock()
 * never call into a library that is going away.
 */
#include "monitor/core/PlaybackLibrary.h"

namespace vg {

bool PlaybackLibrary::Load(const std::string& programFolder, std::string* error) {
    // Unloading first means a reload never mixes old and new bindings.
    Unload();
    if (!library_.Load(programFolder + kPlaybackLibraryFile, error)) return false;
    openBrowser = library_.Function<OpenBrowserFn>("OpenBrowser");
    closeBrowser = library_.Function<CloseBrowserFn>("CloseBrowser");
    simpleBrowser = library_.Function<SimpleBrowserFn>("SimpleBrowser");
    updateHotSpotWnd = library_.Function<UpdateHotSpotWndFn>("UpdateHotSpotWnd");
    updateHotSpotCamera = library_.Function<UpdateHotSpotCameraFn>("UpdateHotSpotCamera");
    setPtz = library_.Function<SetPtzFn>("SetPTZ");
    // Optional exports may stay null. A missing required export unbinds everything, so IsBound
    // stays false.
    if (!openBrowser || !closeBrowser || !updateHotSpotWnd) {
        if (error) *error = std::string(kPlaybackLibraryFile) + " lacks OpenBrowser, CloseBrowser or UpdateHotSpotWnd";
        Unload();
        return false;
    }
    return true;
}

int PlaybackLibrary::CloseAndUnload() {
    std::lock_guard<std::mutex> lock(lock_);
    const int closed = closeBrowser ? closeBrowser() : 1;
    openBrowser = nullptr;
    closeBrowser = nullptr;
    simpleBrowser = nullptr;
    updateHotSpotWnd = nullptr;
    updateHotSpotCamera = nullptr;
    setPtz = nullptr;
    // A zero answer means the window is busy: the library stays loaded, with nothing bound, for
    // the rest of the process.
    if (closed != 0) library_.Close();
    else library_.Release();
    return closed;
}

void PlaybackLibrary::Unload() {
    std::lock_guard<std::mutex> lock(lock_);
    openBrowser = nullptr;
    closeBrowser = nullptr;
    simpleBrowser = nullptr;
    updateHotSpotWnd = nullptr;
    updateHotSpotCamera = nullptr;
    setPtz = nullptr;
    library_.Close();
}

}  // namespace vg
