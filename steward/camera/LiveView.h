#pragma once
// The live image child window of Steward's dialogs: one camera's live picture drawn by the view
// renderer, a placeholder text until the first frame, a retry every 2 seconds while the camera
// cannot be reached, clicks that move the camera (mode 2) and the changed pixels counted into a
// level bar (mode 1). It owns the image worker and the pan/tilt/zoom command worker.
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "common/view/ViewRenderer.h"
#include "steward/camera/LiveImageThread.h"
#include "steward/ptz/PtzCommandThread.h"

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

class CLevelBar;

class CLiveView : public QWidget {
public:
    static constexpr int kRetryMs = 2000;
    static constexpr unsigned kNoPictureText = 149;

    explicit CLiveView(QWidget* parent = nullptr);
    ~CLiveView() override;

    void SetCamera(vg::config::CDeviceRecord* record, int camera, int mode);
    void SetLevelBar(CLevelBar* bar) { levelBar_ = bar; }
    void Start();
    void Stop();

    void PostRelative(int code);
    void PostAbsolute(int pan, int tilt, int zoom);
    void PostPoint(int x, int y);
    void PostPreset(const std::string& name);
    // Runs the device's pan/tilt driver set-up on the command worker (it may restart the device).
    void PostSetDriver();

    // Whether a frame is on display (the placeholder text is gone).
    bool HasFrame() const;
    bool RetryTimerActive() const { return timer_.isActive(); }
    CLiveImageThread& ImageWorker() { return worker_; }
    CPtzCommandThread& CommandWorker() { return commands_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void OnTimer();
    void Post(CPtzCommandThread::Kind kind, int a, int b, int c, const std::string& name = {});

    vg::config::CDeviceRecord* record_ = nullptr;
    int camera_ = 0;
    int mode_ = 0;
    CLevelBar* levelBar_ = nullptr;
    QTimer timer_;
    vg::CViewRenderer renderer_;
    CPtzCommandThread commands_;
    CLiveImageThread worker_;  // after commands_: stopped and gone first
};

}  // namespace steward
