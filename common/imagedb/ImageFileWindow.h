#pragma once
// Bounded reads of an image file for the scans that look for records in it (recovery of
// unindexed records, the rebuild): the file is read through one window of fixed size, however
// large it is, and holes of a sparse file (or ones punched where records were cut) are skipped
// without being read.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vg {

class ImageFileWindow {
public:
    // fd stays the caller's; size is the file's length as the scan sees it.
    ImageFileWindow(int fd, uint64_t size, size_t capacity);

    uint64_t Size() const { return size_; }
    // Whether [off, off + n) is in the window already (no read needed).
    bool Holds(uint64_t off, size_t n) const { return off >= start_ && off + n <= start_ + filled_; }
    // n bytes at off, valid until the next call; null when they lie past the end, do not fit
    // the window, or cannot be read (ReadFailed then tells).
    const uint8_t* At(uint64_t off, size_t n);
    bool ReadFailed() const { return readFailed_; }
    // The system's error of the read that failed; 0 when the file ended sooner than its size.
    int ReadError() const { return readError_; }
    // The first position at or after p whose byte p + lead may hold data: holes read as zeros,
    // and a record (whose bytes at p + lead are not zero) cannot begin inside one. Size() when
    // no data follows.
    uint64_t SkipHole(uint64_t p, uint64_t lead) const;

private:
    int fd_;
    uint64_t size_;
    std::vector<uint8_t> buf_;
    uint64_t start_ = 0;
    size_t filled_ = 0;
    bool readFailed_ = false;
    int readError_ = 0;
};

}  // namespace vg
