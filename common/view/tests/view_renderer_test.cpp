// The renderer painting into an image: pixel probes of the picture, the overlay, the lamps, the
// band, the frame and a status-only repaint; and the picture buffer's decode and conversions.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/view/ViewFrame.h"
#include "common/view/ViewRenderer.h"

namespace {

using vg::CViewRenderer;
using vg::ViewFrame;

QGuiApplication& App() {
    static int argc = 1;
    static char name[] = "view_tests";
    static char* argv[] = {name, nullptr};
    // One application for every test of the program (the picture loader's tests make it too).
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    return *qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

class Renderer : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // A frame of one colour (0xRRGGBB).
    static ViewFrame Solid(int w, int h, uint32_t rgb) {
        ViewFrame f;
        f.Resize(w, h);
        std::fill(f.Pixels(), f.Pixels() + size_t(w) * h, 0xff000000u | rgb);
        return f;
    }
    static QImage Target(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(1, 2, 3));
        return image;
    }
    static void Paint(CViewRenderer& r, QImage& target) {
        QPainter p(&target);
        r.PaintBuffered(p);
    }
    static uint32_t At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }
};

TEST_F(Renderer, PictureLampsBandOverlayAndFrame) {
    const ViewFrame grey = Solid(64, 48, 0x404040);
    CViewRenderer r(200, 150);
    r.ShowCaption(true);
    r.ShowImage(true);
    r.SetImage(grey.Image());
    r.SetActivityLamp(true);
    r.SetAlarmLamp(false);
    r.ResetRegion();
    r.AddRegion(0, 0, 16, 32);  // the left half is a motion region: not tinted
    r.SetRegionColour(0xFF0000);
    r.ShowRegions(true);
    QImage target = Target(200, 150);
    Paint(r, target);

    const auto& L = r.Layout();
    const int midY = (L.BandBottom() + 149) / 2;
    EXPECT_EQ(At(target, 40, midY), 0x404040u);   // inside the region
    EXPECT_EQ(At(target, 160, midY), 0x4040FFu);  // outside: blue ORed in
    const auto act = L.ActivityLamp(), alarm = L.AlarmLamp();
    EXPECT_EQ(At(target, (act.left + act.right) / 2, (act.top + act.bottom) / 2), 0x08FF73u);
    EXPECT_EQ(At(target, (alarm.left + alarm.right) / 2, (alarm.top + alarm.bottom) / 2), 0u);
    EXPECT_EQ(At(target, alarm.left - 3, 2), 0x083C73u);  // the band, unselected, no caption text there
    EXPECT_EQ(At(target, 0, 0), 0x808080u);      // sunken frame: shadow top left
    EXPECT_EQ(At(target, 199, 149), 0xFFFFFFu);  // highlight bottom right

    // Selected: the band takes the selected colour; a lit alarm turns red.
    r.SetSelected(true);
    r.SetAlarmLamp(true);
    Paint(r, target);
    EXPECT_EQ(At(target, alarm.left - 3, 2), 0x44 << 16 | 0x78 << 8 | 0xAFu);
    EXPECT_EQ(At(target, (alarm.left + alarm.right) / 2, (alarm.top + alarm.bottom) / 2), 0xFF3C73u);

    // No regions added: the whole picture is tinted; the whole grid as one region: none.
    r.ResetRegion();
    Paint(r, target);
    EXPECT_EQ(At(target, 40, midY), 0x4040FFu);
    r.ResetRegion();
    r.AddRegion(0, 0, 32, 32);
    Paint(r, target);
    EXPECT_EQ(At(target, 160, midY), 0x404040u);
    QDir().mkpath(QString(VIGIL_BINARY_DIR) + "/shots");
    EXPECT_TRUE(target.save(QString(VIGIL_BINARY_DIR) + "/shots/view_renderer_overlay.png"));
}

