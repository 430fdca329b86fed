#pragma once
// The camera tile and the enlarged view of the main window. Both draw through the shared view
// renderer: the caption band with the camera's caption and its activity and alarm lamps, the
// live picture (drawn where the capture thread left it, no copy), the state message and the
// motion-region tint.
//
// Locks: a view reads its channel's picture under the channel's frame lock and holds it while
// painting; pushing the picture to the browse window takes the browser lock inside it. The
// order is always frame lock, then browser lock.
#include <QBrush>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "common/view/PictureLoader.h"
#include "common/view/ViewFrame.h"
#include "common/view/ViewRenderer.h"
#include "monitor/core/RecorderSettings.h"
#include "monitor/ui/ZoomControl.h"
#include "platform/MessageTarget.h"

class CCameraChannel;
class CCaptureThread;
class CIpixLibrary;
class CCommandThread;
class CEnlargedView;
class CCameraView;

namespace vg {
class ImageDatabase;
}

// Texts of the views (language library).
namespace view_text {
constexpr unsigned kNotConnected = 103;
constexpr unsigned kConnecting = 104;
constexpr unsigned kMotionUpdate = 112;
constexpr unsigned kScreenUpdateDisabled = 115;
constexpr unsigned kPlayback = 118;
}  // namespace view_text

// The background of every part of a view without a picture: a small pattern drawn in code.
QBrush ViewBackgroundBrush();

// What the views read of the main window and the application.
class CViewHost {
public:
    virtual ~CViewHost() = default;
    virtual CCameraView* SelectedView() const = 0;
    virtual void SelectView(CCameraView* view) = 0;
    virtual CEnlargedView* Enlarged() const = 0;
    // "DisableScreenUpdate", also set while the browse window covers the screen.
    virtual bool ScreenUpdatesDisabled() const = 0;
    // Pan/tilt/zoom check box 1005 and the zoom slider 1031.
    virtual bool PtzModeChecked() const = 0;
    virtual void SetZoomSlider(int zoom) = 0;
    virtual int HotSpotMode() const = 0;
    virtual bool DualScreen() const = 0;
    // Hands the live picture to the browse window (under the frame lock of its channel).
    // camera: the caption of the camera the picture is of.
    virtual void PushHotSpotImage(const vg::ViewImage& image, bool blink, const std::string& camera) = 0;
    virtual CCommandThread* CommandWorker() = 0;
    // Unmutes the audio player for the selected camera when the operator has not turned it off.
    virtual void OnCaptureStarted(CCameraView* view) = 0;
    // Starts or stops the camera's device audio off the window thread.
    virtual void SwitchAudio(CCameraChannel* channel, bool on) = 0;
};

// One camera tile. It is its capture thread's MessageTarget: WM_USER+128 with wParam 1 repaints
// the picture, with 0 only the lamps and the message.
class CCameraView : public QWidget, public vg::MessageTarget {
    Q_OBJECT
public:
    CCameraView(QWidget* parent, int index, CViewHost* host = nullptr);
    ~CCameraView() override;

    int Index() const { return index_; }
    // What the layout configures for this tile.
    void SetConfigured(const vg::TileCamera& camera);
    const vg::TileCamera& Configured() const { return configured_; }
    // Attaches the camera: its channel and capture thread (made by the main window's camera
    // list), and the immersive-view binding, whose view is created on this tile for a camera
    // marked for it.
    void Init(CCameraChannel* channel, CCaptureThread* thread, const CIpixLibrary* ipix);
    CCameraChannel* Channel() const { return channel_; }
    bool IsRunning() const;
    // Starts capture and the camera's audio; StopCapture stops the audio and asks the capture
    // to stop (it ends by itself).
    void StartCapture();
    bool StopCapture();

    using vg::MessageTarget::Post;
    void Post(const vg::Message& message) override;
    void SetSelected(bool selected);
    bool IsSelected() const { return selected_; }
    bool IsPeeking() const;
    const vg::CViewRenderer* Renderer() const { return renderer_.get(); }

    // WM_USER+128 with wParam 0: lamps and message only.
    void OnStatusChanged();
    // Paints so far: whole, and lamps-and-message only.
    int FullPaints() const { return fullPaints_; }
    int StatusPaints() const { return statusPaints_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void OnLButtonDown();
    void SetPeek(bool on);
    void CreateRenderer();
    void PaintFull(QPainter& p);
    std::string Text(unsigned id) const;

    int index_;
    CViewHost* host_;
    vg::TileCamera configured_;
    CCameraChannel* channel_ = nullptr;
    CCaptureThread* thread_ = nullptr;
    bool selected_ = false;
    bool peek_ = false;
    bool fullPaintPending_ = true;
    bool statusPaintPending_ = false;
    bool messageErasePending_ = false;  // the status paint draws the picture under the message first
    int fullPaints_ = 0, statusPaints_ = 0;
    std::unique_ptr<vg::CViewRenderer> renderer_;
};

// The large single-camera view: the selected camera live (mode 1), or one recorded picture of
// it with its time (instant replay, mode 2), stepped back and forth through the recording. A
// replayed picture is decoded by the picture decoder and shown, with its time, when it arrives.
class CEnlargedView : public QWidget {
    Q_OBJECT
public:
    enum Mode { kNone = 0, kLive = 1, kPlayback = 2 };
    static constexpr uint64_t kNoPosition = ~uint64_t(0);

    CEnlargedView(QWidget* parent, CViewHost* host = nullptr);
    ~CEnlargedView() override;

    void SetHotSpot(bool hotSpot) { hotSpot_ = hotSpot; }
    bool IsHotSpot() const { return hotSpot_; }
    void SetChannel(CCameraChannel* channel);
    CCameraChannel* Channel() const { return channel_; }
    void SetMode(int mode);
    int Mode() const { return mode_; }

    // Opens the camera's image database (root folder, camera number, device label) at the
    // saved position or its newest picture and enters playback; 0 when it cannot be opened.
    int StartPlayback(const std::string& root, int camera, const std::string& label);
    // A tile was clicked: during playback the replay follows that camera.
    void ShowCamera(const std::string& root, int camera, const std::string& label);
    void StopPlayback();
    void StepBack();
    void StepForward();
    // After the selected tile painted: repaint live, or push the picture to the browse window.
    void Refresh();

    uint64_t Position() const { return position_; }
    bool HasFrame() const { return framePresent_; }
    // A replayed picture was asked for and has not arrived yet.
    bool Loading() const { return loader_.Loading(); }
    CZoomControl& Zoom() { return zoom_; }
    const vg::CViewRenderer* Renderer() const { return renderer_.get(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool GestureAllowed() const;
    void TakeRecord();
    void Caption();

    CViewHost* host_;
    CZoomControl zoom_{0.01f, 0.25f, 1000};
    bool framePresent_ = false;
    CCameraChannel* channel_ = nullptr;
    std::unique_ptr<vg::ImageDatabase> database_;
    vg::ViewFrame frame_;  // the replayed picture, decoded once, upright
    uint64_t framePosition_ = kNoPosition;  // the time of the picture in frame_
    vg::PictureLoader loader_;
    int mode_ = kNone;
    int savedMode_ = kNone;
    uint64_t position_ = kNoPosition;
    bool hotSpot_ = false;
    std::unique_ptr<vg::CViewRenderer> renderer_;
};
