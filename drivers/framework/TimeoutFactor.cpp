/*
 * Reads a one-digit time-out multiplier from a file in the driver module's folder, or from a
 * folder set for tests. The override is shared through g_mu. A reader copies it under the lock and
 * opens the file after releasing it.
 */
#include "drivers/framework/TimeoutFactor.h"

#include <cstdio>
#include <mutex>

#include "platform/DynamicLibrary.h"

namespace vg::drv {

namespace {
std::mutex g_mu;
std::string g_override;
}  // namespace

std::string DriverModuleFolder() {
    // Computed once, from the address of this function, which locates the module that holds this
    // code.
    static const std::string folder = ModuleFolder(reinterpret_cast<const void*>(&DriverModuleFolder));
    return folder;
}

void SetTimeoutFolderOverride(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_override = folder;
    if (!g_override.empty() && g_override.back() != '/') g_override += '/';
}

int ReadTimeoutFactor() {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        folder = g_override;
    }
    if (folder.empty()) folder = DriverModuleFolder();
    FILE* file = std::fopen((folder + "InetTimeout.dat").c_str(), "rb");
    if (file == nullptr) return 1;
    int c = std::fgetc(file);
    std::fclose(file);
    if (c < '1' || c > '9') return 1;
    // A first byte of '3' gives 3.
    return c - '0';
}

}  // namespace vg::drv
