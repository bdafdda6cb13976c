// Speed of the room engine's renderer on batches the plug-in traces: one block of stereo
// input at 48 kHz, steady and during a crossfade (both batches full, so a fade renders twice
// the echoes). "budget" is the share of the block's duration (1333 us for 64 samples) the
// block takes, by CPU time.
//
// Batches: the plug-in's default room; the largest batch found over the plug-in's rooms
// (2 x 75 x 3 m, every surface at 100 %); and 14000 unfiltered echoes spread over 3 s.
//
// --isa=generic|avx2|avx512 picks the instruction-set build of the echo loop (default: the
// best the processor has); every row's label names the build that ran. bench_processblock
// takes the same flag.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "ARS_InstructionSet.h"
#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "PluginBenchmarkMain.h"
#include "platform/host/OfflineHost.h"
#include "plugin/ParameterTable.h"
#include "plugin/TarvikRumoraMK2.h"

struct TarvikRumoraMK2TestAccess {
  static AdvancedRoomSimulation& Room(TarvikRumoraMK2& p) { return p.mRoom; }
};

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

constexpr double kRate = 48000.0;

enum BatchId { kDefaultRoom = 0, kLargestRoom = 1, kWide14000 = 2 };

// The batch a plug-in instance traces for a room of W x D x H metres with every surface's
// four values at `surface` percent, everything else at its default.
Batch PluginBatch(double width, double depth, double height, double surface) {
  OfflineHost::Options options;
  options.sampleRate = kRate;
  options.blockSize = 64;
  OfflineHost host(&iplug::MakePlug, options);
  auto* plugin = host.PluginAs<TarvikRumoraMK2>();
  host.Reset();
  auto set = [&host](int index, double plain) {
    const ParamDef& p = kParameterTable[static_cast<std::size_t>(index)];
    host.AutomateParameter(index, (plain - p.min) / (p.max - p.min));
  };
  set(kRoomWidth, width);
  set(kRoomDepth, depth);
  set(kRoomHeight, height);
  for (int i = kWallLeftReflectionLow; i <= kWallFloorDiffusionHigh; ++i) set(i, surface);
  AdvancedRoomSimulation& room = TarvikRumoraMK2TestAccess::Room(*plugin);
  room.WaitForTraces(std::chrono::minutes(2));
  return Peer::CurrentBatch(room);
}

Batch WideBatch() {
  std::vector<ARS_Impulse> impulses;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> delay(0.0, 3.0);
  for (int i = 0; i < 14000; ++i) {
    ARS_Impulse imp;
    imp.delay = delay(rng);
    imp.distance = imp.delay * 343.0;
    imp.amplitude = 0.01;
    imp.sourceIndex = i % 2;
    imp.listenerIndex = (i / 2) % 2;
    impulses.push_back(imp);
  }
  Batch b;
  b.impulses = impulses;
  b.lowpassFilters.resize(impulses.size());
  b.highpassFilters.resize(impulses.size());
  for (std::size_t i = 0; i < impulses.size(); ++i) {
    b.lowpassFilters[i].setLowpass(20000, kRate);
    b.highpassFilters[i].setHighpass(20, kRate);
  }
  return b;
}

// Traced once per process.
const Batch& BatchFor(BatchId id) {
  static std::map<BatchId, Batch> batches;
  auto it = batches.find(id);
  if (it != batches.end()) return it->second;
  Batch b;
  switch (id) {
    case kDefaultRoom:
      b = PluginBatch(5, 6, 3, 50);
      break;
    case kLargestRoom:
      b = PluginBatch(2, 75, 3, 100);
      break;
    case kWide14000:
      b = WideBatch();
      break;
  }
  return batches.emplace(id, std::move(b)).first->second;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// range(0): batch; range(1): 1 = crossfade; range(2): block length.
void BM_RenderBlock(benchmark::State& state) {
  const Batch& batch = BatchFor(static_cast<BatchId>(state.range(0)));
  const bool fading = state.range(1) != 0;
  const int block = static_cast<int>(state.range(2));

  AdvancedRoomSimulation e;
  e.SetSampleRate(kRate);
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetDryWet(0.0, 1.0);
  Peer::Publish(e, batch);
  Peer::Publish(e, batch);

  std::mt19937 rng(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> in0(static_cast<std::size_t>(block)), in1(in0.size()), out0(in0.size()),
      out1(in0.size());
  double* ins[2] = {in0.data(), in1.data()};
  double* outs[2] = {out0.data(), out1.data()};
  // Fill the delay lines with 3.5 s of noise so every read sees signal.
  for (int b = 0; b < static_cast<int>(3.5 * kRate) / block; ++b) {
    for (int k = 0; k < block; ++k) {
      in0[static_cast<std::size_t>(k)] = noise(rng);
      in1[static_cast<std::size_t>(k)] = noise(rng);
    }
    e.Process(ins, outs, block);
  }
  if (!fading) {
    while (Peer::CrossfadeActive(e)) e.Process(ins, outs, block);
  }

  const double cpuStart = ThreadCpuSeconds();
  for (auto _ : state) {
    if (fading && !Peer::CrossfadeActive(e)) Peer::RestartCrossfade(e);
    e.Process(ins, outs, block);
    benchmark::DoNotOptimize(out0.data());
    benchmark::DoNotOptimize(out1.data());
  }
  state.counters["impulses"] = static_cast<double>(batch.impulses.size());
  double span = 0.0;
  for (const ARS_Impulse& impulse : batch.impulses) span = std::max(span, impulse.delay);
  state.counters["span_s"] = span;
  // CPU time per block over the block's duration.
  const double cpuPerBlock = (ThreadCpuSeconds() - cpuStart) /
                             static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["budget"] = cpuPerBlock / (block / kRate);
  state.SetLabel(ARS_InstructionSetName(ARS_ActiveInstructionSet()));
}
BENCHMARK(BM_RenderBlock)
    ->ArgNames({"batch", "fade", "block"})
    ->ArgsProduct({{kDefaultRoom, kLargestRoom, kWide14000}, {0, 1}, {64}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderBlock)
    ->ArgNames({"batch", "fade", "block"})
    ->ArgsProduct({{kDefaultRoom, kLargestRoom}, {0, 1}, {512}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunPluginBenchmarks(argc, argv);
}
