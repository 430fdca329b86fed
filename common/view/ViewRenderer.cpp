#include "common/view/ViewRenderer.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// One row of a nearest-pixel scale: out[x] = in[columns[x]].
void ScaleRowPlain(const uint32_t* in, const int* columns, int n, uint32_t* out, int) {
    for (int x = 0; x < n; ++x) out[x] = in[columns[x]];
}

#if defined(__x86_64__) || defined(__i386__)
// Eight target pixels a step. Their source pixels lie within 16 of the first one unless the
// picture is made smaller than half: then two loads and a lane shuffle each pick them, without
// a gather. `limit` is the number of source pixels that may be read from `in`.
__attribute__((target("avx2"))) void ScaleRowAvx2(const uint32_t* in, const int* columns, int n, uint32_t* out,
                                                   int limit) {
    const __m256i seven = _mm256_set1_epi32(7);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + x));
        const int base = columns[x];
        __m256i pixels;
        if (columns[x + 7] - base < 16 && base + 16 <= limit) {
            const __m256i offset = _mm256_sub_epi32(index, _mm256_set1_epi32(base));
            const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + base));
            const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + base + 8));
            const __m256i lane = _mm256_and_si256(offset, seven);
            pixels = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, lane), _mm256_permutevar8x32_epi32(hi, lane),
                                        _mm256_cmpgt_epi32(offset, seven));
        } else {
            pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), index, 4);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
    }
    for (; x < n; ++x) out[x] = in[columns[x]];
}
#endif

using ScaleRowFn = void (*)(const uint32_t*, const int*, int, uint32_t*, int);

ScaleRowFn PickScaleRow() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) return ScaleRowAvx2;
#endif
    return ScaleRowPlain;
}

// The painter's own image, when the painter paints into a plain 32-bit image (a widget's
// backing store, an offscreen picture) without transform, opacity or clipping of its own: then
// the renderer may write its pixels itself, as Qt would, in one pass (Qt's raster engine splits
// large scaled draws and tiled fills into work for a thread pool, whose wake-ups cost more than
// the work here).
struct DirectTarget {
    uchar* base = nullptr;  // written where the engine writes (no detach of a shared copy)
    qsizetype bpl = 0;
    int ox = 0, oy = 0;     // logical to device
    QRect bounds;           // the image
    QRegion system;         // the paint event's region (device), empty: no limit

    static bool Get(QPainter& p, DirectTarget* out) {
        QPaintEngine* engine = p.paintEngine();
        if (!engine || engine->type() != QPaintEngine::Raster || p.hasClipping() || p.opacity() != 1.0 ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver)
            return false;
        QPaintDevice* device = engine->paintDevice();
        if (!device || device->devType() != QInternal::Image) return false;
        const QImage* target = static_cast<const QImage*>(device);
        if ((target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32_Premultiplied) ||
            target->devicePixelRatio() != 1.0)
            return false;
        const QTransform t = p.deviceTransform();
        if (t.type() > QTransform::TxTranslate || t.dx() != double(int(t.dx())) || t.dy() != double(int(t.dy())))
            return false;
        out->base = const_cast<uchar*>(target->constBits());
        out->bpl = target->bytesPerLine();
        out->ox = int(t.dx());
        out->oy = int(t.dy());
        out->bounds = target->rect();
        out->system = engine->systemClip();
        return true;
    }
    // The device rectangles of logical rectangle r within clip (logical).
    QRegion Region(const QRect& r, const QRect& clip) const {
        QRegion region(r.translated(ox, oy) & clip.translated(ox, oy) & bounds);
        if (!system.isEmpty()) region &= system;
        return region;
    }
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(base + qsizetype(y) * bpl); }
};

