#pragma once
// The worker behind a live view: connects to one camera through the device record, fetches and
// decodes JPEG frames, optionally marks the pixels that changed since the frame before (motion
// display), and copies each finished frame into the display buffer under its lock. It never
// touches a widget: after each frame it calls the owner's notification, which posts a repaint to
// the window thread.
//
// The frame buffers have the size of the first frame of a connection. A frame of another size
// ends the run (the connection is closed); the view's retry timer starts it again, and the new
// run takes the new size. So nothing is ever written past a buffer.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/base/WorkerThread.h"
#include "common/view/ViewFrame.h"

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

// Where the frames come from: the camera's connection through its device record.
class LiveCamera {
public:
    virtual ~LiveCamera() = default;
    virtual bool Open() = 0;
    // One JPEG; empty when none came.
    virtual std::vector<uint8_t> Fetch() = 0;
    virtual void Close() = 0;
};

std::unique_ptr<LiveCamera> MakeRecordCamera(const vg::config::CDeviceRecord& record, int camera);

// Counts the pixels whose summed channel difference is at least 3 x noise; when paint is set,
// those pixels of cur take colour (0xffRRGGBB). Frames of unequal or zero size count 0.
int MarkMotion(vg::ViewFrame& cur, const vg::ViewFrame& prev, int noise, uint32_t colour, bool paint);

class CLiveImageThread : public vg::WorkerThread {
public:
    enum Mode { kPlain = 0, kMotion = 1, kClickToMove = 2 };
    CLiveImageThread();
    ~CLiveImageThread() override;

    // Sets the camera; in motion display the motion colour is taken from the camera's settings.
    void SetCamera(const vg::config::CDeviceRecord* record, int camera, int mode);
    // Tests give a camera of their own; null goes back to the device record.
    void SetSource(std::function<std::unique_ptr<LiveCamera>()> factory) { factory_ = std::move(factory); }
    // The thresholds the motion display uses (the dialog's sliders change them while it runs).
    void SetNoise(int noise) { noise_.store(noise); }

    // 1 when running; 0 without a camera; else whether the worker started.
    int StartWorker();

    // Called on the worker after each frame with the count of changed pixels (motion display).
    std::function<void(int level)> onFrame;

    // Runs f on the display buffer under the lock (paint). The frame is empty before the first.
    template <class F>
    void WithDisplay(F&& f) const {
        std::lock_guard<std::mutex> lock(displayMu_);
        f(display_);
    }
    int ToggleIndex() const { return toggle_.load(); }
    int Runs() const { return runs_.load(); }

protected:
    int InitThread() override;
    void DoWork() override;
    int ExitThread() override;

private:
    bool Prepare();
    bool FetchInto(vg::ViewFrame& frame);

    mutable std::mutex displayMu_;
    vg::ViewFrame display_;
    vg::ViewFrame current_;
    vg::ViewFrame previous_[2];
    std::unique_ptr<LiveCamera> camera_;
    std::function<std::unique_ptr<LiveCamera>()> factory_;
    const vg::config::CDeviceRecord* record_ = nullptr;
    int index_ = -1;
    int mode_ = 0;
    uint32_t colour_ = 0xff00ff00;
    std::atomic<int> noise_{0};
    std::atomic<int> toggle_{0};
    std::atomic<int> runs_{0};
};

}  // namespace steward
