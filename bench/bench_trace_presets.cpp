// Trace time of every factory preset as the plug-in sets the engine up for it: a plug-in
// instance at 48 kHz (stereo in and out) applies the preset, waits for its trace, and the
// engine's snapshot is then traced again here with the segment storage reused as the worker
// reuses it. Each preset is traced --repeat times (default 5); the table shows the median of
// the tracing thread's processor times and of the wall-clock times.
//
//   bench_trace_presets [--one-by-one] [--repeat N] [--only INDEX]
//
// --one-by-one traces every ray on the one-ray path (the vector path off), for comparison.
// --only traces one preset (by its place in the list, from 0), e.g. under callgrind.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "ThreadTime.h"
#include "platform/host/OfflineHost.h"
#include "plugin/FactoryPresets.h"
#include "plugin/TarvikRumoraMK2.h"

struct TarvikRumoraMK2TestAccess {
  static AdvancedRoomSimulation& Room(TarvikRumoraMK2& p) { return p.mRoom; }
};

namespace {

using bench::Median;
using bench::ThreadCpuMs;

using Peer = AdvancedRoomSimulationTestPeer;

}  // namespace

int main(int argc, char** argv) {
  bool oneByOne = false;
  int repeat = 5;
  int only = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--one-by-one") == 0) {
      oneByOne = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--one-by-one] [--repeat N] [--only INDEX]\n", argv[0]);
      return 1;
    }
  }

  // Constructing the plug-in writes the factory presets into the settings folder: use a
  // temporary one for the run.
  std::error_code ec;
  std::string folder = (std::filesystem::temp_directory_path(ec) / "tarvik-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  {
    OfflineHost::Options options;
    options.sampleRate = 48000.0;
    options.blockSize = 64;
    auto host = std::make_unique<OfflineHost>(&iplug::MakePlug, options);
    auto* plugin = host->PluginAs<TarvikRumoraMK2>();
    host->Reset();
    AdvancedRoomSimulation& room = TarvikRumoraMK2TestAccess::Room(*plugin);
    Peer::SetVectorTracing(!oneByOne);

    std::printf("%s path, median of %d traces\n", oneByOne ? "one-ray" : "vector", repeat);
    const std::vector<PresetData> presets = FactoryPresets::getPresets();
    std::vector<ARS_Ray> rays;  // reused from trace to trace, as the worker does
    double total = 0.0;
    for (int p = 0; p < static_cast<int>(presets.size()); ++p) {
      if (only >= 0 && p != only) continue;
      plugin->ApplyPresetData(presets[static_cast<std::size_t>(p)]);
      plugin->WaitForTraces(std::chrono::seconds(60));
      const auto state = Peer::Snapshot(room);
      std::vector<double> cpu, wall;
      std::size_t impulses = 0;
      for (int r = 0; r < repeat; ++r) {
        AdvancedRoomSimulation::ImpulseBatch batch;
        unsigned int seed = state.rngState;
        const double cpu0 = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        room.GenerateImpulseBatch(state, batch, rays, seed, room.GetRequestedGeneration());
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        cpu.push_back(ThreadCpuMs() - cpu0);
        impulses = batch.impulses.size();
      }
      total += Median(cpu);
      std::printf("  %2d %-34s %8.1f ms processor %8.1f ms wall %6zu impulses\n", p,
                  presets[static_cast<std::size_t>(p)].name.c_str(), Median(cpu), Median(wall),
                  impulses);
      std::fflush(stdout);
    }
    std::printf("sum of the medians: %.1f ms\n", total);
    Peer::SetVectorTracing(true);
  }
  std::filesystem::remove_all(folder, ec);
  return 0;
}
