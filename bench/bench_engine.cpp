// Speed of the room engine in the plug-in's configuration: one trace of a room, and the
// rendering of one 64-sample stereo block at 48 kHz (real-time budget 1333 us).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;

enum class Room { Default, Largest };

// The plug-in's tracing settings: 12000 rays, 10000 bounces, radius 0.2 m, both bubble
// switches, bubble at 0.9 x the suggestion, every wall band-split at 700/700 Hz.
void Configure(AdvancedRoomSimulation& e, Room room) {
  const double w = room == Room::Default ? 5 : 100;
  const double d = room == Room::Default ? 6 : 100;
  const double h = room == Room::Default ? 3 : 30;
  const double surface = room == Room::Default ? 0.5 : 0.9;
  e.SetSampleRate(kRate);
  e.SetRoomDimensions(w, d, h);
  e.SetNumSources(2);
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetSourcePosition(0, 0.3 * w, 0.25 * d, 1.5);
  e.SetSourcePosition(1, 0.7 * w, 0.25 * d, 1.5);
  e.SetListenerPosition(0, 0.45 * w, 0.75 * d, 1.5);
  e.SetListenerPosition(1, 0.55 * w, 0.75 * d, 1.5);
  e.SetRaysPerSource(12000);
  e.SetMaxBounces(10000);
  e.SetListenerRadius(0.2);
  e.SetAutoBubbleEnergyScale(true);
  e.SetAutoBubbleRayScaling(true);
  e.SetRayBubbleRadius(0.9 * e.GetSuggestedRayBubbleRadius());
  for (int wall = 0; wall < 6; ++wall) {
    e.SetWallPropertiesBandSplit(wall, surface, surface, surface, surface, 700, 700);
  }
}

Batch TraceRoom(const AdvancedRoomSimulation& e, std::size_t* segments = nullptr) {
  Batch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 12345;
  e.GenerateImpulseBatch(Peer::Snapshot(e), batch, rays, seed, e.GetRequestedGeneration());
  if (segments != nullptr) *segments = rays.size();
  return batch;
}

// 14000 unfiltered echoes spread over 0 to 3 s, both sources and both listeners.
Batch WideBatch() {
  Batch b;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> delay(0.0, 3.0);
  for (int i = 0; i < 14000; ++i) {
    ARS_Impulse imp;
    imp.delay = delay(rng);
    imp.distance = imp.delay * 343.0;
    imp.amplitude = 0.01;
    imp.sourceIndex = i % 2;
    imp.listenerIndex = (i / 2) % 2;
    b.impulses.push_back(imp);
  }
  b.lowpassFilters.resize(b.impulses.size());
  b.highpassFilters.resize(b.impulses.size());
  for (std::size_t i = 0; i < b.impulses.size(); ++i) {
    b.lowpassFilters[i].setLowpass(20000, kRate);
    b.highpassFilters[i].setHighpass(20, kRate);
  }
  return b;
}

// range(1) = 1: the segment list keeps its storage from one trace to the next.
void BM_Trace(benchmark::State& state) {
  const Room room = static_cast<Room>(state.range(0));
  AdvancedRoomSimulation e;
  Configure(e, room);
  const auto snapshot = Peer::Snapshot(e);
  std::size_t impulses = 0, segments = 0;
  std::vector<ARS_Ray> rays;
  if (state.range(1) != 0) {
    Batch warm;
    unsigned int seed = 12345;
    e.GenerateImpulseBatch(snapshot, warm, rays, seed, e.GetRequestedGeneration());
  }
  for (auto _ : state) {
    Batch b;
    if (state.range(1) == 0) std::vector<ARS_Ray>().swap(rays);
    unsigned int seed = 12345;
    e.GenerateImpulseBatch(snapshot, b, rays, seed, e.GetRequestedGeneration());
    impulses = b.impulses.size();
    segments = rays.size();
    benchmark::DoNotOptimize(b.impulses.data());
  }
  state.counters["impulses"] = static_cast<double>(impulses);
  state.counters["segments"] = static_cast<double>(segments);
}
// The worker keeps the segment list's storage from one trace to the next (reuse 1); a
// first trace, or a trace after a larger room, also pays for fresh memory (reuse 0).
BENCHMARK(BM_Trace)
    ->ArgNames({"largest", "reuse"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace)
    ->ArgNames({"largest", "reuse"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// range(0): 0 default room, 1 largest room, 2 the 14000-echo batch; range(1): 1 = crossfade.
void BM_Render(benchmark::State& state) {
  AdvancedRoomSimulation e;
  Batch batch;
  if (state.range(0) == 2) {
    e.SetSampleRate(kRate);
    e.SetListenerMode(ARS_LISTENER_STEREO);
    batch = WideBatch();
  } else {
    Configure(e, static_cast<Room>(state.range(0)));
    batch = TraceRoom(e);
  }
  e.SetDryWet(0.0, 1.0);
  const bool fading = state.range(1) != 0;
  Peer::Publish(e, batch);
  Peer::Publish(e, batch);  // both batches full: a fade renders twice the echoes

  std::mt19937 rng(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<double> in0(kBlock), in1(kBlock), out0(kBlock), out1(kBlock);
  double* ins[2] = {in0.data(), in1.data()};
  double* outs[2] = {out0.data(), out1.data()};
  // Fill the delay lines with 3 s of noise so every read sees signal.
  for (int b = 0; b < static_cast<int>(3 * kRate) / kBlock; ++b) {
    for (int k = 0; k < kBlock; ++k) {
      in0[k] = noise(rng);
      in1[k] = noise(rng);
    }
    e.Process(ins, outs, kBlock);
  }
  if (!fading) {
    while (Peer::CrossfadeActive(e)) e.Process(ins, outs, kBlock);
  }

  for (auto _ : state) {
    if (fading && !Peer::CrossfadeActive(e)) Peer::RestartCrossfade(e);
    e.Process(ins, outs, kBlock);
    benchmark::DoNotOptimize(out0.data());
    benchmark::DoNotOptimize(out1.data());
  }
  state.counters["impulses"] = static_cast<double>(batch.impulses.size());
}
BENCHMARK(BM_Render)
    ->ArgNames({"batch", "fade"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
