// The live view against the device simulator (offscreen): first frame, retries, clicks that move
// the camera, a picture that changes size mid-stream, and the motion marking.
#include <gtest/gtest.h>

#include <chrono>

#include "common/ui/ModalDialogs.h"
#include "steward/camera/LiveView.h"
#include "steward/camera/tests/CameraTestSupport.h"
#include "steward/core/DialogSupport.h"
#include "steward/core/tests/StewardTestSupport.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

using test::WaitFor;

// Shared fixture for the camera-view tests; the MarkMotion test at the end uses no fixture.
class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override { stest::App(); }
    stest::StewardFixture fixture;
};

TEST_F(LiveViewTest, FirstFrameReplacesThePlaceholderText) {
    test::SimCamera cam("5810", 8);
    ASSERT_TRUE(cam.ok());
    CLiveView view;
    view.resize(360, 288);
    view.SetCamera(cam.record, 1, CLiveImageThread::kPlain);
    view.show();
    EXPECT_EQ(Text(CLiveView::kNoPictureText).toStdString(), "No picture from the camera");
    vg::ui::SaveShot(view, stest::ShotFolder(), "liveview_placeholder");
    // The placeholder rendering is captured before Start so the later comparison proves that a
    // real frame replaced it.
    const QImage before = view.grab().toImage();
    view.Start();
    ASSERT_TRUE(WaitFor([&] { return view.HasFrame(); }, 20000));
    // Lets the repaint queued by the first frame run before the widget is grabbed again.
    QCoreApplication::processEvents();
    vg::ui::SaveShot(view, stest::ShotFolder(), "liveview_frame");
    EXPECT_NE(view.grab().toImage(), before);
    // Either the stream endpoint or the single-image endpoint counts, so the test does not depend
    // on which fetch path the worker took.
    EXPECT_GT(cam.sim->Count("/kivo-cgi/mjpg/video.cgi") + cam.sim->Count("/kivo-cgi/jpg/image.cgi"), 0);
    view.Stop();
    // Stop must both end the worker and drop the last frame, so a stopped view falls back to the
    // placeholder.
    EXPECT_FALSE(view.ImageWorker().IsRunning());
    EXPECT_FALSE(view.HasFrame());
}

TEST_F(LiveViewTest, RefusedCameraIsRetriedEveryTwoSeconds) {
    test::SimCamera cam("5810", 8);
    ASSERT_TRUE(cam.ok());
    // The simulator's auth401 fault stays on until it is reset, so every attempt is refused and no
    // frame can arrive.
    cam.sim->Fault("auth401", "1");
    CLiveView view;
    view.resize(360, 288);
    view.SetCamera(cam.record, 0, CLiveImageThread::kPlain);
    view.show();
    const auto start = std::chrono::steady_clock::now();
    view.Start();
    // Three runs means the first attempt plus two retries.
    ASSERT_TRUE(WaitFor([&] { return view.ImageWorker().Runs() >= 3; }, 20000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Two retries on a 2 s timer: at least about 4 s.
    EXPECT_GE(elapsed, std::chrono::milliseconds(3500));
    EXPECT_FALSE(view.HasFrame());
    EXPECT_TRUE(view.RetryTimerActive());
    vg::ui::SaveShot(view, stest::ShotFolder(), "liveview_refused");
    // Clearing the fault without calling Start again checks that the still-active retry timer
    // alone brings the picture back.
    cam.sim->Fault("auth401", "0");
    EXPECT_TRUE(WaitFor([&] { return view.HasFrame(); }, 20000));
    view.Stop();
}

TEST_F(LiveViewTest, ClickInTheMiddleCentresTheCameraOnNinetyNinety) {
    test::SimCamera cam("5340", 12);
    ASSERT_TRUE(cam.ok());
    CLiveView view;
    view.resize(360, 288);
    view.SetCamera(cam.record, 0, CLiveImageThread::kClickToMove);
    view.show();
    view.Start();
    cam.sim->ClearLog();
    // The point (180, 144) is exactly the centre of the 360 by 288 view.
    test::Click(view, QPoint(180, 144));
    ASSERT_TRUE(WaitFor([&] { return cam.sim->State().find("[1, 90, 90]") != std::string::npos; }, 20000))
        << cam.sim->State();
    view.Stop();
}

TEST_F(LiveViewTest, PictureSizeChangeReconnectsWithoutOverflow) {
    test::ScriptedFrames frames;
    CLiveView view;
    view.resize(360, 288);
    // The scripted source replaces the network fetch, which is why no camera record is passed
    // below.
    view.ImageWorker().SetSource(frames.Factory());
    view.SetCamera(nullptr, 0, CLiveImageThread::kMotion);
    view.show();
    view.Start();
    // Waiting for more than three fetches makes sure the size change lands mid-stream rather than
    // on the first picture.
    ASSERT_TRUE(WaitFor([&] { return view.HasFrame() && frames.fetches > 3; }));
    frames.SetSize(704, 576);  // larger than the buffers of this connection
    int width = 0;
    ASSERT_TRUE(WaitFor([&] {
        view.ImageWorker().WithDisplay([&](const vg::ViewFrame& f) { width = f.Width(); });
        return width == 704;
    }));
    // At least two opens shows that the larger picture forced a new connection instead of being
    // written into the old buffers.
    EXPECT_GE(frames.opens.load(), 2);
    frames.SetSize(176, 144);  // and smaller
    ASSERT_TRUE(WaitFor([&] {
        view.ImageWorker().WithDisplay([&](const vg::ViewFrame& f) { width = f.Width(); });
        return width == 176;
    }));
    view.Stop();
}

TEST(MarkMotion, CountsAndPaintsChangedPixels) {
    vg::ViewFrame prev, cur;
    ASSERT_TRUE(prev.Resize(4, 1));
    ASSERT_TRUE(cur.Resize(4, 1));
    const uint32_t p[4] = {0xff101010, 0xff101010, 0xff101010, 0xff101010};
    // With noise 2, only the pixels with d 6 and 16 are expected to count, giving 2.
    const uint32_t c[4] = {0xff101010, 0xff111111, 0xff121212, 0xff201010};  // d = 0, 3, 6, 16
    struct Case {
        int noise;
        int changed;
    } cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {6, 0}};
    for (const Case& k : cases) {
        // Both frames are refilled for each case because MarkMotion with the last argument true
        // paints changed pixels of cur in place.
        std::copy(p, p + 4, prev.Pixels());
        std::copy(c, c + 4, cur.Pixels());
        EXPECT_EQ(MarkMotion(cur, prev, k.noise, 0xffff0000, true), k.changed) << k.noise;
        int painted = 0;
        for (int i = 0; i < 4; ++i) painted += cur.Pixels()[i] == 0xffff0000;
        EXPECT_EQ(painted, k.changed);
    }
    // The 2 by 2 frame has the same four pixels as the 4 by 1 frames, so the check is on shape,
    // not pixel count.
    vg::ViewFrame other;
    ASSERT_TRUE(other.Resize(2, 2));
    EXPECT_EQ(MarkMotion(cur, other, 0, 0, false), 0);  // unequal sizes are not compared
}

}  // namespace
}  // namespace steward
