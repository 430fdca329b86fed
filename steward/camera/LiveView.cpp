/*
 * Drives one camera's live picture. The constructor configures the renderer, the retry timer and
 * the worker's frame callback, which runs on the worker and queues a repaint (and, in motion mode,
 * a level bar update) onto the window thread. Start and Stop run the retry timer, the command
 * worker and the image worker together, and the timer restarts an image worker that has ended.
 * Painting reads the worker's display buffer only inside WithDisplay, under its lock.
 * Pan/tilt/zoom requests become jobs for the command worker, each carrying the record and camera
 * set at that moment.
 */
#include "steward/camera/LiveView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "common/config/DeviceRecord.h"
#include "steward/core/DialogSupport.h"
#include "steward/motion/LevelBar.h"

namespace steward {
namespace {

// Shows the wait cursor for one scope and restores it on every exit from that scope, early returns
// included.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CLiveView::CLiveView(QWidget* parent) : QWidget(parent), renderer_(1, 1) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    renderer_.ShowCaption(false);
    renderer_.SetFitMode(false);
    renderer_.SetBackgroundBrush(QBrush(QColor(128, 128, 128), Qt::Dense5Pattern));
    renderer_.SetMessageText(ToStd(Text(kNoPictureText, "No picture")));
    timer_.setInterval(kRetryMs);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    // Called on the image worker: only posts to the window thread (dropped when the view is gone).
    worker_.onFrame = [this](int level) {
        QMetaObject::invokeMethod(
            this,
            [this, level] {
                // The threshold is read from the record on each frame, so a changed
                // MotionSensitivity shows on the bar at the next frame.
                if (levelBar_ && mode_ == CLiveImageThread::kMotion) {
                    levelBar_->SetLevel(level);
                    if (record_) levelBar_->SetThreshold(record_->cameras[size_t(camera_)].MotionSensitivity);
                    levelBar_->update();
                }
                update();
            },
            Qt::QueuedConnection);
    };
}

// The timer stops first, so OnTimer cannot start the image worker again while the workers are
// being stopped.
CLiveView::~CLiveView() {
    timer_.stop();
    worker_.Stop();
    commands_.Stop();
}

void CLiveView::SetCamera(vg::config::CDeviceRecord* record, int camera, int mode) {
    record_ = record;
    camera_ = camera;
    mode_ = mode;
    // The view keeps its own copies of record, camera and mode for clicks, jobs and the level bar;
    // the worker gets them too.
    worker_.SetCamera(record, camera, mode);
}

void CLiveView::Start() {
    WaitCursor wait;
    timer_.start();
    commands_.Start();
    worker_.StartWorker();
}

void CLiveView::Stop() {
    WaitCursor wait;
    timer_.stop();
    // The update afterwards repaints with whatever the display buffer still holds.
    worker_.Stop();
    commands_.Stop();
    update();
}

void CLiveView::OnTimer() {
    // A worker that ended (refused connection, lost camera, changed picture size) starts again.
    if (!worker_.IsRunning()) worker_.StartWorker();
}

bool CLiveView::HasFrame() const {
    bool has = false;
    // The lambda runs under the display lock, so it sees either the empty frame before the first
    // one or a complete frame.
    worker_.WithDisplay([&](const vg::ViewFrame& f) { has = !f.IsEmpty(); });
    return has;
}

void CLiveView::Post(CPtzCommandThread::Kind kind, int a, int b, int c, const std::string& name) {
    CPtzCommandThread::Job job;
    job.kind = kind;
    // The job takes the record and camera as they are when it is posted, not when the command
    // worker runs it.
    job.record = record_;
    job.camera = camera_;
    job.a = a;
    job.b = b;
    job.c = c;
    job.name = name;
    commands_.Post(std::move(job));
}

void CLiveView::PostRelative(int code) { Post(CPtzCommandThread::Kind::Relative, code, 0, 0); }
void CLiveView::PostAbsolute(int pan, int tilt, int zoom) { Post(CPtzCommandThread::Kind::Absolute, pan, tilt, zoom); }
void CLiveView::PostPoint(int x, int y) { Post(CPtzCommandThread::Kind::Point, x, y, 0); }
void CLiveView::PostPreset(const std::string& name) { Post(CPtzCommandThread::Kind::Preset, 0, 0, 0, name); }
void CLiveView::PostSetDriver() { Post(CPtzCommandThread::Kind::SetDriver, 0, 0, 0); }

void CLiveView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || mode_ != CLiveImageThread::kClickToMove || !record_) return;
    // The size check keeps the divisions below from dividing by zero.
    if (!record_->HasPtzPosition() || width() <= 0 || height() <= 0) return;
    const int x = static_cast<int>(e->position().x()), y = static_cast<int>(e->position().y());
    // Scales the click to 0..180 on each axis. In a 360 x 240 view a click at (90, 120) posts (45,
    // 90).
    PostPoint(x * 180 / width(), y * 180 / height());
}

void CLiveView::resizeEvent(QResizeEvent*) { renderer_.SetClientSize(width(), height()); }

void CLiveView::paintEvent(QPaintEvent*) {
    QPainter p(this);  // the backing store is the paint buffer
    worker_.WithDisplay([&](const vg::ViewFrame& frame) {
        const bool has = !frame.IsEmpty();
        renderer_.ShowImage(has);
        renderer_.ShowMessage(!has);
        // With no frame, an empty image is passed and the message takes its place, which is the
        // placeholder text set in the constructor.
        renderer_.SetImage(has ? frame.Image() : vg::ViewImage{});
        renderer_.Paint(p);
        // The blinking square follows the arriving frames.
        if (has && worker_.ToggleIndex() == 1) p.fillRect(QRect(1, 1, 5, 5), QColor(0, 255, 0));
    });
}

}  // namespace steward
