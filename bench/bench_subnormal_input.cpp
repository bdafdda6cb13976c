// Cost of the plug-in's ProcessBlock when the input sits at subnormal level (around 1e-309, as
// a fade or a denormal-producing upstream plug-in leaves it) against the same noise at normal
// level: 64- and 512-sample stereo blocks at 48 kHz in the default room with one traced batch.
// Both inputs run for two seconds before timing, so the delay lines are full of their kind of
// sample when the timed blocks read them. A 64-sample block lasts 1333 us, a 512-sample one
// 10667 us.
//
// Compare the two with repetitions and medians, e.g.
//   bench_subnormal_input --benchmark_repetitions=10 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "PluginBenchmarkMain.h"
#include "platform/host/OfflineHost.h"
#include "plugin/TarvikRumoraMK2.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kNoiseBlocks = 64;

std::vector<double> Noise(size_t n, double amplitude, std::uint32_t seed) {
  std::vector<double> out(n);
  for (double& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = amplitude * (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
  }
  return out;
}

void ProcessNoise(benchmark::State& state, double amplitude) {
  const int block = int(state.range(0));
  OfflineHost::Options options;
  options.sampleRate = kRate;
  options.blockSize = block;
  OfflineHost host(&iplug::MakePlug, options);
  TarvikRumoraMK2* plugin = host.PluginAs<TarvikRumoraMK2>();
  host.Reset();
  plugin->WaitForTraces(std::chrono::seconds(60));

  const std::vector<double> left = Noise(size_t(block) * kNoiseBlocks, amplitude, 1);
  const std::vector<double> right = Noise(size_t(block) * kNoiseBlocks, amplitude, 2);
  int b = 0;
  auto process = [&] {
    const size_t offset = size_t((b++ % kNoiseBlocks) * block);
    const double* in[2] = {left.data() + offset, right.data() + offset};
    host.ProcessBlock(in, block);
  };
  for (int warm = 0; warm < int(2.0 * kRate) / block; ++warm) process();

  for (auto _ : state) {
    process();
    benchmark::DoNotOptimize(host.Output(0)[0]);
  }
}

void BM_ProcessBlockNormalInput(benchmark::State& state) { ProcessNoise(state, 0.5); }
BENCHMARK(BM_ProcessBlockNormalInput)->Arg(64)->Arg(512);

// Noise within +-1e-309: every non-zero sample is subnormal.
void BM_ProcessBlockSubnormalInput(benchmark::State& state) { ProcessNoise(state, 1e-309); }
BENCHMARK(BM_ProcessBlockSubnormalInput)->Arg(64)->Arg(512);

}  // namespace

int main(int argc, char** argv) {
  return RunPluginBenchmarks(argc, argv);
}
