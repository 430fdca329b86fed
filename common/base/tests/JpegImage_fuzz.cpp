// Decoding untrusted bytes (camera replies, damaged database records) must fail cleanly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/base/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    vg::JpegImage img;
    img.SetBottomUp(size & 1);
    if (img.DecodeMemory(data, static_cast<uint32_t>(size)) == 1) {
        // Touch every pixel byte so an under-sized buffer shows up.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < img.GetByteCount(); ++i) sum = sum + img.GetPixels()[i];
        std::vector<uint8_t> frame(img.GetByteCount());
        img.DecodeMemory(data, static_cast<uint32_t>(size), frame.data(), static_cast<uint32_t>(frame.size()));
    }
    return 0;
}
