#include "browser/export/AviWriter.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/base/JpegImage.h"

namespace vg::browser {

namespace {

constexpr uint32_t kKeyFrame = 0x10;
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kStdIndexHeader = 24;    // "ix00" data before its entries
constexpr uint32_t kSuperIndexHeader = 24;  // "indx" data before its entries
constexpr uint32_t kDmlhBytes = 248;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
void Put64(uint8_t* p, uint64_t v) { Put32(p, uint32_t(v)), Put32(p + 4, uint32_t(v >> 32)); }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void PutCode(uint8_t* p, const char* code) { std::memcpy(p, code, 4); }

// Appends RIFF chunks to a byte buffer and says where each one's data begins.
struct ChunkBuffer {
    std::vector<uint8_t> bytes;
    size_t Append(size_t n) {
        bytes.resize(bytes.size() + n, 0);
        return bytes.size() - n;
    }
    void Code(const char* code) { PutCode(&bytes[Append(4)], code); }
    // A chunk of n zero bytes: the offset of its data.
    size_t Chunk(const char* code, uint32_t n) {
        Code(code);
        Put32(&bytes[Append(4)], n);
        return Append(n);
    }
    // A list header whose size EndList sets: the offset of the size field.
    size_t List(const char* kind, const char* type) {
        Code(kind);
        const size_t size = Append(4);
        Code(type);
        return size;
    }
    void EndList(size_t size) { Put32(&bytes[size], uint32_t(bytes.size() - size - 4)); }
};

uint32_t DibStride(int width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

// The size a JPEG declares in its frame header, without decoding it. false when none is found.
bool JpegSize(const uint8_t* data, uint32_t length, int* width, int* height) {
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    uint32_t p = 2;
    while (p + 4 <= length) {
        if (data[p] != 0xFF) return false;
        const uint8_t marker = data[p + 1];
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        const uint32_t size = (uint32_t(data[p + 2]) << 8) | data[p + 3];
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (p + 9 > length) return false;
            *height = (data[p + 5] << 8) | data[p + 6];
            *width = (data[p + 7] << 8) | data[p + 8];
            return true;
        }
        if (marker == 0xDA || size < 2) return false;
        p += 2 + size;
    }
    return false;
}

}  // namespace

CAviWriter::~CAviWriter() { Close(); }

void CAviWriter::Fail(const std::string& text, int error) {
    lastError_ = text;
    lastErrno_ = error;
    ok_ = false;
}

int CAviWriter::Open(const std::string& path, int width, int height, int framesPerSecond, Codec codec) {
    Close();
    ok_ = true;
    limitReached_ = false;
    frames_.clear();
    riffs_.clear();
    lastError_.clear();
    lastErrno_ = 0;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || framesPerSecond <= 0 || maxRiffs_ == 0) {
        Fail("invalid frame size or rate");
        return 0;
    }
    // An older file at the path (the save dialog asked before replacing it) stays until the new
    // one replaces it whole, so a stopped machine or a killed export never costs it.
    if (!file_.Create(path)) {
        const int error = errno;
        Fail("cannot create " + path + ": " + std::strerror(error), error);
        return 0;
    }
    width_ = width, height_ = height, fps_ = framesPerSecond, codec_ = codec;
    const bool mjpeg = codec == Codec::MotionJpeg;
    const uint32_t imageBytes = DibStride(width) * uint32_t(height);

