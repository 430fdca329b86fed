#pragma once
// The outside immersive-view library "iPIX.dll" of the program folder and its one entry point,
// which the camera properties offer for an immersive camera. No such library exists for this
// system on Linux; without it Load fails and the feature stays off.
#include "platform/DynamicLibrary.h"

namespace steward {

// Configuration(image bytes, image length, &Cx, &Cy, &Rx, &Ry): the library may change the four.
using PfnIpixConfiguration = int (*)(const unsigned char* image, int length, int* cx, int* cy, int* rx, int* ry);

class CIpixLoader {
public:
    // Frees a library loaded before, then loads "iPIX.dll" from the program folder and binds
    // "Configuration"; false (nothing kept) when either fails.
    bool Load();
    bool IsLoaded() const { return configuration_ != nullptr; }
    PfnIpixConfiguration Configuration() const { return configuration_; }

private:
    vg::DynamicLibrary library_;  // freed with the loader
    PfnIpixConfiguration configuration_ = nullptr;
};

}  // namespace steward
