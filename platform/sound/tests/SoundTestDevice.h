#pragma once
// A sound device that writes what it plays into a file: ALSA's "file" plugin over the "null"
// device, raw 16-bit samples. Tests read the file after the output stopped.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vg::test {

inline std::string FileSoundDevice(const std::string& path) { return "file:'" + path + "',raw"; }

inline std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
    return samples;
}

}  // namespace vg::test
