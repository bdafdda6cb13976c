// Speed of the room engine's tracer in the plug-in's configuration: one trace of a room.
// The renderer's figures are in bench_renderer.

#include <benchmark/benchmark.h>

#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

constexpr double kRate = 48000.0;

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

}  // namespace

BENCHMARK_MAIN();
