// Kivo5340.dll against the simulator's 5340 profile: each export and the request it sends.
#include <gtest/gtest.h>

#include <QSlider>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/tests/DevSim.h"
#include "drivers/framework/ui/tests/DialogDriver.h"
#include "drivers/kivo5810/tests/LoadedDriver.h"

namespace {

// One simulator and one loaded driver serve the whole suite. SetUp clears the request log so each
// test sees only its own requests, and stops the test if either failed to start.
class Kivo5340Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new vg::test::DevSim({"--profile", "5340", "--fps", "25"});
        driver_ = new vg::test::LoadedDriver;
        driver_->Load("Kivo5340.dll");
    }
    static void TearDownTestSuite() {
        delete driver_;
        delete sim_;
    }
    void SetUp() override {
        ASSERT_TRUE(sim_->ok());
        ASSERT_TRUE(driver_->lib.IsLoaded());
        sim_->ClearLog();
        address_ = sim_->address();
    }
    std::string address_;
    static vg::test::DevSim* sim_;
    static vg::test::LoadedDriver* driver_;
};
vg::test::DevSim* Kivo5340Test::sim_ = nullptr;
vg::test::LoadedDriver* Kivo5340Test::driver_ = nullptr;

// Missing symbols must resolve to null, and every constant must match the model traits and
// exports.
TEST_F(Kivo5340Test, ExportsAndConstants) {
    auto& d = *driver_;
    for (const char* absent : {"StartAudio", "StopAudio", "QueryAudioInputs", "QueryNoOutput", "TriggerOutput",
                               "QueryEvents", "SetEvents", "QueryInterface"})
        EXPECT_EQ(d.lib.Symbol(absent), nullptr) << absent;
    struct Row {
        PfnQueryInt query;
        int value;
    } rows[] = {{d.QueryDeviceId, 12}, {d.QueryNumberOfCam, 1}, {d.QueryNoInput, 0}, {d.QueryPtzPorts, 1},
                {d.QueryPTZPos, 1},    {d.QueryPtzMoveAdvanced, 1}, {d.QueryPtzZoomRel, 1}, {d.QueryIsPTZDevice, 1},
                {d.QuerySendFtp, 1},   {d.QueryChangePorts, 1}};
    for (const auto& r : rows) {
        ASSERT_NE(r.query, nullptr);
        EXPECT_EQ(r.query(), r.value);
    }
    char text[256] = {};
    // 10 is the nine characters of the type text plus one.
    EXPECT_EQ(d.QueryDeviceTypeStr(text), 10);
    EXPECT_STREQ(text, "KIVO 5340");
    char buffers[20][256] = {};
    char* names[20];
    for (int i = 0; i < 20; ++i) names[i] = buffers[i];
    // Twenty 256-byte buffers give the export room beyond the two names it writes.
    EXPECT_EQ(d.QueryPtzSupported(names), 2);
    EXPECT_STREQ(names[0], "Disabled");
    EXPECT_STREQ(names[1], "Enabled");
    EXPECT_EQ(d.QueryIsAbsolute(7), 1);
}

TEST_F(Kivo5340Test, OneConnectionWhateverTheChannelReadByThePartParser) {
    auto& d = *driver_;
    ASSERT_EQ(d.OpenConnection(address_.c_str(), "pass", 1, 3), 1);
    // The traits key the connection by address alone, so a second open with another channel and
    // password reuses the first.
    ASSERT_EQ(d.OpenConnection(address_.c_str(), "other", 0, 1), 1);  // the same connection
    for (int channel : {3, 1, 9}) {
        unsigned char* jpeg = nullptr;
        const int n = d.GetImage2(address_.c_str(), channel, &jpeg);
        ASSERT_GT(n, 4) << channel;
        // Every channel gets a frame beginning with the JPEG start marker 0xFF 0xD8, since the
        // channel is not checked.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        std::free(jpeg);
    }
    d.CloseConnection2(address_.c_str(), 5);
    unsigned char* jpeg = nullptr;
    EXPECT_EQ(d.GetImage2(address_.c_str(), 3, &jpeg), 0);
    // Only one stream request serves all three frames. It asks for fullsize because the size flag
    // was set, and for compression 30 as held by the simulator, which the last test restores.
    const auto streams = sim_->LogLines("GET /kivo-cgi/mjpg/video.cgi");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0],
              "GET /kivo-cgi/mjpg/video.cgi?motion=0&camera=3&showlength=1&resolution=fullsize&compression=30");
}

