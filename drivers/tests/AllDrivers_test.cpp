// Every driver library of "Devices/" loads with dlopen and is kept by both binders: the
// recorder's driver list and the administration program's, with the flags each model's exports
// give it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/config/DeviceDriver.h"
#include "monitor/camera/DeviceDriverList.h"

namespace {

// One row for each driver library: its expected device id, camera count and flags.
struct Model {
    const char* file;
    int deviceId;
    int cameras;
    int audio;      // the recorder's hasAudio
    int eventList;  // hasEventList
    bool ptzDevice; // QueryIsPTZDevice
};
const Model kModels[] = {
    {"Kivo5810.dll", 8, 4, 1, 1, false}, {"Kivo5811.dll", 11, 1, 1, 1, false}, {"Kivo5630.dll", 10, 1, 1, 0, false},
    {"Kivo5320.dll", 6, 1, 1, 0, false}, {"Kivo5300.dll", 5, 1, 1, 0, false},  {"Kivo5340.dll", 12, 1, 0, 0, true},
};

// Other libraries may share the folder; none of the six models may be among the skipped.
void ExpectNoModelSkipped(const std::vector<std::string>& skipped) {
    // Each skipped line is checked against every model's file name, so a skip of any of the six
    // fails and names both.
    for (const auto& line : skipped)
        for (const auto& m : kModels) EXPECT_EQ(line.find(m.file), std::string::npos) << line;
}

TEST(AllDriversTest, EveryLibraryLoadsWithDlopen) {
    std::set<std::string> found;
    // Only file names are kept, so the presence check below works without the full path.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VIGIL_PROGRAM_DIR) + "/Devices"))
        found.insert(entry.path().filename().string());
    for (const auto& m : kModels) {
        // A missing file is reported here, and the dlopen below then stops this test.
        EXPECT_TRUE(found.count(m.file)) << m.file;
        const std::string path = std::string(VIGIL_PROGRAM_DIR) + "/Devices/" + m.file;
        // RTLD_NOW resolves every symbol at load, so an unresolved import fails here and not at a
        // later call; RTLD_LOCAL keeps each library's symbols out of the next one's lookups.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // These fourteen exports are required of every model, whatever its flags.
        for (const char* name : {"OpenConnection", "GetImage2", "CloseConnection2", "ConfigDevice2", "GetInfo",
                                 "ChangePassword", "QueryDeviceTypeStr", "QueryDeviceId", "QueryNumberOfCam",
                                 "QueryNoInput", "QueryPtzSupported", "BeginDefineEvent", "DefineEvent",
                                 "EndDefineEvent"})
            EXPECT_NE(dlsym(handle, name), nullptr) << m.file << " " << name;
        // QueryDeviceId is called through PfnQueryInt, a function taking nothing and returning
        // int.
        auto deviceId = reinterpret_cast<PfnQueryInt>(dlsym(handle, "QueryDeviceId"));
        ASSERT_NE(deviceId, nullptr);
        EXPECT_EQ(deviceId(), m.deviceId) << m.file;  // its language library was found
        // Each handle is closed before the next library is opened.
        dlclose(handle);
    }
}

TEST(AllDriversTest, TheRecordersBinderKeepsEveryModel) {
    vg::CDeviceDriverList list;
    // At least six, because other libraries may share the folder and add to the count.
    ASSERT_GE(list.LoadAll(VIGIL_PROGRAM_DIR), 6);
    ExpectNoModelSkipped(list.Skipped());
    for (const auto& m : kModels) {
        auto* driver = list.FindByDeviceId(m.deviceId);
        ASSERT_NE(driver, nullptr) << m.file;
        EXPECT_EQ(driver->pfnQueryNumberOfCam(), m.cameras) << m.file;
        EXPECT_EQ(driver->hasAudio, m.audio) << m.file;
        // The recorder keeps audio and event list support as 0 or 1 integers.
        EXPECT_EQ(driver->hasEventList, m.eventList) << m.file;
    }
}

TEST(AllDriversTest, TheAdministrationProgramsBinderKeepsEveryModel) {
    vg::config::CDeviceDriverList list;
    ASSERT_GE(list.LoadAll(VIGIL_PROGRAM_DIR), 6);
    ExpectNoModelSkipped(list.Skipped());
    for (const auto& m : kModels) {
        auto* driver = list.FindByDeviceId(m.deviceId);
        ASSERT_NE(driver, nullptr) << m.file;
        // The administration binder exposes exports through its fn table; every model must provide
        // ConfigDevice2.
        EXPECT_NE(driver->fn.ConfigDevice2, nullptr) << m.file;
        EXPECT_EQ(driver->NumberOfCameras(), m.cameras) << m.file;
        EXPECT_EQ(driver->IsPtzDevice(), m.ptzDevice) << m.file;
        // This binder keeps hasAudio as a bool, so audio 1 must read as true.
        EXPECT_EQ(driver->hasAudio, m.audio == 1) << m.file;
        // Looking a model up by its own type name must return the same entry found by its device
        // id.
        EXPECT_EQ(driver, list.FindByTypeName(driver->TypeName())) << m.file;
    }
}

}  // namespace
