#pragma once
// Draws one camera picture into one view: the picture scaled into the view with optional
// zoom, pan and fit, a caption band across the top with the caption and two status lamps (or
// a status text in their place), a centred message, a date/time box, a tint over the parts of
// the picture outside the camera's motion regions, and a sunken one-pixel frame.
//
// The renderer knows no window class: the owner hands it a QPainter on its widget (whose
// backing store is the paint buffer) or on an image. Geometry comes from CViewLayout; the band
// is drawn once into its own image and copied at paint time, so a paint per frame is one
// picture blit plus at most four margin fills. Pictures are ViewImage pixels, upright, drawn
// where they lie (no copy, no conversion at paint time).
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <ctime>
#include <string>

#include "common/view/ViewFrame.h"
#include "common/view/ViewLayout.h"

class QPainter;

namespace vg {

// Colours of the view as 0x00BBGGRR values (the form the settings store them in).
namespace view_colour {
constexpr uint32_t kBandSelected = 0xAF7844;
constexpr uint32_t kBand = 0x733C08;
constexpr uint32_t kActivityLit = 0x73FF08;
constexpr uint32_t kAlarmLit = 0x733CFF;
constexpr uint32_t kMessage = 0x733CFF;
constexpr uint32_t kRegionDefault = 0xFF0000;
}  // namespace view_colour

// 0x00BBGGRR as a colour.
QColor ColourFromRef(uint32_t colorref);

class CViewRenderer {
public:
    // width x height: the view's client size.
    CViewRenderer(int width, int height);

    // A view whose size changed: fonts, band and layout follow the new size.
    void SetClientSize(int width, int height);

    void ShowCaption(bool shown);
    void SetSelected(bool selected);
    void SetAlarmLamp(bool lit) { alarm_ = lit; }
    void SetActivityLamp(bool lit);
    void ShowImage(bool shown);
    void EnableZoom(bool enabled);
    void SetFitMode(bool fit);
    void ShowMessage(bool shown) { showMessage_ = shown; }
    void ShowDateTime(bool shown) { showDateTime_ = shown; }
    void ShowRegions(bool shown) { showRegions_ = shown; }
    // Set: the next paint redraws only the lamps (or status text) and the message.
    void SetStatusOnly(bool statusOnly) { statusOnly_ = statusOnly; }

    void SetCaption(const std::string& text);
    void SetStatusText(const std::string& text);
    void SetMessageText(const std::string& text) { message_ = text; }
    // The picture to draw (not copied: it must stay valid, and unchanged, while painting).
    void SetImage(const ViewImage& image);
    void SetBackgroundBrush(const QBrush& brush);
    void SetZoom(float zoom);
    void SetPan(float x, float y);
    void SetRegionColour(uint32_t colorref) { regionColour_ = colorref; }
    // The overlay becomes the whole image area; AddRegion then cuts each motion region out
    // (XOR), so overlapping regions an even number of times leaves the spot tinted.
    void ResetRegion();
    // A rectangle of the 32 x 32 motion grid. Before any ResetRegion it only makes the base.
    void AddRegion(int x1, int y1, int x2, int y2);
    void SetDateTime(std::time_t t) { dateTime_ = t; }

    // The picture's placement (see ViewPlacement).
    ViewPlacement GetLayout() const { return placement_; }
    const CViewLayout& Layout() const { return layout_; }
    // What a status-only paint touches: the lamps (or status text) and the message.
    QRegion StatusRegion() const;

    // Draws the whole view (or, status-only, the lamps and the message) with the painter.
    void Paint(QPainter& painter);
    // The same: a widget paints into its backing store, which is copied to the screen whole,
    // so the overlays never flicker over the picture.
    void PaintBuffered(QPainter& painter) { Paint(painter); }
    // A status-only paint of the lamps and the message where they meet `region` (the rest is
    // not drawn at all, so a blinking lamp costs one small fill).
    void PaintStatus(QPainter& painter, const QRegion& region);
    // Where each status part lies.
    QRect ActivityLampRect() const;
    QRect AlarmLampRect() const;
    QRect MessageRect() const;

    bool IsStatusOnly() const { return statusOnly_; }
    bool IsActivityLit() const { return activity_; }
    bool IsAlarmLit() const { return alarm_; }
    bool IsImageShown() const { return showImage_; }
    bool IsCaptionShown() const { return showCaption_; }
    const std::string& Caption() const { return caption_; }
    const std::string& MessageText() const { return message_; }
    bool IsMessageShown() const { return showMessage_; }
    const QRegion& OverlayRegion() const { return overlay_; }
    const QFont& MessageFont() const { return messageFont_; }
    const QFont& SmallFont() const { return smallFont_; }

private:
    void MakeFonts();
    void Relayout();
    void RebuildBand();
    int StatusTextWidth() const;
    void DrawShadowed(QPainter& p, const ViewRect& r, int flags, const QString& text, const QColor& colour);
    void DrawMessage(QPainter& p);

    CViewLayout layout_;
    ViewPlacement placement_;
    bool alarm_ = false, showCaption_ = false, showMessage_ = false, selected_ = false, showImage_ = false;
    bool zoom_ = false, fit_ = false, showRegions_ = false, activity_ = false, showDateTime_ = false;
    bool statusOnly_ = false;
    const QRegion* statusClip_ = nullptr;  // during PaintStatus
    std::string caption_, message_, status_;
    QBrush background_{Qt::black};
    ViewImage image_;
    QRegion overlay_;
    bool hasOverlay_ = false;
    uint32_t regionColour_ = view_colour::kRegionDefault;
    std::time_t dateTime_ = 0;
    QFont messageFont_, smallFont_;
    int smallTextHeight_ = 0;
    QImage band_;
    // The message with its outline as last drawn, for its text, font and area: the outline is
    // two dozen draws of the wrapped text, and a camera that shows why it cannot store over its
    // live picture (a full disk) would lay them out again at every frame.
    QImage messageImage_;
    std::string messageImageText_;
    QFont messageImageFont_;
};

}  // namespace vg
