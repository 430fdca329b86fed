// The recorder keeps both video-server libraries: its driver list binds every export it
// requires and sees the event list, the audio and the pan/tilt/zoom exports.
#include <gtest/gtest.h>

#include "monitor/camera/DeviceDriverList.h"

namespace {

TEST(RecorderBindingTest, DriverListKeepsBothVideoServerLibraries) {
    vg::CDeviceDriverList list;
    ASSERT_GE(list.LoadAll(VIGIL_PROGRAM_DIR), 2);
    for (const std::string& skipped : list.Skipped()) {
        EXPECT_EQ(skipped.find("Kivo5810.dll"), std::string::npos) << skipped;
        EXPECT_EQ(skipped.find("Kivo5811.dll"), std::string::npos) << skipped;
    }
    struct Model {
        int deviceId;
        int cameras;
    } models[] = {{8, 4}, {11, 1}};
    for (const auto& m : models) {
        auto* driver = list.FindByDeviceId(m.deviceId);
        ASSERT_NE(driver, nullptr) << m.deviceId;
        EXPECT_EQ(driver->pfnQueryNumberOfCam(), m.cameras);
        EXPECT_EQ(driver->hasEventList, 1);  // QueryEvents and SetEvents
        EXPECT_EQ(driver->hasEventType, 0);
        EXPECT_EQ(driver->hasAudio, 1);
        EXPECT_NE(driver->pfnMoveCamera2, nullptr);
        EXPECT_NE(driver->pfnMoveToPresetPosition, nullptr);
        EXPECT_NE(driver->pfnQueryPresetPositions, nullptr);
        EXPECT_NE(driver->pfnSetPanTiltDriver, nullptr);
        EXPECT_NE(driver->pfnGetPTZPos, nullptr);
        EXPECT_EQ(driver->pfnDefineBootEvent(0), 0);
        // The device event programming the recorder does at start for a driver with an event list.
        VgTextList available{};
        EXPECT_EQ(driver->pfnQueryEvents(nullptr, &available), 8);
        VgTextListFree(&available);
    }
}

}  // namespace
