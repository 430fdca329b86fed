#pragma once
// The browse window's picture: the database image the playback engine hands over, or the
// recorder's live hot-spot picture while the live box is on. Zoom in fixed steps, pan by
// dragging, pixel for pixel ("actual size"), a smoother zoom (the visible part rescaled with
// Qt's smooth transformation), and a click on the live picture as a pan/tilt request. Drawing is
// the shared view renderer's. A database picture is decoded by the picture decoder and shown
// when it arrives (the previous picture stays until then), so stepping never waits on a decode
// and gives up the decode of the picture it leaves; playback shows the pictures that decoded on
// the way when decoding is slower than its steps.
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "browser/engine/PlaybackEngine.h"
#include "common/view/PictureLoader.h"
#include "common/view/ViewFrame.h"
#include "common/view/ViewRenderer.h"

class QCheckBox;

// The picture on screen as one value: its pixels (bottom-up 24-bit rows, as the report library
// takes them) with its own time and camera. Empty pixels: no picture.
struct ShownPicture {
    std::vector<uint8_t> bgr;
    int width = 0, height = 0;
    vg::browser::PictureOrigin origin;
};

class CImageView : public QWidget, public vg::browser::ImageSink {
    Q_OBJECT
public:
    explicit CImageView(QWidget* parent = nullptr);
    ~CImageView() override;

    // The dialog's actual-size and smooth-zoom boxes (1042, 1038), switched by the width rule.
    void SetSizeBoxes(QCheckBox* actualSize, QCheckBox* smoothZoom);
    // Where a click on the view goes: x and y scaled to 0..180 across the view.
    void SetPtzRequest(std::function<void(int, int)> request) { ptzRequest_ = std::move(request); }
    void SetIpix(bool camera, bool view, int cx, int cy, int rx, int ry);

    // ImageSink.
    void ShowDatabaseImage(const uint8_t* jpeg, uint32_t length, const vg::browser::PictureOrigin& origin = {}) override;
    void SetLiveImage(const uint8_t* bgr, int width, int height, int extra,
                      const vg::browser::PictureOrigin& origin = {}) override;
    // Safe from any thread: a repaint asked elsewhere is queued to the window's thread.
    void Invalidate() override;
    // During timed playback the pictures that decoded on the way are shown too; after a step
    // only the picture stepped onto is, and a decode of one before it is given up.
    void SetPlaying(bool playing) override {
        playing_ = playing;
        loader_.SetShowsPassed(playing);
    }

    void SetSmoothZoom(bool on);
    bool SmoothZoom() const { return smoothZoom_; }
    void SetActualSize(bool on);
    void ZoomIn();
    void ZoomOut();
    void ResetZoom();
    bool IsZoomed() const { return zoom_ != 1.0f; }
    float Zoom() const { return zoom_; }
    float PanX() const { return panX_; }
    float PanY() const { return panY_; }
    bool HasImage() const { return hasImage_; }
    // A database picture was asked for and has not arrived yet.
    bool Loading() const { return loader_.Loading(); }
    // Runs then once the database picture asked for last is shown (at once when none is on its
    // way, else from the event loop after it arrived): what reads the picture shown (the report)
    // after a step reads the picture of the selected time, not the one before it. During timed
    // playback it runs at once on the picture on screen, the one the operator sees: the newest
    // picture is always on its way then. A later call replaces one still waiting.
    void WhenShown(std::function<void()> then);
    bool IsLive() const { return livePresent_; }
    int Extra() const { return extra_; }
    int ImageWidth() const { return frame_.Width(); }
    int ImageHeight() const { return frame_.Height(); }
    // The picture on screen with its time and camera, taken together.
    ShownPicture Shown() const;
    // The picture as 24-bit rows, bottom-up; empty without a picture.
    std::vector<uint8_t> ImageBgr24() const { return Shown().bgr; }
    // A renderer is made at the next paint.
    int ForgetRenderer();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void ClampPan();
    void ApplyWidthRule(int imageWidth);
    void ShowDecoded(vg::ViewFrame& frame, bool decoded);
    void RunWhenShown();

    mutable std::mutex lock_;  // the picture, between a live push and painting
    vg::ViewFrame frame_;
    vg::browser::PictureOrigin origin_;  // of frame_
    // The origins of the pictures asked for and not handed over yet, by request number.
    std::map<uint64_t, vg::browser::PictureOrigin> requested_;
    std::unique_ptr<vg::CViewRenderer> renderer_;
    vg::PictureLoader loader_;
    std::function<void()> whenShown_;
    QCheckBox* actualSizeBox_ = nullptr;
    QCheckBox* smoothBox_ = nullptr;
    std::function<void(int, int)> ptzRequest_;
    bool hasImage_ = false;
    bool playing_ = false;
    bool livePresent_ = false;
    int extra_ = 0;
    bool ipixCamera_ = false, ipixView_ = false;
    int ipixCx_ = 0, ipixCy_ = 0, ipixRx_ = 0, ipixRy_ = 0;
    bool smoothZoom_ = false, savedSmoothZoom_ = false;
    bool actualSize_ = false;
    bool dragging_ = false;
    int dragX_ = 0, dragY_ = 0;
    float zoom_ = 1.0f;
    float panX_ = 0.0f, panY_ = 0.0f;
};