TEST_F(Renderer, StatusOnlyRepaintLeavesThePictureAndRedrawsLampsAndMessage) {
    const ViewFrame grey = Solid(64, 48, 0x404040), red = Solid(64, 48, 0xC00000);
    CViewRenderer r(240, 180);
    r.ShowCaption(true);
    r.ShowImage(true);
    r.SetImage(grey.Image());
    QImage target = Target(240, 180);
    Paint(r, target);

    r.SetImage(red.Image());
    r.SetAlarmLamp(true);
    r.ShowMessage(true);
    r.SetMessageText("Screen update disabled");
    r.SetStatusOnly(true);
    Paint(r, target);
    const auto alarm = r.Layout().AlarmLamp();
    EXPECT_EQ(At(target, (alarm.left + alarm.right) / 2, (alarm.top + alarm.bottom) / 2), 0xFF3C73u);
    EXPECT_EQ(At(target, 20, 40), 0x404040u);  // the old picture stays
    int messagePixels = 0;
    const auto m = r.Layout().Message();
    for (int y = m.top; y < m.bottom; ++y)
        for (int x = m.left; x < m.right; ++x) messagePixels += At(target, x, y) == 0xFF3C73u;
    EXPECT_GT(messagePixels, 20);
    EXPECT_TRUE(r.StatusRegion().contains(QPoint((alarm.left + alarm.right) / 2, alarm.top + 1)));
    EXPECT_FALSE(r.StatusRegion().contains(QPoint(20, 40)));

    r.SetStatusOnly(false);
    r.ShowMessage(false);
    Paint(r, target);
    EXPECT_EQ(At(target, 20, 40), 0xC00000u);
}

// Relative luminance of an sRGB colour and the contrast ratio of two luminances.
double Luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The message keeps its colour and reads at 4.5:1 or better against what lies right around its
// letters, over the red motion tint, a stopped camera's grey picture, white and black; also when
// a status-only paint draws it again over itself.
TEST_F(Renderer, MessagesStayReadableOverAnyPictureAndTint) {
    struct Case {
        const char* name;
        uint32_t picture;  // 0xRRGGBB
        bool tinted;       // the red motion-region tint over the whole picture
    } cases[] = {{"red_tint", 0x283B5B, true}, {"grey", 0xA0A0A0, false}, {"white", 0xFFFFFF, false},
                 {"black", 0x000000, false}, {"white_tint", 0xFFFFFF, true}};
    const QRgb message = vg::ColourFromRef(vg::view_colour::kMessage).rgb() & 0xffffff;
    for (const Case& c : cases) {
        const ViewFrame picture = Solid(64, 48, c.picture);
        CViewRenderer r(320, 240);
        r.ShowCaption(true);
        r.ShowImage(true);
        r.SetImage(picture.Image());
        r.SetRegionColour(0x0000FF);  // red, as 0x00BBGGRR
        r.ResetRegion();
        r.ShowRegions(c.tinted);
        r.ShowMessage(true);
        r.SetMessageText("Not connected");
        QImage target = Target(320, 240);
        Paint(r, target);
        for (int pass = 0; pass < 2; ++pass) {
            const auto m = r.Layout().Message();
            std::vector<double> around;
            int letters = 0;
            auto isText = [&](int x, int y) { return At(target, x, y) == message; };
            for (int y = m.top + 2; y < m.bottom - 2; ++y)
                for (int x = m.left + 2; x < m.right - 2; ++x) {
                    if (!isText(x, y)) continue;
                    ++letters;
                    for (auto [dx, dy] : {std::pair{2, 0}, {-2, 0}, {0, 2}, {0, -2}})
                        if (!isText(x + dx, y + dy)) around.push_back(Luminance(target.pixel(x + dx, y + dy)));
                }
            ASSERT_GT(letters, 50) << c.name << ": the letters keep the message colour";
            ASSERT_FALSE(around.empty());
            std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
            EXPECT_GE(Contrast(Luminance(message), around[around.size() / 2]), 4.5) << c.name << " pass " << pass;
            QDir().mkpath(QString(VIGIL_BINARY_DIR) + "/shots");
            target.save(QString(VIGIL_BINARY_DIR) + "/shots/view_message_" + c.name + ".png");
            r.SetStatusOnly(true);  // the second pass: the message drawn again over the first
            Paint(r, target);
            r.SetStatusOnly(false);
        }
    }
}

