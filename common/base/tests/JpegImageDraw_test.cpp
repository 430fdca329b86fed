/*
 * Tests image placement and drawing into Qt images. FitImageRect scales an image's size into a
 * target rectangle, keeping the aspect ratio or stretching. DrawJpegImage paints a JpegImage so
 * its top line comes out on top whether its rows are stored top-down or bottom-up.
 * CreateJpegBitmap turns a JpegImage into a QImage and, given a time, draws a caption over it. The
 * caption tests need fonts, so their fixture starts one QGuiApplication for the suite.
 */
#include "common/base/JpegImageDraw.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>

#include <vector>

namespace vg {
namespace {

// The caption needs fonts, so a QGuiApplication; it must go before Qt's own statics do.
class JpegDrawApp : public testing::Test {
protected:
    // Qt needs argc and argv to stay valid while the application lives, so they are static members
    // rather than locals.
    static void SetUpTestSuite() { app_ = new QGuiApplication(argc_, argv_); }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    static inline int argc_ = 1;
    static inline char name_[] = "base_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline QGuiApplication* app_ = nullptr;
};

TEST(JpegDraw, FitRectTable) {
    struct Case {
        int iw, ih, l, t, r, b;
        bool keep;
        DrawRect expected;
    };
    // Fields are target left, top, right and bottom, then the expected x, y, width and height. A
    // 640x480 image in a 200x100 target is held at full height, and the 134-wide result is centred
    // at x 33. With keep false the whole target is used.
    const Case cases[] = {
        {640, 480, 0, 0, 200, 100, true, {33, 0, 134, 100}},   // wide target: height stays
        {640, 480, 0, 0, 100, 200, true, {0, 62, 100, 76}},    // tall target: width stays
        {640, 480, 10, 20, 330, 260, true, {10, 20, 320, 240}},  // same ratio
        {640, 480, 0, 0, 200, 100, false, {0, 0, 200, 100}},
        {640, 480, 0, 0, 0, 100, true, {0, 0, 0, 100}},        // empty target: nothing to fit
    };
    for (const Case& c : cases) {
        const DrawRect r = FitImageRect(c.iw, c.ih, c.l, c.t, c.r, c.b, c.keep);
        EXPECT_EQ(r, c.expected) << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

// 4 x 2 BGR pixels, rows red then blue, in the given memory order.
std::vector<uint8_t> TwoRows(bool bottomUp) {
    std::vector<uint8_t> px(4 * 2 * 3);
    for (int row = 0; row < 2; ++row) {
        // Row 0 in memory is the picture's top unless bottomUp, so the top line is red either way.
        const bool red = (row == 0) != bottomUp;
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &px[(row * 4 + x) * 3];
            // Bytes are blue, green, red: 0,0,255 is red and 255,0,0 is blue.
            p[0] = red ? 0 : 255;
            p[1] = 0;
            p[2] = red ? 255 : 0;
        }
    }
    return px;
}

TEST_F(JpegDrawApp, DrawsUprightWhateverTheRowOrder) {
    for (bool bottomUp : {false, true}) {
        std::vector<uint8_t> px = TwoRows(bottomUp);
        JpegImage img;
        img.SetBottomUp(bottomUp);
        img.Attach(px.data(), 4, 2, 75);
        QImage target(40, 40, QImage::Format_RGB32);
        target.fill(Qt::green);
        QPainter painter(&target);
        // A 4x2 image in a 40x40 square keeps its ratio as 40x20, centred at y 10 to 30. Rows 0 to
        // 9 stay green, rows 10 to 19 are red and rows 20 to 29 are blue.
        DrawJpegImage(painter, img, 0, 0, 40, 40, true);  // 40 x 20, centred vertically
        painter.end();
        EXPECT_EQ(target.pixel(20, 5), qRgb(0, 255, 0)) << bottomUp;   // margin
        EXPECT_EQ(target.pixel(20, 15), qRgb(255, 0, 0)) << bottomUp;  // top half red
        EXPECT_EQ(target.pixel(20, 25), qRgb(0, 0, 255)) << bottomUp;  // bottom half blue
    }
}

TEST_F(JpegDrawApp, BitmapWithCaption) {
    JpegImage empty;
    // With no pixels the result is a null QImage, and the reason is stored on the image.
    EXPECT_TRUE(CreateJpegBitmap(empty, nullptr).isNull());
    EXPECT_EQ(empty.GetError(), "No image available!");

    std::vector<uint8_t> px(200 * 60 * 3, 0x40);
    JpegImage img;
    img.Attach(px.data(), 200, 60, 75);
    const QImage plain = CreateJpegBitmap(img, nullptr);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(200, 60));
    // Without a time there is no caption, so the uniform grey comes through unchanged.
    EXPECT_EQ(plain.pixel(100, 30), qRgb(0x40, 0x40, 0x40));

    const SysTime when(2026, 12, 12, 9, 5, 7, 0);
    const QImage captioned = CreateJpegBitmap(img, &when);
    int white = 0, black = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            white += captioned.pixel(x, y) == qRgb(255, 255, 255);
            black += captioned.pixel(x, y) == qRgb(0, 0, 0);
        }
    // The caption is white text with a black shadow. Neither colour is in the grey source, so
    // counting them shows the caption was drawn.
    EXPECT_GT(white, 20);  // the caption and its shadow are there
    EXPECT_GT(black, 5);
    // The bottom-right corner is untouched by the caption.
    EXPECT_EQ(captioned.pixel(195, 55), qRgb(0x40, 0x40, 0x40));
}

}  // namespace
}  // namespace vg
