#pragma once
// A driver library of the program folder's "Devices/" loaded and bound by name, as the programs
// load them.
#include <gtest/gtest.h>

#include <string>

#include "common/driverapi/DriverApi.h"
#include "platform/DynamicLibrary.h"

namespace vg::test {

struct LoadedDriver {
    vg::DynamicLibrary lib;
#define VG_FIELD(name, type) type name = nullptr;
    VG_DRIVER_EXPORTS(VG_FIELD)
#undef VG_FIELD
    bool Load(const std::string& file) {
        std::string error;
        if (!lib.Load(std::string(VIGIL_PROGRAM_DIR) + "/Devices/" + file, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
#define VG_BIND(name, type) name = lib.Function<type>(#name);
        VG_DRIVER_EXPORTS(VG_BIND)
#undef VG_BIND
        return true;
    }
};

}  // namespace vg::test
