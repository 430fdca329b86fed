// The view's layout arithmetic, driven by a table: picture placement under zoom, pan and fit,
// and the band, lamp, text and region rectangles.
#include <gtest/gtest.h>

#include "common/view/ViewLayout.h"

namespace {

using vg::CViewLayout;
using vg::ViewPlacement;
using vg::ViewRect;

// With the caption hidden the image area is the client size less a one-pixel frame, so 162 x 92
// gives 160 x 90 from (1, 1), and fitting 640 x 480 there gives 120 x 90 at dx = 1 + (160 - 120) /
// 2 = 21. In every row syTop equals ih - sy - sh: the pan clamped at the top left has sy 240, so
// 480 - 240 - 240 = 0.
struct PlaceCase {
    const char* name;
    int w, h, textHeight;  // textHeight < 0: caption hidden
    int iw, ih;
    bool zoom, fit;
    float z, px, py;
    ViewPlacement want;
};

// {sx, sy, sw, sh, dx, dy, dw, dh, syTop}
const PlaceCase kPlaceCases[] = {
    {"FourThreeFittedInSixteenNine", 162, 92, -1, 640, 480, false, true, 1, 0, 0, {0, 0, 640, 480, 21, 1, 120, 90, 0}},
    {"WideImageFittedLeavesBandsAboveAndBelow", 162, 92, -1, 400, 100, false, true, 1, 0, 0, {0, 0, 400, 100, 1, 26, 160, 40, 0}},
    {"ZoomHalfShowsTheMiddle", 322, 242, -1, 640, 480, true, false, 0.5f, 0, 0, {160, 120, 320, 240, 1, 1, 320, 240, 120}},
    {"PanPastTheTopLeftIsClamped", 322, 242, -1, 640, 480, true, false, 0.5f, 1000, 1000, {0, 240, 320, 240, 1, 1, 320, 240, 0}},
    {"PanPastTheBottomRightIsClamped", 322, 242, -1, 640, 480, true, false, 0.5f, -1000, -1000, {320, 0, 320, 240, 1, 1, 320, 240, 240}},
    {"ZoomWhileDisabledIsIgnoredForTheSource", 322, 242, -1, 640, 480, false, false, 0.5f, 50, 50, {0, 0, 640, 480, 1, 1, 320, 240, 0}},
    {"ZoomZeroIsPixelForPixelCentred", 322, 242, -1, 100, 50, false, false, 0, 0, 0, {0, 0, 100, 50, 111, 96, 100, 50, 0}},
    {"ZoomZeroLargerThanTheArea", 322, 242, -1, 640, 480, false, false, 0, 0, 0, {0, 0, 640, 480, -159, -119, 640, 480, 0}},
    {"ZoomTwoFitted", 162, 92, -1, 640, 480, false, true, 2, 0, 0, {0, 0, 640, 480, 51, 24, 60, 45, 0}},
    {"ZoomTwoStretched", 162, 92, -1, 640, 480, false, false, 2, 0, 0, {0, 0, 640, 480, 41, 24, 80, 45, 0}},
    {"CaptionBandPushesTheAreaDown", 162, 92, 13, 640, 480, false, false, 1, 0, 0, {0, 0, 640, 480, 1, 16, 160, 75, 0}},
    {"CaptionHiddenAreaStartsAtOne", 50, 40, -1, 8, 8, false, false, 1, 0, 0, {0, 0, 8, 8, 1, 1, 48, 38, 0}},
    {"WindowSmallerThanItsBorder", 1, 1, -1, 640, 480, false, true, 1, 0, 0, {0, 0, 640, 480, 1, 1, 0, 0, 0}},
    {"WindowSmallerThanItsBand", 30, 10, 13, 640, 480, true, true, 0.5f, 0, 0, {160, 120, 320, 240, 15, 16, 0, 0, 120}},
    {"EmptyImage", 162, 92, -1, 0, 0, true, true, 0.5f, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"NegativeZoomIsNoZoom", 162, 92, -1, 640, 480, true, false, -3, 0, 0, {0, 0, 640, 480, 1, 1, 160, 90, 0}},
};

class Placement : public ::testing::TestWithParam<PlaceCase> {};

// Zoom 0 keeps the picture pixel for pixel and centres it in the area: 100 x 50 in 320 x 240 lands
// at 1 + (320 - 100) / 2 = 111 and 1 + (240 - 50) / 2 = 96. A larger picture gets negative offsets
// the same way.
TEST_P(Placement, MatchesTheTable) {
    const PlaceCase& c = GetParam();
    CViewLayout layout;
    layout.SetClientSize(c.w, c.h);
    layout.SetCaptionShown(c.textHeight >= 0, c.textHeight);
    layout.SetImageSize(c.iw, c.ih);
    layout.SetZoomEnabled(c.zoom);
    layout.SetFitMode(c.fit);
    layout.SetZoom(c.z);
    layout.SetPan(c.px, c.py);
    EXPECT_EQ(layout.Place(), c.want);
}

// Each row is named by its name field, so a failing row shows by name; the names must stay unique
// and valid as test names.
INSTANTIATE_TEST_SUITE_P(Layout, Placement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ViewLayout, FontSizesAreClamped) {
    struct {
        int height, message, small;
    } cases[] = {{10, 100, 68}, {150, 100, 68}, {300, 150, 85}, {1000, 200, 120}, {0, 100, 68}};
    // The message font runs from 100 to 200 tenths and the small font from 68 to 120. A height of
    // 300 lands inside both ranges (150 and 85), while 0, 10 and 150 all land on the floor.
    for (const auto& c : cases) {
        EXPECT_EQ(CViewLayout::MessageFontTenths(c.height), c.message) << c.height;
        EXPECT_EQ(CViewLayout::SmallFontTenths(c.height), c.small) << c.height;
    }
}

TEST(ViewLayout, BandLampsTextsAndGrid) {
    CViewLayout layout;
    layout.SetClientSize(162, 92);
    layout.SetCaptionShown(true, 13);  // T = 16, a quarter band q = 4
    EXPECT_EQ(layout.BandBottom(), 16);
    EXPECT_EQ(layout.Band(), (ViewRect{1, 1, 161, 16}));
    EXPECT_EQ(layout.ActivityLamp(), (ViewRect{150, 5, 157, 12}));
    EXPECT_EQ(layout.AlarmLamp(), (ViewRect{139, 5, 146, 12}));
    EXPECT_EQ(layout.CaptionText(0), (ViewRect{0, 0, 132, 15}));
    // Giving the caption 40 pixels to the status moves its right edge from 132 to 92.
    EXPECT_EQ(layout.CaptionText(40), (ViewRect{0, 0, 92, 15}));
    EXPECT_EQ(layout.StatusText(), (ViewRect{1, 1, 159, 16}));
    EXPECT_EQ(layout.Message(), (ViewRect{1, 30, 161, 91}));
    EXPECT_EQ(layout.DateBox(), (ViewRect{1, 16, 159, 91}));
    EXPECT_EQ(layout.ImageArea(), (ViewRect{1, 16, 161, 91}));
    // Grid column 16 of 32 is half the 160-pixel image area, so the right edge is 1 + 80 = 81, and
    // row 32 reaches the area's bottom at 91. An empty grid rectangle maps to an empty one at the
    // area's top-left corner.
    EXPECT_EQ(layout.GridToWindow(0, 0, 16, 32), (ViewRect{1, 16, 81, 91}));
    EXPECT_EQ(layout.GridToWindow(0, 0, 0, 0), (ViewRect{1, 16, 1, 16}));

    // Hidden, the band collapses: the area begins at 1, just inside the frame.
    layout.SetCaptionShown(false, 13);
    EXPECT_EQ(layout.BandBottom(), 1);
    EXPECT_TRUE(layout.Band().IsEmpty());
}

TEST(ViewLayout, MarginStripsOfAFittedPicture) {
    CViewLayout layout;
    layout.SetClientSize(162, 92);
    layout.SetImageSize(640, 480);
    layout.SetFitMode(true);
    // The fitted 640 x 480 picture is 120 x 90 at x 21 and fills the 90-pixel height. Only a left
    // and a right strip remain, each 20 pixels wide.
    const auto strips = layout.MarginStrips(layout.Place());
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0], (ViewRect{1, 1, 21, 91}));
    EXPECT_EQ(strips[1], (ViewRect{141, 1, 161, 91}));
    EXPECT_EQ(strips[0].Width(), strips[1].Width());
}

}  // namespace
