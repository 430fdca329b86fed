/*
 * Keeps a 32 x 32 on/off grid over a camera picture and draws it: cells that are on show the
 * picture as decoded, cells that are off show a dimmed copy. Load fills the grid from the device
 * record and asks the loader for the last recorded picture or a fallback file; the loader's
 * callback runs SetPicture, which builds both looks, and Rebuild then copies each cell from the
 * look its grid value picks into display_. Mouse presses and drags change one cell at a time and
 * recopy only that cell, and Store writes the grid back into the record. Automatic runs camera
 * passes on a worker thread and posts each pass's counts and picture to the window thread, which
 * alone touches grid_, the pictures and the wait cursor.
 */
#include "steward/motion/GridWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/config/DeviceRecord.h"
#include "common/imagedb/ImageDatabase.h"
#include "steward/camera/LiveImageThread.h"

namespace steward {
namespace {

// Adds the three low bytes, the colour channels, giving 0 to 765; the top byte is ignored.
int Sum(uint32_t p) { return int(p & 0xff) + int((p >> 8) & 0xff) + int((p >> 16) & 0xff); }

// Halved, and blue raised: the look of an ignored cell.
uint32_t Dim(uint32_t p) {
    // The shift halves each channel, and the mask drops the bit that slides in from the channel
    // above. Example: 0xff204060 gives 0x102030, and setting 0x80 in blue gives 0xff1020b0.
    const uint32_t halved = (p >> 1) & 0x7f7f7f;
    return 0xff000000u | halved | 0x80;
}

}  // namespace

CGridWindow::CGridWindow(QWidget* parent)
    : QWidget(parent), loader_(nullptr, [this](vg::ViewFrame& picture, bool decoded) {
          if (decoded) return SetPicture(picture);
          if (!fallback_.empty()) LoadFile(fallback_);
      }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Every cell starts on until Load reads the record's grid.
    grid_.fill(1);
}

CGridWindow::~CGridWindow() {
    // The worker's lambdas capture this, so the thread has to end before the members go.
    JoinWorker();
    // Closed while the automatic grid ran: its queued end (and the cursor's restore) is dropped.
    if (waitCursor_) QApplication::restoreOverrideCursor();
}

void CGridWindow::JoinWorker() {
    if (worker_.joinable()) worker_.join();
}

void CGridWindow::Load(vg::config::CDeviceRecord* record, int camera, const std::string& programFolder) {
    record_ = record;
    camera_ = camera;
    // camera indexes record->cameras without a check, while the database is given camera + 1.
    const auto& settings = record->cameras[size_t(camera)];
    std::vector<uint8_t> last;
    vg::ImageDatabase db;
    db.SetPath(settings.DatabasePath, camera + 1, record->GetIdentifier());
    // Every step has to succeed. An empty path, a failed open, no last image or no data leaves
    // last empty, and the region picture is then asked for directly.
    if (!settings.DatabasePath.empty() && db.Open(0, 0) && db.MoveLast(true) && db.GetImageData())
        last.assign(db.GetImageData(), db.GetImageData() + db.GetImageSize());
    db.Close();
    const std::string regionPicture = programFolder + "Region.jpg";
    if (!last.empty()) {
        // This is set before the request so that the callback can fall back if the recorded
        // picture does not decode.
        fallback_ = regionPicture;
        loader_.Load(last.data(), last.size());
    } else {
        LoadFile(regionPicture);
    }
    // The grid is filled before any picture arrives. While there is no image, Rebuild only
    // repaints, and SetPicture rebuilds again once a picture arrives.
    for (size_t i = 0; i < grid_.size(); ++i) grid_[i] = settings.grid.At(int(i)) ? 1 : 0;
    Rebuild();
}

void CGridWindow::LoadFile(std::string path) {
    fallback_.clear();
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives no bytes, so nothing is requested and hasImage_ keeps its
    // value.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) loader_.Load(bytes.data(), bytes.size());
}

void CGridWindow::SetPicture(const vg::ViewFrame& picture) {
    // An empty picture clears all three frames and leaves hasImage_ false, so later cell copies do
    // nothing.
    hasImage_ = !picture.IsEmpty();
    display_.Clear();
    onLook_.Clear();
    offLook_.Clear();
    if (hasImage_) {
        onLook_ = picture;
        offLook_ = picture;
        const size_t n = size_t(picture.Width()) * size_t(picture.Height());
        for (size_t i = 0; i < n; ++i) offLook_.Pixels()[i] = Dim(onLook_.Pixels()[i]);
        // display_ starts as the all-off look, and Rebuild copies the on cells over it.
        display_ = offLook_;
    }
    Rebuild();
}

void CGridWindow::CopyCell(int index, const vg::ViewFrame& from) {
    if (!hasImage_) return;
    const int W = from.Width(), H = from.Height();
    // from must be onLook_ or offLook_, because both share display_'s size. Integer division makes
    // the cells tile the picture exactly even when its size is not a multiple of 32. With H 288
    // each row is 9 lines; with W 100 the columns start at 0, 4, 7 and 10.
    const int r = index / kCells, c = index % kCells;
    for (int y = H * r / kCells; y < H * (r + 1) / kCells; ++y) {
        const uint32_t* src = from.Pixels() + size_t(y) * size_t(W);
        uint32_t* dst = display_.Pixels() + size_t(y) * size_t(W);
        std::copy(src + W * c / kCells, src + W * (c + 1) / kCells, dst + W * c / kCells);
    }
}

void CGridWindow::Rebuild() {
    for (int i = 0; i < kCells * kCells; ++i) CopyCell(i, grid_[size_t(i)] ? onLook_ : offLook_);
    update();
}

void CGridWindow::SetShowLines(bool on) {
    showLines_ = on;
    update();
}

void CGridWindow::AllOn() {
    grid_.fill(1);
    Rebuild();
}

void CGridWindow::AllOff() {
    grid_.fill(0);
    Rebuild();
}

void CGridWindow::Store() const {
    if (!record_) return;
    vg::config::MotionGrid& grid = record_->cameras[size_t(camera_)].grid;
    for (size_t i = 0; i < grid_.size(); ++i) grid.SetAt(int(i), grid_[i] != 0);  // row 32 stays off
}

int CGridWindow::CellIndex(double x, double y, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // A drag leaves the window: the point is held at the nearest cell, never outside the grid.
    const int c = std::clamp(static_cast<int>(x / (width * (1.0 / kCells))), 0, kCells - 1);
    const int r = std::clamp(static_cast<int>(y / (height * (1.0 / kCells))), 0, kCells - 1);
    return r * kCells + c;
}

void CGridWindow::PaintPoint(double x, double y, bool left) {
    const int i = CellIndex(x, y, width(), height());
    // Switching a cell off needs a picture. Switching one on does not: without a picture the grid
    // value still changes, and CopyCell does nothing.
    if (left) {
        if (!hasImage_) return;
        grid_[size_t(i)] = 0;
        CopyCell(i, offLook_);
    } else {
        grid_[size_t(i)] = 1;
        CopyCell(i, onLook_);
    }
    update();
}

void CGridWindow::mousePressEvent(QMouseEvent* e) {
    // Only the left and right buttons paint, and any other button is ignored. The flag is
    // remembered so that mouseMoveEvent keeps painting while the button is held.
    if (e->button() == Qt::LeftButton) left_ = true;
    else if (e->button() == Qt::RightButton) right_ = true;
    else return;
    PaintPoint(e->position().x(), e->position().y(), e->button() == Qt::LeftButton);
}

void CGridWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) left_ = false;
    if (e->button() == Qt::RightButton) right_ = false;
}

