#pragma once
// The motion grid editor: a still picture of the camera divided into 32 x 32 cells; the left
// button switches cells off (ignored, shown dimmed), the right button on (watched). "Automatic"
// compares pictures fetched on a worker thread and switches off the cells where the camera's
// own noise would look like motion. The still picture is decoded by the picture decoder and
// drawn when it arrives.
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/view/PictureLoader.h"
#include "common/view/ViewFrame.h"

namespace vg::config {
class CDeviceRecord;
}

namespace steward {

class LiveCamera;

class CGridWindow : public QWidget {
public:
    static constexpr int kCells = 32;
    using Grid = std::array<int32_t, kCells * kCells>;

    explicit CGridWindow(QWidget* parent = nullptr);
    ~CGridWindow() override;

    // Takes the camera's grid and asks for its last recorded picture (else, when there is none
    // or it does not decode, programFolder's "Region.jpg").
    void Load(vg::config::CDeviceRecord* record, int camera, const std::string& programFolder);
    // The still picture was asked for and has not arrived yet.
    bool Loading() const { return loader_.Loading(); }
    void SetShowLines(bool on);
    void AllOn();
    void AllOff();
    // Starts the automatic grid on a worker; done runs on the window thread when it ended.
    void Automatic(std::function<void()> done = {});
    bool AutomaticRunning() const { return worker_.joinable() && !finished_.load(); }
    // Copies the grid into the device record.
    void Store() const;

    const Grid& GetGrid() const { return grid_; }
    bool HasImage() const { return hasImage_; }
    // The cell under a point of the client area, clamped into the grid.
    static int CellIndex(double x, double y, int width, int height);
    // Tests give a camera of their own for the automatic grid.
    void SetCameraFactory(std::function<std::unique_ptr<LiveCamera>()> f) { factory_ = std::move(f); }

    // One pass of the automatic grid: adds to counts, per cell, the pixels whose channel sum
    // differs by more than noise between a and b.
    static void CountNoise(const vg::ViewFrame& a, const vg::ViewFrame& b, int noise, std::array<int, 1024>& counts);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void SetPicture(const vg::ViewFrame& picture);
    // Asks for the picture in the file (none when it is missing or empty).
    void LoadFile(std::string path);
    void Rebuild();
    void CopyCell(int index, const vg::ViewFrame& from);
    void PaintPoint(double x, double y, bool left);
    void JoinWorker();

    vg::config::CDeviceRecord* record_ = nullptr;
    int camera_ = 0;
    bool showLines_ = true, hasImage_ = false, left_ = false, right_ = false;
    Grid grid_{};
    vg::ViewFrame display_, onLook_, offLook_;
    vg::PictureLoader loader_;
    std::string fallback_;  // the picture file asked for when the one on its way does not decode
    std::thread worker_;
    std::atomic<bool> finished_{false};
    bool waitCursor_ = false;  // window thread only
    std::function<std::unique_ptr<LiveCamera>()> factory_;
};

}  // namespace steward
