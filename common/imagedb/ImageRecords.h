#pragma once
// The records that pass between the image-database access class and the storage engine.
#include <cstddef>
#include <cstdint>

namespace vg {

// Opcodes of a record request. Adding kHeaderOnly to a read opcode skips the image data.
enum ImageOpcode : uint32_t {
    kOpAdd = 1,
    kOpExact = 2,       // the first record whose time equals the given time
    kOpFirstAfter = 4,  // the first record whose time is greater than the given time
    kOpLastBefore = 5,  // the last record whose time is less than the given time
    kOpHeaderOnly = 0x10,
};

// A record request. On an add the caller fills time, marked, length, data and value; on a read
// the caller gives the opcode and time and the engine fills in the rest. The data pointer of a
// read reply points into memory the engine owns, valid until the next request on that handle.
// (The fields and their order are those of the 44-byte record; the pointer is native width.)
struct ImageRequest {
    uint32_t opcode = 0;
    uint64_t time = 0;  // file-time count of the local time stamp, compared unsigned
    uint32_t marked = 0;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    uint32_t value = 0;
    uint32_t sequence = 0;
    uint8_t reserved[12] = {};
};

// The information record, 40 bytes, read and written back whole.
struct ImageInfo {
    uint32_t engineWords[2] = {0, 0};  // passed back unchanged
    uint32_t limitKind = 0;            // 1 count, 2 age, 3 age with a count cap
    uint32_t countLimit = 0;           // images; 0 = no limit
    int64_t ageLimit = 0;              // 100-ns units; 0 = no limit
    uint32_t saveMode = 0;             // option word A: 1 keep every image, 0 pre-alarm images only
    uint32_t preAlarmSeconds = 0;      // option word B: the pre-alarm span in seconds (save mode 0)
    uint32_t imageCount = 0;
    uint32_t engineWord = 0;           // passed back unchanged
};
static_assert(sizeof(ImageInfo) == 40, "the information record is 40 bytes");
static_assert(offsetof(ImageInfo, limitKind) == 8 && offsetof(ImageInfo, countLimit) == 12 &&
                  offsetof(ImageInfo, ageLimit) == 16 && offsetof(ImageInfo, saveMode) == 24 &&
                  offsetof(ImageInfo, preAlarmSeconds) == 28 && offsetof(ImageInfo, imageCount) == 32,
              "information record layout");

// Header of one record in a ".pic" image file, little-endian, followed by the JPEG bytes.
constexpr size_t kPicHeaderSize = 16;

}  // namespace vg
