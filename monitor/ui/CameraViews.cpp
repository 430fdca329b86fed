#include "monitor/ui/CameraViews.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <ctime>

#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/IpixLibrary.h"
#include "monitor/core/RecorderMessages.h"
#include "monitor/core/TileGeometry.h"
#include "monitor/ui/MonitorDlg.h"
#include "platform/LanguageLibrary.h"

namespace {
// A camera in error, short of disk space or without its image database says why on its tile and
// in the enlarged view: a database that cannot be opened is not a camera that is not connected.
bool ShowsStatusText(const CCameraChannel& ch) {
    return ch.ShowsStatusText() || ch.errorState.load() == CCameraChannel::kDatabaseFailed;
}

std::string Res(unsigned id) { return vg::LoadResString(id); }

// "A" joined to "B" with a line break between two texts that are not empty.
void Append(std::string& message, const std::string& text) {
    if (text.empty()) return;
    if (!message.empty()) message += "\n";
    message += text;
}

// The local calendar time of a record's file time, as the date box shows it.
std::time_t LocalTimeOf(uint64_t fileTime) {
    const vg::SysTime t = vg::SysTime::FromFileTime(fileTime);
    std::tm tm{};
    tm.tm_year = t.GetYear() - 1900;
    tm.tm_mon = t.GetMonth() - 1;
    tm.tm_mday = t.GetDay();
    tm.tm_hour = t.GetHour();
    tm.tm_min = t.GetMinute();
    tm.tm_sec = t.GetSecond();
    tm.tm_isdst = -1;  // daylight saving as the system knows it
    return std::mktime(&tm);
}

}  // namespace

QBrush ViewBackgroundBrush() {
    // A quiet dark diagonal weave, so an empty view reads as "no picture" rather than as black video.
    static const QImage pattern = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(QColor(48, 52, 60));
        for (int i = 0; i < 8; ++i) {
            image.setPixelColor(i, i, QColor(64, 70, 80));
            image.setPixelColor(7 - i, i, QColor(40, 44, 50));
        }
        return image;
    }();
    return QBrush(pattern);
}

// --- Camera tile --------------------------------------------------------------------------------

CCameraView::CCameraView(QWidget* parent, int index, CViewHost* host) : QWidget(parent), index_(index), host_(host) {
    setObjectName(QString::number(vg::kFirstTileChildId + index));
    // The tile paints every pixel itself; a status-only repaint leaves the picture as it is.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The channel belongs to the main window's camera list and may already be gone here; it
// destroys its immersive view itself.
CCameraView::~CCameraView() = default;

void CCameraView::Init(CCameraChannel* channel, CCaptureThread* thread, const CIpixLibrary* ipix) {
    channel_ = channel;
    thread_ = thread;
    if (channel_) {
        channel_->SetIpixLibrary(ipix);
        if (channel_->IsIpixView()) channel_->CreateIpixView(static_cast<QWidget*>(this), 100, 100);
    }
    fullPaintPending_ = true;
    update();
}

bool CCameraView::IsRunning() const {
    return channel_ && (channel_->capturing.load() || channel_->startPending.load());
}

void CCameraView::StartCapture() {
    if (!channel_) return;
    if (thread_) thread_->Start();
    // The driver's audio start is a device request: it runs off the window thread.
    if (host_) host_->SwitchAudio(channel_, true);
    if (host_ && channel_->IsAudioAvailable() && host_->SelectedView() == this) host_->OnCaptureStarted(this);
}

bool CCameraView::StopCapture() {
    if (!channel_) return false;
    if (host_) host_->SwitchAudio(channel_, false);
    if (thread_) thread_->RequestStop();
    return true;
}

void CCameraView::Post(const vg::Message& message) {
    QCoreApplication::postEvent(this, new WindowMessageEvent(message));
}

bool CCameraView::IsPeeking() const { return peek_; }

std::string CCameraView::Text(unsigned id) const { return Res(id); }

void CCameraView::SetConfigured(const vg::TileCamera& camera) {
    configured_ = camera;
    fullPaintPending_ = true;
    update();
}

void CCameraView::SetSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    fullPaintPending_ = true;
    update();
}

