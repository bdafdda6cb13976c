#pragma once
// The order in which the renderer visits the echoes of one batch, prepared on the worker
// thread when the batch is built (AdvancedRoomSimulation::PrepareBatch), with the work
// storage the audio thread fills for each block: the audio thread sorts and allocates
// nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ARS_RenderPlan {
  // Taps per group: the renderer adds a group of each output's taps to every sample of a
  // block before the next group, so their reads stay in cache.
  static constexpr std::size_t kGroupTaps = 128;

  // The echoes without filters that feed one output (its listener's: output 1 for listener
  // 1 and up, else output 0), sorted by delay line, then delay, then batch index:
  // neighbouring reads share cache lines, and every block adds them in the same order.
  struct Taps {
    std::vector<double> seconds;    // read delay as the delay line takes it (0 for a bad one)
    std::vector<double> amplitude;  // the impulse's amplitude
    std::size_t lineEnd = 0;        // taps [0, lineEnd) read delay line 0, the rest line 1

    // Work storage of the audio thread, one entry per tap, refilled for every block. Sample
    // k of the block adds w0 x read[k] + w1 x read[k + 1]. A tap whose read wraps around the
    // ring or is not an exact shift of it has read 0 instead, w0 = its ring position at the
    // next sample to render and w1 = its gain.
    std::vector<std::uintptr_t> read;
    std::vector<double> w0;
    std::vector<double> w1;
  };
  Taps taps[2];

  // Indices of the echoes that run a low-pass or high-pass filter, in batch order.
  std::vector<std::int32_t> filtered;
  // Number of impulses the plan was made for; a batch whose plan does not match is rendered
  // echo by echo in batch order.
  std::size_t impulseCount = 0;
  bool ready = false;
};
