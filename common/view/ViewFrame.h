#pragma once
// A picture in the form the view renderer draws fastest: 32-bit pixels 0xffRRGGBB (blue
// first in memory), rows top to bottom. Decode a JPEG straight into it once, or convert a
// 24-bit picture into it once; painting then draws the pixels where they are, without a copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/base/JpegImage.h"

namespace vg {

// A picture the renderer draws, not owned: the caller keeps the pixels alive (and unchanged,
// under whatever lock guards them) while it paints.
struct ViewImage {
    const uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels from one row to the next
    bool IsEmpty() const { return !bits || width <= 0 || height <= 0 || stride < width; }
};

// Converts a 24-bit picture (blue, green, red; rows bottom-up when bottomUp) into width x height
// view pixels at dst, upright.
// Runs once per shown frame, so it uses the processor's vector instructions where it has them.
void ConvertBgr24ToView(const uint8_t* src, int width, int height, bool bottomUp, uint32_t* dst);
// The same one pixel at a time (the reference the vector form is tested against).
void ConvertBgr24ToViewScalar(const uint8_t* src, int width, int height, bool bottomUp, uint32_t* dst);
// Converts view pixels back to 24-bit rows (for interfaces that take 24-bit pictures).
void ConvertViewToBgr24(const ViewImage& image, bool bottomUp, uint8_t* dst);

// An allocator whose resize leaves the new elements as they come from the system, unwritten: a
// frame is always written whole before it is read, and filling it with zeros first costs a pass
// over all of it (for an 8K picture 132 MB, a page fault a page) before the decode can even be
// given up.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    UnfilledAllocator() = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class ViewFrame {
public:
    // Pictures above this many pixels (256 MiB of view pixels) are refused.
    static constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

    // Decodes a JPEG into the frame (the buffer is reused when large enough) through JpegImage's
    // decoder. False when the data is no complete JPEG, too large or has more scans than that
    // decoder allows, or when stop ended the decode (see JpegImage::DecodeStop); the frame is
    // then empty and *error says why.
    bool DecodeJpeg(const uint8_t* data, size_t size, std::string* error = nullptr,
                    const JpegImage::DecodeStop& stop = {});
    // Takes a 24-bit picture (see ConvertBgr24ToView). False for a bad size.
    bool AssignBgr24(const uint8_t* src, int width, int height, bool bottomUp);
    // Makes the frame width x height (contents undefined); false for a bad size.
    bool Resize(int width, int height);
    void Clear();

    bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t* Pixels() { return pixels_.data(); }
    const uint32_t* Pixels() const { return pixels_.data(); }
    ViewImage Image() const;

private:
    std::vector<uint32_t, UnfilledAllocator<uint32_t>> pixels_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace vg