    ChunkBuffer h;
    h.List("RIFF", "AVI ");
    const size_t hdrl = h.List("LIST", "hdrl");
    const size_t a = h.Chunk("avih", 56);
    Put32(&h.bytes[a + 0], 1000000u / uint32_t(framesPerSecond));
    Put32(&h.bytes[a + 12], kHasIndex);
    Put32(&h.bytes[a + 24], 1);  // streams
    Put32(&h.bytes[a + 28], imageBytes);
    Put32(&h.bytes[a + 32], uint32_t(width)), Put32(&h.bytes[a + 36], uint32_t(height));
    const size_t strl = h.List("LIST", "strl");
    const size_t st = h.Chunk("strh", 56);
    PutCode(&h.bytes[st], "vids");
    PutCode(&h.bytes[st + 4], mjpeg ? "MJPG" : "DIB ");
    Put32(&h.bytes[st + 20], 1), Put32(&h.bytes[st + 24], uint32_t(framesPerSecond));  // scale, rate
    Put32(&h.bytes[st + 36], imageBytes);
    Put32(&h.bytes[st + 40], 0xFFFFFFFFu);  // default quality
    Put16(&h.bytes[st + 52], uint16_t(width)), Put16(&h.bytes[st + 54], uint16_t(height));
    const size_t f = h.Chunk("strf", 40);
    Put32(&h.bytes[f], 40), Put32(&h.bytes[f + 4], uint32_t(width)), Put32(&h.bytes[f + 8], uint32_t(height));
    Put16(&h.bytes[f + 12], 1), Put16(&h.bytes[f + 14], 24);  // bottom-up 24-bit DIB
    if (mjpeg) PutCode(&h.bytes[f + 16], "MJPG");
    Put32(&h.bytes[f + 20], imageBytes);
    // The super index: every entry is reserved now and filled in when the file is completed.
    const size_t ix = h.Chunk("indx", kSuperIndexHeader + 16 * maxRiffs_);
    Put16(&h.bytes[ix], 4);  // longs per entry; sub-type 0, type 0: an index of indexes
    PutCode(&h.bytes[ix + 8], mjpeg ? "00dc" : "00db");
    h.EndList(strl);
    const size_t odml = h.List("LIST", "odml");
    const size_t dmlh = h.Chunk("dmlh", kDmlhBytes);
    h.EndList(odml);
    h.EndList(hdrl);
    h.List("LIST", "movi");
    avihAt_ = a, strhAt_ = st, indxAt_ = ix, dmlhAt_ = dmlh;
    if (!WriteAt(0, h.bytes.data(), h.bytes.size())) {
        const int error = errno;
        Fail("cannot write " + path + ": " + std::strerror(error), error);
        file_.Discard();
        return 0;
    }
    riffs_.push_back({0, h.bytes.size() - 4, 0});
    fileSize_ = h.bytes.size();
    largestChunk_ = 0;
    return 1;
}

bool CAviWriter::WriteAt(uint64_t offset, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(file_.Fd(), p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n, offset += uint64_t(n), length -= size_t(n);
    }
    return true;
}

bool CAviWriter::Patch32(uint64_t offset, uint32_t value) {
    uint8_t b[4];
    Put32(b, value);
    return WriteAt(offset, b, 4);
}

uint32_t CAviWriter::FramesIn(size_t riff) const {
    const uint32_t end = riff + 1 < riffs_.size() ? riffs_[riff + 1].firstFrame : FrameCount();
    return end - riffs_[riff].firstFrame;
}

uint64_t CAviWriter::IndexBytes(size_t riff, uint32_t frames) const {
    const uint64_t ix00 = 8 + kStdIndexHeader + 8ull * frames;
    return riff == 0 ? ix00 + 8 + 16ull * frames : ix00;
}

bool CAviWriter::WriteChunk(const uint8_t* data, uint32_t length) {
    if (!ok_ || file_.Fd() < 0 || limitReached_) return false;
    const uint64_t padded = length + (length & 1u);
    const size_t last = riffs_.size() - 1;
    const uint32_t inRiff = FramesIn(last);
    if (fileSize_ - riffs_[last].start + 8 + padded + IndexBytes(last, inRiff + 1) > riffLimit_) {
        if (inRiff == 0) {
            Fail("a frame does not fit into a RIFF list");
            return false;
        }
        if (riffs_.size() >= maxRiffs_) {
            limitReached_ = true;
            return false;
        }
        if (!FinishRiff(last) || !StartRiff()) {
            const int error = errno;
            Fail(std::string("write failed: ") + std::strerror(error), error);
            return false;
        }
    }
    uint8_t head[8];
    PutCode(head, codec_ == Codec::MotionJpeg ? "00dc" : "00db");
    Put32(head + 4, length);
    static const uint8_t zero = 0;
    if (!WriteAt(fileSize_, head, 8) || !WriteAt(fileSize_ + 8, data, length) ||
        ((length & 1u) && !WriteAt(fileSize_ + 8 + length, &zero, 1))) {
        const int error = errno;
        Fail(std::string("write failed: ") + std::strerror(error), error);
        return false;
    }
    // Indexed only once the system took all of its bytes.
    frames_.push_back({fileSize_ + 8, length});
    fileSize_ += 8 + padded;
    if (length > largestChunk_) largestChunk_ = length;
    return true;
}