bool CCameraView::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::EventType()) {
        const vg::Message& m = static_cast<WindowMessageEvent*>(e)->message;
        if (m.id == vg::kMsgTileImage) {
            if (m.wParam == CCaptureThread::kTileRepaint) {
                fullPaintPending_ = true;
                update();
            } else {
                OnStatusChanged();
            }
        }
        return true;
    }
    return QWidget::event(e);
}

void CCameraView::CreateRenderer() {
    renderer_ = std::make_unique<vg::CViewRenderer>(width(), height());
    renderer_->SetBackgroundBrush(ViewBackgroundBrush());
    renderer_->ShowCaption(true);
    // The overlay is built once: the camera's regions do not change while the recorder runs.
    renderer_->ResetRegion();
    if (channel_) {
        const auto& s = channel_->Settings();
        renderer_->SetRegionColour(s.regionColor);
        for (const auto& r : s.regions) renderer_->AddRegion(r.x1, r.y1, r.x2, r.y2);
    }
}

void CCameraView::OnStatusChanged() {
    if (!renderer_ || !channel_) return;  // nothing to refresh before the first paint
    std::string message = ShowsStatusText(*channel_) ? channel_->GetStatusText() : "";
    if (host_ && host_->ScreenUpdatesDisabled()) Append(message, Text(view_text::kScreenUpdateDisabled));
    if (channel_->Settings().motionUpdate) Append(message, Text(view_text::kMotionUpdate));
    vg::CViewRenderer& r = *renderer_;
    // Only what changed is redrawn: a blinking lamp is one small fill. A message drawn over an
    // earlier one would mix the two: the picture is drawn again under the message first (a
    // whole paint would not do: it shows the paint's own message, which may differ from this one).
    const std::string shownMessage = r.IsMessageShown() ? r.MessageText() : std::string();
    QRegion changed;
    if (message != shownMessage) {
        changed += r.MessageRect();
        if (!shownMessage.empty()) messageErasePending_ = true;
    }
    r.ShowMessage(!message.empty());
    r.SetMessageText(message);
    bool blink;
    {
        std::lock_guard<std::mutex> lock(channel_->FrameLock());
        blink = channel_->GetBlink();
    }
    const bool alarm = channel_->motion.load();
    if (blink != r.IsActivityLit()) changed += r.ActivityLampRect();
    if (alarm != r.IsAlarmLit()) changed += r.AlarmLampRect();
    r.SetActivityLamp(blink);
    r.SetStatusText("");
    r.SetAlarmLamp(alarm);
    changed &= r.StatusRegion();
    if (changed.isEmpty()) return;
    statusPaintPending_ = true;
    update(changed);
}

void CCameraView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!renderer_) CreateRenderer();
    renderer_->SetClientSize(width(), height());
    // Only lamps and message were asked for, and nothing else needs drawing: leave the picture.
    const bool statusOnly =
        statusPaintPending_ && !fullPaintPending_ && (e->region() - renderer_->StatusRegion()).isEmpty();
    const bool eraseMessage = messageErasePending_;
    statusPaintPending_ = false;
    fullPaintPending_ = false;
    messageErasePending_ = false;
    if (statusOnly) {
        ++statusPaints_;
        QRegion status = e->region();
        if (eraseMessage) {
            // The message area as a whole paint draws it (picture and new message), nothing else.
            const QRegion area = status & renderer_->MessageRect();
            std::lock_guard<std::mutex> lock(channel_->FrameLock());
            const vg::ViewImage image = channel_->DisplayImage();
            // The renderer's picture pointer is refreshed under the lock (the buffer may have
            // been swapped since the last whole paint).
            if (renderer_->IsImageShown()) {
                if (image.IsEmpty()) renderer_->ShowImage(false);
                else renderer_->SetImage(image);
            }
            p.save();
            p.setClipRegion(area);
            renderer_->PaintBuffered(p);
            p.restore();
            status -= area;
        }
        renderer_->PaintStatus(p, status);
        return;
    }
    ++fullPaints_;
    PaintFull(p);
    p.end();
    if (host_ && host_->SelectedView() == this)
        if (CEnlargedView* enlarged = host_->Enlarged()) enlarged->Refresh();
}

