// Cost of the waveguide reverb per 64-frame stereo block at 48 kHz, configured as the
// loudspeaker-in-room model configures it, and the memory its delay lines hold.
// The real-time budget of a 64-frame block at 48 kHz is 1333 us.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "DWNReverb.h"

namespace {

std::size_t LineBytes(const DWNReverb& r) {
  std::size_t bytes = 0;
  auto add = [&bytes](const SimpleDelay* lines, int count) {
    for (int k = 0; k < count; ++k) bytes += lines[k].buffer.capacity() * sizeof(double);
  };
  add(r.axialLines, 60);
  add(r.tangentialLines, 60);
  add(r.obliqueLinesLeft, 10);
  add(r.obliqueLinesRight, 10);
  return bytes;
}

void BM_DWNReverbProcess(benchmark::State& state) {
  const int rate = 48000;
  const int frames = static_cast<int>(state.range(0));
  const int linesPerGroup = static_cast<int>(state.range(1));
  auto reverb = std::make_unique<DWNReverb>();
  reverb->setSamplerate(rate);
  reverb->linesPerGroup = linesPerGroup;
  reverb->roomSize[0] = 3.0;
  reverb->roomSize[1] = 5.0;
  reverb->roomSize[2] = 7.0;
  reverb->calcRoomModes();
  reverb->branchGain = 0.612;
  reverb->feedback = 1.0;
  reverb->setHighAbsorption(0.7);
  reverb->setLowAbsorption(0.5);

  std::mt19937 rng(1);
  std::uniform_real_distribution<double> dist(-0.5, 0.5);
  std::vector<double> source(2 * static_cast<std::size_t>(frames));
  for (double& v : source) v = dist(rng);
  std::vector<double> block(source.size());
  // Fill every line once so the measurement is the steady state.
  for (int k = 0; k < 2 * rate / frames; ++k) {
    block = source;
    reverb->process(block.data(), frames);
  }
  // The copy of 2 x frames doubles is part of the loop; it costs a few ns against the block.
  for (auto _ : state) {
    block = source;
    reverb->process(block.data(), frames);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  const double budgetUs = 1e6 * frames / rate;
  state.counters["budget_us"] = budgetUs;
  state.counters["line_MB"] = static_cast<double>(LineBytes(*reverb)) / 1e6;
  state.counters["frames"] = frames;
}

}  // namespace

// Frames per block, lines per group (5 is what the loudspeaker model uses; 10 runs all 140).
BENCHMARK(BM_DWNReverbProcess)
    ->Args({64, 5})
    ->Args({64, 10})
    ->Args({512, 5})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
