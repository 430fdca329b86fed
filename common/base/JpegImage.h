#pragma once
// One 24-bit image in memory with JPEG decode and encode (libjpeg-turbo): the system's one JPEG
// decoder; every decode of a camera picture goes through it.
//
// Pixels are 3 bytes each in the order blue, green, red; rows are exactly width * 3 bytes,
// one after the other. With the bottom-up flag 0 the first row in memory is the top line of
// the picture; with 1 it is the bottom line (the order of a Windows DIB with positive height).
// The capture loop and the views set the flag before decoding, so what they draw and what the
// motion test reads is bottom-up.
//
// Every operation keeps the text of the last error ("" after success) for the caller to show
// or log. A decode into a caller's buffer that is large enough allocates no pixel memory, so
// one frame buffer can be reused for a stream of images.
#include <cstdint>
#include <functional>
#include <string>

namespace vg {

class JpegImage {
public:
    // Largest pixel buffer a decode will produce: 256 MiB (about 9400 x 9400 pixels). Larger
    // images, and dimensions whose byte count would not fit 32 bits, are refused.
    static constexpr uint64_t kMaxPixelBytes = 256ull * 1024 * 1024;
    // Largest JPEG file DecodeFile reads.
    static constexpr uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

    // Empty image, quality 75, bottom-up flag 0, not owned, no error.
    JpegImage();
    // Empty image, then DecodeFile(path).
    explicit JpegImage(const std::string& path);
    // Empty image, then a decode of the bytes into an owned buffer.
    JpegImage(const uint8_t* bytes, uint32_t size);
    ~JpegImage();

    JpegImage(const JpegImage&) = delete;
    JpegImage& operator=(const JpegImage&) = delete;
    JpegImage(JpegImage&& other) noexcept;
    JpegImage& operator=(JpegImage&& other) noexcept;

    void SetBottomUp(bool bottomUp) { bottomUp_ = bottomUp; }
    bool IsBottomUp() const { return bottomUp_; }

    // Frees an owned buffer, then uses the caller's pixels (not owned, not copied) with the
    // given size and quality, for encoding. The caller keeps the pixels alive.
    void Attach(uint8_t* pixels, int width, int height, int quality);

    // Decodes a JPEG held in memory. The pixels go into outBuffer when it is given and holds at
    // least width * height * 3 bytes (not owned); else into a new owned buffer.
    // Returns 1 decoded, 0 failed (error text set, object empty).
    int DecodeMemory(const uint8_t* bytes, uint32_t size, uint8_t* outBuffer = nullptr,
                     uint32_t outBufferSize = 0);
    // Asked again and again during a decode (between the rows of blocks of each scan and the
    // bands of rows written out): true ends the decode there, unfinished. A window's decode is
    // given up so once nobody waits for its picture any more: a progressive picture of hundreds
    // of scans takes seconds, and the picture wanted next would wait behind it.
    using DecodeStop = std::function<bool()>;
    // Decodes a JPEG of width x height pixels (as its header says) straight into 32-bit pixels
    // B, G, R, 0xff, rows top to bottom (the form the views draw), by the same acceptance rule
    // as DecodeMemory. The object itself is left as it is. False when it cannot be decoded, is
    // not of that size or was stopped (the pixels are then partly written).
    static bool DecodeToBgra(const uint8_t* bytes, uint32_t size, uint32_t* out, int width, int height,
                             const DecodeStop& stop = {});
    // The size a JPEG's header gives, read by the same decoder (for a buffer to decode into).
    // False when the header cannot be read.
    static bool ReadSize(const uint8_t* bytes, uint32_t size, int* width, int* height);
    // Decodes a JPEG file, always into an owned buffer. 1 decoded, 0 failed.
    int DecodeFile(const std::string& path);

    // Encodes the pixels at the object's quality: into outBuffer (its size in *inOutSize, the
    // JPEG's size written back) when outBuffer is given, else into the file at path.
    // 1 written, 0 failed; a failure leaves the image as it was and the encoded size 0.
    int Encode(const char* path, uint8_t* outBuffer = nullptr, uint32_t* inOutSize = nullptr);

    // Empties the error text, zeroes width, height and byte count and frees an owned buffer.
    void Free();
    void ClearError() { error_.clear(); }
    void SetError(const std::string& text) { error_ = text; }

    uint8_t* GetPixels() const { return pixels_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    uint32_t GetByteCount() const { return byteCount_; }
    uint32_t GetEncodedSize() const { return encodedSize_; }
    int GetQuality() const { return quality_; }
    bool IsOwned() const { return owned_; }
    const std::string& GetError() const { return error_; }

private:
    void Release();  // error emptied, sizes 0, owned buffer freed, pointer cleared
    int Decode(const uint8_t* bytes, uint64_t size, uint8_t* outBuffer, uint64_t outBufferSize);

    uint32_t encodedSize_ = 0;
    uint8_t* pixels_ = nullptr;
    int height_ = 0;
    int width_ = 0;
    int quality_ = 75;
    bool bottomUp_ = false;
    bool owned_ = false;
    uint32_t byteCount_ = 0;
    std::string error_;
};

}  // namespace vg
