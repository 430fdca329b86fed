// "Devprobe.dll": the setup wizard's automatic identification. GetInfo asks each driver library
// of the "Devices" folder beside this library, in name order, to identify the device at the
// address, and answers with the first that does (model type text and the device identifier).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/config/ConfigText.h"
#include "common/driverapi/DriverApi.h"
#include "platform/DynamicLibrary.h"
#include "platform/Export.h"

namespace {

constexpr size_t kBuffer = 512;  // the caller's buffers

std::vector<std::string> DriverFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".dll") != 0) continue;
            struct stat st {};
            if (::stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void CopyOut(char* out, const char* text) {
    std::snprintf(out, kBuffer, "%s", text);
}

}  // namespace

// host: the device's dotted address; returns non-zero when a driver identified the device,
// with the identifier (12 hexadecimal digits) in id and the driver's type text in type.
extern "C" VG_EXPORT int GetInfo(const char* host, int ftpPort, int httpPort, const char* password, char* id,
                                 char* type) {
    if (!host || !id || !type) return 0;
    char address[600];
    std::snprintf(address, sizeof address, "%s:%d:%d", host, ftpPort, httpPort);
    const std::string folder = vg::ModuleFolder(reinterpret_cast<const void*>(&GetInfo)) + "Devices/";
    for (const std::string& name : DriverFiles(folder)) {
        vg::DynamicLibrary driver;
        if (!driver.Load(folder + name)) continue;
        auto getInfo = driver.Function<PfnGetInfo>("GetInfo");
        if (!getInfo) continue;
        // Generous buffers: a driver writes the identifier and its type text.
        std::vector<char> hw(kBuffer, '\0'), model(kBuffer, '\0');
        if (getInfo(address, password ? password : "", hw.data(), model.data()) != 0) continue;
        hw.back() = model.back() = '\0';
        // Only a real identifier may become a file and section name.
        if (!vg::config::IsDeviceIdentifier(hw.data())) continue;
        CopyOut(id, hw.data());
        CopyOut(type, model.data());
        return 1;
    }
    return 0;
}
