// The immersive-view binding against stand-in libraries: all five exports bind or none does;
// a camera marked for the immersive view turns its view at once instead of queueing a move,
// and without the library it is a plain camera whose moves go to the device.
#include <gtest/gtest.h>

#include <string>

#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CameraCommands.h"
#include "monitor/camera/IpixLibrary.h"
#include "platform/DynamicLibrary.h"

namespace {

std::string Calls(const CIpixLibrary&) {
    vg::DynamicLibrary lib;  // the same file again: dlopen hands back the loaded copy
    if (!lib.Load(std::string(FAKE_IPIX_DIR) + "iPIX.dll")) return {};
    auto calls = lib.Function<const char* (*)()>("FakeIpixCalls");
    return calls ? calls() : "";
}

void LoadIpixCamera(CCameraChannel& channel) {
    channel.LoadSettings(vg::ProfileFile::Parse("[00408C000001]\nLabel=Dome\nIPIXEnabled=1\nIPIXEnabled1=1\n"
                                                "IPIXCx1=320\nIPIXCy1=240\nIPIXRx1=200\nIPIXRy1=190\n"),
                         vg::ProfileFile(), "/nonexistent/", "00408C000001", 1, nullptr);
}

}  // namespace

TEST(IpixBinding, AllFiveExportsOrNothing) {
    CIpixLibrary lib;
    EXPECT_EQ(lib.Load("/nonexistent-folder/"), 0);
    EXPECT_EQ(lib.Load(FAKE_IPIX_PARTIAL_DIR), 0);  // MoveCameraView missing
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.moveCameraView, nullptr);
    EXPECT_EQ(lib.Unload(), 0);
    ASSERT_EQ(lib.Load(FAKE_IPIX_DIR), 1);
    EXPECT_TRUE(lib.createInstance && lib.deleteInstance && lib.modifyInstance && lib.updateFrame && lib.moveCameraView);
    EXPECT_EQ(lib.Unload(), 1);
}

TEST(IpixBinding, AnImmersiveCameraTurnsItsViewAtOnceAndOtherwiseMovesThroughTheQueue) {
    CIpixLibrary lib;
    ASSERT_EQ(lib.Load(FAKE_IPIX_DIR), 1);
    CCameraCommandExecutor executor;
    {
        CCameraChannel channel;
        LoadIpixCamera(channel);
        channel.SetIpixLibrary(&lib);
        ASSERT_TRUE(channel.IsIpixView());
        int window = 0;
        EXPECT_EQ(channel.CreateIpixView(&window, 100, 100), 1);
        CCommandThread worker;
        worker.SetExecutor(&executor);
        worker.PostMove(&channel, 3);
        EXPECT_EQ(worker.Pending(), 0u);  // never queued: the view turned on this thread
        EXPECT_FALSE(worker.IsWorkerRunning());
        const std::string calls = Calls(lib);
        EXPECT_NE(calls.find("create 100 100 320 240 200 190\n"), std::string::npos) << calls;
        EXPECT_NE(calls.find("move 3\n"), std::string::npos) << calls;
        worker.PostMove(&channel, 4);
        EXPECT_NE(Calls(lib).find("move 4\n"), std::string::npos);
        worker.Close();
    }  // the channel deletes its view
    EXPECT_NE(Calls(lib).find("delete\n"), std::string::npos);

    // Without the library the same camera is a plain camera: its move is queued for the device.
    CCameraChannel plain;
    LoadIpixCamera(plain);
    EXPECT_FALSE(plain.IsIpixView());
    EXPECT_EQ(plain.CreateIpixView(nullptr, 100, 100), 0);
    CCommandThread worker;  // no executor: the queue only fills
    worker.PostMove(&plain, 3);
    EXPECT_EQ(worker.Pending(), 1u);
    EXPECT_EQ(executor.MoveAtOnce(&plain, 3), false);
}
