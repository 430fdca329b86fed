#pragma once
// Real JPEG pictures in a database, and the outside tools (ffprobe, ffmpeg) that read exports back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/base/JpegImage.h"
#include "common/base/SysTime.h"
#include "common/imagedb/ImageDatabase.h"

namespace etest {

constexpr uint64_t kMs = 10000;
inline uint64_t BaseTime() {
    static const uint64_t base = vg::SysTime(2026, 3, 1, 12, 0, 0, 0).GetFileTime();
    return base;
}

// A picture that shows orientation and column order: a gradient with a bright block at the top
// left whose place moves with n.
inline std::vector<uint8_t> Picture(int width, int height, int n) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgr[(size_t(y) * width + x) * 3];
            const bool block = y < height / 4 && x >= n * 8 && x < n * 8 + width / 4;
            p[0] = block ? 250 : uint8_t(x * 200 / width);
            p[1] = block ? 250 : uint8_t(y * 200 / height);
            p[2] = uint8_t(block ? 250 : 40 + n * 10);
        }
    return bgr;
}

inline std::vector<uint8_t> Jpeg(int width, int height, int n) {
    auto pixels = Picture(width, height, n);
    vg::JpegImage image;
    image.Attach(pixels.data(), width, height, 90);
    std::vector<uint8_t> out(size_t(width) * height * 3 + 4096);
    uint32_t size = static_cast<uint32_t>(out.size());
    EXPECT_TRUE(image.Encode(nullptr, out.data(), &size));
    out.resize(size);
    return out;
}

// count images of width x height, stepMs apart, as camera "Gate" number 1 under root.
inline std::vector<std::vector<uint8_t>> WriteDatabase(const std::string& root, int count, int width, int height,
                                                       uint64_t stepMs = 200) {
    vg::ImageDatabase db;
    db.SetPath(root, 1, "Gate");
    EXPECT_TRUE(db.Open(1, 1));
    std::vector<std::vector<uint8_t>> jpegs;
    for (int i = 0; i < count; ++i) {
        jpegs.push_back(Jpeg(width, height, i));
        EXPECT_TRUE(db.AddImageAt(jpegs.back().data(), uint32_t(jpegs.back().size()), BaseTime() + i * stepMs * kMs, 0, 0));
    }
    db.Flush();
    db.Close();
    return jpegs;
}

inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// "codec,width,height,rate,frames" of the first video stream as ffprobe counts it.
inline std::string Probe(const std::string& path) {
    std::string out = Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                          Quote(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every frame as ffmpeg decodes it: top-down BGR, frames one after the other.
inline std::vector<uint8_t> Frames(const std::string& path, const std::string& rawPath) {
    Run("ffmpeg -v error -y -i " + Quote(path) + " -f rawvideo -pix_fmt bgr24 " + Quote(rawPath));
    return ReadFile(rawPath);
}

// Mean absolute difference of two equal-sized pixel runs.
inline double MeanDifference(const uint8_t* a, const uint8_t* b, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
    return n ? double(sum) / double(n) : 0;
}

}  // namespace etest
