#pragma once
// Splits a multipart JPEG stream ("multipart/x-mixed-replace") into its images.
//
// Each part: optional CR/LF and boundary line(s), header lines, an empty line, then exactly
// Content-Length bytes of JPEG. The header name is matched without regard to case (some writers
// send "Content-length"). A part without a length, with a length of 0 or above the cap, or whose
// header block does not end within kMaxHeader bytes is an error: the caller drops the stream. So
// is a part whose bytes already read run past its announced length (the length was too short).
// The parser never allocates more than the announced (capped) length for an image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vg::drv {

class MjpegPartParser {
public:
    enum class Status { NeedMore, Frame, Error };
    static constexpr size_t kMaxHeader = 1024;
    static constexpr size_t kDefaultMaxImage = 750000 - 1;

    explicit MjpegPartParser(size_t maxImage = kDefaultMaxImage) : maxImage_(maxImage) {}

    void Append(const char* data, size_t size) { buffer_.append(data, size); }
    // Frame: *frame holds the next image. NeedMore: Append more bytes. Error: *error says why;
    // the parser stays in error until Reset.
    Status Next(std::string* frame, std::string* error = nullptr);
    void Reset();
    size_t Buffered() const { return buffer_.size() - offset_; }

private:
    Status Fail(std::string* error, const char* why);
    bool FollowedByPartStart(size_t at) const;
    void Compact();

    std::string buffer_;
    size_t offset_ = 0;       // start of unread bytes in buffer_
    size_t imageLength_ = 0;  // > 0 while the body of a part is awaited
    bool failed_ = false;
    size_t maxImage_;
};

}  // namespace vg::drv
