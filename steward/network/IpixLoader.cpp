/*
 * Loads the immersive-view library and binds its entry point, clearing both first so a failed load
 * leaves nothing bound.
 */
#include "steward/network/IpixLoader.h"

namespace steward {

bool CIpixLoader::Load() {
    library_.Close();
    configuration_ = nullptr;
    if (!library_.Load("iPIX.dll")) return false;
    configuration_ = library_.Function<PfnIpixConfiguration>("Configuration");
    if (!configuration_) library_.Close();
    return configuration_ != nullptr;
}

}  // namespace steward
