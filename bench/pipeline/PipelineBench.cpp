// Motion count in pixels per second beside a plain read of the same two buffers, and the whole
// capture step per frame (decode, motion, live picture, store, notifications) beside a bare
// TurboJPEG decode of the same JPEG.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

#include "common/base/JpegImage.h"
#include "monitor/camera/CameraChannel.h"
#include "monitor/camera/CaptureThread.h"
#include "monitor/camera/MotionDetector.h"

namespace {

// A camera-like picture: gradients, texture and a bright square at (sx, sy).
std::vector<uint8_t> Picture(int w, int h, int sx, int sy, uint32_t seed) {
    // Builds a 3-bytes-per-pixel buffer; the square is w/8 by h/8, so at 640x480 and (10, 10) it
    // covers x 10..89, y 10..69, and the same seed always gives the same texture noise.
    std::vector<uint8_t> p(size_t(w) * h * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(size_t(y) * w + x) * 3];
            const bool square = x >= sx && x < sx + w / 8 && y >= sy && y < sy + h / 8;
            px[0] = square ? 240 : uint8_t((x * 255) / w);
            px[1] = square ? 240 : uint8_t((y * 255) / h);
            // The third byte is a 0..63 XOR pattern plus 0..7 of noise from the seeded generator,
            // so it never exceeds 70.
            px[2] = square ? 240 : uint8_t(((x ^ y) & 63) + (rng() & 7));
        }
    return p;
}

// The pixels are taken by value so the buffer handed to Attach stays alive through Encode.
std::vector<uint8_t> Jpeg(std::vector<uint8_t> pixels, int w, int h) {
    vg::JpegImage image;
    image.Attach(pixels.data(), w, h, 75);
    // Room for the raw pixel size plus 64 KiB; Encode writes the real JPEG length back into size,
    // and the vector is cut to it.
    std::vector<uint8_t> out(pixels.size() + 65536);
    uint32_t size = uint32_t(out.size());
    image.Encode(nullptr, out.data(), &size);
    out.resize(size);
    return out;
}

// Each benchmark gets range(0) as width and range(1) as height, run at 640x480 and 1280x720.
void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1280, 720}); }

void BM_MotionCount(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // The two pictures differ in square position and seed, so the count has changed pixels to
    // find.
    auto work = Picture(w, h, 10, 10, 1), ref = Picture(w, h, 40, 30, 2);
    vg::MotionSettings s;
    s.wholeFrame = false;
    s.regions = {{0, 0, 16, 32}, {16, 0, 32, 16}, {16, 16, 32, 32}};  // the whole grid in three regions
    s.noiseSensitivity = 10;
    for (auto _ : state) benchmark::DoNotOptimize(vg::CountChangedPixels(work.data(), ref.data(), w, h, s));
    // Counting width times height per iteration makes the reported rate pixels per second,
    // comparable with BM_MemoryRead.
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    state.SetLabel("pixels");
}
BENCHMARK(BM_MotionCount)->Apply(Sizes);

void BM_MotionCountScalar(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto work = Picture(w, h, 10, 10, 1), ref = Picture(w, h, 40, 30, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(vg::CountChangedPixelsScalar(work.data(), ref.data(), size_t(w) * h, 30));
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    state.SetLabel("pixels");
}
BENCHMARK(BM_MotionCountScalar)->Apply(Sizes);

// The floor: every byte of both buffers read once.
void BM_MemoryRead(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    auto a = Picture(w, h, 10, 10, 1), b = Picture(w, h, 40, 30, 2);
    // Reads 8 bytes at a time: 640x480x3 is 921600 bytes, exactly 115200 words, and 1280x720x3 is
    // exactly 345600 words.
    const size_t words = a.size() / 8;
    for (auto _ : state) {
        uint64_t x = 0, y = 0;
        const uint64_t* pa = reinterpret_cast<const uint64_t*>(a.data());
        const uint64_t* pb = reinterpret_cast<const uint64_t*>(b.data());
        // Summing one buffer and XOR-ing the other keeps both reads' results in use, so the loop
        // cannot be dropped.
        for (size_t i = 0; i < words; ++i) x += pa[i], y ^= pb[i];
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
    state.SetLabel("pixels");
}
BENCHMARK(BM_MemoryRead)->Apply(Sizes);

void BM_TurboDecode(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto jpeg = Jpeg(Picture(w, h, 10, 10, 1), w, h);
    std::vector<uint8_t> out(size_t(w) * h * 3);
    tjhandle tj = tjInitDecompress();
    for (auto _ : state)
        tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), w, 0, h, TJPF_BGR, TJFLAG_BOTTOMUP);
    tjDestroy(tj);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_TurboDecode)->Apply(Sizes);

// A view target that drops every posted message; the using declaration keeps the base's other Post
// overloads visible beside this override.
struct Discard : vg::MessageTarget {
    using vg::MessageTarget::Post;
    void Post(const vg::Message&) override {}
};

// The capture step with storing into a real image database (arg 2: 1) or DbSaveMode 1 (0).
void BM_CaptureStep(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool store = state.range(2) != 0;
    // Both JPEGs share a seed and differ only in where the square sits, so alternating them gives
    // the motion step a changed frame each time.
    const std::vector<uint8_t> jpegs[2] = {Jpeg(Picture(w, h, 10, 10, 1), w, h), Jpeg(Picture(w, h, 60, 40, 1), w, h)};
    const std::string folder = std::filesystem::temp_directory_path().string() + "/vg-pipeline-bench-" +
                               std::to_string(::getpid()) + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // With the store argument 0 the settings add DbSaveMode1=1; otherwise frames go into a real
    // image database in the per-process temporary folder.
    const std::string ini = "[00408C000001]\nLabel=Bench\nDatabasePath1=" + folder + "\nNoiseSensitivity1=10\n" +
                            "DbLimitCount1=2000\n" + (store ? "" : "DbSaveMode1=1\n");
    CCameraChannel channel;
    channel.LoadSettings(vg::ProfileFile::Parse(ini), vg::ProfileFile(), folder, "00408C000001", 1, nullptr);
    channel.SetIndex(1);
    Discard view;
    CCaptureContext context;
    context.view = &view;
    int broadcasts = 0;
    context.newImage = [&broadcasts](int) { ++broadcasts; };
    CCaptureThread thread;
    thread.Attach(&channel, context);
    // The database is opened and the run state begun before any frame is processed; the first
    // frame is handled before the timed loop, so timing starts with a frame already behind it.
    channel.OpenDatabase();
    thread.BeginRunState();
    thread.ProcessFrame(jpegs[0].data(), uint32_t(jpegs[0].size()));
    size_t i = 1;
    for (auto _ : state) {
        // i starts at 1, so the loop feeds jpegs[1], jpegs[0], jpegs[1] and so on, never the same
        // picture twice in a row.
        const auto& j = jpegs[i++ & 1];
        benchmark::DoNotOptimize(thread.ProcessFrame(j.data(), uint32_t(j.size())));
    }
    channel.CloseDatabase();
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(store ? "frames, stored" : "frames, not stored");
    // Reports the size of the first JPEG beside the timing, since decode cost follows compressed
    // size.
    state.counters["jpeg_bytes"] = double(jpegs[0].size());
}
BENCHMARK(BM_CaptureStep)->Args({640, 480, 0})->Args({640, 480, 1})->Args({1280, 720, 0})->Args({1280, 720, 1});

}  // namespace

BENCHMARK_MAIN();