// The message drawn once is drawn again when its text or the view's size changes: a view that
// showed one message, or had another size, paints what a view painting the message first paints.
TEST_F(Renderer, AChangedMessageOrSizeIsDrawnAnew) {
    const ViewFrame picture = Solid(64, 48, 0x506070);
    auto view = [&](int w, int h) {
        auto r = std::make_unique<CViewRenderer>(w, h);
        r->ShowCaption(true);
        r->ShowImage(true);
        r->SetImage(picture.Image());
        r->ShowMessage(true);
        return r;
    };
    auto painted = [&](CViewRenderer& r, int w, int h) {
        QImage target = Target(w, h);
        Paint(r, target);
        return target;
    };
    auto used = view(320, 240);
    used->SetMessageText("Not connected");
    painted(*used, 320, 240);
    used->SetMessageText("Images cannot be stored in the image database: the disk is full");
    auto fresh = view(320, 240);
    fresh->SetMessageText("Images cannot be stored in the image database: the disk is full");
    EXPECT_EQ(painted(*used, 320, 240), painted(*fresh, 320, 240)) << "another text";
    used->SetClientSize(480, 360);
    auto large = view(480, 360);
    large->SetMessageText("Images cannot be stored in the image database: the disk is full");
    EXPECT_EQ(painted(*used, 480, 360), painted(*large, 480, 360)) << "another size";
}

TEST_F(Renderer, FitLeavesEqualBandsInTheBackgroundAndZoomHalfShowsTheMiddle) {
    CViewRenderer r(162, 92);  // a 16:9 area of 160 x 90 below no band
    r.ShowImage(true);
    r.SetFitMode(true);
    r.SetBackgroundBrush(QBrush(QColor(0, 100, 0)));
    // 40 x 30: a red middle half (10..30 x 7..22 roughly), blue around it.
    ViewFrame f = Solid(40, 30, 0x0000FF);
    for (int y = 7; y < 23; ++y)
        for (int x = 10; x < 30; ++x) f.Pixels()[y * 40 + x] = 0xffff0000u;
    r.SetImage(f.Image());
    QImage target = Target(162, 92);
    Paint(r, target);
    EXPECT_EQ(At(target, 10, 45), 0x006400u);
    EXPECT_EQ(At(target, 151, 45), 0x006400u);
    EXPECT_EQ(At(target, 25, 45), 0x0000FFu);
    EXPECT_EQ(At(target, 81, 45), 0xFF0000u);

    r.SetFitMode(false);
    r.EnableZoom(true);
    r.SetZoom(0.5f);
    Paint(r, target);
    for (auto [x, y] : {std::pair{2, 2}, {159, 2}, {2, 89}, {159, 89}, {81, 45}}) EXPECT_EQ(At(target, x, y), 0xFF0000u) << x << "," << y;
}

TEST_F(Renderer, NoImageFillsTheBackgroundAndTinyWindowsPaintSafely) {
    CViewRenderer r(100, 80);
    r.ShowCaption(true);
    r.SetBackgroundBrush(QBrush(QColor(0, 0, 100)));
    r.ShowMessage(true);
    r.SetMessageText("Not connected");
    QImage target = Target(100, 80);
    Paint(r, target);
    EXPECT_EQ(At(target, 5, 75), 0x000064u);
    EXPECT_EQ(At(target, 5, 3), 0x000064u);  // the band without a picture: the background

    for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {0, 0}, {5, 3}}) {
        CViewRenderer tiny(w, h);
        tiny.ShowCaption(true);
        tiny.ShowImage(true);
        ViewFrame one = Solid(1, 1, 0xffffff);
        tiny.SetImage(one.Image());
        tiny.ShowRegions(true);
        tiny.ResetRegion();
        tiny.AddRegion(0, 0, 0, 0);
        QImage t = Target(std::max(w, 1), std::max(h, 1));
        Paint(tiny, t);
    }
    // A small window still gets readable fonts (10 and 6.8 points).
    CViewRenderer small(60, 40);
    EXPECT_EQ(small.MessageFont().pixelSize(), 13);
    EXPECT_EQ(small.SmallFont().pixelSize(), 9);
}

