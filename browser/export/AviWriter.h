#pragma once
// An AVI file with one video stream of key frames, written by hand: no codec library is needed
// for the two forms offered, uncompressed 24-bit DIB frames and Motion JPEG (the recorded JPEGs
// copied as they are).
//
// Files of any length use the OpenDML extension: the frames go into RIFF lists of at most 1 GiB
// each (the first "AVI ", then "AVIX"), each with a standard index chunk ("ix00") at the end of
// its "movi" list, which a super index ("indx") in the stream header list points to; "dmlh"
// holds the total frame count. The first RIFF also keeps an "idx1" index of its own frames, so
// readers that know only the plain form play that part.
//
// The new file is written under a temporary name beside the path and renamed onto it only when
// it is complete, so the path holds the older file (the save dialog asked before replacing it)
// or the whole new one, never a broken file. A write that fails (a full disk) takes no
// more frames; Close then completes the file over the frames written before the failure, and
// when even that fails, or no frame was written, nothing is put at the path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/PendingFile.h"

namespace vg::browser {

class CAviWriter {
public:
    enum class Codec { Uncompressed, MotionJpeg };
    // A time stamp to draw on a frame: top-down BGR pixels of width x height (rows width * 3).
    using Stamper = std::function<void(uint8_t* bgr, int width, int height, uint64_t fileTime)>;
    static constexpr uint64_t kNoStamp = ~0ull;
    // Largest RIFF list: readers of the plain form read the first one up to this size.
    static constexpr uint64_t kRiffLimit = 1ull << 30;
    // Room reserved in the header for the super index: one entry per RIFF list, so a file holds
    // up to this many GiB.
    static constexpr uint32_t kMaxRiffs = 2048;

    CAviWriter() = default;
    virtual ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Starts the new file under its temporary name beside path; a file at path is replaced only
    // by Close. 1 ready, 0 failed (LastError set).
    int Open(const std::string& path, int width, int height, int framesPerSecond, Codec codec);
    // A recorded JPEG. time kNoStamp: no time stamp. false when the frame was skipped.
    bool AddJpegFrame(const uint8_t* jpeg, uint32_t length, uint64_t time = kNoStamp);
    // Top-down 24-bit BGR pixels (rows width * 3 bytes); resampled to the file's frame size.
    bool WriteFrame(const uint8_t* pixels, int width, int height, uint64_t time = kNoStamp);
    // Writes the indexes and the final counts and puts the file at its path: 1 done (after a
    // failed write, IsOk stays false: the file holds the frames before the failure); 0 when
    // nothing was put there, because no frame was written or completing the file failed. Also
    // done by the destructor.
    int Close();
    // Ends the export without a file at the path (the temporary is removed).
    void Discard();

    void SetStamper(Stamper stamper) { stamper_ = std::move(stamper); }
    // Smaller RIFF lists and fewer of them (before Open), so that tests reach the limits with
    // small files.
    void SetRiffLimits(uint64_t riffBytes, uint32_t maxRiffs) { riffLimit_ = riffBytes, maxRiffs_ = maxRiffs; }
    // The super index is full: the writer takes no more frames.
    bool SizeLimitReached() const { return limitReached_; }
    bool IsOk() const { return ok_; }
    uint32_t FrameCount() const { return static_cast<uint32_t>(frames_.size()); }
    // RIFF lists begun so far.
    uint32_t RiffCount() const { return static_cast<uint32_t>(riffs_.size()); }
    const std::string& LastError() const { return lastError_; }
    // The system's error number of the last write that failed, or of completing the file when
    // that failed (ENOSPC for a full disk); 0 when no write failed.
    int LastErrno() const { return lastErrno_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct Frame {
        uint64_t data;  // file offset of the chunk's data
        uint32_t size;
    };
    struct Riff {
        uint64_t start;       // file offset of "RIFF"
        uint64_t movi;        // file offset of the "movi" list's type code
        uint32_t firstFrame;  // its frames are frames_[firstFrame ..]
        uint64_t ixAt = 0;    // its "ix00" chunk, once written
        uint32_t ixBytes = 0;
        bool finished = false;  // its indexes and sizes are written
    };

    bool WriteAt(uint64_t offset, const void* data, size_t length);
    bool Patch32(uint64_t offset, uint32_t value);
    bool WriteChunk(const uint8_t* data, uint32_t length);
    uint32_t FramesIn(size_t riff) const;
    // Bytes the riff needs for its indexes with frames more frames in it.
    uint64_t IndexBytes(size_t riff, uint32_t frames) const;
    // Writes the riff's "ix00" (and for the first its "idx1") after its last frame and its sizes.
    bool FinishRiff(size_t riff);
    bool StartRiff();
    bool Complete();
    // error: the system's error number behind the failure (0: none).
    void Fail(const std::string& text, int error = 0);
    // Top-down pixels of any size -> bottom-up DIB rows of the frame size, padded to 4 bytes.
    void ToDib(const uint8_t* pixels, int width, int height);

    PendingFile file_;
    std::string lastError_;
    int lastErrno_ = 0;
    Codec codec_ = Codec::Uncompressed;
    int width_ = 0, height_ = 0, fps_ = 15;
    bool ok_ = false;
    bool limitReached_ = false;
    uint64_t riffLimit_ = kRiffLimit;
    uint32_t maxRiffs_ = kMaxRiffs;
    uint64_t fileSize_ = 0;  // end of the last complete chunk
    uint32_t largestChunk_ = 0;
    // Header places filled in when the file is completed.
    uint64_t avihAt_ = 0, strhAt_ = 0, indxAt_ = 0, dmlhAt_ = 0;
    std::vector<Frame> frames_;
    std::vector<Riff> riffs_;
    std::vector<uint8_t> frame_;    // DIB rows of the frame being written
    std::vector<uint8_t> scratch_;  // resampled or stamped pixels
    Stamper stamper_;
};

}  // namespace vg::browser
