#pragma once
// One index row of the image database as the engine holds it in memory: where a record lies
// (image file number, offset of its header, JPEG length) and what the index keeps about it.
#include <cstdint>

namespace vg {

struct ImageRow {
    uint64_t time;
    uint64_t id;
    uint32_t seq;
    uint32_t marked;
    uint32_t value;
    uint32_t file;
    uint64_t offset;
    uint32_t length;
    uint32_t keep;
};

}  // namespace vg
