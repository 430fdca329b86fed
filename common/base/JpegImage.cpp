#include "common/base/JpegImage.h"

#include "common/base/JpegScanCount.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace vg {

namespace {

const char kInitError[] = "Intel JPEG library cannot initialize!";
const char kParamError[] = "Cannot read parameters";
const char kAllocError[] = "Cannot allocate memory";
const char kTooLargeError[] = "Image too large";
const char kPixelError[] = "Cannot read pixel data";
const char kNoImageError[] = "No image to save!";
const char kWriteError[] = "Can't write image to file!";

// One decoder and one encoder handle per thread, made on first use and kept: creating them
// for every frame would cost more than the decode of a small image. A handle is reusable after
// a failed call (the library aborts its state on error).
struct TjHandle {
    tjhandle handle = nullptr;
    ~TjHandle() {
        if (handle) tjDestroy(handle);
    }
};

TjHandle& DecoderHolder() {
    thread_local TjHandle h;
    return h;
}

tjhandle Decoder() {
    TjHandle& h = DecoderHolder();
    if (!h.handle) h.handle = tjInitDecompress();
    return h.handle;
}

// A header read that breaks off after the picture's start (an empty frame, a bad marker) leaves
// the handle inside that header: its next read fails too, which would drop the next good
// picture. A fresh handle is made after a refused picture instead.
void ForgetDecoder() {
    TjHandle& h = DecoderHolder();
    if (h.handle) tjDestroy(h.handle);
    h.handle = nullptr;
}

tjhandle Encoder() {
    thread_local TjHandle h;
    if (!h.handle) h.handle = tjInitCompress();
    return h.handle;
}

// The scan limit stops a crafted progressive JPEG from costing unbounded time.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;
// The library's limit (TJFLAG_LIMITSCANS stops after 500 scans). Every scan is a pass over the
// whole picture, so the library reaches its limit only after 500 such passes (about half a
// second for a full HD picture): the scans are counted first, in one walk over the markers, and
// a picture over the limit is refused before any decoding.
constexpr int kMaxScans = 500;

bool HasTooManyScans(const uint8_t* bytes, uint64_t size) {
    return CountJpegScans(bytes, static_cast<size_t>(size), kMaxScans) > kMaxScans;
}

// A truncated or damaged stream is a failure, not a half-grey picture. The one warning that is
// let through is stray bytes between markers: many cameras write them and the picture is whole.
bool DecodeSucceeded(tjhandle tj, int result) {
    if (result == 0) return true;
    return tjGetErrorCode(tj) == TJERR_WARNING &&
           std::strstr(tjGetErrorStr2(tj), "extraneous bytes before marker") != nullptr;
}

struct TjBuffer {
    unsigned char* data = nullptr;
    ~TjBuffer() {
        if (data) tjFree(data);
    }
};

}  // namespace

JpegImage::JpegImage() = default;

JpegImage::JpegImage(const std::string& path) { DecodeFile(path); }

JpegImage::JpegImage(const uint8_t* bytes, uint32_t size) { DecodeMemory(bytes, size); }

JpegImage::~JpegImage() {
    error_.clear();
    if (owned_) delete[] pixels_;
}

JpegImage::JpegImage(JpegImage&& other) noexcept { *this = std::move(other); }

JpegImage& JpegImage::operator=(JpegImage&& other) noexcept {
    if (this == &other) return *this;
    if (owned_) delete[] pixels_;
    encodedSize_ = std::exchange(other.encodedSize_, 0);
    pixels_ = std::exchange(other.pixels_, nullptr);
    height_ = std::exchange(other.height_, 0);
    width_ = std::exchange(other.width_, 0);
    quality_ = other.quality_;
    bottomUp_ = other.bottomUp_;
    owned_ = std::exchange(other.owned_, false);
    byteCount_ = std::exchange(other.byteCount_, 0);
    error_ = std::move(other.error_);
    other.error_.clear();
    return *this;
}

void JpegImage::Release() {
    error_.clear();
    byteCount_ = 0;
    height_ = 0;
    width_ = 0;
    if (owned_) delete[] pixels_;
    owned_ = false;
    pixels_ = nullptr;
}

void JpegImage::Free() {
    error_.clear();
    width_ = 0;
    height_ = 0;
    byteCount_ = 0;
    if (owned_) {
        delete[] pixels_;
        pixels_ = nullptr;
        owned_ = false;
    }
}

void JpegImage::Attach(uint8_t* pixels, int width, int height, int quality) {
    if (owned_) delete[] pixels_;
    owned_ = false;
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    quality_ = quality;
    const uint64_t bytes =
        width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 : 0;
    byteCount_ = bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
}

int JpegImage::DecodeMemory(const uint8_t* bytes, uint32_t size, uint8_t* outBuffer,
                            uint32_t outBufferSize) {
    return Decode(bytes, size, outBuffer, outBufferSize);
}

int JpegImage::DecodeFile(const std::string& path) {
    Release();
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error_ = kParamError;
        return 0;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(f) : -1;
    ok = ok && length > 0 && static_cast<uint64_t>(length) <= kMaxFileBytes &&
         std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(length));
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    if (!ok) {
        error_ = kParamError;
        return 0;
    }
    return Decode(data.data(), data.size(), nullptr, 0);
}