TEST_F(Kivo5340Test, PanTiltZoomRequestLines) {
    auto& d = *driver_;
    struct Row {
        std::function<void()> call;
        const char* line;
    } rows[] = {
        {[&] { d.PTZCamera(address_.c_str(), 1, 5, 180, 180, 999); },
         "GET /kivo-cgi/com/ptz.cgi?camera=1&pan=100&tilt=30&zoom=9999&speed=999"},
        {[&] { d.PTZCamera(address_.c_str(), 1, 0, 90, 90, 0); },
         "GET /kivo-cgi/com/ptz.cgi?camera=1&pan=50&tilt=15&zoom=0&speed=999"},
        {[&] { d.MoveCamera2(address_.c_str(), 1, 6); }, "GET /kivo-cgi/com/ptz.cgi?camera=1&rzoom=2500"},
        {[&] { d.ZoomCamera2(address_.c_str(), 1, 0, 999); }, "GET /kivo-cgi/com/ptz.cgi?camera=1&zoom=9999"},
    };
    // Each row must send exactly one ptz.cgi line. speed=999 appears whatever the third argument,
    // and caller 180, 180, 999 become 100, 30, 9999 on the device.
    for (const auto& row : rows) {
        sim_->ClearLog();
        row.call();
        const auto lines = sim_->LogLines("GET /kivo-cgi/com/ptz.cgi");
        ASSERT_EQ(lines.size(), 1u) << row.line;
        EXPECT_EQ(lines[0], row.line);
    }
    // Moves to a known point so the read-back can be checked against the inverse scaling.
    d.PTZCamera(address_.c_str(), 1, 0, 90, 90, 0);
    int pan = 0, tilt = 0, zoom = -1;
    ASSERT_EQ(d.GetPTZPos(address_.c_str(), 1, 3, &pan, &tilt, &zoom), 1);
    EXPECT_EQ(pan, 90);  // 50 of 100
    EXPECT_EQ(tilt, 90);  // 15 of 30
    EXPECT_EQ(zoom, 0);
}

// With whole matching, a product number of 5340A no longer counts as this model, and GetInfo
// returns 2 instead of 0. The parameter is set back for later tests.
TEST_F(Kivo5340Test, GetInfoComparesTheWholeProductNumber) {
    char hw[13] = {}, model[256] = {};
    EXPECT_EQ(driver_->GetInfo(address_.c_str(), "pass", hw, model), 0);
    EXPECT_STREQ(hw, "00408C123456");
    EXPECT_STREQ(model, "KIVO 5340");
    sim_->Control("/devsim/setparam?BRAND.PRODNBR=5340A");
    EXPECT_EQ(driver_->GetInfo(address_.c_str(), "pass", hw, model), 2);
    sim_->Control("/devsim/setparam?BRAND.PRODNBR=5340");
}

// EndDefineEvent programs nothing, so the simulator receives no request at all.
TEST_F(Kivo5340Test, AlarmsAreDefinedButNothingIsProgrammed) {
    auto& d = *driver_;
    EXPECT_EQ(d.BeginDefineEvent(address_.c_str(), "root", "pass", 1), 1);
    EXPECT_EQ(d.DefineEvent("/I1", "127.0.0.1", "21", "Door", 0), 1);
    EXPECT_EQ(d.EndDefineEvent(address_.c_str(), "root", "pass"), 1);
    EXPECT_EQ(d.DefineBootEvent(0), 0);
    EXPECT_TRUE(sim_->LogText().empty());
}

TEST_F(Kivo5340Test, SettingsDialogEditsTheCamerasImage) {
    vg::test::TestApplication();
    int flags[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int changed = 0;
    // The handler is registered before ConfigDevice2, which blocks in the modal dialog named 129.
    // It sets slider 1026 to 70 and clicks 1020 and then 1.
    vg::test::WhenModal("129", [](QWidget* dialog) {
        vg::test::Control<QSlider>(dialog, 1026)->setValue(70);
        vg::test::Click(dialog, 1020);
        vg::test::Click(dialog, 1);
    });
    driver_->ConfigDevice2(address_.c_str(), "root", "pass", 1, flags, &changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(flags[0], 0);
    const auto writes = sim_->LogLines("GET /kivo-cgi/admin/setparam.cgi?Image1.Compression=");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "GET /kivo-cgi/admin/setparam.cgi?Image1.Compression=70");
    EXPECT_EQ(sim_->Param("Image1.Compression"), "70");
    // Restores the compression that the stream test expects.
    sim_->Control("/devsim/setparam?Image1.Compression=30");
}

}  // namespace
