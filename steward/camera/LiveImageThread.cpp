/*
 * Runs live view for one camera on a worker. InitThread opens the camera and takes a first frame,
 * DoWork fetches and decodes each next frame, compares it with the last one and hands a copy to
 * the view under displayMu_, and ExitThread closes the camera and clears every frame. SetCamera
 * must come before StartWorker unless factory_ supplies the camera instead of the device record.
 */
#include "steward/camera/LiveImageThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/config/DeviceRecord.h"

namespace steward {
namespace {

class RecordCamera : public LiveCamera {
public:
    RecordCamera(const vg::config::CDeviceRecord& record, int camera) : record_(record), camera_(camera) {}
    bool Open() override { return record_.OpenConnection(camera_) != 0; }
    std::vector<uint8_t> Fetch() override {
        unsigned char* buffer = nullptr;
        const int length = record_.GetImage(camera_, &buffer);
        std::vector<uint8_t> bytes;
        if (buffer && length > 0) bytes.assign(buffer, buffer + length);
        std::free(buffer);  // the driver allocated it; the caller frees it
        return bytes;
    }
    void Close() override { record_.CloseConnection(camera_); }

private:
    const vg::config::CDeviceRecord& record_;
    int camera_;
};

// 0x00BBGGRR as a view pixel 0xffRRGGBB.
uint32_t PixelFromRef(int ref) {
    // For example, ref 0x00112233 becomes 0xff332211.
    const uint32_t v = static_cast<uint32_t>(ref);
    return 0xff000000u | ((v & 0xff) << 16) | (v & 0xff00) | ((v >> 16) & 0xff);
}

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xff); }

}  // namespace

std::unique_ptr<LiveCamera> MakeRecordCamera(const vg::config::CDeviceRecord& record, int camera) {
    return std::make_unique<RecordCamera>(record, camera);
}

// Sums the absolute differences of the three colour channels. A pixel counts as changed when the
// sum reaches 3 × noise: with noise 10, differences of 12, 10 and 9 (31) count. With noise 0,
// every pixel counts. Painting writes into cur itself.
int MarkMotion(vg::ViewFrame& cur, const vg::ViewFrame& prev, int noise, uint32_t colour, bool paint) {
    const int64_t n = int64_t(cur.Width()) * cur.Height();
    // Empty frames or frames of different sizes count nothing.
    if (n == 0 || cur.Width() != prev.Width() || cur.Height() != prev.Height()) return 0;
    uint32_t* c = cur.Pixels();
    const uint32_t* p = prev.Pixels();
    const int limit = 3 * noise;
    int changed = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int d = std::abs(Channel(c[i], 0) - Channel(p[i], 0)) + std::abs(Channel(c[i], 8) - Channel(p[i], 8)) +
                      std::abs(Channel(c[i], 16) - Channel(p[i], 16));
        if (d >= limit) {
            ++changed;
            if (paint) c[i] = colour;
        }
    }
    return changed;
}

CLiveImageThread::CLiveImageThread() : vg::WorkerThread("PvThrdLt") {}

CLiveImageThread::~CLiveImageThread() { Stop(); }

void CLiveImageThread::SetCamera(const vg::config::CDeviceRecord* record, int camera, int mode) {
    record_ = record;
    index_ = camera;
    mode_ = mode;
    if (record && camera >= 0 && camera < vg::config::kMaxCameras) {
        const auto& settings = record->cameras[static_cast<size_t>(camera)];
        colour_ = PixelFromRef(settings.MotionColor);
        noise_.store(settings.NoiseSensitivity);
    }
}

int CLiveImageThread::StartWorker() {
    if (IsRunning()) return 1;
    // With factory_ set, no device record is needed. A worker that is already running counts as
    // started (1).
    if (!factory_ && (!record_ || index_ < 0 || index_ >= vg::config::kMaxCameras)) return 0;
    return Start(0, 20);
}

bool CLiveImageThread::FetchInto(vg::ViewFrame& frame) {
    const std::vector<uint8_t> jpeg = camera_->Fetch();
    if (jpeg.empty()) return false;
    std::string error;
    if (!frame.DecodeJpeg(jpeg.data(), jpeg.size(), &error)) {
        std::fprintf(stderr, "live view: a frame of camera %d could not be decoded: %s\n", index_ + 1, error.c_str());
        return false;
    }
    return true;
}

bool CLiveImageThread::Prepare() {
    camera_ = factory_ ? factory_() : MakeRecordCamera(*record_, index_);
    if (!camera_ || !camera_->Open()) return false;
    if (!FetchInto(current_)) return false;
    const int w = current_.Width(), h = current_.Height();
    // Both history buffers start as the first frame, so the first DoWork compares against it.
    previous_[0] = current_;
    previous_[1].Resize(w, h);
    std::memcpy(previous_[1].Pixels(), current_.Pixels(), size_t(w) * size_t(h) * 4);
    toggle_.store(0);
    {
        std::lock_guard<std::mutex> lock(displayMu_);
        display_ = current_;
    }
    if (onFrame) onFrame(0);
    return true;
}

int CLiveImageThread::InitThread() {
    runs_.fetch_add(1);
    current_.Clear();
    previous_[0].Clear();
    previous_[1].Clear();
    if (Prepare()) return 1;
    // A failed start leaves nothing open: the retry timer starts a fresh run.
    if (camera_) camera_->Close();
    camera_.reset();
    return 0;
}

void CLiveImageThread::DoWork() {
    if (!camera_) return;
    // The size was fixed by the first frame in Prepare.
    const int w = previous_[0].Width(), h = previous_[0].Height();
    if (!FetchInto(current_)) return;
    if (current_.Width() != w || current_.Height() != h) {
        std::fprintf(stderr, "live view: camera %d changed its picture from %dx%d to %dx%d; reconnecting\n",
                     index_ + 1, w, h, current_.Width(), current_.Height());
        Stop();  // from the worker: leaves the loop; the view's timer starts a new run
        return;
    }
    // The buffers alternate. With toggle_ at 0, t is 1: the new frame goes into previous_[1] and
    // is compared with previous_[0]. The copy is taken before MarkMotion paints, so the stored
    // frame stays unmarked.
    const int t = 1 - toggle_.load();
    std::memcpy(previous_[t].Pixels(), current_.Pixels(), size_t(w) * size_t(h) * 4);
    int level = 0;
    if (mode_ == kMotion) level = MarkMotion(current_, previous_[1 - t], noise_.load(), colour_, true);
    {
        std::lock_guard<std::mutex> lock(displayMu_);
        if (display_.Width() != w || display_.Height() != h) display_.Resize(w, h);
        std::memcpy(display_.Pixels(), current_.Pixels(), size_t(w) * size_t(h) * 4);
        // toggle_ changes under the same lock as display_, so both always move together.
        toggle_.store(t);
    }
    // level is the count of changed pixels, and always 0 outside motion mode.
    if (onFrame) onFrame(level);
}

// Clears display_ under its lock, so the view finds no stale picture after a stop.
int CLiveImageThread::ExitThread() {
    if (camera_) camera_->Close();
    camera_.reset();
    current_.Clear();
    previous_[0].Clear();
    previous_[1].Clear();
    std::lock_guard<std::mutex> lock(displayMu_);
    display_.Clear();
    return 0;
}

}  // namespace steward
