/*
 * Loads the immersive-view library and binds its five exports on an all-or-nothing basis. When any
 * export is missing, the library is closed again and every pointer is cleared.
 */
#include "monitor/camera/IpixLibrary.h"

void CIpixLibrary::Clear() {
    createInstance = nullptr;
    deleteInstance = nullptr;
    modifyInstance = nullptr;
    updateFrame = nullptr;
    moveCameraView = nullptr;
}

int CIpixLibrary::Load(const std::string& folder) {
    Unload();
    // Unloading first means a second Load replaces the earlier library instead of leaving it open.
    if (!library_.Load(folder + kFileName)) return 0;
    createInstance = library_.Function<VgIpixCreateInstance>("CreateInstance");
    deleteInstance = library_.Function<VgIpixDeleteInstance>("DeleteInstance");
    modifyInstance = library_.Function<VgIpixModifyInstance>("ModifyInstance");
    updateFrame = library_.Function<VgIpixUpdateFrame>("UpdateFrame");
    moveCameraView = library_.Function<VgIpixMoveCameraView>("MoveCameraView");
    if (createInstance && deleteInstance && modifyInstance && updateFrame && moveCameraView) return 1;
    Unload();
    return 0;
}

int CIpixLibrary::Unload() {
    // The pointers are cleared even when nothing was loaded.
    Clear();
    if (!library_.IsLoaded()) return 0;
    library_.Close();
    return 1;
}
