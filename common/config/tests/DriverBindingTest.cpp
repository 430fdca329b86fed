// Binding the driver libraries of the "Devices" folder, and the device record's driver calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestConfig.h"
#include "common/config/DeviceDriver.h"

namespace vg::config::test {
namespace {

class ConfigDriverFolder : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(folder_.File("Devices/Sub.dll"));
        for (const char* name : {"A_Four.dll", "B_Ptz.dll", "C_NoInfo.dll", "D_Dup.dll"})
            fs::copy_file(std::string(CONFIG_FAKE_DRIVERS) + name, folder_.File(std::string("Devices/") + name));
        WriteFile(folder_.File("Devices/Broken.dll"), "not a library");
        WriteFile(folder_.File("Devices/Readme.txt"), "not a driver");
        ASSERT_EQ(list_.LoadAll(folder_.Path()), 3);
    }

    static std::string Log(const CDeviceDriver& d) {
        auto* fn = reinterpret_cast<const char* (*)()>(Symbol(d, "FakeLog"));
        return fn ? fn() : "";
    }
    static void* Symbol(const CDeviceDriver& d, const char* name) {
        DynamicLibrary lib;  // a second handle to the same, already loaded library
        lib.Load(d.Path());
        return lib.Symbol(name);
    }

    TempFolder folder_;
    CDeviceDriverList list_;
};

TEST_F(ConfigDriverFolder, LoadsLibrariesWithTheRequiredExportsInNameOrder) {
    EXPECT_EQ(list_.GetAt(0)->TypeName(), "FAKE FOUR");
    EXPECT_EQ(list_.GetAt(1)->TypeName(), "Fake PTZ");
    EXPECT_EQ(list_.GetAt(2)->TypeName(), "DUPLICATE");
    EXPECT_EQ(list_.Skipped().size(), 2u);  // the file that is no library, the one without GetInfo
    // The library without OpenConnection is accepted; the other optional exports decide the flags.
    EXPECT_EQ(list_.GetAt(1)->fn.OpenConnection, nullptr);
    EXPECT_TRUE(list_.GetAt(0)->hasAudio);
    EXPECT_FALSE(list_.GetAt(0)->hasEventList);
    EXPECT_TRUE(list_.GetAt(1)->IsPtzDevice());
    EXPECT_FALSE(list_.GetAt(0)->IsPtzDevice());
}

TEST_F(ConfigDriverFolder, FindsDriversByModelNumberAndByTypeTextIgnoringCase) {
    EXPECT_EQ(list_.FindByDeviceId(8), list_.GetAt(0));  // the first of two with the same model number
    EXPECT_EQ(list_.FindByDeviceId(12), list_.GetAt(1));
    EXPECT_EQ(list_.FindByDeviceId(20), nullptr);
    EXPECT_EQ(list_.FindByTypeName("fake ptz"), list_.GetAt(1));
    EXPECT_EQ(list_.FindByTypeName("FAKE"), nullptr);
    EXPECT_EQ(list_.Lookup()(8), list_.GetAt(0));
}

TEST_F(ConfigDriverFolder, RecordsCallTheDriverWithTheAddressTextAndCameraNumber) {
    CDeviceDriver* four = list_.GetAt(0);
    auto clear = reinterpret_cast<void (*)()>(Symbol(*four, "FakeClearLog"));
    ASSERT_NE(clear, nullptr);
    clear();
    CDeviceRecord r;
    r.driver = four;
    r.IPAddress = "10.0.0.5";
    r.FtpPort = 2121;
    r.DefaultFtpPort = 1;
    r.DefaultHttpPort = 1;
    r.Password = "pw";
    r.cameras[2].Halfsize = 1;
    EXPECT_EQ(r.GetAddress(), "10.0.0.5:21:80");
    EXPECT_EQ(r.OpenConnection(2), 1);
    unsigned char* jpeg = nullptr;
    EXPECT_EQ(r.GetImage(2, &jpeg), 3);
    ASSERT_NE(jpeg, nullptr);
    std::free(jpeg);
    r.CloseConnection(2);
    EXPECT_TRUE(r.HasPtzDrivers());

    std::time_t now = 1000;
    r.clock = [&] { return now; };
    r.MoveCamera(0, 1);
    r.PtzCamera(0, 1, 2, 3);  // the same second: dropped
    now = 1001;
    r.PtzCamera(0, 1, 2, 3);
    EXPECT_EQ(Log(*four),
              "OpenConnection 10.0.0.5:21:80 pw 1 3\nGetImage2 10.0.0.5:21:80 3\nCloseConnection2 10.0.0.5:21:80 3\n"
              "MoveCamera2 10.0.0.5:21:80 1 1\nPTZCamera 10.0.0.5:21:80 1 0 1 2 3\n");

    // The device's presets replace the list; the patrol keeps only names that still exist.
    CPtzPresetList presets;
    presets.AddPreset(CPtzPreset("Door", 1, 1, 1, false));
    presets.AddPreset(CPtzPreset("Old", 1, 1, 1, false));
    presets.patrol.positions = {"Door", "Old"};
    ASSERT_TRUE(r.QueryPresetPositions(3, presets));
    ASSERT_EQ(presets.GetCount(), 2);
    EXPECT_EQ(presets.GetAt(1).name, "Gate");
    EXPECT_TRUE(presets.GetAt(0).deviceDefined);
    EXPECT_EQ(presets.patrol.positions, (std::vector<std::string>{"Door"}));

    // Presets and the password change reach a device on its own ports, not the default ones.
    clear();
    r.DefaultFtpPort = 0;
    r.DefaultHttpPort = 0;
    r.HttpPort = 8080;
    r.Username = "root";
    ASSERT_TRUE(r.QueryPresetPositions(2, presets));
    r.MoveToPresetPosition(2, "Gate");
    EXPECT_EQ(r.ChangePassword("new"), 1);
    EXPECT_EQ(Log(*four),
              "QueryPresetPositions 10.0.0.5:2121:8080 2 25\nMoveToPresetPosition 10.0.0.5:2121:8080 2 Gate\n"
              "ChangePassword 10.0.0.5:2121:8080 root pw new\n");
    r.DefaultFtpPort = 1;
    r.DefaultHttpPort = 1;

    // A clock set back an hour paces from the new time instead of holding every command.
    clear();
    now = 1001 - 3600;
    r.MoveCamera(0, 2);
    r.MoveCamera(0, 3);  // the same second: dropped
    EXPECT_EQ(Log(*four), "MoveCamera2 10.0.0.5:21:80 1 2\n");
}

TEST_F(ConfigDriverFolder, AMissingOptionalExportGivesZeroAndAPtzDeviceForcesItsPortValues) {
    CDeviceRecord r;
    r.driver = list_.FindByDeviceId(12);
    r.Com1Driver = 7;
    r.cameras[0].PtzDriver = 2;
    r.cameras[0].PtzAddress = 9;
    EXPECT_EQ(r.OpenConnection(0), 0);
    int pan = 0, tilt = 0, zoom = 0;
    EXPECT_EQ(r.GetPtzPosition(0, pan, tilt, zoom), 0);
    EXPECT_EQ(r.GetCom1Driver(), 1);
    EXPECT_EQ(r.GetPtzDriver(0), 1);
    EXPECT_EQ(r.GetPtzAddress(0), 1);
}

}  // namespace
}  // namespace vg::config::test