TEST(ViewFrame, DecodesUprightAndConvertsBothWays) {
    // 16 x 16: the top half white, the bottom half black, stored top-down.
    std::vector<uint8_t> bgr(16 * 16 * 3, 0);
    std::fill(bgr.begin(), bgr.begin() + 16 * 8 * 3, uint8_t(255));
    vg::JpegImage encoder;
    encoder.Attach(bgr.data(), 16, 16, 95);
    std::vector<uint8_t> jpeg(65536);
    uint32_t size = uint32_t(jpeg.size());
    ASSERT_EQ(encoder.Encode(nullptr, jpeg.data(), &size), 1);

    ViewFrame f;
    ASSERT_TRUE(f.DecodeJpeg(jpeg.data(), size));
    EXPECT_EQ(f.Width(), 16);
    EXPECT_GT(f.Pixels()[0] & 0xff, 240u);        // first row: the top, white
    EXPECT_LT(f.Pixels()[15 * 16] & 0xff, 15u);   // last row: black
    EXPECT_EQ(f.Pixels()[0] >> 24, 0xffu);        // opaque

    std::string error;
    EXPECT_FALSE(f.DecodeJpeg(jpeg.data(), size / 2, &error));  // truncated
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_FALSE(error.empty());

    // A header that breaks off (a frame of zero rows) does not spoil the next good picture.
    std::vector<uint8_t> broken(jpeg.begin(), jpeg.begin() + size);
    for (size_t i = 2; i + 8 < broken.size(); ++i)
        if (broken[i] == 0xFF && broken[i + 1] == 0xC0) {
            broken[i + 5] = broken[i + 6] = 0;
            break;
        }
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(f.DecodeJpeg(broken.data(), broken.size()));
        ASSERT_TRUE(f.DecodeJpeg(jpeg.data(), size)) << round;
        EXPECT_EQ(f.Width(), 16);
    }

    // The same picture stored bottom-up comes out upright too, and back again.
    std::vector<uint8_t> bottomUp(bgr.rbegin(), bgr.rend());
    ASSERT_TRUE(f.AssignBgr24(bottomUp.data(), 16, 16, true));
    EXPECT_EQ(f.Pixels()[0], 0xffffffffu);
    EXPECT_EQ(f.Pixels()[255], 0xff000000u);
    std::vector<uint8_t> back(bgr.size());
    vg::ConvertViewToBgr24(f.Image(), true, back.data());
    EXPECT_EQ(back, bottomUp);
    EXPECT_FALSE(f.Resize(0, 5));
    EXPECT_FALSE(f.Resize(100000, 100000));
}

TEST(ViewFrame, VectorConversionMatchesThePixelRuleForEveryWidth) {
    std::vector<uint8_t> src(37 * 5 * 3);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 131 + 7);
    for (int w : {1, 5, 15, 16, 17, 31, 32, 33, 37}) {
        std::vector<uint32_t> fast(size_t(w) * 5, 1), slow(size_t(w) * 5, 2);
        vg::ConvertBgr24ToView(src.data(), w, 5, true, fast.data());
        vg::ConvertBgr24ToViewScalar(src.data(), w, 5, true, slow.data());
        EXPECT_EQ(fast, slow) << w;
    }
}

}  // namespace

namespace {

// Every pixel of the picture tells where it came from: x in red and green, y in blue and green.
ViewFrame Addressed(int w, int h) {
    ViewFrame f;
    f.Resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.Pixels()[size_t(y) * w + x] = 0xff000000u | uint32_t(x & 0xff) << 16 | uint32_t((x >> 8) | (y >> 8) << 4) << 8 |
                                            uint32_t(y & 0xff);
    return f;
}

}  // namespace

