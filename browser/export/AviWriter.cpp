#include "browser/export/AviWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/base/JpegImage.h"

namespace vg::browser {

namespace {

// Byte offsets of the fixed headers the writer lays out, so Close can fill in the final counts.
constexpr uint32_t kAvihData = 32;      // main header ("avih") data
constexpr uint32_t kStrhData = 108;     // stream header ("strh") data
constexpr uint32_t kMoviSize = 216;     // size field of the "movi" list
constexpr uint32_t kHeaderBytes = 224;  // first frame chunk
constexpr uint32_t kKeyFrame = 0x10;
constexpr uint32_t kHasIndex = 0x10;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void PutCode(uint8_t* p, const char* code) { std::memcpy(p, code, 4); }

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

void CAviWriter::Fail(const std::string& text) {
    lastError_ = text;
    ok_ = false;
}

int CAviWriter::Open(const std::string& path, int width, int height, int framesPerSecond, Codec codec) {
    Close();
    ok_ = true;
    limitReached_ = false;
    index_.clear();
    lastError_.clear();
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || framesPerSecond <= 0) {
        Fail("invalid frame size or rate");
        return 0;
    }
    std::remove(path.c_str());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        Fail("cannot create " + path);
        return 0;
    }
    width_ = width, height_ = height, fps_ = framesPerSecond, codec_ = codec;
    const bool mjpeg = codec == Codec::MotionJpeg;
    const uint32_t imageBytes = DibStride(width) * uint32_t(height);

    uint8_t h[kHeaderBytes] = {};
    PutCode(h, "RIFF"), PutCode(h + 8, "AVI ");
    PutCode(h + 12, "LIST"), Put32(h + 16, 192), PutCode(h + 20, "hdrl");
    PutCode(h + 24, "avih"), Put32(h + 28, 56);
    uint8_t* a = h + kAvihData;
    Put32(a + 0, 1000000u / uint32_t(framesPerSecond));
    Put32(a + 12, kHasIndex);
    Put32(a + 24, 1);  // streams
    Put32(a + 28, imageBytes);
    Put32(a + 32, uint32_t(width)), Put32(a + 36, uint32_t(height));
    PutCode(h + 88, "LIST"), Put32(h + 92, 116), PutCode(h + 96, "strl");
    PutCode(h + 100, "strh"), Put32(h + 104, 56);
    uint8_t* s = h + kStrhData;
    PutCode(s, "vids");
    if (mjpeg) PutCode(s + 4, "MJPG");
    else PutCode(s + 4, "DIB ");
    Put32(s + 20, 1), Put32(s + 24, uint32_t(framesPerSecond));  // scale, rate
    Put32(s + 36, imageBytes);
    Put32(s + 40, 0xFFFFFFFFu);  // default quality
    Put16(s + 52, uint16_t(width)), Put16(s + 54, uint16_t(height));
    PutCode(h + 164, "strf"), Put32(h + 168, 40);
    uint8_t* f = h + 172;
    Put32(f, 40), Put32(f + 4, uint32_t(width)), Put32(f + 8, uint32_t(height));  // bottom-up DIB
    Put16(f + 12, 1), Put16(f + 14, 24);
    if (mjpeg) PutCode(f + 16, "MJPG");
    Put32(f + 20, imageBytes);
    PutCode(h + 212, "LIST"), PutCode(h + kMoviSize + 4, "movi");
    if (!WriteAll(h, sizeof h)) {
        Fail("cannot write " + path);
        ::close(fd_);
        fd_ = -1;
        return 0;
    }
    moviStart_ = kMoviSize + 4;
    fileSize_ = kHeaderBytes;
    largestChunk_ = 0;
    return 1;
}

bool CAviWriter::WriteAll(const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool CAviWriter::WriteChunk(const uint8_t* data, uint32_t length) {
    if (!ok_ || fd_ < 0 || limitReached_) return false;
    const uint64_t padded = length + (length & 1u);
    const uint64_t indexBytes = (index_.size() + 1) * 16 + 8;
    if (fileSize_ + 8 + padded + indexBytes > sizeLimit_) {
        limitReached_ = true;
        return false;
    }
    uint8_t head[8];
    PutCode(head, codec_ == Codec::MotionJpeg ? "00dc" : "00db");
    Put32(head + 4, length);
    static const uint8_t zero = 0;
    if (!WriteAll(head, 8) || !WriteAll(data, length) || ((length & 1u) && !WriteAll(&zero, 1))) {
        // The file may now hold part of a chunk: no later frame could be indexed correctly.
        Fail("write failed");
        return false;
    }
    index_.push_back({static_cast<uint32_t>(fileSize_ - moviStart_), length});
    fileSize_ += 8 + padded;
    if (length > largestChunk_) largestChunk_ = length;
    return true;
}

bool CAviWriter::AddJpegFrame(const uint8_t* jpeg, uint32_t length, uint64_t time) {
    if (!ok_ || fd_ < 0 || !jpeg || length == 0) return false;
    int w = 0, h = 0;
    if (codec_ == Codec::MotionJpeg && time == kNoStamp && JpegSize(jpeg, length, &w, &h) && w == width_ &&
        h == height_)
        return WriteChunk(jpeg, length);
    JpegImage image;
    if (!image.DecodeMemory(jpeg, length)) return false;
    return WriteFrame(image.GetPixels(), image.GetWidth(), image.GetHeight(), time);
}

bool CAviWriter::WriteFrame(const uint8_t* pixels, int width, int height, uint64_t time) {
    if (!ok_ || fd_ < 0 || !pixels || width <= 0 || height <= 0) return false;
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

int CAviWriter::Close() {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    bool good = true;
    std::vector<uint8_t> idx(8 + index_.size() * 16);
    PutCode(idx.data(), "idx1");
    Put32(idx.data() + 4, static_cast<uint32_t>(index_.size() * 16));
    for (size_t i = 0; i < index_.size(); ++i) {
        uint8_t* e = idx.data() + 8 + i * 16;
        PutCode(e, codec_ == Codec::MotionJpeg ? "00dc" : "00db");
        Put32(e + 4, kKeyFrame), Put32(e + 8, index_[i].offset), Put32(e + 12, index_[i].size);
    }
    // A failed write may have left a partial chunk: the index then starts right after the last
    // complete one. When even the index does not fit (a full disk), the file ends after the last
    // complete frame and says it has no index, so it still reads.
    const uint64_t end = fileSize_;
    const bool indexed = ::pwrite(fd, idx.data(), idx.size(), static_cast<off_t>(end)) == ssize_t(idx.size());
    if (!indexed) good = false;
    const uint64_t total = indexed ? end + idx.size() : end;
    auto patch = [&](off_t at, uint32_t value) {
        uint8_t b[4];
        Put32(b, value);
        if (::pwrite(fd, b, 4, at) != 4) good = false;
    };
    const uint32_t frames = static_cast<uint32_t>(index_.size());
    patch(4, static_cast<uint32_t>(total - 8));
    patch(kAvihData + 12, indexed ? kHasIndex : 0);
    patch(kAvihData + 16, frames);
    patch(kAvihData + 28, largestChunk_);
    patch(kStrhData + 32, frames);
    patch(kStrhData + 36, largestChunk_);
    patch(kMoviSize, static_cast<uint32_t>(end - kMoviSize - 4));
    // A failed write may have left more of a partial chunk than the index covered.
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0) good = false;
    if (::close(fd) != 0) good = false;
    // A write that failed earlier keeps its own text; IsOk tells the caller either way.
    if (!good && ok_) Fail("cannot complete the file");
    return good ? 1 : 0;
}

}  // namespace vg::browser
