// One camera connection on a local 640x480 MJPEG stream paced as a camera sends it (25 pictures
// a second): the CPU per picture of the drivers' grabber (stream mode, part parsing, one
// malloc'd copy per picture), asked once per frame interval as the capture thread asks, beside
// a plain libcurl download of the same stream that does nothing with the bytes.
//
// Counters: ms_cpu_per_frame = CPU time of the fetching thread per picture; fps = pictures per
// wall second (25 when the reader keeps up with the camera).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/common/PacedMjpegStream.h"
#include "drivers/framework/PvInternetMjpeg.h"

namespace {

using vg::bench::ThreadCpuSeconds;
constexpr int kFrames = 100;  // 4 s of stream per run

vg::bench::PacedMjpegStream& Stream() {
    static auto* stream = [] {
        auto* s = new vg::bench::PacedMjpegStream(25);
        if (!s->Start()) std::abort();
        s->Pictures(640, 480);
        return s;
    }();
    return *stream;
}

void BM_GrabberPaced(benchmark::State& state) {
    auto& stream = Stream();
    vg::drv::GrabberProfile profile;
    profile.policy = vg::drv::GrabPolicy::StreamOnly;
    profile.readCompression = false;
    profile.streamPath = [](const vg::drv::GrabberRequest&) { return std::string("/video.cgi?resolution=640x480"); };
    vg::drv::PvInternetMjpeg grabber(profile);
    grabber.SetAddress("127.0.0.1:21:" + std::to_string(stream.Port()));
    grabber.SetPassword("pass");
    grabber.Start();
    unsigned char* first = nullptr;
    int length = 0;
    if (grabber.GetFrame(&first, &length)) std::free(first);
    double cpu = 0, wall = 0;
    int frames = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuSeconds();
        auto next = t0;
        for (int i = 0; i < kFrames; ++i) {
            // Once per frame interval, as the capture thread's pacing asks.
            next += std::chrono::milliseconds(40);
            unsigned char* jpeg = nullptr;
            if (!grabber.GetFrame(&jpeg, &length)) {
                state.SkipWithError("fetch failed");
                break;
            }
            std::free(jpeg);
            ++frames;
            std::this_thread::sleep_until(next);
        }
        cpu += ThreadCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    grabber.Stop();
    state.counters["ms_cpu_per_frame"] = frames ? cpu * 1000.0 / frames : 0;
    state.counters["fps"] = wall > 0 ? frames / wall : 0;
}
BENCHMARK(BM_GrabberPaced)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Count {
    size_t bytes = 0;
    size_t target = 0;
};

size_t Discard(char*, size_t size, size_t n, void* user) {
    Count* c = static_cast<Count*>(user);
    c->bytes += size * n;
    return c->bytes >= c->target ? 0 : size * n;
}

// The same stream through libcurl alone, read as it comes for as many bytes as kFrames pictures.
void BM_PlainCurlPaced(benchmark::State& state) {
    auto& stream = Stream();
    size_t perFrame = 0;
    for (const auto& j : stream.Pictures(640, 480)) perFrame += j.size() + 80;
    perFrame /= stream.Pictures(640, 480).size();
    const std::string url = "http://127.0.0.1:" + std::to_string(stream.Port()) + "/video.cgi?resolution=640x480";
    double cpu = 0, wall = 0;
    int frames = 0;
    for (auto _ : state) {
        CURL* easy = curl_easy_init();
        Count count;
        count.target = perFrame * kFrames;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &count);
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuSeconds();
        curl_easy_perform(easy);
        cpu += ThreadCpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        curl_easy_cleanup(easy);
        frames += kFrames;
    }
    state.counters["ms_cpu_per_frame"] = frames ? cpu * 1000.0 / frames : 0;
    state.counters["fps"] = wall > 0 ? frames / wall : 0;
}
BENCHMARK(BM_PlainCurlPaced)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
