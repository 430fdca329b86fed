// The drivers' dialog support: device work off the window thread, the preview's fit, texts.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <thread>

#include "drivers/framework/ui/DeviceSettingsDialog.h"
#include "drivers/framework/ui/DriverUi.h"
#include "drivers/framework/ui/PreviewFrame.h"
#include "drivers/framework/ui/tests/DialogDriver.h"

namespace {

// While a slow device exchange runs, the window thread keeps handling its events (here a timer).
TEST(DriverUiTest, DeviceWorkDoesNotFreezeTheWindowThread) {
    vg::test::TestApplication();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    bool ran = false;
    std::thread::id worker;
    vg::drvui::RunOffWindowThread([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ran = true;
    });
    EXPECT_TRUE(ran);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(vg::drvui::OnWindowThread());
}

TEST(DriverUiTest, PreviewKeepsTheAspectRatioAndCentres) {
    struct Row {
        QRect area;
        int width, height;
        QRect expected;
    } rows[] = {
        {QRect(0, 0, 200, 200), 704, 576, QRect(0, 18, 200, 163)},   // full width, centred vertically
        {QRect(10, 10, 400, 100), 352, 288, QRect(149, 10, 122, 100)}, // full height, centred across
        {QRect(0, 0, 352, 288), 352, 288, QRect(0, 0, 352, 288)},
        {QRect(0, 0, 100, 100), 0, 288, QRect()},
    };
    for (const auto& r : rows) EXPECT_EQ(vg::drvui::PreviewFrame::FitRect(r.area, r.width, r.height), r.expected);
}

TEST(DriverUiTest, NumbersFillTheTextInOrder) {
    EXPECT_EQ(vg::drvui::FormatNumbers("%d x %d pixels, %d KB", {704, 576, 31}), "704 x 576 pixels, 31 KB");
    EXPECT_EQ(vg::drvui::FormatNumbers("%d only", {1, 2, 3}), "1 only");
    EXPECT_EQ(vg::drvui::FormatNumbers("none", {1}), "none");
}

}  // namespace
