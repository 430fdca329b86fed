// Playback figures in one database of 600,000 records, built once per run in a temporary folder
// ($TMPDIR or /tmp) and removed at exit. Most records are small (the index is what a seek pays
// for); the newest 2,000 are real camera pictures, 1,000 of 640x480 then 1,000 of 1280x720, so a
// step decodes and draws what a camera records. Drawing goes through the browse window's own
// image view into an off-screen picture. A small database of its own holds an 8K progressive
// picture for the step past it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "browser/engine/PlaybackEngine.h"
#include "browser/ui/ImageView.h"
#include "common/base/JpegImage.h"
#include "common/imagedb/ImageDatabase.h"
#include "common/view/ViewFrame.h"
#include "common/view/tests/ProgressiveJpeg.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kStart = 133000000000000000ull;  // a file time in 2022
constexpr uint32_t kCount = 600000;
constexpr uint32_t kCameraFrames = 1000;  // of each size, at the end
constexpr uint64_t kStep = kSecond / 5;   // five pictures a second

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/browser-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data());
}

// A camera-like picture: a gradient scene with sensor noise, quality 75.
std::vector<uint8_t> CameraJpeg(int w, int h, uint32_t seed) {
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
            const int n = static_cast<int>(rng() % 24);
            p[0] = static_cast<uint8_t>((x * 255 / w + n) & 0xFF);
            p[1] = static_cast<uint8_t>(((y * 255 / h) ^ ((x / 16 + y / 16 + static_cast<int>(seed)) % 2 * 60)) + n / 2);
            p[2] = static_cast<uint8_t>((x + y + static_cast<int>(seed) * 7) % 256);
        }
    vg::JpegImage image;
    image.Attach(bgr.data(), w, h, 75);
    std::vector<uint8_t> out(bgr.size() + 65536);
    uint32_t size = static_cast<uint32_t>(out.size());
    if (!image.Encode(nullptr, out.data(), &size)) std::abort();
    out.resize(size);
    return out;
}