void CCameraView::PaintFull(QPainter& p) {
    vg::CViewRenderer& r = *renderer_;
    r.SetStatusOnly(false);
    r.SetSelected(selected_);
    if (!channel_) {
        // A tile without a camera: the band and the background, nothing to report.
        r.SetCaption("");
        r.ShowMessage(false);
        r.ShowImage(false);
        r.PaintBuffered(p);
        return;
    }
    const bool disabled = host_ && host_->ScreenUpdatesDisabled();
    const bool capturing = channel_->capturing.load(), pending = channel_->startPending.load();
    const bool inError = ShowsStatusText(*channel_);
    const auto& s = channel_->Settings();
    std::lock_guard<std::mutex> lock(channel_->FrameLock());
    const vg::ViewImage image = channel_->DisplayImage();
    r.ShowCaption(true);
    r.SetCaption(channel_->GetLogPrefix());
    std::string message;
    if (!image.IsEmpty()) {
        r.SetAlarmLamp(channel_->motion.load());
        r.ShowImage(true);
        r.SetImage(image);
        if (!capturing && pending) message = Text(view_text::kConnecting);
        if (capturing && disabled && !peek_) message = Text(view_text::kScreenUpdateDisabled);
        if (inError) message = channel_->GetStatusText();
        r.ShowMessage(!message.empty());
        r.SetMessageText(message);
        r.ShowRegions(s.showRegions && !s.wholeFrame && !channel_->IsIpixView());
        r.SetActivityLamp(channel_->GetBlink());
        r.SetStatusText("");
        r.ShowDateTime(false);
        r.PaintBuffered(p);
    } else {
        if (!capturing) {
            message = pending ? Text(view_text::kConnecting)
                              : inError ? channel_->GetStatusText() : Text(view_text::kNotConnected);
        } else if (disabled && !peek_) {
            message = Text(view_text::kScreenUpdateDisabled);
        }
        r.ShowMessage(!message.empty());
        r.SetMessageText(message);
        r.ShowImage(false);
        r.PaintBuffered(p);
    }
}

void CCameraView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) OnLButtonDown();
    if (e->button() == Qt::RightButton) SetPeek(true);
    QWidget::mousePressEvent(e);
}

void CCameraView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) SetPeek(false);
    QWidget::mouseReleaseEvent(e);
}

void CCameraView::mouseMoveEvent(QMouseEvent* e) {
    if (peek_ && !rect().contains(e->position().toPoint())) SetPeek(false);
    QWidget::mouseMoveEvent(e);
}

void CCameraView::SetPeek(bool on) {
    // While screen updates are off, the capture thread shows new frames only during a peek.
    peek_ = on;
    if (channel_) channel_->rightButtonHeld = on;
}

void CCameraView::OnLButtonDown() {
    if (channel_) channel_->motion = false;  // the operator has seen the alarm
    if (host_) {
        if (CCameraView* previous = host_->SelectedView(); previous && previous != this) previous->SetSelected(false);
        host_->SelectView(this);
    }
    SetSelected(true);
    fullPaintPending_ = true;
    update();
    if (QWidget* parent = parentWidget()) {
        WindowMessageEvent selected(vg::Message{vg::kMsgViewSelected, 0, 0, {}});
        QCoreApplication::sendEvent(parent, &selected);
    }
    if (host_ && channel_)
        if (CEnlargedView* enlarged = host_->Enlarged())
            enlarged->ShowCamera(channel_->Settings().databasePath, channel_->GetCameraNumber(), channel_->GetSection());
}

