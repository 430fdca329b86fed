// The camera list from a settings file written by the configuration library.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "browser/engine/CameraSettings.h"
#include "common/config/MainSettings.h"
#include "platform/tests/TempFolder.h"

namespace {

using vg::browser::LoadScreenSettings;
namespace cfg = vg::config;

// Stub driver facts: everything is fixed except the camera count, which the fixture sets to 4 for
// the server and 1 for the camera.
class Facts : public cfg::DriverFacts {
public:
    explicit Facts(int cameras) : cameras_(cameras) {}
    int DeviceId() const override { return 8; }
    int NumberOfCameras() const override { return cameras_; }
    bool IsPtzDevice() const override { return false; }
    std::string TypeName() const override { return "Video server"; }

private:
    int cameras_;
};

struct BrowseCameraListFixture : ::testing::Test {
    // A four-camera video server "Hall" with audio, and a camera "Gate".
    vg::ProfileFile Write(int width, int hotSpotMode, int hotSpotWidth) {
        // The screen width and hot spot settings decide the slot count, as the table in
        // SlotsFollowTheHotSpotMode shows.
        settings.screen.Width = width;
        settings.screen.HotSpotMode = hotSpotMode;
        settings.screen.HotSpotWidth = hotSpotWidth;
        cfg::CDeviceMap devices;
        auto hall = std::make_unique<cfg::CDeviceRecord>();
        hall->identifier = "00408C000001";
        hall->Label = "Hall";
        hall->AudioSupport = 1;
        hall->IPIXEnabled = 1;
        // The record keeps a pointer to a fixture member, so the Facts must live at least as long
        // as the device map, which is saved before Write returns.
        hall->driver = &server;
        for (int i = 0; i < 4; ++i) {
            hall->cameras[i].Label = "Cam" + std::to_string(i + 1);
            hall->cameras[i].DatabasePath = "/db/hall" + std::to_string(i + 1) + "/";
            hall->cameras[i].DbLimitCount = 1000 * (i + 1);
        }
        // Only Hall's second camera carries its own IPIX flag, so the first camera reads 0 even
        // though the device flag is 1.
        hall->cameras[1].IPIXEnabled = 1;
        devices.SetAt(std::move(hall));
        auto gate = std::make_unique<cfg::CDeviceRecord>();
        gate->identifier = "00408C000002";
        gate->Label = "Gate";
        gate->driver = &camera;
        gate->cameras[0].Label = "Front";
        devices.SetAt(std::move(gate));
        std::string error;
        // The settings are saved to a file and loaded back, so the test reads only what the writer
        // put into the file.
        EXPECT_TRUE(cfg::SaveMainSettings(dir / "Vigilor2.ini", settings, devices, nullptr, &error)) << error;
        return vg::ProfileFile::Load(dir / "Vigilor2.ini");
    }
    vg::test::TempFolder dir;
    cfg::MainSettings settings;
    Facts server{4}, camera{1};
};

TEST_F(BrowseCameraListFixture, CamerasOfTheLayoutInSlotOrder) {
    // A cell is a slot index holding a device section and a zero-based camera index; index 1 of
    // Hall is "Cam2", which GetCameraNumber reports as 2. Slot 2 is left empty.
    settings.cells[0] = {"00408C000001", 1};
    settings.cells[1] = {"00408C000002", 0};
    settings.cells[3] = {"00408C000001", 0};
    // Width 2 in mode 0 gives a 2 x 2 layout, hence the four slots counted below.
    const vg::ProfileFile ini = Write(2, 0, 1);
    auto list = LoadScreenSettings(ini, "[Hall] Cam1");
    EXPECT_EQ(list.slotCount, 4);
    ASSERT_EQ(list.cameras.size(), 3u) << "the empty slot is skipped";
    EXPECT_EQ(list.cameras[0]->GetCaption(), "[Hall] Cam2");
    EXPECT_EQ(list.cameras[1]->GetCaption(), "[Gate] Front");
    EXPECT_EQ(list.cameras[2]->GetCaption(), "[Hall] Cam1");
    // The preset "[Hall] Cam1" is the third camera in the list, at index 2.
    EXPECT_EQ(list.selectedCamera, 2);
    EXPECT_EQ(list.listSelection, 2);
    EXPECT_EQ(list.cameras[0]->GetDatabasePath(), "/db/hall2/");
    EXPECT_EQ(list.cameras[0]->GetLimitCount(), 2000);
    EXPECT_EQ(list.cameras[0]->GetDeviceSection(), "00408C000001");
    EXPECT_EQ(list.cameras[0]->GetCameraNumber(), 2);
    EXPECT_FALSE(list.cameras[0]->HasAudio()) << "camera 2 of a device with audio has none";
    EXPECT_TRUE(list.cameras[2]->HasAudio());
    EXPECT_FALSE(list.cameras[1]->HasAudio());
    EXPECT_EQ(list.cameras[0]->GetIpixEnabled(), 1);
    EXPECT_EQ(list.cameras[2]->GetIpixEnabled(), 0) << "the camera's own flag once the device has one";

    // An empty preset selects the first camera, and a caption that no camera has selects -1.
    EXPECT_EQ(LoadScreenSettings(ini, "").selectedCamera, 0) << "no preset: the first camera";
    auto none = LoadScreenSettings(ini, "[Hall] Nobody");
    EXPECT_EQ(none.selectedCamera, -1);
    EXPECT_EQ(none.listSelection, -1);
}

// Labels written on Windows (Windows-1252 bytes) are captions of their letters, and the camera
// the recorder names by the same letters is the one selected.
TEST_F(BrowseCameraListFixture, LabelsWrittenInWindows1252AreShownAndFoundByTheirLetters) {
    settings.cells[0] = {"00408C000002", 0};
    Write(1, 0, 1);
    std::ifstream in(dir / "Vigilor2.ini", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The quoted labels in the written file are replaced by their letters as single Windows-1252
    // bytes, while the expected caption holds the same letters in UTF-8.
    for (auto [from, to] : {std::pair<std::string, std::string>{"\"Gate\"", "\"Gat\xe9\""}, {"\"Front\"", "\"T\xfcr\""}})
        text.replace(text.find(from), from.size(), to);
    // The edited text is parsed directly, so the changed bytes are exactly what gets read.
    const vg::ProfileFile ini = vg::ProfileFile::Parse(text);
    const std::string caption = "[Gat\xc3\xa9] T\xc3\xbcr";
    const auto list = LoadScreenSettings(ini, caption);
    ASSERT_EQ(list.cameras.size(), 1u);
    EXPECT_EQ(list.cameras[0]->GetCaption(), caption);
    EXPECT_EQ(list.selectedCamera, 0);
}

TEST_F(BrowseCameraListFixture, SlotsFollowTheHotSpotMode) {
    struct Case {
        int width, mode, hot, slots;
    } cases[] = {{3, 1, 2, 5}, {3, 0, 2, 9}, {3, 2, 1, 9}, {3, 3, 1, 0}, {4, 1, 1, 15}};
    for (const Case& c : cases) EXPECT_EQ(LoadScreenSettings(Write(c.width, c.mode, c.hot), "").slotCount, c.slots);
    EXPECT_EQ(LoadScreenSettings(vg::ProfileFile(), "").cameras.size(), 0u) << "no file: 1 x 1 in mode 1, no slot";
    auto damaged = vg::ProfileFile::Parse("[Screen]\nWidth=100000\nHeight=100000\nHotSpotMode=0\n");
    // A 100000 x 100000 screen is capped at kMaxScreenSlots slots.
    EXPECT_EQ(LoadScreenSettings(damaged, "").slotCount, vg::browser::kMaxScreenSlots);
}

}  // namespace
