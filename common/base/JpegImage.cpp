#include "common/base/JpegImage.h"

#include "common/base/JpegScanCount.h"

#include <turbojpeg.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

namespace vg {

namespace {

const char kInitError[] = "Intel JPEG library cannot initialize!";
const char kParamError[] = "Cannot read parameters";
const char kAllocError[] = "Cannot allocate memory";
const char kTooLargeError[] = "Image too large";
const char kPixelError[] = "Cannot read pixel data";
const char kNoImageError[] = "No image to save!";
const char kWriteError[] = "Can't write image to file!";

// The encoder handle of a thread, made on first use and kept: creating it for every frame would
// cost more than the encode of a small image. A handle is reusable after a failed call.
struct TjHandle {
    tjhandle handle = nullptr;
    ~TjHandle() {
        if (handle) tjDestroy(handle);
    }
};

tjhandle Encoder() {
    thread_local TjHandle h;
    if (!h.handle) h.handle = tjInitCompress();
    return h.handle;
}

// Every scan is a pass over the whole picture, so a crafted progressive JPEG of thousands of
// scans would cost unbounded time: the scans are counted first, in one walk over the markers,
// and a picture over the limit is refused before any decoding; the decoder itself stops at the
// same limit too.
constexpr int kMaxScans = 500;

bool HasTooManyScans(const uint8_t* bytes, uint64_t size) {
    return CountJpegScans(bytes, static_cast<size_t>(size), kMaxScans) > kMaxScans;
}

// Decodes go through libjpeg's own interface (of the same libjpeg-turbo that encodes) for its
// progress monitor: it is called between the units of work of a decode (each row of blocks of
// each scan, each band of rows written out), which is where a decode that nobody wants any more
// is ended, instead of running on for seconds through the scans of a large progressive picture.
// Errors, refused warnings, the scan limit and a stop all leave the library by longjmp back to
// the one setjmp of the decode; no C++ object with a destructor lives in the frames it skips.
struct DecodeErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool headerOnly = false;  // a header read alone: every warning ends it
};

struct DecodeProgress {
    jpeg_progress_mgr pub;
    const JpegImage::DecodeStop* stop = nullptr;
    bool stopped = false;
};

// The decompressor of a thread, made on first use and kept (its memory pools are reused from
// picture to picture); jpeg_abort_decompress makes it ready for the next picture after any end.
struct Decompressor {
    jpeg_decompress_struct info{};
    DecodeErrors errors{};
    DecodeProgress progress{};
    bool made = false;
    ~Decompressor() {
        if (made) jpeg_destroy_decompress(&info);
    }
};

[[noreturn]] void LeaveDecode(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<DecodeErrors*>(cinfo->err)->jump, 1);
}

// A truncated or damaged stream is a failure, not a half-grey picture. Which warnings a picture
// may have is the rule this decoder has always kept, so that every stored picture that was shown
// still is: a header read alone (for the size) refuses every warning; a decode refuses a picture
// whose first warning is anything but stray bytes between markers, which many cameras write
// around a whole picture, and takes what follows such stray bytes. The library counts the
// warnings of each picture from its header on (num_warnings).
void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<DecodeErrors*>(cinfo->err);
    if (errors->headerOnly || (errors->pub.num_warnings++ == 0 && errors->pub.msg_code != JWRN_EXTRANEOUS_DATA))
        LeaveDecode(cinfo);
}

// Nothing goes to standard error: a failure is reported through the decode's result.
void NoOutput(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
    auto* progress = reinterpret_cast<DecodeProgress*>(cinfo->progress);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) LeaveDecode(cinfo);
    if (progress->stop && *progress->stop && (*progress->stop)()) {
        progress->stopped = true;
        LeaveDecode(cinfo);
    }
}

// The thread's decompressor, or null when it cannot be made (no memory).
Decompressor* ThreadDecompressor() {
    thread_local Decompressor d;
    if (d.made) return &d;
    d.info.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = LeaveDecode;
    d.errors.pub.emit_message = OnMessage;
    d.errors.pub.output_message = NoOutput;
    if (setjmp(d.errors.jump)) return nullptr;
    jpeg_create_decompress(&d.info);
    d.progress.pub.progress_monitor = OnProgress;
    d.made = true;
    return &d;
}

enum class DecodeEnd { Decoded, Failed, Stopped };