// Fills a rectangle with a solid or a texture brush (texture origin at logical 0, 0) straight
// into the painter's image; false when it cannot (Qt fills it then).
bool FillDirect(QPainter& p, const QRect& r, const QBrush& brush) {
    DirectTarget t;
    if (r.isEmpty() || !DirectTarget::Get(p, &t)) return false;
    // Written opaque, the texture anchored at 0, 0: anything else is Qt's to blend or shift.
    if (p.brushOrigin() != QPointF(0, 0)) return false;
    if (brush.style() == Qt::SolidPattern) {
        if (brush.color().alpha() != 255) return false;
        const uint32_t colour = 0xff000000u | (brush.color().rgb() & 0xffffff);
        for (const QRect& d : t.Region(r, r))
            for (int y = d.top(); y <= d.bottom(); ++y) std::fill_n(t.Row(y) + d.left(), d.width(), colour);
        return true;
    }
    if (brush.style() != Qt::TexturePattern || !brush.transform().isIdentity()) return false;
    if (brush.textureImage().hasAlphaChannel()) return false;
    const QImage texture = brush.textureImage().convertToFormat(QImage::Format_RGB32);
    const int tw = texture.width(), th = texture.height();
    if (tw <= 0 || th <= 0) return false;
    for (const QRect& d : t.Region(r, r))
        for (int y = d.top(); y <= d.bottom(); ++y) {
            const uint32_t* in = reinterpret_cast<const uint32_t*>(texture.constScanLine(((y - t.oy) % th + th) % th));
            uint32_t* out = t.Row(y);
            for (int x = d.left(); x <= d.right(); ++x) out[x] = 0xff000000u | in[((x - t.ox) % tw + tw) % tw];
        }
    return true;
}

// Draws the picture part (sx, syTop, sw, sh) scaled nearest-pixel into the target rectangle
// (dx, dy, dw, dh), limited to `clip`, straight into the painter's image: each target pixel
// written once, a repeated source row copied whole. False when it cannot; Qt draws it then. The
// pixel chosen for each target pixel is the one under its centre, as Qt's own scaler picks it.
bool DrawScaledDirect(QPainter& p, const ViewImage& image, const ViewPlacement& pl, const QRect& clip) {
    DirectTarget t;
    if (!DirectTarget::Get(p, &t)) return false;
    if (pl.sw <= 0 || pl.sh <= 0 || pl.dw <= 0 || pl.dh <= 0 || pl.sx < 0 || pl.syTop < 0 ||
        pl.sx + pl.sw > image.width || pl.syTop + pl.sh > image.height)
        return false;
    const QRect dest = QRect(pl.dx, pl.dy, pl.dw, pl.dh).translated(t.ox, t.oy);
    const QRegion region = t.Region(QRect(pl.dx, pl.dy, pl.dw, pl.dh), clip);

    // Source column of each target column (the same for every row).
    thread_local std::vector<int> columns;
    columns.resize(size_t(pl.dw));
    for (int i = 0; i < pl.dw; ++i) columns[size_t(i)] = pl.sx + int((int64_t(2 * i + 1) * pl.sw) / (2 * int64_t(pl.dw)));
    for (const QRect& r : region) {
        int lastSource = -1;
        const uint32_t* lastRow = nullptr;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const int j = y - dest.top();
            const int source = pl.syTop + int((int64_t(2 * j + 1) * pl.sh) / (2 * int64_t(pl.dh)));
            uint32_t* out = t.Row(y) + r.left();
            if (source == lastSource && lastRow) {
                std::memcpy(out, lastRow, size_t(r.width()) * sizeof(uint32_t));
                continue;
            }
            const uint32_t* in = image.bits + size_t(source) * size_t(image.stride);
            const int* col = columns.data() + (r.left() - dest.left());
            if (pl.sw == pl.dw) {
                std::memcpy(out, in + col[0], size_t(r.width()) * sizeof(uint32_t));
            } else {
                static const ScaleRowFn scaleRow = PickScaleRow();
                // Source pixels readable from the row start: to the end of the picture's last row.
                const int limit = int(std::min<int64_t>(
                    int64_t(image.height - source - 1) * image.stride + image.width, INT32_MAX));
                scaleRow(in, col, r.width(), out, limit);
            }
            lastSource = source;
            lastRow = out;
        }
    }
    return true;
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

