// Sweeps the rooms a user can set (width and depth 2-100 m, height 3-30 m, every surface
// 0-100 %, ceiling on and off, stereo microphones and binaural) with the engine set up as
// the plug-in sets it up, tracing each once with the segment storage reused as the worker
// reuses it, and prints the slowest traces and the largest batches.
//
//   bench_trace_sweep [--coarse] [--top N]
//
// --coarse takes fewer values per axis (a quick look). The sweep traces every room once and
// ranks them by the tracing thread's processor time (steadier than wall-clock time on a
// busy machine); the rooms listed are traced twice more and show the median of the three
// processor times and of the three wall-clock times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "PluginRoom.h"
#include "ThreadTime.h"

namespace {

using bench::ThreadCpuMs;

struct Result {
  bench::PluginRoom room;
  double ms = 0;      // processor time of the tracing thread
  double wallMs = 0;  // wall-clock time
  std::size_t impulses = 0;
};

// One trace of the room, timed; `rays` keeps its storage from trace to trace, as the
// worker's does.
Result Trace(const bench::PluginRoom& room, std::vector<ARS_Ray>& rays) {
  AdvancedRoomSimulation e;
  bench::Configure(e, room);
  const auto state = AdvancedRoomSimulationTestPeer::Snapshot(e);
  AdvancedRoomSimulation::ImpulseBatch batch;
  unsigned int seed = state.rngState;
  const double cpu = ThreadCpuMs();
  const auto start = std::chrono::steady_clock::now();
  e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration());
  const auto stop = std::chrono::steady_clock::now();
  Result r;
  r.room = room;
  r.ms = ThreadCpuMs() - cpu;
  r.wallMs = std::chrono::duration<double, std::milli>(stop - start).count();
  r.impulses = batch.impulses.size();
  return r;
}

// The rooms timed again twice, each with the medians of its three times.
std::vector<Result> Retimed(const std::vector<Result>& rows, std::vector<ARS_Ray>& rays) {
  std::vector<Result> out;
  for (const Result& r : rows) {
    const Result again[2] = {Trace(r.room, rays), Trace(r.room, rays)};
    double cpu[3] = {r.ms, again[0].ms, again[1].ms};
    double wall[3] = {r.wallMs, again[0].wallMs, again[1].wallMs};
    std::sort(cpu, cpu + 3);
    std::sort(wall, wall + 3);
    Result m = r;
    m.ms = cpu[1];
    m.wallMs = wall[1];
    out.push_back(m);
  }
  return out;
}

void Print(const char* title, const std::vector<Result>& rows) {
  std::printf("%s\n", title);
  for (const Result& r : rows) {
    std::printf("  %-40s %9.1f ms processor %9.1f ms wall %7zu impulses\n", r.room.Name().c_str(),
                r.ms, r.wallMs, r.impulses);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool coarse = false;
  std::size_t top = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--coarse") == 0) {
      coarse = true;
    } else if (std::strcmp(argv[i], "--top") == 0 && i + 1 < argc) {
      top = static_cast<std::size_t>(std::atoi(argv[++i]));
    }
  }
  const std::vector<double> sides =
      coarse ? std::vector<double>{2, 10, 35, 100} : std::vector<double>{2, 5, 12, 35, 75, 100};
  const std::vector<double> heights =
      coarse ? std::vector<double>{3, 30} : std::vector<double>{3, 8, 15, 30};
  const std::vector<double> surfaces =
      coarse ? std::vector<double>{0, 90, 100} : std::vector<double>{0, 50, 80, 90, 100};

  std::vector<Result> results;
  std::vector<ARS_Ray> rays;  // reused from trace to trace, as the worker does
  const auto start = std::chrono::steady_clock::now();
  for (double w : sides) {
    for (double d : sides) {
      for (double h : heights) {
        for (double s : surfaces) {
          for (int open = 0; open < 2; ++open) {
            for (int binaural = 0; binaural < 2; ++binaural) {
              results.push_back(Trace({w, d, h, s, open != 0, binaural != 0}, rays));
            }
          }
        }
      }
    }
  }
  const double total =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu rooms in %.0f s\n", results.size(), total);

  // A single time can be inflated by other work on the machine: the slowest few times
  // `top` rooms are timed again and ranked by their medians.
  top = std::min(top, results.size());
  const auto byTime = [](const Result& a, const Result& b) { return a.ms > b.ms; };
  std::sort(results.begin(), results.end(), byTime);
  const std::size_t candidates = std::min(4 * top, results.size());
  std::vector<Result> slowest =
      Retimed(std::vector<Result>(results.begin(), results.begin() + long(candidates)), rays);
  std::sort(slowest.begin(), slowest.end(), byTime);
  slowest.resize(top);
  Print("slowest traces:", slowest);
  std::sort(results.begin(), results.end(),
            [](const Result& a, const Result& b) { return a.impulses > b.impulses; });
  Print("largest batches:",
        Retimed(std::vector<Result>(results.begin(), results.begin() + long(top)), rays));
  return 0;
}