// Reads the header of the JPEG in bytes: its width and height. False when it cannot be read.
bool ReadHeader(const uint8_t* bytes, uint64_t size, int* width, int* height) {
    Decompressor* d = bytes && size != 0 && size <= ULONG_MAX ? ThreadDecompressor() : nullptr;
    if (!d) return false;
    j_decompress_ptr info = &d->info;
    d->progress.stop = nullptr;
    info->progress = nullptr;
    d->errors.headerOnly = true;
    if (setjmp(d->errors.jump)) {
        jpeg_abort_decompress(info);
        return false;
    }
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    *width = static_cast<int>(info->image_width);
    *height = static_cast<int>(info->image_height);
    jpeg_abort_decompress(info);
    return *width > 0 && *height > 0;
}

// Decodes the JPEG in bytes, which must be width x height pixels, into rows of stride bytes at
// out: 3-byte B, G, R pixels (JCS_EXT_BGR) or 4-byte B, G, R, 0xff (JCS_EXT_BGRA); the first row
// in memory is the bottom line when bottomUp. Grey, YCbCr and RGB pictures all come out so.
DecodeEnd DecodeRows(const uint8_t* bytes, uint64_t size, J_COLOR_SPACE space, int width, int height, uint8_t* out,
                     size_t stride, bool bottomUp, const JpegImage::DecodeStop* stop) {
    Decompressor* d = bytes && size != 0 && size <= ULONG_MAX ? ThreadDecompressor() : nullptr;
    if (!d) return DecodeEnd::Failed;
    j_decompress_ptr info = &d->info;
    d->progress.stop = stop;
    d->progress.stopped = false;
    info->progress = &d->progress.pub;
    d->errors.headerOnly = false;
    if (setjmp(d->errors.jump)) {
        jpeg_abort_decompress(info);
        return d->progress.stopped ? DecodeEnd::Stopped : DecodeEnd::Failed;
    }
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    if (static_cast<int>(info->image_width) != width || static_cast<int>(info->image_height) != height) {
        jpeg_abort_decompress(info);
        return DecodeEnd::Failed;
    }
    info->out_color_space = space;
    // A progressive picture is read whole here, scan by scan, with the progress monitor between.
    jpeg_start_decompress(info);
    const int rows = static_cast<int>(info->output_height);
    // A few rows a call, so that the monitor is asked between them.
    JSAMPROW batch[16];
    while (static_cast<int>(info->output_scanline) < rows) {
        const int first = static_cast<int>(info->output_scanline);
        const int count = rows - first < 16 ? rows - first : 16;
        for (int i = 0; i < count; ++i) {
            const int row = bottomUp ? rows - 1 - (first + i) : first + i;
            batch[i] = out + static_cast<size_t>(row) * stride;
        }
        jpeg_read_scanlines(info, batch, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_decompress(info);
    return DecodeEnd::Decoded;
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
    if (!ThreadDecompressor()) {
        error_ = kInitError;
        return 0;
    }
    int width = 0, height = 0;
    if (!ReadHeader(bytes, size, &width, &height)) {
        error_ = kParamError;
        return 0;
    }
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
    if (needed > kMaxPixelBytes) {
        error_ = kTooLargeError;
        return 0;
    }
    if (HasTooManyScans(bytes, size)) {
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
            Release();
            error_ = kAllocError;
            return 0;
        }
        owned_ = true;
    }

    if (DecodeRows(bytes, size, JCS_EXT_BGR, width, height, pixels_, static_cast<size_t>(width) * 3, bottomUp_,
                   nullptr) != DecodeEnd::Decoded) {
        Release();
        error_ = kPixelError;
        return 0;
    }
    return 1;
}

bool JpegImage::DecodeToBgra(const uint8_t* bytes, uint32_t size, uint32_t* out, int width, int height,
                             const DecodeStop& stop) {
    if (!bytes || size == 0 || !out || width <= 0 || height <= 0) return false;
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 > kMaxPixelBytes ||
        HasTooManyScans(bytes, size))
        return false;
    // JCS_EXT_BGRA writes 0xff into the fourth byte: the pixels are opaque as they come.
    return DecodeRows(bytes, size, JCS_EXT_BGRA, width, height, reinterpret_cast<uint8_t*>(out),
                      static_cast<size_t>(width) * 4, false, stop ? &stop : nullptr) == DecodeEnd::Decoded;
}

bool JpegImage::ReadSize(const uint8_t* bytes, uint32_t size, int* width, int* height) {
    int w = 0, h = 0;
    if (!ReadHeader(bytes, size, &w, &h)) return false;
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
