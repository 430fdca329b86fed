// Decode to 24-bit BGR: JpegImage (into a reused caller buffer, as the capture loop does, and
// into a fresh owned buffer) beside a direct TurboJPEG call on the same JPEG bytes.
// The JPEGs are encoded here from a synthetic picture, so no files are needed.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "common/base/JpegImage.h"

namespace {

// A camera-like picture: smooth gradients with some texture, encoded at quality 75, 4:2:0.
const std::vector<uint8_t>& Jpeg(int w, int h) {
    // One encoded JPEG per width and height, shared by every benchmark. Elements of a std::map do
    // not move, so the returned references stay valid as more sizes are added.
    static std::map<std::pair<int, int>, std::vector<uint8_t>> cache;
    auto& out = cache[{w, h}];
    // A non-empty entry means this size was already encoded.
    if (!out.empty()) return out;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Linear congruential step modulo 2^32. Bits 16 to 19 give 0..15, shifted to a noise
            // of -8..7.
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) & 15) - 8;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            // Channel 0 ramps with x and channel 1 with y, and channel 2 is a sine-cosine pattern
            // around 128. At w = 640 and x = 320, channel 0 is 320 x 255 / 640 = 127 before noise.
            // The clamp keeps each value within 0..255.
            p[0] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 255 / h + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(
                static_cast<int>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07)) + noise, 0, 255));
        }
    tjhandle tj = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // Row pitch w x 3 for packed BGR. If encoding fails the run aborts, because no benchmark can
    // go on without the bytes.
    if (tjCompress2(tj, px.data(), w, w * 3, h, TJPF_BGR, &buf, &size, TJSAMP_420, 75, 0) != 0) std::abort();
    // The bytes are copied into the cached vector so that TurboJPEG's own buffer can be freed at
    // once.
    out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    return out;
}

// The header is read on every iteration to get the size, then the picture is decompressed into a
// frame allocated once outside the loop, using the same handle throughout.
void BM_DirectTurboJpeg(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& jpeg = Jpeg(w, h);
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state) {
        int jw = 0, jh = 0, sub = 0, cs = 0;
        if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &jw, &jh, &sub, &cs) != 0 ||
            tjDecompress2(tj, jpeg.data(), jpeg.size(), frame.data(), jw, jw * 3, jh, TJPF_BGR, 0) != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        // Keeps the decoded frame from being treated as unused.
        benchmark::DoNotOptimize(frame.data());
    }
    tjDestroy(tj);
    // kIsRate divides by the elapsed time. Each iteration counts 640 x 480 = 0.3072 megapixels at
    // the smaller size.
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Decodes into the caller's preallocated buffer and passes its capacity, as the capture loop
// reuses one frame.
void BM_JpegImageIntoBuffer(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& jpeg = Jpeg(w, h);
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
    vg::JpegImage img;
    for (auto _ : state) {
        if (!img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), frame.data(),
                              static_cast<uint32_t>(frame.size())))
            state.SkipWithError(img.GetError().c_str());
        benchmark::DoNotOptimize(img.GetPixels());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Builds a new JpegImage from the bytes on every iteration, so the figure includes allocating its
// own pixel buffer. A null GetPixels marks a failed decode.
void BM_JpegImageOwned(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& jpeg = Jpeg(w, h);
    for (auto _ : state) {
        vg::JpegImage img(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
        if (!img.GetPixels()) state.SkipWithError(img.GetError().c_str());
        benchmark::DoNotOptimize(img.GetPixels());
    }
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(w) * h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Both decodes in every iteration, alternating which goes first, each timed on its own: load
// from other processes hits both alike, so the ratio is steadier than two separate runs.
void BM_WrapperOverDirectRatio(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::vector<uint8_t>& jpeg = Jpeg(w, h);
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
    tjhandle tj = tjInitDecompress();
    vg::JpegImage img;
    using Clock = std::chrono::steady_clock;
    Clock::duration direct{}, wrapper{};
    bool directFirst = true;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            // When directFirst is true, k = 0 runs TurboJPEG and k = 1 the wrapper. Otherwise the
            // order is swapped.
            if ((k == 0) == directFirst) {
                int jw = 0, jh = 0, sub = 0, cs = 0;
                if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &jw, &jh, &sub, &cs) != 0 ||
                    tjDecompress2(tj, jpeg.data(), jpeg.size(), frame.data(), jw, jw * 3, jh, TJPF_BGR, 0) != 0)
                    state.SkipWithError(tjGetErrorStr2(tj));
                benchmark::DoNotOptimize(frame.data());
                direct += Clock::now() - t0;
            } else {
                if (!img.DecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), frame.data(),
                                      static_cast<uint32_t>(frame.size())))
                    state.SkipWithError(img.GetError().c_str());
                benchmark::DoNotOptimize(img.GetPixels());
                wrapper += Clock::now() - t0;
            }
        }
        // The order flips on every iteration, so each decoder goes first half the time.
        directFirst = !directFirst;
    }
    tjDestroy(tj);
    // Total wrapper time over total direct time. 1.10 would mean the wrapper takes 10% longer.
    state.counters["wrapper/direct"] = static_cast<double>(wrapper.count()) / static_cast<double>(direct.count());
}

}  // namespace

// Each benchmark runs at 640 x 480 and at 1280 x 720, and the ratio benchmark comes first.
BENCHMARK(BM_WrapperOverDirectRatio)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectTurboJpeg)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegImageIntoBuffer)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegImageOwned)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond);

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
