#pragma once
// A RIFF AVI file with one video stream of key frames and an idx1 index, written by hand: no
// codec library is needed for the two forms offered, uncompressed 24-bit DIB frames and Motion
// JPEG (the recorded JPEGs copied as they are).
//
// The plain RIFF form ends at 1 GiB. Rather than the OpenDML extension the writer stops taking
// frames before the file would pass that size and says so (SizeLimitReached); what it wrote
// is completed into a valid file when the writer is closed, as it is after any stop.
//
// Frames go to the file descriptor unbuffered, one chunk at a time: a frame enters the index
// only once the system has taken all of its bytes, so a failure that comes later can never
// leave an indexed frame behind that is not in the file.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vg::browser {

class CAviWriter {
public:
    enum class Codec { Uncompressed, MotionJpeg };
    // A time stamp to draw on a frame: top-down BGR pixels of width x height (rows width * 3).
    using Stamper = std::function<void(uint8_t* bgr, int width, int height, uint64_t fileTime)>;
    static constexpr uint64_t kNoStamp = ~0ull;
    // The plain RIFF AVI form's size limit, with room left for the index and the headers.
    static constexpr uint64_t kDefaultSizeLimit = (1ull << 30) - (16ull << 20);

    CAviWriter() = default;
    virtual ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Replaces any file at path. 1 ready, 0 failed (LastError set).
    int Open(const std::string& path, int width, int height, int framesPerSecond, Codec codec);
    // A recorded JPEG. time kNoStamp: no time stamp. false when the frame was skipped.
    bool AddJpegFrame(const uint8_t* jpeg, uint32_t length, uint64_t time = kNoStamp);
    // Top-down 24-bit BGR pixels (rows width * 3 bytes); resampled to the file's frame size.
    bool WriteFrame(const uint8_t* pixels, int width, int height, uint64_t time = kNoStamp);
    // Writes the index and the final sizes. Also done by the destructor. 1 complete, 0 failed.
    int Close();

    void SetStamper(Stamper stamper) { stamper_ = std::move(stamper); }
    void SetSizeLimit(uint64_t bytes) { sizeLimit_ = bytes; }
    bool SizeLimitReached() const { return limitReached_; }
    bool IsOk() const { return ok_; }
    uint32_t FrameCount() const { return static_cast<uint32_t>(index_.size()); }
    const std::string& LastError() const { return lastError_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    bool WriteChunk(const uint8_t* data, uint32_t length);
    bool WriteAll(const uint8_t* data, size_t length);
    void Fail(const std::string& text);
    // Top-down pixels of any size -> bottom-up DIB rows of the frame size, padded to 4 bytes.
    void ToDib(const uint8_t* pixels, int width, int height);

    struct IndexEntry {
        uint32_t offset;
        uint32_t size;
    };
    int fd_ = -1;
    std::string lastError_;
    Codec codec_ = Codec::Uncompressed;
    int width_ = 0, height_ = 0, fps_ = 15;
    bool ok_ = false;
    bool limitReached_ = false;
    uint64_t sizeLimit_ = kDefaultSizeLimit;
    uint64_t moviStart_ = 0;  // file offset of the "movi" list's type code
    uint64_t fileSize_ = 0;
    uint32_t largestChunk_ = 0;
    std::vector<IndexEntry> index_;
    std::vector<uint8_t> frame_;    // DIB rows of the frame being written
    std::vector<uint8_t> scratch_;  // resampled or stamped pixels
    Stamper stamper_;
};

}  // namespace vg::browser
