/*
 * Reads an image file through one fixed buffer: At refills the buffer from the asked offset with
 * as much as fits, retrying interrupted reads and keeping the error of a short one, and SkipHole
 * asks the file system where data resumes.
 */
#include "ImageFileWindow.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ImageDbEnv.h"

namespace vg {

ImageFileWindow::ImageFileWindow(int fd, uint64_t size, size_t capacity) : fd_(fd), size_(size), buf_(capacity) {}

const uint8_t* ImageFileWindow::At(uint64_t off, size_t n) {
    // Checked as n > size_ - off rather than off + n > size_, so that no sum can wrap.
    if (off > size_ || n > size_ - off || n > buf_.size()) return nullptr;
    if (Holds(off, n)) return buf_.data() + (off - start_);
    // Fills the whole window, not just n bytes, so later calls nearby are served by Holds.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf_.size(), size_ - off));
    const auto& read = ImageDbEnv::Current().readImage;
    size_t got = 0;
    int error = 0;
    while (got < want) {
        const ssize_t r = read ? read(fd_, buf_.data() + got, want - got, static_cast<off_t>(off + got))
                               : ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(off + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error = errno;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    start_ = off;
    filled_ = got;
    if (got < n) {
        readFailed_ = true;
        readError_ = error;
        return nullptr;
    }
    return buf_.data();
}

uint64_t ImageFileWindow::SkipHole(uint64_t p, uint64_t lead) const {
    if (p + lead >= size_) return size_;
    const off_t q = ::lseek(fd_, static_cast<off_t>(p + lead), SEEK_DATA);
    if (q < 0) return errno == ENXIO ? size_ : p;  // ENXIO: only a hole follows
    const uint64_t data = static_cast<uint64_t>(q);
    // Backs off by lead so that byte p + lead is the first data: with lead 16 and data at 4096,
    // the result is 4080.
    return data > p + lead ? std::min(size_, data - lead) : p;
}

}  // namespace vg
