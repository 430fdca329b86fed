#include "common/view/ViewRenderer.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vg {

namespace {

// The views are laid out for 96 logical pixels per inch (the recorder checks the screen for
// it): a point size becomes the same pixel height on every device, so the band height and the
// fonts are the same on the screen, in an offscreen image and in a test.
int PixelsForTenths(int tenths) { return (tenths * 96 + 360) / 720; }

QRect ToQRect(const ViewRect& r) { return QRect(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0)); }

QFont MakeFont(int tenths, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(PixelsForTenths(tenths), 1));
    font.setBold(bold);
    return font;
}

const QColor kShadow(0, 0, 0);
const QColor kWhite(255, 255, 255);
// The sunken frame: the button shadow and highlight colours of the classic look.
const QColor kFrameShadow(128, 128, 128);
const QColor kFrameHighlight(255, 255, 255);

QString FormatDateTime(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return QString();
    char date[32], time[32];
    // The C locale's %x and %X: month/day/two-digit year and 24-hour time.
    std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    return QStringLiteral("Date: %1\n Time: %2").arg(QLatin1String(date), QLatin1String(time));
}

}  // namespace

QColor ColourFromRef(uint32_t colorref) {
    return QColor(int(colorref & 0xff), int((colorref >> 8) & 0xff), int((colorref >> 16) & 0xff));
}

CViewRenderer::CViewRenderer(int width, int height) {
    layout_.SetClientSize(width, height);
    MakeFonts();
    layout_.SetCaptionShown(false, smallTextHeight_);
    Relayout();
}

void CViewRenderer::SetClientSize(int width, int height) {
    if (width == layout_.Width() && height == layout_.Height()) return;
    layout_.SetClientSize(width, height);
    MakeFonts();
    layout_.SetCaptionShown(showCaption_, smallTextHeight_);
    Relayout();
    RebuildBand();
}

void CViewRenderer::MakeFonts() {
    const int h = layout_.Height();
    messageFont_ = MakeFont(CViewLayout::MessageFontTenths(h), true);
    smallFont_ = MakeFont(CViewLayout::SmallFontTenths(h), false);
    smallTextHeight_ = QFontMetrics(smallFont_).height();
}

void CViewRenderer::Relayout() { placement_ = layout_.Place(); }

void CViewRenderer::ShowCaption(bool shown) {
    if (shown == showCaption_) return;
    showCaption_ = shown;
    layout_.SetCaptionShown(shown, smallTextHeight_);
    Relayout();
    if (shown) RebuildBand();
}

void CViewRenderer::SetSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    RebuildBand();
}

void CViewRenderer::SetActivityLamp(bool lit) {
    if (lit == activity_) return;
    activity_ = lit;
    if (!status_.empty()) RebuildBand();
}

void CViewRenderer::ShowImage(bool shown) {
    if (shown == showImage_) return;
    showImage_ = shown;
    RebuildBand();
    Relayout();
}

void CViewRenderer::EnableZoom(bool enabled) {
    if (enabled == zoom_) return;
    zoom_ = enabled;
    layout_.SetZoomEnabled(enabled);
    Relayout();
}

void CViewRenderer::SetFitMode(bool fit) {
    if (fit == fit_) return;
    fit_ = fit;
    layout_.SetFitMode(fit);
    Relayout();
}

void CViewRenderer::SetCaption(const std::string& text) {
    if (text == caption_) return;
    caption_ = text;
    RebuildBand();
}

void CViewRenderer::SetStatusText(const std::string& text) {
    if (text == status_) return;
    status_ = text;
    RebuildBand();
}

void CViewRenderer::SetImage(const ViewImage& image) {
    if (image.width != layout_.ImageWidth() || image.height != layout_.ImageHeight()) {
        layout_.SetImageSize(image.width, image.height);
        Relayout();
    }
    image_ = image;
}

void CViewRenderer::SetBackgroundBrush(const QBrush& brush) {
    if (brush == background_) return;
    background_ = brush;
    RebuildBand();
}

void CViewRenderer::SetZoom(float zoom) {
    if (zoom == layout_.Zoom()) return;
    layout_.SetZoom(zoom);
    Relayout();
}

void CViewRenderer::SetPan(float x, float y) {
    if (x == layout_.PanX() && y == layout_.PanY()) return;
    layout_.SetPan(x, y);
    Relayout();
}

void CViewRenderer::ResetRegion() {
    overlay_ = QRegion(ToQRect(layout_.ImageArea()));
    hasOverlay_ = true;
}

void CViewRenderer::AddRegion(int x1, int y1, int x2, int y2) {
    if (!hasOverlay_) {
        ResetRegion();
        return;
    }
    const QRect r = ToQRect(layout_.GridToWindow(x1, y1, x2, y2));
    if (!r.isEmpty()) overlay_ = overlay_.xored(QRegion(r));
}

int CViewRenderer::StatusTextWidth() const {
    if (status_.empty() || !activity_ || !showImage_) return 0;
    return QFontMetrics(smallFont_).horizontalAdvance(QString::fromStdString(status_));
}