struct LargeDb {
    std::string dir = MakeTempDir();
    std::vector<std::vector<uint8_t>> vga, hd;
    uint64_t vgaStart = 0, hdStart = 0;
    double buildSeconds = 0;
    LargeDb() {
        for (uint32_t i = 0; i < 8; ++i) vga.push_back(CameraJpeg(640, 480, i));
        for (uint32_t i = 0; i < 8; ++i) hd.push_back(CameraJpeg(1280, 720, i));
        const auto t0 = Clock::now();
        vg::ImageDatabase db;
        db.SetPath(dir, 1, "Large");
        db.Open(1, 1);
        std::vector<uint8_t> tiny(64, 0x55);
        tiny[0] = 0xFF, tiny[1] = 0xD8, tiny[2] = 0xFF;
        const uint32_t small = kCount - 2 * kCameraFrames;
        vgaStart = kStart + uint64_t(small) * kStep;
        hdStart = vgaStart + uint64_t(kCameraFrames) * kStep;
        for (uint32_t i = 0; i < kCount; ++i) {
            const std::vector<uint8_t>* jpeg = &tiny;
            if (i >= small + kCameraFrames) jpeg = &hd[i % hd.size()];
            else if (i >= small) jpeg = &vga[i % vga.size()];
            // Motion runs: one marked run of 5 images in every 50.
            db.AddImageAt(jpeg->data(), static_cast<uint32_t>(jpeg->size()), kStart + uint64_t(i) * kStep, i % 4096,
                          i % 50 < 5);
        }
        db.Close();
        buildSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    ~LargeDb() { std::system(("rm -rf '" + dir + "'").c_str()); }
    static LargeDb& Get() {
        static LargeDb db;
        return db;
    }
};

// The browse window's picture at its usual size, drawn off-screen once it has come from the
// picture decoder.
struct Screen {
    CImageView view;
    QImage target{800, 600, QImage::Format_RGB32};
    Screen() { view.resize(800, 600); }
    void Arrive() {
        while (view.Loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void Draw() {
        Arrive();
        view.render(&target);
    }
};

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["max_us"] = us.back();
}

// A new engine opens the database (the viewed moment is the newest picture) and the view draws it.
void BM_OpenToFirstImage(benchmark::State& state) {
    LargeDb& db = LargeDb::Get();
    state.counters["build_s"] = db.buildSeconds;
    Screen screen;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        vg::browser::PlaybackEngine engine;
        engine.SetImageView(&screen.view);
        if (!engine.OpenDatabase(db.dir, 1, "Large", 0, 0, 0)) state.SkipWithError("open failed");
        engine.RefreshImage();
        screen.Draw();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_OpenToFirstImage)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// Step to the next picture: seek, decode, draw (arg 0: 640x480, 1: 1280x720).
void BM_Step(benchmark::State& state) {
    LargeDb& db = LargeDb::Get();
    const uint64_t first = state.range(0) ? db.hdStart : db.vgaStart;
    const uint64_t last = first + uint64_t(kCameraFrames - 1) * kStep;
    Screen screen;
    vg::browser::PlaybackEngine engine;
    engine.SetImageView(&screen.view);
    engine.OpenDatabase(db.dir, 1, "Large", 0, 0, 0);
    engine.GoToTime(first);
    for (auto _ : state) {
        if (engine.GetCurrentTime() >= last) engine.GoToTime(first);
        engine.StepForward();
        screen.Draw();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Step)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The bare decode of the same pictures, into the view's picture buffer.
void BM_Decode(benchmark::State& state) {
    LargeDb& db = LargeDb::Get();
    const auto& pictures = state.range(0) ? db.hd : db.vga;
    vg::ViewFrame frame;
    size_t i = 0;
    for (auto _ : state) {
        const auto& jpeg = pictures[i++ % pictures.size()];
        if (!frame.DecodeJpeg(jpeg.data(), jpeg.size())) state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The draw alone: the view paints a picture it already holds (arg: picture size).
void BM_DrawOnly(benchmark::State& state) {
    LargeDb& db = LargeDb::Get();
    const auto& jpeg = (state.range(0) ? db.hd : db.vga)[0];
    Screen screen;
    screen.view.ShowDatabaseImage(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    for (auto _ : state) screen.Draw();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DrawOnly)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Timed playback at its fastest speed (slider +20: 16 pictures a tick, one of them shown) must
// finish every tick inside the 40 ms timer period, or ticks are dropped. Arg: picture size.
void BM_FastestPlaybackTick(benchmark::State& state) {
    struct Host : vg::browser::PlaybackHost {
        int SpeedPosition() override { return 20; }
    } host;
    LargeDb& db = LargeDb::Get();
    const uint64_t first = state.range(0) ? db.hdStart : db.vgaStart;
    Screen screen;
    vg::browser::PlaybackEngine engine(&host);
    engine.SetImageView(&screen.view);
    engine.OpenDatabase(db.dir, 1, "Large", 0, 0, 0);
    engine.GoToTime(first);
    engine.StartPlay();
    std::vector<double> us;
    int late = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        engine.OnTimer();  // at the end playback starts over from where it began
        screen.Draw();
        const double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        us.push_back(t);
        late += t > 40000.0;
    }
    state.counters["ticks_over_40ms"] = late;
    Percentiles(state, us);
}
BENCHMARK(BM_FastestPlaybackTick)->Arg(0)->Arg(1)->Iterations(500)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A step onto an 8K progressive picture (190 scans) and, 0.2 s later, on to a 1280x720 one: the
// time from the second step until its picture is shown, and until a print of it could begin
// (CImageView::WhenShown), beside the bare decodes of both pictures. The large picture's decode
// is given up at the second step, so the picture stepped onto comes in about its own decode time.
void BM_StepPastALargeProgressivePicture(benchmark::State& state) {
    static const std::vector<uint8_t> large = vg::test::ProgressiveJpeg(7680, 4320, 0);
    static const std::vector<uint8_t> next = CameraJpeg(1280, 720, 3);
    const std::string dir = MakeTempDir();
    {
        vg::ImageDatabase db;
        db.SetPath(dir, 1, "Large");
        db.Open(1, 1);
        const std::vector<uint8_t> first = CameraJpeg(640, 480, 1);
        db.AddImageAt(first.data(), uint32_t(first.size()), kStart, 0, 0);
        db.AddImageAt(large.data(), uint32_t(large.size()), kStart + kSecond, 0, 0);
        db.AddImageAt(next.data(), uint32_t(next.size()), kStart + 2 * kSecond, 0, 0);
        db.Close();
    }
    const auto decodeMs = [](const std::vector<uint8_t>& jpeg) {
        vg::ViewFrame frame;
        const auto t0 = Clock::now();
        if (!frame.DecodeJpeg(jpeg.data(), jpeg.size())) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    state.counters["large_decode_ms"] = decodeMs(large);
    state.counters["next_decode_ms"] = decodeMs(next);
    Screen screen;
    vg::browser::PlaybackEngine engine;
    engine.SetImageView(&screen.view);
    engine.OpenDatabase(dir, 1, "Large", 0, 0, 0);
    std::vector<double> shownMs, printMs;
    for (auto _ : state) {
        engine.GoToTime(kStart);
        screen.Arrive();
        engine.StepForward();
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto t0 = Clock::now();
        engine.StepForward();
        bool printed = false;
        screen.view.WhenShown([&] {
            printMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            printed = true;
        });
        screen.Arrive();
        shownMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        while (!printed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (screen.view.ImageWidth() != 1280) state.SkipWithError("the picture stepped onto is not shown");
    }
    std::sort(shownMs.begin(), shownMs.end());
    std::sort(printMs.begin(), printMs.end());
    state.counters["shown_median_ms"] = shownMs[shownMs.size() / 2];
    state.counters["shown_max_ms"] = shownMs.back();
    state.counters["print_median_ms"] = printMs[printMs.size() / 2];
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_StepPastALargeProgressivePicture)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The event list over the whole database, in the slices the window builds it in.
void BM_EventList(benchmark::State& state) {
    LargeDb& db = LargeDb::Get();
    for (auto _ : state) {
        vg::browser::PlaybackEngine engine;
        engine.OpenDatabase(db.dir, 1, "Large", 0, 0, 0);
        while (!engine.ContinueEventList(20000)) {
        }
        state.counters["events"] = static_cast<double>(engine.Events().size());
    }
}
BENCHMARK(BM_EventList)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