void CGridWindow::mouseMoveEvent(QMouseEvent* e) {
    // With both buttons held, the left one wins. Each move paints only the cell under the pointer,
    // so a fast drag can skip cells.
    if (left_) PaintPoint(e->position().x(), e->position().y(), true);
    else if (right_) PaintPoint(e->position().x(), e->position().y(), false);
}

void CGridWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);  // the backing store is the paint buffer
    const int w = width(), h = height();
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (hasImage_ && !display_.IsEmpty()) {
        // The QImage wraps display_'s pixels without copying them, so it is valid only during this
        // paint. The picture is scaled over the whole client area.
        const QImage picture(reinterpret_cast<const uchar*>(display_.Pixels()), display_.Width(), display_.Height(),
                             qsizetype(display_.Width()) * 4, QImage::Format_RGB32);
        p.drawImage(QRect(0, 0, w, h), picture);
    }
    if (showLines_) {
        p.setPen(QColor(63, 63, 255));
        // Lines are drawn at i * w / 32 for i from 0 to 31, so the left and top edges get a line
        // and the right and bottom edges do not.
        for (int i = 0; i < kCells; ++i) {
            p.drawLine(0, i * h / kCells, w, i * h / kCells);
            p.drawLine(i * w / kCells, 0, i * w / kCells, h);
        }
    }
}