void CViewRenderer::RebuildBand() {
    const ViewRect band = layout_.Band();
    if (!showCaption_ || band.IsEmpty()) {
        band_ = QImage();
        return;
    }
    band_ = QImage(band.Width(), band.Height(), QImage::Format_RGB32);
    QPainter p(&band_);
    if (showImage_) {
        p.fillRect(band_.rect(), ColourFromRef(selected_ ? view_colour::kBandSelected : view_colour::kBand));
    } else {
        // The pattern lines up with the rest of the view's background.
        p.setBrushOrigin(-band.left, -band.top);
        p.fillRect(band_.rect(), background_);
    }
    const ViewRect text = layout_.CaptionText(StatusTextWidth());
    if (text.IsEmpty()) return;
    p.setFont(smallFont_);
    const QString caption = QFontMetrics(smallFont_).elidedText(QString::fromStdString(caption_), Qt::ElideRight,
                                                                text.Width());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    p.setPen(kShadow);
    p.drawText(ToQRect(text).translated(1, 1), flags, caption);
    p.setPen(kWhite);
    p.drawText(ToQRect(text), flags, caption);
}

QRegion CViewRenderer::StatusRegion() const {
    QRegion region;
    if (showCaption_) {
        if (status_.empty() && showImage_) {
            region += ToQRect(layout_.ActivityLamp());
            region += ToQRect(layout_.AlarmLamp());
        } else if (activity_ && showImage_) {
            region += ToQRect(layout_.StatusText());
        }
    }
    if (showMessage_) region += ToQRect(layout_.Message());
    return region;
}

void CViewRenderer::DrawShadowed(QPainter& p, const ViewRect& r, int flags, const QString& text,
                                 const QColor& colour) {
    const QRect rect = ToQRect(r);
    if (rect.isEmpty() || text.isEmpty()) return;
    p.setPen(kShadow);
    p.drawText(rect.translated(1, 1), flags, text);
    p.setPen(colour);
    p.drawText(rect, flags, text);
}

void CViewRenderer::Paint(QPainter& p) {
    const int W = layout_.Width(), H = layout_.Height(), B = CViewLayout::kBorder;
    if (W <= 0 || H <= 0) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrushOrigin(0, 0);

    // 1. The caption band.
    if (showCaption_ && !band_.isNull()) {
        if (!statusOnly_) p.drawImage(B, B, band_);
        if (status_.empty() && showImage_) {
            p.fillRect(ToQRect(layout_.ActivityLamp()), activity_ ? ColourFromRef(view_colour::kActivityLit) : Qt::black);
            p.fillRect(ToQRect(layout_.AlarmLamp()), alarm_ ? ColourFromRef(view_colour::kAlarmLit) : Qt::black);
        } else if (activity_ && showImage_) {
            p.setFont(smallFont_);
            DrawShadowed(p, layout_.StatusText(), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromStdString(status_), kWhite);
        }
    }

    // 2. The picture, or the background where there is none.
    const ViewRect area = layout_.ImageArea();
    if (!statusOnly_ && !area.IsEmpty()) {
        const bool drawable = showImage_ && !image_.IsEmpty() && placement_.dw > 0 && placement_.dh > 0;
        if (drawable) {
            for (const ViewRect& strip : layout_.MarginStrips(placement_)) p.fillRect(ToQRect(strip), background_);
            const QImage picture(reinterpret_cast<const uchar*>(image_.bits), image_.width, image_.height,
                                 qsizetype(image_.stride) * 4, QImage::Format_RGB32);
            p.save();
            p.setClipRect(ToQRect(area));
            p.drawImage(QRect(placement_.dx, placement_.dy, placement_.dw, placement_.dh), picture,
                        QRect(placement_.sx, placement_.syTop, placement_.sw, placement_.sh));
            p.restore();
        } else {
            p.fillRect(ToQRect(area), background_);
        }
    }

    // 3. The message (also in a status-only paint).
    if (showMessage_ && !message_.empty()) {
        p.setFont(messageFont_);
        DrawShadowed(p, layout_.Message(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdString(message_), ColourFromRef(view_colour::kMessage));
    }

    if (!statusOnly_) {
        // 4. The date/time box.
        if (showDateTime_) {
            p.setFont(smallFont_);
            DrawShadowed(p, layout_.DateBox(), Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap,
                         FormatDateTime(dateTime_), kWhite);
        }
        // 5. The tint outside the motion regions: the colour is ORed into the picture.
        if (showRegions_ && showImage_ && hasOverlay_ && !overlay_.isEmpty()) {
            p.save();
            p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
            const QColor colour = ColourFromRef(regionColour_);
            for (const QRect& r : overlay_) p.fillRect(r, colour);
            p.restore();
        }
        // 6. The sunken frame.
        p.setPen(kFrameShadow);
        p.drawLine(0, H - 1, 0, 0);
        p.drawLine(0, 0, W - 1, 0);
        p.setPen(kFrameHighlight);
        p.drawLine(W - 1, 0, W - 1, H - 1);
        p.drawLine(W - 1, H - 1, 0, H - 1);
    }
    p.restore();
}

}  // namespace vg
