#include <gtest/gtest.h>

#include "monitor/camera/CameraSettings.h"

using namespace vg;

TEST(CameraSettings, FrameIntervalTable) {
    struct Case { int fps, fpsMode, lapse, lapseMode; int64_t ms; };
    const Case cases[] = {
        {0, 0, 0, 0, 0},         // nothing set: as fast as the device answers
        {7, 2, 0, 0, 142},       // frames a second
        {7, 1, 0, 0, 8571},      // frames a minute
        {7, 0, 0, 0, 514285},    // frames an hour
        {0, 0, 3, 2, 750},       // quarter seconds
        {0, 0, 3, 1, 3000},
        {0, 0, 2, 0, 120000},    // minutes
        {0, 0, 3, 9, 300},       // tenths
    };
    for (const auto& c : cases) EXPECT_EQ(FrameIntervalMs(c.fps, c.fpsMode, c.lapse, c.lapseMode), c.ms) << c.fps << "/" << c.lapse;
}

TEST(CameraSettings, ReadsTheCameraWithRecorderDefaults) {
    // Key spellings and case as the administration program writes them.
    ProfileFile ini = ProfileFile::Parse(
        "[00408C123456]\r\nLabel         = \"Gate\"\r\nLABEL1 = \"Drive\"\r\nIPAddress = 10.0.0.7\r\n"
        "FtpPort = 2121\r\nDefaultFtpPort = 0\r\nCom1Driver = 4\r\nCom2Driver = 9\r\nPtzDriver1 = 2\r\n"
        "NoOutputsMotion1 = 2\r\nOutputsMotion1_1 = \"Siren\"\r\nOutputsMotion1_2 = \"Light\"\r\n"
        "NoOutputsManual1 = 2000000000\r\nFPS1 = 5\r\nFPSMode1 = 2\r\nIPIXEnabled1 = 1\r\n");
    ProfileFile regions = ProfileFile::Parse("[00408C123456_1]\r\nNoEntries=3\r\nRegion0=1:2:3:4\r\nRegion1=junk\r\n");
    CameraSettings s = ReadCameraSettings(ini, regions, "00408C123456", 1);
    EXPECT_EQ(s.LogPrefix(), "[Gate] Drive");
    EXPECT_EQ(s.address, "10.0.0.7:2121:0");
    EXPECT_EQ(s.username, "0.0.0.0");  // the recorder's default for a missing user
    EXPECT_EQ(s.ptzDriver, 9);
    EXPECT_EQ(s.outputsMotion, (std::vector<std::string>{"Siren", "Light"}));
    EXPECT_EQ(s.outputsManual.size(), size_t(kMaxOutputEntries));  // a damaged count is clamped
    EXPECT_EQ(s.frameIntervalMs, 200);
    EXPECT_EQ(s.audioAgeMins, 120);
    EXPECT_EQ(s.ipixEnabled, 0);  // the camera switch counts only under the device switch
    // Region1 does not parse and is skipped; a missing Region2 reads "0:0:0:0", an empty region.
    ASSERT_EQ(s.regions.size(), 2u);
    EXPECT_FALSE(s.wholeFrame);
}

TEST(CameraSettings, RegionRules) {
    CameraSettings s;
    ReadMotionRegions(ProfileFile::Parse(""), "x_1", &s);
    EXPECT_TRUE(s.wholeFrame);  // no entry count: the whole frame
    s = CameraSettings{};
    ReadMotionRegions(ProfileFile::Parse("[x_1]\r\nNoEntries=0\r\n"), "x_1", &s);
    EXPECT_FALSE(s.wholeFrame);
    EXPECT_TRUE(s.regions.empty());
    s = CameraSettings{};
    ReadMotionRegions(ProfileFile::Parse("[x_1]\r\nNoEntries=2\r\nRegion0=4:4:8:8\r\nRegion1=0:0:32:32\r\n"), "x_1", &s);
    EXPECT_TRUE(s.wholeFrame);
    EXPECT_EQ(s.regions.size(), 2u);
    EXPECT_EQ(s.ptzDriver, 0);
}