void CGridWindow::CountNoise(const vg::ViewFrame& a, const vg::ViewFrame& b, int noise, std::array<int, 1024>& counts) {
    const int W = a.Width(), H = a.Height();
    // Pictures that are empty or differ in size add nothing to counts.
    if (W <= 0 || H <= 0 || W != b.Width() || H != b.Height()) return;
    for (int y = 0; y < H; ++y) {
        const uint32_t* pa = a.Pixels() + size_t(y) * size_t(W);
        const uint32_t* pb = b.Pixels() + size_t(y) * size_t(W);
        // Rows and columns are found as y * 32 / H and x * 32 / W, and the min keeps the index at
        // 31 or below. With W 100, x 3 maps to 0, x 4 to 1 and x 99 to 31.
        const int row = std::min(y * kCells / H, kCells - 1);
        for (int x = 0; x < W; ++x) {
            if (std::abs(Sum(pa[x]) - Sum(pb[x])) > noise) ++counts[size_t(row * kCells + std::min(x * kCells / W, kCells - 1))];
        }
    }
}

void CGridWindow::Automatic(std::function<void()> done) {
    // The call is ignored while a run is going, or when there is neither a record nor a test
    // factory.
    if (AutomaticRunning() || (!record_ && !factory_)) return;
    // A finished worker is still joinable, and assigning a new thread to a joinable std::thread
    // calls std::terminate.
    JoinWorker();
    finished_.store(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
    // Every cell starts on, because the passes can only switch cells off.
    grid_.fill(1);
    Rebuild();
    // Without a record, as when only a test factory is set, the noise threshold is 0.
    const int noise = record_ ? record_->cameras[size_t(camera_)].NoiseSensitivity : 0;
    auto make = factory_ ? factory_ : [r = record_, c = camera_] { return MakeRecordCamera(*r, c); };
    // Two passes of two pictures each, fetched off the window thread; each pass's result goes
    // back to the window thread, which owns the grid and the pictures.
    worker_ = std::thread([this, make, noise, done] {
        // counts keeps adding over both passes. Each snapshot is a copy of the totals so far,
        // because the worker goes on writing into counts.
        auto counts = std::make_shared<std::array<int, 1024>>();
        counts->fill(0);
        for (int pass = 0; pass < 2; ++pass) {
            auto camera = make();
            // A failure to make the camera, open it, fetch two pictures or decode them ends the
            // passes early, and the grid keeps what earlier passes set.
            if (!camera || !camera->Open()) break;
            std::vector<uint8_t> first = camera->Fetch();
            std::vector<uint8_t> second = first.empty() ? std::vector<uint8_t>{} : camera->Fetch();
            camera->Close();
            if (first.empty() || second.empty()) break;
            vg::ViewFrame a, b;
            if (!a.DecodeJpeg(first.data(), first.size()) || !b.DecodeJpeg(second.data(), second.size())) break;
            CountNoise(a, b, noise, *counts);
            auto snapshot = std::make_shared<std::array<int, 1024>>(*counts);
            // The picture goes over decoded: the window thread never decodes it.
            auto picture = std::make_shared<vg::ViewFrame>(std::move(a));
            QMetaObject::invokeMethod(
                this,
                [this, snapshot, picture] {
                    // A cell that is still on goes off once its total of changed pixels over the
                    // passes so far reaches 4. Cells that are already off stay off.
                    for (size_t i = 0; i < grid_.size(); ++i)
                        if (grid_[i]) grid_[i] = (*snapshot)[i] < 4 ? 1 : 0;
                    // The camera's picture of now replaces the still one, also one still on its way.
                    loader_.Cancel();
                    fallback_.clear();
                    SetPicture(*picture);
                },
                Qt::QueuedConnection);
        }
        // finished_ is set before the end is posted, so AutomaticRunning is already false when
        // done runs.
        finished_.store(true);
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                QApplication::restoreOverrideCursor();
                waitCursor_ = false;
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace steward