// The picture scaled into the view (down into a tile, up into a large view): each view pixel
// shows the picture pixel under its centre, whether the renderer writes the painter's image
// itself (32-bit targets) or Qt draws it (other targets, a clip of the caller's).
TEST_F(Renderer, ScaledPictureShowsThePixelUnderEachCentre) {
    struct Case {
        int iw, ih, vw, vh;
        QImage::Format format;
        bool callerClip;
        float zoom = -1;  // >= 0: zoomed (0: one picture pixel per view pixel) and panned
    };
    for (const Case c : {Case{640, 480, 466, 380, QImage::Format_RGB32, false},
                         Case{640, 480, 466, 380, QImage::Format_ARGB32_Premultiplied, false},
                         Case{64, 48, 301, 250, QImage::Format_RGB32, false},
                         Case{640, 480, 801, 600, QImage::Format_RGB32, false},
                         Case{640, 480, 120, 100, QImage::Format_RGB32, false},
                         Case{37, 29, 301, 250, QImage::Format_RGB32, false},
                         Case{640, 480, 466, 380, QImage::Format_RGB888, false},
                         Case{64, 48, 301, 250, QImage::Format_RGB32, true},
                         // A part of the picture (playback zoom and pan), and a picture larger
                         // than the view drawn one to one: only the image area is written.
                         Case{640, 480, 466, 380, QImage::Format_RGB32, false, 0.37f},
                         Case{320, 240, 301, 250, QImage::Format_RGB32, false, 3.0f},
                         Case{640, 480, 301, 250, QImage::Format_RGB32, false, 0.0f}}) {
        const ViewFrame picture = Addressed(c.iw, c.ih);
        CViewRenderer r(c.vw, c.vh);
        r.ShowCaption(true);
        r.ShowImage(true);
        r.SetImage(picture.Image());
        if (c.zoom >= 0) {
            r.EnableZoom(true);
            r.SetZoom(c.zoom);
            r.SetPan(23.0f, -17.0f);
        }
        QImage target(c.vw, c.vh, c.format);
        target.fill(Qt::black);
        {
            QPainter p(&target);
            if (c.callerClip) p.setClipRect(0, 0, c.vw / 2, c.vh);
            r.PaintBuffered(p);
        }
        const auto pl = r.GetLayout();
        const int tolerance = c.format == QImage::Format_RGB32 && !c.callerClip ? 0 : 1;  // Qt's fixed point
        int wrong = 0;
        const auto area = r.Layout().ImageArea();
        const int left = std::max(pl.dx, area.left), top = std::max(pl.dy, area.top);
        const int right = std::min({c.callerClip ? c.vw / 2 : pl.dx + pl.dw, pl.dx + pl.dw, area.right});
        const int bottom = std::min(pl.dy + pl.dh, area.bottom);
        ASSERT_LT(left, right);
        ASSERT_LT(top, bottom);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t v = target.pixel(x, y);
                const int sx = int((v >> 16) & 0xff) | int((v >> 8) & 0x0f) << 8;
                const int sy = int(v & 0xff) | int((v >> 12) & 0x0f) << 8;
                const double cx = pl.sx + (x - pl.dx + 0.5) * pl.sw / pl.dw;
                const double cy = pl.syTop + (y - pl.dy + 0.5) * pl.sh / pl.dh;
                wrong += cx < sx - tolerance || cx > sx + 1 + tolerance || cy < sy - tolerance || cy > sy + 1 + tolerance;
            }
        EXPECT_EQ(wrong, 0) << c.iw << "x" << c.ih << " into " << c.vw << "x" << c.vh << " format " << int(c.format)
                            << " zoom " << c.zoom;
        if (c.zoom == 0.0f) {
            EXPECT_LT(pl.dx, area.left);  // the picture reaches past the area
            // Outside the image area the view is the same whatever the picture holds.
            const ViewFrame other = Solid(c.iw, c.ih, 0x405060);
            QImage empty(c.vw, c.vh, c.format);
            empty.fill(Qt::black);
            {
                QPainter p(&empty);
                r.SetImage(other.Image());
                r.PaintBuffered(p);
            }
            int outside = 0;
            for (int y = 0; y < c.vh; ++y)
                for (int x = 0; x < c.vw; ++x)
                    if (x < area.left || x >= area.right || y < area.top || y >= area.bottom)
                        outside += target.pixel(x, y) != empty.pixel(x, y);
            EXPECT_EQ(outside, 0);
        }
        if (c.callerClip) {
            EXPECT_EQ(target.pixel(c.vw * 3 / 4, c.vh / 2) & 0xffffff, 0u);  // outside the clip
        }
    }
}

// The background (no picture, or the strips beside a picture in fit mode) written by the
// renderer itself looks exactly as Qt fills it: pattern and colour brushes alike.
TEST_F(Renderer, BackgroundFilledAsQtFillsIt) {
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, qRgb(x * 30, y * 30, (x ^ y) * 20));
    const ViewFrame picture = Solid(64, 64, 0x405060);
    for (const QBrush& brush : {QBrush(pattern), QBrush(QColor(10, 200, 30))})
        for (bool withPicture : {false, true}) {
            QImage direct(203, 151, QImage::Format_RGB32), qt(203, 151, QImage::Format_ARGB32);
            for (QImage* target : {&direct, &qt}) {
                CViewRenderer r(203, 151);
                r.SetBackgroundBrush(brush);
                r.ShowCaption(true);
                r.ShowImage(withPicture);
                r.SetFitMode(true);
                if (withPicture) r.SetImage(picture.Image());
                target->fill(Qt::black);
                QPainter p(target);
                r.PaintBuffered(p);
            }
            EXPECT_TRUE(direct == qt.convertToFormat(QImage::Format_RGB32))
                << "texture " << (brush.style() == Qt::TexturePattern) << " picture " << withPicture;
        }
}
