// Figures of the engine in the rooms of bench::FigureRooms, set up as the plug-in sets them up:
//   trace   median wall-clock time of one trace with the segment storage kept from the last
//           (as the worker keeps it), and the thread's processor time of the same traces
//   memory  peak resident size of a process that runs one engine through a request, its
//           trace and three more (each room in a process of its own)
//   drag    a source dragged across the room for 3 s with a position push every 50 ms while
//           an audio thread renders 64-sample blocks at the pace of 48 kHz: how many new
//           batches are heard (fades started), and the longest time without one
//
//   bench_engine_rooms [trace|memory|drag]...   (all three when none is named)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "PluginRoom.h"
#include "ThreadTime.h"

namespace {

using bench::Median;
using bench::ThreadCpuMs;

using Peer = AdvancedRoomSimulationTestPeer;
using Clock = std::chrono::steady_clock;

void Trace(const bench::PluginRoom& room) {
  AdvancedRoomSimulation e;
  bench::Configure(e, room);
  const auto state = Peer::Snapshot(e);
  std::vector<ARS_Ray> rays;
  std::vector<double> wall, cpu;
  std::size_t impulses = 0;
  for (int i = 0; i < 6; ++i) {
    AdvancedRoomSimulation::ImpulseBatch batch;
    unsigned int seed = state.rngState;
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    e.GenerateImpulseBatch(state, batch, rays, seed, e.GetRequestedGeneration());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i == 0) continue;  // the first trace also fills fresh storage
    wall.push_back(ms);
    cpu.push_back(ThreadCpuMs() - cpu0);
    impulses = batch.impulses.size();
  }
  std::printf("  %-32s trace %8.1f ms (processor %8.1f ms, fastest %8.1f ms) %6zu impulses\n",
              room.Name().c_str(), Median(wall), Median(cpu),
              *std::min_element(cpu.begin(), cpu.end()), impulses);
}

// Peak resident size in MiB of a child process running one engine in `room` (or none).
double PeakMemoryMiB(const bench::PluginRoom* room) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    {
      AdvancedRoomSimulation e;
      if (room != nullptr) {
        bench::Configure(e, *room);
        for (int i = 0; i < 4; ++i) {
          e.SetSourcePosition(0, 0.70 * room->width - 0.01 * i, 0.33 * room->depth,
                              0.30 * room->height);
          e.UpdateRays();
          e.WaitForTraces(std::chrono::minutes(5));
        }
      }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double mib = usage.ru_maxrss / 1024.0;
    if (write(fds[1], &mib, sizeof mib) != sizeof mib) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double mib = -1;
  if (read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return mib;
}

void Drag(const bench::PluginRoom& room) {
  constexpr double kRate = 48000.0;
  constexpr int kBlock = 64;
  AdvancedRoomSimulation e;
  bench::Configure(e, room);
  e.UpdateRays();
  e.WaitForTraces(std::chrono::minutes(5));
  {
    // The room as it was before the drag is heard in full first.
    double left[kBlock] = {}, right[kBlock] = {};
    double* io[2] = {left, right};
    while (Peer::CrossfadeActive(e)) e.Process(io, io, kBlock);
  }

  std::atomic<bool> stop{false};
  std::vector<double> heardAt;  // seconds since the drag began, audio thread only
  const auto begin = Clock::now();
  std::thread audio([&] {
    double left[kBlock] = {}, right[kBlock] = {};
    double* io[2] = {left, right};
    const auto blockTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kRate));
    auto due = Clock::now();
    while (!stop.load()) {
      e.Process(io, io, kBlock);
      // A fade that began with this block: a new batch is heard.
      if (Peer::CrossfadeActive(e) && Peer::CrossfadePos(e) == kBlock) {
        heardAt.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
      }
      due += blockTime;
      std::this_thread::sleep_until(due);
    }
  });
  int pushes = 0;
  for (auto next = begin; next < begin + std::chrono::seconds(3);
       next += std::chrono::milliseconds(50)) {
    std::this_thread::sleep_until(next);
    const double f = 0.3 + 0.4 * std::chrono::duration<double>(next - begin).count() / 3.0;
    e.SetSourcePosition(0, f * room.width, 0.33 * room.depth, 0.30 * room.height);
    e.UpdateRays();
    ++pushes;
  }
  stop.store(true);
  audio.join();
  double longest = 0, last = 0;
  for (double t : heardAt) {
    longest = std::max(longest, t - last);
    last = t;
  }
  longest = std::max(longest, 3.0 - last);
  std::printf("  %-32s %3zu new batches heard for %d pushes, longest without one %.0f ms\n",
              room.Name().c_str(), heardAt.size(), pushes, longest * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  bool trace = argc == 1, memory = argc == 1, drag = argc == 1;
  for (int i = 1; i < argc; ++i) {
    trace = trace || std::strcmp(argv[i], "trace") == 0;
    memory = memory || std::strcmp(argv[i], "memory") == 0;
    drag = drag || std::strcmp(argv[i], "drag") == 0;
  }
  const auto rooms = bench::FigureRooms();
  // Memory first: a child starts from the resident size of this process when it forks, so
  // it must fork before the other figures have grown this process.
  if (memory) {
    std::printf("peak memory of one engine (whole process):\n");
    std::printf("  %-32s %8.1f MiB\n", "engine, no trace", PeakMemoryMiB(nullptr));
    for (const auto& room : rooms) {
      std::printf("  %-32s %8.1f MiB\n", room.Name().c_str(), PeakMemoryMiB(&room));
      std::fflush(stdout);
    }
  }
  if (trace) {
    std::printf("trace, storage reused (median of 5):\n");
    for (const auto& room : rooms) Trace(room);
  }
  if (drag) {
    std::printf("3 s drag, a push every 50 ms:\n");
    for (const auto& room : rooms) Drag(room);
  }
  return 0;
}
