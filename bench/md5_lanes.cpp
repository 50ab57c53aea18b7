// One core's MD5 of data in memory: OpenSSL's single stream against the lanes of each path this
// processor runs, every lane on a buffer of its own of the size the full check reads at a time
// (32 KiB). The lanes hash Count() messages at once, so their bytes per second are the sum over
// the lanes: compare it with what one core does for the check, not with one stream's latency.
//   build/bench/bench_md5_lanes
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/Md5.h"
#include "common/Md5Lanes.h"

namespace {

using namespace valdmoor;

constexpr std::size_t kPiece = 32 * 1024;

std::vector<unsigned char> Noise(std::size_t length) {
    std::mt19937 random(1);
    std::vector<unsigned char> data(length);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

void OpenSslMd5(benchmark::State& state) {
    const std::vector<unsigned char> data = Noise(kPiece);
    Md5 md5;
    for (auto _ : state) md5.Update(data.data(), data.size());
    Digest digest{};
    md5.Final(digest);
    benchmark::DoNotOptimize(digest);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kPiece));
}

void LanedMd5(benchmark::State& state, Md5LanePath path) {
    if (!Md5LanePathRuns(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    Md5Lanes lanes(path);
    const std::vector<unsigned char> data = Noise(kPiece * lanes.Count());
    const unsigned char* rows[Md5Lanes::kMaxLanes] = {};
    for (std::size_t lane = 0; lane < lanes.Count(); ++lane)
        rows[lane] = data.data() + lane * kPiece;
    for (auto _ : state) lanes.Compress(rows, kPiece / Md5Lanes::kBlock);
    benchmark::DoNotOptimize(lanes.Finish(0, nullptr, 0));
    state.SetBytesProcessed(std::int64_t(state.iterations() * kPiece * lanes.Count()));
    state.counters["lanes"] = double(lanes.Count());
}

BENCHMARK(OpenSslMd5);
BENCHMARK_CAPTURE(LanedMd5, Avx512, Md5LanePath::Avx512);
BENCHMARK_CAPTURE(LanedMd5, Avx2, Md5LanePath::Avx2);
BENCHMARK_CAPTURE(LanedMd5, Portable, Md5LanePath::Portable);

}  // namespace

BENCHMARK_MAIN();