// --- Enlarged view ----------------------------------------------------------------------------------

CEnlargedView::CEnlargedView(QWidget* parent, CViewHost* host)
    : QWidget(parent), host_(host), loader_(nullptr, [this](vg::ViewFrame& frame, bool decoded) {
          // Only the newest record's picture arrives: it is the one at the position now.
          framePresent_ = decoded;
          framePosition_ = position_;
          std::swap(frame_, frame);
          update();
      }) {
    if (host_) zoom_.SetCommands(host_->CommandWorker());
}

CEnlargedView::~CEnlargedView() {
    if (database_) database_->Close();
}

void CEnlargedView::SetChannel(CCameraChannel* channel) {
    channel_ = channel;
    if (channel_) zoom_.SetCurrentZoom(channel_->GetCurrentZoom());
    update();
}

void CEnlargedView::SetMode(int mode) {
    mode_ = mode;
    update();
}

void CEnlargedView::TakeRecord() {
    position_ = database_->GetTime();
    const uint8_t* data = database_->GetImageData();
    const uint32_t size = database_->GetImageSize();
    // The picture shown so far stays, with its own time, until this one arrives.
    if (data && size > 0) {
        loader_.Load(data, size);
    } else {
        loader_.Cancel();
        framePresent_ = false;
    }
    update();
}

int CEnlargedView::StartPlayback(const std::string& root, int camera, const std::string& label) {
    if (!channel_) return 0;
    // The previous database goes first: a failed re-targeting leaves none open.
    if (database_) database_->Close();
    database_.reset();
    auto db = std::make_unique<vg::ImageDatabase>();
    db->SetPath(root, camera, label);
    if (!db->Open(0, 0)) return 0;
    if (position_ == kNoPosition || !db->MoveToTime(position_, true))
        if (!db->MoveLast(true)) {
            db->Close();
            return 0;
        }
    database_ = std::move(db);
    if (mode_ != kPlayback) {
        savedMode_ = mode_;
        mode_ = kPlayback;
    }
    TakeRecord();
    return 1;
}

void CEnlargedView::ShowCamera(const std::string& root, int camera, const std::string& label) {
    if (mode_ == kPlayback) StartPlayback(root, camera, label);
}

void CEnlargedView::StopPlayback() {
    if (mode_ != kPlayback) return;
    if (database_) database_->Close();
    database_.reset();
    mode_ = savedMode_;
    position_ = kNoPosition;
    framePresent_ = false;
    loader_.Cancel();
    update();
}

void CEnlargedView::StepBack() {
    if (!database_) return;
    database_->MoveToTime(position_, true);
    // At the oldest picture the database stays where it is and the view shows it again.
    if (!database_->MovePrev(true)) database_->MoveToTime(position_, true);
    TakeRecord();
}

void CEnlargedView::StepForward() {
    if (!database_) return;
    database_->MoveToTime(position_, true);
    if (!database_->MoveNext(true)) database_->MoveToTime(position_, true);
    TakeRecord();
}

void CEnlargedView::Refresh() {
    if (!host_) return;
    if (host_->HotSpotMode() == 1 && mode_ == kLive) {
        update();
    } else if (host_->HotSpotMode() == 2 && host_->DualScreen() && channel_) {
        // Frame lock first, then (inside the push) the browser lock: the one order everywhere.
        std::lock_guard<std::mutex> lock(channel_->FrameLock());
        host_->PushHotSpotImage(channel_->DisplayImage(), channel_->GetBlink(), channel_->GetLogPrefix());
    }
}

void CEnlargedView::Caption() {
    renderer_->ShowCaption(true);
    renderer_->SetCaption(channel_ ? channel_->GetLogPrefix() : std::string());
}

