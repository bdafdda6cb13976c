// Speed of the room engine's tracer in the plug-in's configuration: one trace of a room.
// The renderer's figures are in bench_renderer.

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "PluginRoom.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

// Rooms traced by name: those of the engine's figures and the slowest traces and largest
// batches of bench_trace_sweep.
const bench::PluginRoom kTraceRooms[] = {
    // The engine's figures.
    {5, 6, 3, 50},
    {12, 15, 5, 90},
    {20, 30, 10, 90},
    {100, 100, 30, 90},
    {2, 35, 15, 90},
    {2, 35, 15, 100},
    {2, 75, 3, 100},
    // The sweep's slowest traces and largest batches.
    {35, 2, 30, 100},
    {75, 2, 3, 100},
    {75, 2, 3, 100, false, true},
    {2, 35, 15, 100, false, true},
    {35, 2, 15, 100},
    {100, 2, 3, 100},
    {2, 100, 3, 100, false, true},
};

// One trace of kTraceRooms[range(0)], the segment storage kept from one trace to the next
// as the worker keeps it; range(1) = 0 takes the one-ray path instead of the vector one.
void BM_Trace(benchmark::State& state) {
  const bench::PluginRoom& room = kTraceRooms[state.range(0)];
  const bool vector = state.range(1) != 0;
  const bool before = Peer::SetVectorTracing(vector);
  AdvancedRoomSimulation e;
  bench::Configure(e, room);
  const auto snapshot = Peer::Snapshot(e);
  std::size_t impulses = 0;
  std::vector<ARS_Ray> rays;
  for (auto _ : state) {
    Batch b;
    unsigned int seed = snapshot.rngState;
    e.GenerateImpulseBatch(snapshot, b, rays, seed, e.GetRequestedGeneration());
    impulses = b.impulses.size();
    benchmark::DoNotOptimize(b.impulses.data());
  }
  Peer::SetVectorTracing(before);
  state.counters["impulses"] = static_cast<double>(impulses);
  state.SetLabel(room.Name() + (vector ? ", AVX2 path where present" : ", one ray at a time"));
}
BENCHMARK(BM_Trace)
    ->ArgNames({"room", "vector"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kTraceRooms) - 1, 1), {1, 0}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
