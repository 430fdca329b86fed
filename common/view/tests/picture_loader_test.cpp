// A window asks for pictures and goes on: the decode runs on the decoder's thread, the window
// thread serves its events meanwhile, and of the pictures asked for while one decodes only the
// newest arrives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/view/PictureDecoder.h"
#include "common/view/PictureLoader.h"
#include "common/view/tests/HeldDecode.h"
#include "common/view/tests/ProgressiveJpeg.h"

namespace {

using namespace std::chrono_literals;

void App() {
    static int argc = 1;
    static char name[] = "view_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// Runs the event loop until done() or the bound passes; false on the bound.
bool Until(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PictureLoader, TheWindowThreadGoesOnWhileAPictureDecodesAndOnlyTheNewestArrives) {
    App();
    vg::test::HeldDecode held;
    vg::PictureDecoder decoder;
    decoder.SetDecode(held.Fn());
    std::vector<int> shown;
    vg::PictureLoader loader(nullptr, [&](vg::ViewFrame& f, bool decoded) {
        shown.push_back(decoded ? int(f.Pixels()[0]) : -1);
    }, decoder);

    const uint8_t one = 1, two = 2, three = 3;
    loader.Load(&one, 1);
    held.WaitBegun(1);
    // The decode is under way: a timer of the window thread fires meanwhile.
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    EXPECT_TRUE(Until([&] { return served; })) << "the window thread waited on the decode";
    EXPECT_TRUE(loader.Loading());
    // The user steps on twice while the first picture decodes.
    loader.Load(&two, 1);
    loader.Load(&three, 1);
    held.Hold(false);
    ASSERT_TRUE(Until([&] { return !loader.Loading(); }));
    Until([] { return false; }, 100ms);  // anything else that might arrive
    EXPECT_EQ(shown, std::vector<int>{3}) << "a stale picture was shown";
    EXPECT_EQ(held.Begun(), (std::vector<int>{1, 3})) << "a picture asked for and replaced was still decoded";

    // A picture that does not decode arrives as such; a cancelled one does not arrive.
    shown.clear();
    const uint8_t bad = 0;
    loader.Load(&bad, 1);
    ASSERT_TRUE(Until([&] { return !loader.Loading(); }));
    EXPECT_EQ(shown, std::vector<int>{-1});
    held.Hold(true);
    shown.clear();
    loader.Load(&two, 1);
    held.WaitBegun(4);
    loader.Cancel();
    EXPECT_FALSE(loader.Loading());
    held.Hold(false);
    Until([] { return false; }, 100ms);
    EXPECT_TRUE(shown.empty());
}

// Playback asks for a picture at every step: when a decode takes longer than a step, the
// picture being decoded is always passed before it arrives. A loader that shows passed pictures
// shows each one that decoded, in order, and the newest at the end; never one from before a
// cancel.
TEST(PictureLoader, PassedPicturesArriveInOrderWhenAsked) {
    App();
    struct Case {
        const char* what;
        bool cancel;  // after the last request
        std::vector<int> shown;
    } cases[] = {
        {"steps while a picture decodes", false, {1, 3}},
        {"then a cancel", true, {}},
    };
    for (const Case& c : cases) {
        vg::test::HeldDecode held;
        vg::PictureDecoder decoder;
        decoder.SetDecode(held.Fn());
        std::vector<int> shown;
        vg::PictureLoader loader(nullptr, [&](vg::ViewFrame& f, bool) { shown.push_back(int(f.Pixels()[0])); }, decoder);
        loader.SetShowsPassed(true);
        const uint8_t one = 1, two = 2, three = 3;
        loader.Load(&one, 1);
        held.WaitBegun(1);
        loader.Load(&two, 1);
        loader.Load(&three, 1);
        if (c.cancel) loader.Cancel();
        held.Hold(false);
        EXPECT_TRUE(Until([&] { return !loader.Loading(); })) << c.what;
        Until([] { return false; }, 100ms);
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

// A window closed while its picture decodes neither waits for it nor gets it.
TEST(PictureLoader, ALoaderGoneWhileItsPictureDecodesIsNotWaitedForNorCalled) {
    App();
    vg::test::HeldDecode held;
    vg::PictureDecoder decoder;
    decoder.SetDecode(held.Fn());
    int calls = 0;
    auto loader = std::make_unique<vg::PictureLoader>(nullptr, [&](vg::ViewFrame&, bool) { ++calls; }, decoder);
    const uint8_t one = 1, two = 2;
    loader->Load(&one, 1);
    held.WaitBegun(1);
    auto other = std::make_unique<vg::PictureLoader>(nullptr, [&](vg::ViewFrame&, bool) { ++calls; }, decoder);
    other->Load(&two, 1);  // waits behind the first
    loader.reset();
    other.reset();
    held.Hold(false);
    Until([] { return false; }, 200ms);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(held.Begun(), std::vector<int>{1});
}

std::vector<uint8_t> BaselineJpeg(int width, int height) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3, 90);
    vg::JpegImage image;
    image.Attach(bgr.data(), width, height, 80);
    std::vector<uint8_t> out(bgr.size() + 4096);
    uint32_t size = uint32_t(out.size());
    EXPECT_TRUE(image.Encode(nullptr, out.data(), &size));
    out.resize(size);
    return out;
}

// A large progressive picture takes seconds to decode. Stepping on from it, cancelling it or
// closing the window gives its decode up where it stands, so the picture stepped onto comes in
// its own decode time; a loader that plays pictures in a row keeps it (it shows passed pictures).
TEST(PictureLoader, APictureNoLongerWantedIsGivenUpInTheMiddleOfItsDecode) {
    App();
    int scans = 0;
    const std::vector<uint8_t> large = vg::test::ProgressiveJpeg(1280, 720, 0, &scans);
    ASSERT_EQ(scans, 190);
    const std::vector<uint8_t> small = BaselineJpeg(64, 48);
    enum class Then { StepOn, Cancel, Close };
    using End = vg::test::HeldInsideDecode::End;
    struct Case {
        const char* what;
        bool showsPassed;
        Then then;
        std::vector<End> ends;
        std::vector<int> shown;  // widths
    } cases[] = {
        {"a step onto another picture", false, Then::StepOn, {{1280, false, true}, {64, true, false}}, {64}},
        {"a cancel", false, Then::Cancel, {{1280, false, true}}, {}},
        {"the window closing", false, Then::Close, {{1280, false, true}}, {}},
        {"a step during playback", true, Then::StepOn, {{1280, true, false}, {64, true, false}}, {1280, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vg::test::HeldInsideDecode held;
        vg::PictureDecoder decoder;
        decoder.SetDecode(held.Fn());
        std::vector<int> shown;
        auto loader = std::make_unique<vg::PictureLoader>(
            nullptr, [&](vg::ViewFrame& f, bool decoded) { shown.push_back(decoded ? f.Width() : -1); }, decoder);
        loader->SetShowsPassed(c.showsPassed);
        loader->Load(large.data(), large.size());
        ASSERT_TRUE(held.WaitInside());
        if (c.then == Then::StepOn) loader->Load(small.data(), small.size());
        if (c.then == Then::Cancel) loader->Cancel();
        if (c.then == Then::Close) loader.reset();
        held.Hold(false);
        ASSERT_TRUE(held.WaitEnds(c.ends.size()));
        if (loader) EXPECT_TRUE(Until([&] { return !loader->Loading(); }));
        Until([] { return false; }, 100ms);  // anything else that might arrive
        std::lock_guard<std::mutex> l(held.lock);
        ASSERT_EQ(held.ends.size(), c.ends.size());
        for (size_t i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(held.ends[i].width, c.ends[i].width) << i;
            EXPECT_EQ(held.ends[i].decoded, c.ends[i].decoded) << i;
            EXPECT_EQ(held.ends[i].givenUp, c.ends[i].givenUp) << i;
        }
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
