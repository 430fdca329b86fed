// Feeds arbitrary bytes, in arbitrary pieces, to the MJPEG part parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framework/MjpegPartParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vg::drv::MjpegPartParser parser(64 * 1024);
    size_t pos = 0;
    // The first byte chooses the piece size, so the fuzzer explores split points too.
    size_t piece = size ? (data[0] % 61) + 1 : 1;
    while (pos < size) {
        size_t n = std::min(piece, size - pos);
        parser.Append(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        std::string frame;
        for (int i = 0; i < 64; ++i) {
            auto status = parser.Next(&frame);
            if (status != vg::drv::MjpegPartParser::Status::Frame) break;
            if (frame.empty() || frame.size() > 64 * 1024) __builtin_trap();
        }
    }
    return 0;
}
