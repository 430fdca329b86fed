// Image database figures. The 600,000-record database is built once per run in a temporary
// folder ($TMPDIR or /tmp) and removed at exit; it is never part of the unit tests.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ImageDatabase.h"
#include "ImageStore.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kSecond = 10000000ull;
constexpr uint64_t kStart = 133000000000000000ull;  // a file time in 2022
constexpr uint32_t kLargeCount = 600000;

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/imagedb-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data());
}

struct TempDir {
    std::string path = MakeTempDir();
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// A 640x480 camera JPEG is about 50 KB; the engine stores bytes as given.
std::vector<uint8_t> CameraJpeg(uint32_t seed) {
    std::vector<uint8_t> v(50 * 1024);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    v[0] = 0xFF;
    v[1] = 0xD8;
    v[2] = 0xFF;
    v[v.size() - 2] = 0xFF;
    v[v.size() - 1] = 0xD9;
    return v;
}

// Adding at a camera's pace is bounded by the disk; compare with writing the same bytes to a
// plain file and syncing at the same cadence (once a second).
void BM_AddImage(benchmark::State& state) {
    ::sync();  // start both runs with no earlier writes still going to the disk
    TempDir dir;
    vg::ImageDatabase db;
    db.SetPath(dir.path, 1, "Bench");
    if (!db.Open(1, 1)) {
        state.SkipWithError("open failed");
        return;
    }
    auto jpeg = CameraJpeg(1);
    uint64_t t = kStart;
    for (auto _ : state) {
        if (!db.AddImageAt(jpeg.data(), static_cast<uint32_t>(jpeg.size()), t += kSecond / 10, 0, 0))
            state.SkipWithError("add failed");
    }
    db.Close();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (jpeg.size() + 16)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AddImage)->Iterations(60000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainAppend(benchmark::State& state) {
    ::sync();
    TempDir dir;
    int fd = ::open((dir.path + "/plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto jpeg = CameraJpeg(1);
    uint8_t header[16] = {};
    auto lastSync = Clock::now();
    for (auto _ : state) {
        iovec iov[2] = {{header, sizeof header}, {jpeg.data(), jpeg.size()}};
        if (::writev(fd, iov, 2) < 0) state.SkipWithError("write failed");
        if (Clock::now() - lastSync >= std::chrono::seconds(1)) {
            ::fdatasync(fd);
            lastSync = Clock::now();
        }
    }
    ::fdatasync(fd);
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (jpeg.size() + 16)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainAppend)->Iterations(60000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The capture thread's add while the recorder reads its own handle (motion snapshots, the
// disk-space work's count): an add must not wait for the sync of an image file. Reported: the
// add's median and worst latency with a reader asking every 20 ms, at 20 images a second.
void BM_AddWhileWritersHandleIsRead(benchmark::State& state) {
    ::sync();
    TempDir dir;
    vg::ImageDatabase db;
    db.SetPath(dir.path, 1, "Bench");
    if (!db.Open(1, 1)) {
        state.SkipWithError("open failed");
        return;
    }
    auto jpeg = CameraJpeg(1);
    uint64_t t = kStart;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // The same handle, as the recorder uses it: the newest image and the count.
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            db.MoveLast(true);
            db.QueryOrdinal20();
        }
    });
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!db.AddImageAt(jpeg.data(), static_cast<uint32_t>(jpeg.size()), t += kSecond / 20, 0, 0))
            state.SkipWithError("add failed");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    reader.join();
    db.Close();
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["max_us"] = us.back();
    }
}
BENCHMARK(BM_AddWhileWritersHandleIsRead)->Iterations(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One database of 600,000 small records (the index is what is measured), built on first use.
struct LargeDb {
    TempDir dir;
    std::string path;
    double buildSeconds = 0;
    LargeDb() {
        vg::ImageDatabase db;
        db.SetPath(dir.path, 1, "Large");
        path = db.GetFilePath();
        auto t0 = Clock::now();
        db.Open(1, 1);
        std::vector<uint8_t> jpeg(64, 0x55);
        jpeg[0] = 0xFF;
        jpeg[1] = 0xD8;
        jpeg[2] = 0xFF;
        for (uint32_t i = 0; i < kLargeCount; ++i)
            db.AddImageAt(jpeg.data(), static_cast<uint32_t>(jpeg.size()), kStart + uint64_t(i) * kSecond / 5, i, i % 50 < 5);
        db.Close();
        buildSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    static LargeDb& Get() {
        static LargeDb db;
        return db;
    }
};

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_MoveToTime600k(benchmark::State& state) {
    LargeDb& large = LargeDb::Get();
    vg::ImageDatabase db;
    db.SetFilePath(large.path);
    db.Open(0, 0);
    std::mt19937_64 rng(7);
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        uint64_t t = kStart + rng() % (uint64_t(kLargeCount) * kSecond / 5);
        auto t0 = Clock::now();
        int ok = db.MoveToTime(t, state.range(0) != 0);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (!ok) state.SkipWithError("seek failed");
    }
    Percentiles(state, us);
    state.counters["records"] = db.GetImageCount();
    state.counters["build_s"] = large.buildSeconds;
}
BENCHMARK(BM_MoveToTime600k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HeaderWalk600k(benchmark::State& state) {
    LargeDb& large = LargeDb::Get();
    vg::ImageDatabase db;
    db.SetFilePath(large.path);
    db.Open(0, 0);
    uint32_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (int ok = db.MoveFirst(false); ok; ok = db.MoveNext(false)) ++n;
    }
    state.counters["records"] = n;
}
BENCHMARK(BM_HeaderWalk600k)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpenClose600k(benchmark::State& state) {
    LargeDb& large = LargeDb::Get();
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = Clock::now();
        vg::ImageDatabase db;
        db.SetFilePath(large.path);
        if (!db.Open(0, 0)) state.SkipWithError("open failed");
        uint32_t count = db.GetImageCount();
        benchmark::DoNotOptimize(count);
        db.Close();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_OpenClose600k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
