#include "drivers/framework/MjpegPartParser.h"

#include <algorithm>
#include <cctype>

namespace vg::drv {

namespace {
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}
}  // namespace

void MjpegPartParser::Compact() {
    // Move the unread bytes to the front only when the read ones dominate, so that a large read
    // holding many frames is not shifted once per frame.
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > 65536 && offset_ >= buffer_.size() / 2) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
}

void MjpegPartParser::Reset() {
    buffer_.clear();
    offset_ = 0;
    imageLength_ = 0;
    failed_ = false;
}

MjpegPartParser::Status MjpegPartParser::Fail(std::string* error, const char* why) {
    failed_ = true;
    if (error) *error = why;
    return Status::Error;
}

MjpegPartParser::Status MjpegPartParser::Next(std::string* frame, std::string* error) {
    if (failed_) return Fail(error, "stream already failed");
    if (imageLength_ == 0) {
        // Skip the line ends that close the previous part.
        while (offset_ < buffer_.size() && (buffer_[offset_] == '\r' || buffer_[offset_] == '\n')) ++offset_;
        std::string_view rest(buffer_.data() + offset_, buffer_.size() - offset_);
        // The header ends within kMaxHeader bytes or the part is an error: the end is looked for
        // there only, so that a buffer holding many parts is not searched to its end for each.
        const std::string_view head = rest.substr(0, kMaxHeader + 4);
        size_t end = head.find("\r\n\r\n");
        size_t endLength = 4;
        size_t lfEnd = head.find("\n\n");
        if (lfEnd != std::string_view::npos && (end == std::string_view::npos || lfEnd < end)) {
            end = lfEnd;
            endLength = 2;
        }
        if (end == std::string_view::npos) {
            // A header of kMaxHeader bytes is taken: until its whole closing empty line could
            // have arrived, a read that split that line is waited out, not refused.
            if (rest.size() >= kMaxHeader + 4) return Fail(error, "part header too long");
            Compact();
            return Status::NeedMore;
        }
        if (end > kMaxHeader) return Fail(error, "part header too long");
        std::string_view header = rest.substr(0, end);
        bool found = false;
        size_t length = 0;
        size_t pos = 0;
        while (pos <= header.size()) {
            size_t eol = header.find('\n', pos);
            if (eol == std::string_view::npos) eol = header.size();
            std::string_view line = header.substr(pos, eol - pos);
            if (StartsWithNoCase(line, "content-length:")) {
                size_t i = 15;
                while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
                size_t digits = 0;
                length = 0;
                while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
                    if (length > maxImage_) break;  // already too large; stop before overflow
                    length = length * 10 + static_cast<size_t>(line[i] - '0');
                    ++i;
                    ++digits;
                }
                if (digits == 0) return Fail(error, "unreadable Content-Length");
                found = true;
                break;
            }
            pos = eol + 1;
        }
        if (!found) return Fail(error, "part without Content-Length");
        if (length == 0) return Fail(error, "empty image part");
        if (length > maxImage_) return Fail(error, "announced image length above the limit");
        imageLength_ = length;
        offset_ += end + endLength;
    }
    if (buffer_.size() - offset_ < imageLength_) return Status::NeedMore;
    // Bytes already here past the announced end must open the next part (line ends, then its
    // boundary or header): anything else means the announced length is shorter than the image,
    // and handing out its first bytes as a picture would be wrong. Only bytes already read are
    // looked at, so a picture is never held back waiting for the next part.
    if (!FollowedByPartStart(offset_ + imageLength_)) {
        imageLength_ = 0;
        return Fail(error, "announced length smaller than the bytes already read");
    }
    frame->assign(buffer_, offset_, imageLength_);
    offset_ += imageLength_;
    imageLength_ = 0;
    Compact();
    return Status::Frame;
}

bool MjpegPartParser::FollowedByPartStart(size_t at) const {
    while (at < buffer_.size() && (buffer_[at] == '\r' || buffer_[at] == '\n')) ++at;
    std::string_view next(buffer_.data() + at, buffer_.size() - at);
    if (next.empty()) return true;
    // A prefix that may still grow into "--" or a header name counts as a part start.
    static constexpr std::string_view kBoundary = "--", kHeader = "content-";
    const size_t b = std::min(next.size(), kBoundary.size());
    if (next.substr(0, b) == kBoundary.substr(0, b)) return true;
    const size_t h = std::min(next.size(), kHeader.size());
    return StartsWithNoCase(kHeader.substr(0, h), next.substr(0, h));
}

}  // namespace vg::drv
