#pragma once
// Where everything of a camera view goes: the caption band, its two lamps and texts, the
// message, the date/time box, the motion-region overlay and the picture with zoom, pan and fit.
// Pure arithmetic (no Qt), so a table test can drive it; ViewRenderer paints what it computes.
//
// Rectangles are (left, top, right, bottom) with right and bottom outside, as window rectangles
// are. W x H is the client size, B the one-pixel border, T the bottom of the caption band (equal
// to B while the band is hidden). Degenerate input (a window smaller than its border, an empty
// image, zero zoom or region values) gives empty rectangles, never a division by zero.
#include <cstdint>
#include <vector>

namespace vg {

struct ViewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const ViewRect&) const = default;
};

// The picture's placement, whole numbers after rounding. sx, sy, sw, sh select the part of the
// image that is drawn: sy counts from the bottom row (the stored pictures' row order, in which
// a positive pan y moves the view up); syTop is the same part's first row counted from the top.
struct ViewPlacement {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    int dx = 0, dy = 0, dw = 0, dh = 0;
    int syTop = 0;
    bool operator==(const ViewPlacement&) const = default;
};

class CViewLayout {
public:
    static constexpr int kBorder = 1;
    // Font sizes in tenths of a point for a client height: the message font is half the
    // height, the small font (caption, status, date) two sevenths, each clamped to a range.
    static int MessageFontTenths(int clientHeight);
    static int SmallFontTenths(int clientHeight);

    void SetClientSize(int width, int height);
    int Width() const { return w_; }
    int Height() const { return h_; }
    // Shown: the band is the small font's text height plus 2 high (below the border).
    void SetCaptionShown(bool shown, int smallTextHeight);
    bool CaptionShown() const { return captionShown_; }
    int BandBottom() const { return t_; }

    void SetImageSize(int width, int height);
    int ImageWidth() const { return iw_; }
    int ImageHeight() const { return ih_; }
    void SetZoomEnabled(bool enabled) { zoomEnabled_ = enabled; }
    void SetFitMode(bool fit) { fit_ = fit; }
    void SetZoom(float zoom) { z_ = zoom; }
    void SetPan(float x, float y) { px_ = x, py_ = y; }
    bool ZoomEnabled() const { return zoomEnabled_; }
    bool FitMode() const { return fit_; }
    float Zoom() const { return z_; }
    float PanX() const { return px_; }
    float PanY() const { return py_; }

    // The picture's placement for the current values.
    ViewPlacement Place() const;

    // (B, T, W - B, H - B): where the picture goes.
    ViewRect ImageArea() const;
    // The band as it is copied to the window: (B, B, W - B, T).
    ViewRect Band() const;
    // The caption's rectangle inside the band (band coordinates): room is left for the two
    // lamps, and for the status text's width when that is drawn in their place.
    ViewRect CaptionText(int statusTextWidth) const;
    ViewRect ActivityLamp() const;
    ViewRect AlarmLamp() const;
    ViewRect StatusText() const;  // right-aligned text, window coordinates
    ViewRect Message() const;     // centred, word-wrapped text from a little above the middle
    ViewRect DateBox() const;     // right-aligned two lines under the band
    // The parts of the image area the picture leaves free (left, right, top, bottom order).
    std::vector<ViewRect> MarginStrips(const ViewPlacement& p) const;
    // A rectangle of the 32 x 32 motion grid in window coordinates (quotients cut toward zero).
    ViewRect GridToWindow(int x1, int y1, int x2, int y2) const;

private:
    int w_ = 0, h_ = 0;
    int t_ = kBorder;
    bool captionShown_ = false;
    int iw_ = 0, ih_ = 0;
    bool zoomEnabled_ = false;
    bool fit_ = false;
    float z_ = 1.0f;
    float px_ = 0.0f, py_ = 0.0f;
};

}  // namespace vg