int JpegImage::Decode(const uint8_t* bytes, uint64_t size, uint8_t* outBuffer, uint64_t outBufferSize) {
    Release();
    tjhandle tj = Decoder();
    if (!tj) {
        error_ = kInitError;
        return 0;
    }
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (!bytes || size == 0 ||
        tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(size), &width, &height, &subsamp,
                            &colorspace) != 0 ||
        width <= 0 || height <= 0) {
        if (bytes && size != 0) ForgetDecoder();
        error_ = kParamError;
        return 0;
    }
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
    if (needed > kMaxPixelBytes) {
        ForgetDecoder();
        error_ = kTooLargeError;
        return 0;
    }
    if (HasTooManyScans(bytes, size)) {
        ForgetDecoder();
        error_ = kPixelError;
        return 0;
    }

    width_ = width;
    height_ = height;
    byteCount_ = static_cast<uint32_t>(needed);
    if (outBuffer && outBufferSize >= needed) {
        pixels_ = outBuffer;
        owned_ = false;
    } else {
        pixels_ = new (std::nothrow) uint8_t[needed];
        if (!pixels_) {
            ForgetDecoder();
            Release();
            error_ = kAllocError;
            return 0;
        }
        owned_ = true;
    }

    // Grey, YCbCr and RGB JPEGs all come out as 3-byte BGR pixels.
    const int flags = kDecodeFlags | (bottomUp_ ? TJFLAG_BOTTOMUP : 0);
    if (!DecodeSucceeded(tj, tjDecompress2(tj, bytes, static_cast<unsigned long>(size), pixels_, width, width * 3,
                                           height, TJPF_BGR, flags))) {
        Release();
        error_ = kPixelError;
        return 0;
    }
    return 1;
}

bool JpegImage::DecodeToBgra(const uint8_t* bytes, uint32_t size, uint32_t* out, int width, int height) {
    tjhandle tj = Decoder();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (!tj || !bytes || size == 0 || !out || width <= 0 || height <= 0) return false;
    if (tjDecompressHeader3(tj, bytes, size, &w, &h, &subsamp, &colorspace) != 0) {
        ForgetDecoder();
        return false;
    }
    if (w != width || h != height || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 > kMaxPixelBytes ||
        HasTooManyScans(bytes, size)) {
        ForgetDecoder();
        return false;
    }
    // TJPF_BGRA writes 0xff into the fourth byte: the pixels are opaque as they come.
    return DecodeSucceeded(tj, tjDecompress2(tj, bytes, size, reinterpret_cast<unsigned char*>(out), width,
                                             width * 4, height, TJPF_BGRA, kDecodeFlags));
}

bool JpegImage::ReadSize(const uint8_t* bytes, uint32_t size, int* width, int* height) {
    tjhandle tj = Decoder();
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (!tj || !bytes || size == 0) return false;
    if (tjDecompressHeader3(tj, bytes, size, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0) {
        ForgetDecoder();
        return false;
    }
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

int JpegImage::Encode(const char* path, uint8_t* outBuffer, uint32_t* inOutSize) {
    encodedSize_ = 0;
    if (!pixels_) {
        error_ = kNoImageError;
        return 0;
    }
    tjhandle tj = Encoder();
    if (!tj) {
        error_ = kInitError;
        return 0;
    }
    if (width_ <= 0 || height_ <= 0 ||
        static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) * 3 > kMaxPixelBytes ||
        (!outBuffer && (!path || !*path))) {
        error_ = kWriteError;
        return 0;
    }
    const int quality = quality_ < 1 ? 1 : (quality_ > 100 ? 100 : quality_);
    const int flags = bottomUp_ ? TJFLAG_BOTTOMUP : 0;
    const uint32_t capacity = inOutSize ? *inOutSize : 0;
    unsigned long jpegSize = 0;

    if (outBuffer && capacity >= tjBufSize(width_, height_, TJSAMP_420)) {
        // The caller's buffer holds the worst case: encode straight into it.
        unsigned char* dst = outBuffer;
        jpegSize = capacity;
        if (tjCompress2(tj, pixels_, width_, width_ * 3, height_, TJPF_BGR, &dst, &jpegSize, TJSAMP_420,
                        quality, flags | TJFLAG_NOREALLOC) != 0) {
            error_ = kWriteError;
            return 0;
        }
    } else {
        // Encode into a buffer of the library's, then copy or write it out: the library would
        // otherwise assume a fixed buffer holds its worst case.
        TjBuffer tmp;
        if (tjCompress2(tj, pixels_, width_, width_ * 3, height_, TJPF_BGR, &tmp.data, &jpegSize,
                        TJSAMP_420, quality, flags) != 0) {
            error_ = kWriteError;
            return 0;
        }
        if (outBuffer) {
            if (jpegSize > capacity) {
                error_ = kWriteError;
                return 0;
            }
            std::memcpy(outBuffer, tmp.data, jpegSize);
        } else {
            FILE* f = std::fopen(path, "wb");
            bool ok = f != nullptr;
            ok = ok && std::fwrite(tmp.data, 1, jpegSize, f) == jpegSize;
            if (f) ok = std::fclose(f) == 0 && ok;
            if (!ok) {
                error_ = kWriteError;
                return 0;
            }
        }
    }
    if (inOutSize) *inOutSize = static_cast<uint32_t>(jpegSize);
    error_.clear();
    encodedSize_ = static_cast<uint32_t>(jpegSize);
    return 1;
}

}  // namespace vg
