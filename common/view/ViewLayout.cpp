/*
 * Computes every rectangle of a camera view from a few stored values: client size, band bottom,
 * image size, zoom, pan and fit. The setters clamp negative sizes to zero, and the getters
 * recompute from those values on each call, so values only need to be set before they are read.
 * Place chooses the drawn part of the image and its on-screen size, and MarginStrips takes that
 * placement to find the area the picture leaves uncovered.
 */
#include "common/view/ViewLayout.h"

#include <algorithm>
#include <cmath>

namespace vg {

namespace {
// Rounds halves upward: 2.5 gives 3, while -2.5 gives -2.
int Round(float v) { return static_cast<int>(std::floor(v + 0.5f)); }
}  // namespace

int CViewLayout::MessageFontTenths(int clientHeight) {
    // Example: a height of 300 gives 150 tenths; a height of 100 gives 50, raised to the minimum
    // of 100.
    return std::clamp(static_cast<int>(clientHeight * 0.5), 100, 200);
}

int CViewLayout::SmallFontTenths(int clientHeight) {
    return std::clamp(static_cast<int>(clientHeight * 0.2857142857142857), 68, 120);
}

void CViewLayout::SetClientSize(int width, int height) {
    w_ = std::max(width, 0);
    h_ = std::max(height, 0);
}

void CViewLayout::SetCaptionShown(bool shown, int smallTextHeight) {
    captionShown_ = shown;
    // Example: a text height of 14 puts T at 1 + 14 + 2 = 17.
    t_ = shown ? kBorder + std::max(smallTextHeight, 0) + 2 : kBorder;
}

void CViewLayout::SetImageSize(int width, int height) {
    iw_ = std::max(width, 0);
    ih_ = std::max(height, 0);
}

ViewRect CViewLayout::ImageArea() const { return {kBorder, t_, w_ - kBorder, h_ - kBorder}; }

ViewPlacement CViewLayout::Place() const {
    ViewPlacement out;
    if (iw_ <= 0 || ih_ <= 0) return out;
    const float h = 0.5f;
    const float iw = float(iw_), ih = float(ih_);
    // A window smaller than its border and band has no image area at all.
    const float aw = float(std::max(w_ - 2 * kBorder, 0));
    const float ah = float(std::max(h_ - t_ - kBorder, 0));
    // A negative zoom has no meaning: it is taken as no zoom.
    const float z = z_ < 0.0f ? 1.0f : z_;

    float sx = 0, sy = 0, sw = iw, sh = ih;
    if (zoomEnabled_ && z != 0.0f) {
        // A zoom below 1 selects a smaller part of the image, centred and then moved by the pan.
        // Example: iw 640, z 0.5 and pan 0 give sw 320 and sx 320 - 0 - 160 = 160.
        if (z < 1.0f) sw = iw * z, sh = ih * z;
        sx = iw * h - px_ - sw * h;
        sy = py_ + ih * h - sh * h;  // rows counted from the bottom: pan y is added
        if (sx < 0) sx = 0;
        if (sy < 0) sy = 0;
        if (sx + sw > iw) sx = iw - sw;
        if (sy + sh > ih) sy = ih - sh;
    }
    const float a = sh > 0.0f ? sw / sh : 1.0f;

    float dw = 0, dh = 0;
    if (z == 0.0f) {
        dw = sw, dh = sh;  // one image pixel per screen pixel
    } else if (fit_) {
        if (aw > 0.0f && ah > 0.0f) {
            // Fit example: a 640 x 480 image (a = 1.33) in an 800 x 400 area (ratio 2) is
            // height-bound, so dh is 400 and dw is 533.3; dx becomes 133.3 + 1, rounded to 134.
            if (a <= aw / ah) {
                dh = z > 1.0f ? ah / z : ah;
                dw = a * dh;
            } else {
                dw = z > 1.0f ? aw / z : aw;
                dh = dw / a;
            }
        }
    } else if (z <= 1.0f) {
        dw = aw, dh = ah;
    } else {
        dw = aw / z, dh = ah / z;
    }
    const float dx = (aw - dw) * h + float(kBorder);
    const float dy = (ah - dh) * h + float(t_);

    out.sx = Round(sx), out.sy = Round(sy), out.sw = Round(sw), out.sh = Round(sh);
    out.dx = Round(dx), out.dy = Round(dy), out.dw = Round(dw), out.dh = Round(dh);
    // Example: ih 480, sy 60 and sh 240 give syTop 180.
    out.syTop = std::max(ih_ - out.sy - out.sh, 0);
    return out;
}

ViewRect CViewLayout::Band() const { return {kBorder, kBorder, w_ - kBorder, t_}; }

ViewRect CViewLayout::CaptionText(int statusTextWidth) const {
    const int bandHeight = t_ - kBorder;
    return {0, 0, w_ - 2 * bandHeight - std::max(statusTextWidth, 0), bandHeight};
}

ViewRect CViewLayout::ActivityLamp() const {
    // Example: T 17 gives q 4 and a lamp from W-13 to W-5 across, 5 to 13 down; the alarm lamp's
    // shift of 12 puts it at W-25 to W-17.
    const int q = t_ / 4;
    return {w_ - t_ + q, kBorder + q, w_ - q - kBorder, t_ - q};
}

ViewRect CViewLayout::AlarmLamp() const {
    ViewRect r = ActivityLamp();
    const int shift = t_ - t_ / 4 - kBorder;  // a gap of a quarter band between the lamps
    r.left -= shift;
    r.right -= shift;
    return r;
}

ViewRect CViewLayout::StatusText() const { return {kBorder, kBorder, w_ - kBorder - 2, t_}; }

ViewRect CViewLayout::Message() const { return {kBorder, h_ / 2 - t_, w_ - kBorder, h_ - kBorder}; }

ViewRect CViewLayout::DateBox() const { return {kBorder, t_, w_ - kBorder - 2, h_ - kBorder}; }

std::vector<ViewRect> CViewLayout::MarginStrips(const ViewPlacement& p) const {
    std::vector<ViewRect> strips;
    const ViewRect area = ImageArea();
    if (area.IsEmpty()) return strips;
    // The side strips span the full height and the top and bottom strips the full width, so
    // corners are covered twice.
    if (area.left < p.dx) strips.push_back({area.left, area.top, std::min(p.dx, area.right), area.bottom});
    if (p.dx + p.dw < area.right) strips.push_back({std::max(p.dx + p.dw, area.left), area.top, area.right, area.bottom});
    if (area.top < p.dy) strips.push_back({area.left, area.top, area.right, std::min(p.dy, area.bottom)});
    if (p.dy + p.dh < area.bottom) strips.push_back({area.left, std::max(p.dy + p.dh, area.top), area.right, area.bottom});
    return strips;
}

ViewRect CViewLayout::GridToWindow(int x1, int y1, int x2, int y2) const {
    const int aw = std::max(w_ - 2 * kBorder, 0), ah = std::max(h_ - t_ - kBorder, 0);
    // Example: aw 320 and x1 16 give 16 * 320 / 32 + 1 = 161.
    return {x1 * aw / 32 + kBorder, y1 * ah / 32 + t_, x2 * aw / 32 + kBorder, y2 * ah / 32 + t_};
}

}  // namespace vg
