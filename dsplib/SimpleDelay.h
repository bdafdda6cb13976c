#pragma once

#include <cstdint>
#include <vector>

#include "rcFilter.h"

// Ring-buffer delay line of doubles with a fractional-delay block read and a per-sample mode
// with output filters. No lock of its own: one owner, one thread at a time. Only prepare()
// allocates; write, read and per-sample processing never do.
//
// An empty buffer is a valid state: writes do nothing, reads give zeros.
struct SimpleDelay {
  std::vector<double> buffer;   // the ring; its length is the capacity C
  int32_t writeIndex = 0;       // next write position, in [0, C)
  int32_t filledCount = 0;      // samples written since the last preparation, at most C
  int32_t sampleRate = 44100;   // Hz
  double delayMs = 10.0;        // set by owners for their own bookkeeping; not read here
  double maxDelayMs = 0.0;      // span the buffer was prepared for, ms
  uint32_t clearInterval = 0;   // per-sample mode: the line's period in samples (0 = none)
  uint32_t clearCountdown = 0;  // kept for owners that track the period; not read here
  double lowpassHz = 0.0;       // cut-off of the per-sample output low-pass, Hz
  double highpassHz = 0.0;      // cut-off of the per-sample output high-pass, Hz
  bool lowpassOn = false;       // evaluated by prepare()
  bool highpassOn = false;      // evaluated by prepare()
  rcFilter lowpass;             // output low-pass of per-sample processing
  rcFilter highpass;            // output high-pass of per-sample processing

  // Sets the rate (Hz) and sizes the buffer to round(rate * maxMs / 1000) samples, halves away
  // from zero. Samples already held stay where they are up to the new length, added ones are 0.
  // A size that is not finite or not above 0 gives an empty buffer; the size is capped at
  // INT32_MAX so every position fits the 32-bit indexes. Resets writeIndex and filledCount.
  void prepare(int32_t rate, double maxMs);

  // Appends n samples; a sample that is not finite is stored as 0.
  void write(const double* in, int n);

  // n samples at a fractional delay in ms, linearly interpolated, such that right after
  // write() of the same n samples, out[k] is input k delayed by delayMs. A negative or
  // non-finite delay (in ms or in samples) reads at delay 0. Delays of C samples or more wrap.
  // A null out or n < 1 does nothing.
  void readBlockAt(double* out, int n, double delayMs) const;

  // One sample in, one out (the waveguide reverb's mode). With a period P = clearInterval
  // (limited to 1..C) it returns the sample written P calls earlier, 0 until that many samples
  // were written; with no period (0) it returns the sample written C calls earlier (or what
  // the ring holds at the write position once anything was written). The input is stored, a
  // non-finite one as 0. The output then runs through lowpass and highpass when switched on.
  double processSample(double x);
};
