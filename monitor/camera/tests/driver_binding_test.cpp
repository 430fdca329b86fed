#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "monitor/camera/DeviceDriverList.h"

using namespace vg;

TEST(DeviceDriverList, KeepsCompleteLibrariesInNameOrder) {
    // A file that is no library at all sits beside the fakes.
    std::ofstream(std::string(CAMERA_FAKES) + "Devices/Z_NotALibrary.dll") << "not an ELF file";
    CDeviceDriverList list;
    EXPECT_EQ(list.LoadAll(CAMERA_FAKES), 2);       // B lacks GetImage2, Z does not load
    EXPECT_EQ(list.Skipped().size(), 2u);
    CDeviceDriver* first = list.FindByDeviceId(7);  // A and C both report 7: the first listed wins
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, list.GetAt(0));
    EXPECT_EQ(first->hasAudio, 0);       // audio exports present, but no audio input
    EXPECT_EQ(first->hasEventList, 0);   // QueryEvents without SetEvents
    EXPECT_EQ(first->pfnMoveCamera2, nullptr);
    EXPECT_EQ(list.GetAt(1)->hasAudio, 1);
    EXPECT_EQ(list.FindByDeviceId(8), nullptr);
    list.UnloadAll();
    EXPECT_EQ(list.GetSize(), 0);
}

TEST(DeviceDriverList, MissingFolderGivesEmptyList) {
    CDeviceDriverList list;
    EXPECT_EQ(list.LoadAll("/nonexistent/program/"), 0);
    EXPECT_EQ(list.FindByDeviceId(7), nullptr);
}