bool CAviWriter::FinishRiff(size_t r) {
    Riff& riff = riffs_[r];
    const uint32_t count = FramesIn(r);
    const char* id = codec_ == Codec::MotionJpeg ? "00dc" : "00db";
    // The standard index closes the riff's "movi" list; its offsets count from the riff's start
    // and point at each chunk's data.
    std::vector<uint8_t> ix(8 + kStdIndexHeader + 8 * size_t(count));
    PutCode(ix.data(), "ix00");
    Put32(ix.data() + 4, uint32_t(ix.size() - 8));
    Put16(ix.data() + 8, 2);  // longs per entry
    ix[11] = 1;               // an index of chunks
    Put32(ix.data() + 12, count);
    PutCode(ix.data() + 16, id);
    Put64(ix.data() + 20, riff.start);
    for (uint32_t i = 0; i < count; ++i) {
        const Frame& frame = frames_[riff.firstFrame + i];
        Put32(ix.data() + 32 + 8 * i, uint32_t(frame.data - riff.start));
        Put32(ix.data() + 36 + 8 * i, frame.size);  // top bit clear: a key frame
    }
    riff.ixAt = fileSize_;
    riff.ixBytes = uint32_t(ix.size());
    uint64_t end = fileSize_ + ix.size();
    if (!WriteAt(fileSize_, ix.data(), ix.size()) || !Patch32(riff.movi - 4, uint32_t(end - riff.movi))) return false;
    if (r == 0) {
        // The plain index of the first riff, for readers that know nothing else; its offsets
        // count from the "movi" type code and point at each chunk's header.
        std::vector<uint8_t> idx(8 + 16 * size_t(count));
        PutCode(idx.data(), "idx1");
        Put32(idx.data() + 4, uint32_t(16 * count));
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* e = idx.data() + 8 + 16 * i;
            PutCode(e, id);
            Put32(e + 4, kKeyFrame), Put32(e + 8, uint32_t(frames_[i].data - 8 - riff.movi));
            Put32(e + 12, frames_[i].size);
        }
        if (!WriteAt(end, idx.data(), idx.size())) return false;
        end += idx.size();
    }
    if (!Patch32(riff.start + 4, uint32_t(end - riff.start - 8))) return false;
    fileSize_ = end;
    riff.finished = true;
    return true;
}

bool CAviWriter::StartRiff() {
    ChunkBuffer h;
    const size_t riff = h.List("RIFF", "AVIX");
    const size_t movi = h.List("LIST", "movi");
    // The sizes of an empty riff until it is finished.
    h.EndList(movi);
    h.EndList(riff);
    if (!WriteAt(fileSize_, h.bytes.data(), h.bytes.size())) return false;
    riffs_.push_back({fileSize_, fileSize_ + h.bytes.size() - 4, FrameCount()});
    fileSize_ += h.bytes.size();
    return true;
}

bool CAviWriter::AddJpegFrame(const uint8_t* jpeg, uint32_t length, uint64_t time) {
    if (!ok_ || file_.Fd() < 0 || !jpeg || length == 0) return false;
    int w = 0, h = 0;
    if (codec_ == Codec::MotionJpeg && time == kNoStamp && JpegSize(jpeg, length, &w, &h) && w == width_ &&
        h == height_)
        return WriteChunk(jpeg, length);
    JpegImage image;
    if (!image.DecodeMemory(jpeg, length)) return false;
    return WriteFrame(image.GetPixels(), image.GetWidth(), image.GetHeight(), time);
}

