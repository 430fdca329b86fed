#include "common/view/ViewFrame.h"

#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace vg {

namespace {

struct TjDeleter {
    void operator()(void* h) const {
        if (h) tjDestroy(static_cast<tjhandle>(h));
    }
};

// One decoder per thread, kept for the thread's life.
tjhandle Decoder() {
    thread_local std::unique_ptr<void, TjDeleter> handle(tjInitDecompress());
    return static_cast<tjhandle>(handle.get());
}

void ConvertRow(const uint8_t* s, int width, uint32_t* d) {
    for (int x = 0; x < width; ++x, s += 3)
        d[x] = 0xff000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | uint32_t(s[0]);
}

}  // namespace

void ConvertBgr24ToView(const uint8_t* src, int width, int height, bool bottomUp, uint32_t* dst) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t rowBytes = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        const int from = bottomUp ? height - 1 - y : y;
        ConvertRow(src + size_t(from) * rowBytes, width, dst + size_t(y) * size_t(width));
    }
}

void ConvertViewToBgr24(const ViewImage& image, bool bottomUp, uint8_t* dst) {
    if (image.IsEmpty() || !dst) return;
    const size_t rowBytes = size_t(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* s = image.bits + size_t(y) * size_t(image.stride);
        uint8_t* d = dst + size_t(bottomUp ? image.height - 1 - y : y) * rowBytes;
        for (int x = 0; x < image.width; ++x, d += 3) {
            d[0] = uint8_t(s[x]);
            d[1] = uint8_t(s[x] >> 8);
            d[2] = uint8_t(s[x] >> 16);
        }
    }
}

bool ViewFrame::Resize(int width, int height) {
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxPixels) {
        Clear();
        return false;
    }
    const size_t n = size_t(width) * size_t(height);
    if (pixels_.size() < n) pixels_.resize(n);
    width_ = width;
    height_ = height;
    return true;
}

void ViewFrame::Clear() {
    width_ = height_ = 0;
}

bool ViewFrame::AssignBgr24(const uint8_t* src, int width, int height, bool bottomUp) {
    if (!src || !Resize(width, height)) return false;
    ConvertBgr24ToView(src, width, height, bottomUp, pixels_.data());
    return true;
}

bool ViewFrame::DecodeJpeg(const uint8_t* data, size_t size, std::string* error) {
    auto fail = [&](const char* why) {
        Clear();
        if (error) *error = why;
        return false;
    };
    tjhandle tj = Decoder();
    if (!tj) return fail("The JPEG decoder could not be created.");
    if (!data || size == 0 || size > 0xffffffffu) return fail("No JPEG data.");
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0)
        return fail("The JPEG header cannot be read.");
    if (!Resize(w, h)) return fail("The picture is too large.");
    // Stop on warnings too: a truncated picture is refused rather than shown half grey.
    if (tjDecompress2(tj, data, static_cast<unsigned long>(size), reinterpret_cast<unsigned char*>(pixels_.data()),
                      w, w * 4, h, TJPF_BGRA, TJFLAG_STOPONWARNING) != 0)
        return fail("The JPEG data is damaged.");
    return true;
}

ViewImage ViewFrame::Image() const {
    if (IsEmpty()) return {};
    return {pixels_.data(), width_, height_, width_};
}

}  // namespace vg
