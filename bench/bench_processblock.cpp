// Cost of the plug-in's ProcessBlock for 64-sample stereo blocks at 48 kHz in the default room,
// against the engine's renderer alone on the same batch. "budget" is the share of the 1333 us
// a 64-sample block lasts.
//
// Steady: one traced batch, no parameter moves. Glide: a source glides back and forth, so a
// position push (and a retrace) follows every countdown; each trace is awaited outside the
// timing, so a crossfade to the new batch runs for nearly every block, as in real time when
// the worker keeps up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "ARS_InstructionSet.h"
#include "PluginBenchmarkMain.h"
#include "platform/host/OfflineHost.h"
#include "plugin/TarvikRumoraMK2.h"

struct TarvikRumoraMK2TestAccess {
  static AdvancedRoomSimulation& Room(TarvikRumoraMK2& p) { return p.mRoom; }
};

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr double kBlockSeconds = kBlock / kRate;
constexpr int kNoiseBlocks = 64;

std::vector<double> Noise(size_t n, std::uint32_t seed) {
  std::vector<double> out(n);
  for (double& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = 0.5 * (double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
  }
  return out;
}

struct Setup {
  Setup() {
    OfflineHost::Options options;
    options.sampleRate = kRate;
    options.blockSize = kBlock;
    host = std::make_unique<OfflineHost>(&iplug::MakePlug, options);
    plugin = host->PluginAs<TarvikRumoraMK2>();
    host->Reset();
    Room().WaitForTraces(std::chrono::seconds(60));
    left = Noise(size_t(kBlock * kNoiseBlocks), 1);
    right = Noise(size_t(kBlock * kNoiseBlocks), 2);
    bufL.resize(kBlock);
    bufR.resize(kBlock);
    // Run past the first crossfade.
    for (int b = 0; b < 100; ++b) Process(b);
  }
  AdvancedRoomSimulation& Room() { return TarvikRumoraMK2TestAccess::Room(*plugin); }
  void Process(int b) {
    const size_t offset = size_t((b % kNoiseBlocks) * kBlock);
    const double* in[2] = {left.data() + offset, right.data() + offset};
    host->ProcessBlock(in, kBlock);
  }
  // The renderer alone, in place on copies of the same input.
  void Render(int b) {
    const size_t offset = size_t((b % kNoiseBlocks) * kBlock);
    std::copy_n(left.data() + offset, kBlock, bufL.data());
    std::copy_n(right.data() + offset, kBlock, bufR.data());
    double* io[2] = {bufL.data(), bufR.data()};
    Room().Process(io, io, kBlock);
  }
  // Source 0 X glides between 20 % and 80 %, turning every 300 blocks.
  void MoveSource(int b) {
    if (b % 300 == 0) host->AutomateParameter(kSource0PositionX, (b / 300) % 2 == 0 ? 0.2 : 0.8);
  }

  std::unique_ptr<OfflineHost> host;
  TarvikRumoraMK2* plugin = nullptr;
  std::vector<double> left, right, bufL, bufR;
};

// Times one call with the steady clock (the waits for traces stay outside) and adds the time to
// `total`.
template <typename F>
void Timed(benchmark::State& state, double& total, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetIterationTime(seconds);
  total += seconds;
}

// Mean time per block as a share of the block's duration; the label names the renderer's
// instruction-set build.
void SetBudgetCounter(benchmark::State& state, double total) {
  const double perBlock = state.iterations() > 0 ? total / double(state.iterations()) : 0.0;
  state.counters["budget"] = perBlock / kBlockSeconds;
  state.SetLabel(ARS_InstructionSetName(ARS_ActiveInstructionSet()));
}

void BM_ProcessBlockSteady(benchmark::State& state) {
  Setup s;
  int b = 0;
  double total = 0.0;
  for (auto _ : state) Timed(state, total, [&] { s.Process(b++); });
  SetBudgetCounter(state, total);
  state.counters["impulses"] = double(s.Room().GetImpulses().size());
}
BENCHMARK(BM_ProcessBlockSteady)->UseManualTime();

void BM_RendererSteady(benchmark::State& state) {
  Setup s;
  int b = 0;
  double total = 0.0;
  for (auto _ : state) Timed(state, total, [&] { s.Render(b++); });
  SetBudgetCounter(state, total);
  state.counters["impulses"] = double(s.Room().GetImpulses().size());
}
BENCHMARK(BM_RendererSteady)->UseManualTime();

void BM_ProcessBlockGlide(benchmark::State& state) {
  Setup s;
  int b = 0;
  double total = 0.0;
  std::uint64_t generation = s.Room().GetRequestedGeneration();
  for (auto _ : state) {
    Timed(state, total, [&] {
      s.MoveSource(b);
      s.Process(b++);
    });
    if (s.Room().GetRequestedGeneration() != generation) {
      s.Room().WaitForTraces(std::chrono::seconds(60));
      generation = s.Room().GetRequestedGeneration();
    }
  }
  SetBudgetCounter(state, total);
  state.counters["impulses"] = double(s.Room().GetImpulses().size());
}
BENCHMARK(BM_ProcessBlockGlide)->UseManualTime();

// The renderer alone under the same schedule: the source follows the same glide, pushed to the
// engine with a retrace every 38 blocks (the 2400-sample countdown), awaited outside the timing.
void BM_RendererGlide(benchmark::State& state) {
  Setup s;
  int b = 0;
  double total = 0.0;
  double x = 0.7;  // normalised source 0 X
  for (auto _ : state) {
    const double target = (b / 300) % 2 == 0 ? 0.2 : 0.8;
    x += (target - x) * 0.01;
    if (b % 38 == 0) {
      s.Room().SetSourcePosition(0, x * 5.0, 0.33 * 6.0, 0.3 * 3.0);
      s.Room().UpdateRays();
      s.Room().WaitForTraces(std::chrono::seconds(60));
    }
    Timed(state, total, [&] { s.Render(b++); });
  }
  SetBudgetCounter(state, total);
  state.counters["impulses"] = double(s.Room().GetImpulses().size());
}
BENCHMARK(BM_RendererGlide)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  return RunPluginBenchmarks(argc, argv);
}