QRect CViewRenderer::ActivityLampRect() const { return ToQRect(layout_.ActivityLamp()); }
QRect CViewRenderer::AlarmLampRect() const { return ToQRect(layout_.AlarmLamp()); }
QRect CViewRenderer::MessageRect() const { return ToQRect(layout_.Message()); }

void CViewRenderer::PaintStatus(QPainter& painter, const QRegion& region) {
    const bool statusOnly = statusOnly_;
    statusOnly_ = true;
    statusClip_ = &region;
    Paint(painter);
    statusClip_ = nullptr;
    statusOnly_ = statusOnly;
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

// The message keeps its colour and stays readable over any picture and tint: its letters sit on
// a black outline a few pixels wide (opaque, so drawing it again over itself changes nothing).
void CViewRenderer::DrawMessage(QPainter& p) {
    const QRect rect = ToQRect(layout_.Message());
    if (!showMessage_ || message_.empty() || rect.isEmpty() || (statusClip_ && !statusClip_->intersects(rect))) return;
    // Drawn once into a clear picture of the area (at the device's pixel ratio), which every
    // paint then lays over the picture: the letters and their outline are opaque, so the result
    // is the one drawing them straight onto the picture gives.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (QSizeF(rect.size()) * ratio).toSize();
    if (messageImage_.size() != pixels || messageImage_.devicePixelRatio() != ratio || messageImageText_ != message_ ||
        messageImageFont_ != messageFont_) {
        messageImage_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        messageImage_.setDevicePixelRatio(ratio);
        messageImage_.fill(Qt::transparent);
        messageImageText_ = message_;
        messageImageFont_ = messageFont_;
        const QRect area(QPoint(0, 0), rect.size());
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        const QString text = QString::fromStdString(message_);
        QPainter ip(&messageImage_);
        ip.setFont(messageFont_);
        ip.setPen(kShadow);
        const int radius = std::clamp(messageFont_.pixelSize() / 8, 1, 3);
        for (int r = 1; r <= radius; ++r)
            for (int dy = -r; dy <= r; dy += r)
                for (int dx = -r; dx <= r; dx += r)
                    if (dx || dy) ip.drawText(area.translated(dx, dy), flags, text);
        ip.setPen(ColourFromRef(view_colour::kMessage));
        ip.drawText(area, flags, text);
    }
    // Kept inside the message area, which is what is drawn again when the message changes.
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.drawImage(rect.topLeft(), messageImage_);
    p.restore();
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
            const QRect activity = ToQRect(layout_.ActivityLamp()), alarm = ToQRect(layout_.AlarmLamp());
            if (!statusClip_ || statusClip_->intersects(activity))
                p.fillRect(activity, activity_ ? ColourFromRef(view_colour::kActivityLit) : Qt::black);
            if (!statusClip_ || statusClip_->intersects(alarm))
                p.fillRect(alarm, alarm_ ? ColourFromRef(view_colour::kAlarmLit) : Qt::black);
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
            for (const ViewRect& strip : layout_.MarginStrips(placement_))
                if (!FillDirect(p, ToQRect(strip), background_)) p.fillRect(ToQRect(strip), background_);
            if (!DrawScaledDirect(p, image_, placement_, ToQRect(area))) {
                const QImage picture(reinterpret_cast<const uchar*>(image_.bits), image_.width, image_.height,
                                     qsizetype(image_.stride) * 4, QImage::Format_RGB32);
                p.save();
                p.setClipRect(ToQRect(area), Qt::IntersectClip);
                p.drawImage(QRect(placement_.dx, placement_.dy, placement_.dw, placement_.dh), picture,
                            QRect(placement_.sx, placement_.syTop, placement_.sw, placement_.sh));
                p.restore();
            }
        } else if (!FillDirect(p, ToQRect(area), background_)) {
            p.fillRect(ToQRect(area), background_);
        }
    }

    // A status-only paint draws the message over the picture it left in place.
    if (statusOnly_) DrawMessage(p);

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
        // 6. The message, after the tint, which would otherwise be ORed into its letters.
        DrawMessage(p);
        // 7. The sunken frame.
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
