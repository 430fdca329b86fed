#pragma once
// The recorder's binding record of one device-driver library: one function pointer per export
// of the driver family, null when the library lacks that export. Every caller tests the pointer
// (or the flag) before calling. Filling the record from a loaded library is the driver binder's
// job; tests fill it with fakes.
#include <cstdint>

#include "common/driverapi/DriverApi.h"

namespace vg {
class DynamicLibrary;
}

class CDeviceDriver {
public:
    CDeviceDriver() = default;
    // Does not unload the library: whoever loaded it does.
    virtual ~CDeviceDriver() = default;

    // The loaded library; null when nothing is loaded. Handed on to the event generators.
    const vg::DynamicLibrary* hModule = nullptr;
    int32_t hasAudio = 0;      // audio exports present and QueryAudioInputs() > 0
    int32_t hasEventType = 0;  // QueryEventType present
    int32_t hasEventList = 0;  // QueryEvents and SetEvents both present

#define VG_DEVICE_DRIVER_FIELD(name, type) type pfn##name = nullptr;
    VG_DRIVER_EXPORTS(VG_DEVICE_DRIVER_FIELD)
#undef VG_DEVICE_DRIVER_FIELD

    // Derives the two event flags from the pointers (hasAudio needs a call, so the binder sets it).
    void UpdateEventFlags() {
        hasEventType = pfnQueryEventType != nullptr;
        hasEventList = pfnQueryEvents != nullptr && pfnSetEvents != nullptr;
    }
};