void CEnlargedView::paintEvent(QPaintEvent*) {
    if (mode_ == kNone) return;
    QPainter p(this);
    if (!renderer_) {
        renderer_ = std::make_unique<vg::CViewRenderer>(width(), height());
        renderer_->SetBackgroundBrush(ViewBackgroundBrush());
    }
    vg::CViewRenderer& r = *renderer_;
    r.SetClientSize(width(), height());
    r.SetStatusOnly(false);
    r.SetSelected(true);  // the enlarged view always shows the selected camera

    if (mode_ == kPlayback) {
        Caption();
        r.ShowMessage(false);
        if (!framePresent_) {
            r.ShowImage(false);
            r.ShowDateTime(false);
            r.PaintBuffered(p);
            return;
        }
        r.SetAlarmLamp(false);
        r.ShowImage(true);
        r.SetImage(frame_.Image());
        r.SetStatusText(Res(view_text::kPlayback));
        r.SetActivityLamp(true);
        r.ShowRegions(false);
        r.SetDateTime(LocalTimeOf(framePosition_));
        r.ShowDateTime(true);
        r.PaintBuffered(p);
        return;
    }

    // Live.
    Caption();
    r.ShowDateTime(false);
    r.SetStatusText("");
    if (!channel_) {
        r.ShowMessage(false);
        r.ShowImage(false);
        r.PaintBuffered(p);
        return;
    }
    const bool capturing = channel_->capturing.load(), pending = channel_->startPending.load();
    const bool inError = ShowsStatusText(*channel_);
    std::string message;
    if (!capturing) message = pending ? Res(view_text::kConnecting) : inError ? channel_->GetStatusText() : "";
    {
        std::lock_guard<std::mutex> lock(channel_->FrameLock());
        const vg::ViewImage image = channel_->DisplayImage();
        if (!image.IsEmpty()) {
            const auto& s = channel_->Settings();
            r.SetAlarmLamp(channel_->motion.load());
            r.ShowImage(true);
            r.SetImage(image);
            r.ShowMessage(!message.empty());
            r.SetMessageText(message);
            if (s.showRegions && !s.wholeFrame && !channel_->IsIpixView()) {
                r.ShowRegions(true);
                r.ResetRegion();
                r.SetRegionColour(s.regionColor);
                for (const auto& rg : s.regions) r.AddRegion(rg.x1, rg.y1, rg.x2, rg.y2);
            } else {
                r.ShowRegions(false);
            }
            r.SetActivityLamp(channel_->GetBlink());
            r.PaintBuffered(p);
            // Inside the lock, like the rest of the live paint.
        } else {
            if (!capturing && message.empty()) message = Res(view_text::kNotConnected);
            r.ShowMessage(!message.empty());
            r.SetMessageText(message);
            r.ShowImage(false);
            r.PaintBuffered(p);
            return;
        }
    }
    zoom_.Draw(p);
}

bool CEnlargedView::GestureAllowed() const {
    if (!host_ || !host_->PtzModeChecked() || !channel_ || mode_ == kPlayback) return false;
    const auto& s = channel_->Settings();
    const CDeviceDriver* d = channel_->GetDriver();
    return s.ptzDriver > 0 && d && d->pfnQueryIsAbsolute && d->pfnQueryIsAbsolute(s.ptzDriver) && !channel_->IsIpixView();
}

void CEnlargedView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && GestureAllowed()) {
        zoom_.SetCurrentZoom(channel_->GetCurrentZoom());
        zoom_.Begin(this, channel_, e->position().toPoint());
    }
    QWidget::mousePressEvent(e);
}

void CEnlargedView::mouseMoveEvent(QMouseEvent* e) {
    if (GestureAllowed()) zoom_.Track(e->position().toPoint());
    QWidget::mouseMoveEvent(e);
}

void CEnlargedView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && GestureAllowed()) {
        zoom_.End(e->position().toPoint());
        host_->SetZoomSlider(zoom_.CurrentZoom());
    }
    QWidget::mouseReleaseEvent(e);
}