bool CAviWriter::WriteFrame(const uint8_t* pixels, int width, int height, uint64_t time) {
    if (!ok_ || file_.Fd() < 0 || !pixels || width <= 0 || height <= 0) return false;
    const uint8_t* top = pixels;
    if (width != width_ || height != height_) {
        // Nearest neighbour onto the first image's size.
        scratch_.resize(size_t(width_) * height_ * 3);
        for (int y = 0; y < height_; ++y) {
            const uint8_t* src = pixels + size_t(int64_t(y) * height / height_) * width * 3;
            uint8_t* dst = scratch_.data() + size_t(y) * width_ * 3;
            for (int x = 0; x < width_; ++x) std::memcpy(dst + x * 3, src + size_t(int64_t(x) * width / width_) * 3, 3);
        }
        top = scratch_.data();
    }
    if (time != kNoStamp && stamper_) {
        if (top != scratch_.data()) scratch_.assign(top, top + size_t(width_) * height_ * 3);
        stamper_(scratch_.data(), width_, height_, time);
        top = scratch_.data();
    }
    if (codec_ == Codec::MotionJpeg) {
        JpegImage out;
        out.Attach(const_cast<uint8_t*>(top), width_, height_, 90);
        std::vector<uint8_t> jpeg(size_t(width_) * height_ * 3 + 4096);
        uint32_t size = static_cast<uint32_t>(jpeg.size());
        if (!out.Encode(nullptr, jpeg.data(), &size)) return false;
        return WriteChunk(jpeg.data(), size);
    }
    ToDib(top, width_, height_);
    return WriteChunk(frame_.data(), static_cast<uint32_t>(frame_.size()));
}

void CAviWriter::ToDib(const uint8_t* pixels, int width, int height) {
    const uint32_t stride = DibStride(width);
    frame_.assign(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame_.data() + size_t(height - 1 - y) * stride, pixels + size_t(y) * width * 3, size_t(width) * 3);
}

bool CAviWriter::Complete() {
    // The last riff is already closed when a new one could not be started after it.
    if (!riffs_.back().finished && !FinishRiff(riffs_.size() - 1)) return false;
    std::vector<uint8_t> entries(16 * riffs_.size());
    for (size_t r = 0; r < riffs_.size(); ++r) {
        Put64(&entries[16 * r], riffs_[r].ixAt);
        Put32(&entries[16 * r + 8], riffs_[r].ixBytes);
        Put32(&entries[16 * r + 12], FramesIn(r));
    }
    const uint32_t total = FrameCount();
    return WriteAt(indxAt_ + kSuperIndexHeader, entries.data(), entries.size()) &&
           Patch32(indxAt_ + 4, uint32_t(riffs_.size())) &&  // entries in use
           Patch32(dmlhAt_, total) &&
           Patch32(avihAt_ + 16, FramesIn(0)) &&  // plain readers see the first riff's frames
           Patch32(avihAt_ + 28, largestChunk_) &&
           Patch32(strhAt_ + 32, total) &&
           Patch32(strhAt_ + 36, largestChunk_) &&
           ::ftruncate(file_.Fd(), static_cast<off_t>(fileSize_)) == 0;
}

int CAviWriter::Close() {
    if (file_.Fd() < 0) return 0;
    if (frames_.empty()) {
        if (ok_) Fail("no frame was written");
        file_.Discard();
        return 0;
    }
    // After a failed write too: the frames written before it are whole and indexed, and the
    // indexes go over whatever part of a chunk the failure left behind.
    if (!Complete() || !file_.Commit()) {
        const int error = errno;
        file_.Discard();
        // A failed write keeps its own text; the number is the one completing the file met.
        if (ok_) Fail(std::string("cannot complete the file: ") + std::strerror(error));
        lastErrno_ = error;
        ok_ = false;
        return 0;
    }
    return 1;
}

void CAviWriter::Discard() { file_.Discard(); }

}  // namespace vg::browser
