#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/audio/AudioCodec.h"
#include "common/audio/CAudioQueue.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 rng(42);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// One ".adt" file: 30 s of G.726 at 32 kbit/s (120000 bytes), decoded in one call as the
// archive player does.
void BM_G726DecodeFile(benchmark::State& state) {
    const auto coded = RandomBytes(120000);
    for (auto _ : state) {
        vg::CAudioDecoder d;
        d.SetCodec(vg::kCodecG726);
        benchmark::DoNotOptimize(d.Decode(coded.data(), static_cast<int>(coded.size())));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}
BENCHMARK(BM_G726DecodeFile)->Unit(benchmark::kMillisecond);

// The live path: 200-byte chunks into one long-lived decoder.
void BM_G726DecodeChunks(benchmark::State& state) {
    const auto coded = RandomBytes(200);
    vg::CAudioDecoder d;
    d.SetCodec(vg::kCodecG726);
    for (auto _ : state) benchmark::DoNotOptimize(d.Decode(coded.data(), 200));
    state.SetBytesProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(BM_G726DecodeChunks);

void BM_MuLawDecodeFile(benchmark::State& state) {
    const auto coded = RandomBytes(240000);
    vg::CAudioDecoder d;
    d.SetCodec(vg::kCodecMuLaw);
    for (auto _ : state) benchmark::DoNotOptimize(d.Decode(coded.data(), static_cast<int>(coded.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}
BENCHMARK(BM_MuLawDecodeFile)->Unit(benchmark::kMicrosecond);

// A driver's 200-byte block in, the playback side's 2000-byte chunk out.
void BM_QueuePutGet(benchmark::State& state) {
    vg::CAudioQueue q;
    const auto block = RandomBytes(200);
    std::vector<uint8_t> out(2000);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) q.Put(block.data(), 200);
        benchmark::DoNotOptimize(q.Get(out.data(), 2000));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_QueuePutGet);

}  // namespace

BENCHMARK_MAIN();
