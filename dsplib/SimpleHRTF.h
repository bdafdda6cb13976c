#pragma once

#include <vector>

#include "SimpleDelay.h"
#include "rcFilter.h"

// Places one mono source at a horizontal angle around a listener's head and renders it to two
// ear signals. The far ear gets three cues that grow with |sin(azimuth)|: an interaural delay
// (head width at 343 m/s), a level drop of up to 6 dB and a one-pole low-pass falling from
// 20000 Hz to 1500 Hz. The near ear gets the input unchanged. One delay line serves both ears.
//
// No lock: setters and process() must be called from one thread or serialised by the owner.
class SimpleHRTF {
 public:
  SimpleHRTF();

  // Rate in Hz; 1000 Hz or less, or not finite, means 44100. Re-sizes the 20 ms line (its
  // write position restarts) and recomputes the ear values.
  void setSampleRate(double fs);
  // Distance between the ears in metres, at least 0.01 (a NaN gives 0.01).
  void setHeadWidth(double w);
  // Degrees, 0 straight ahead, positive to the listener's right; not wrapped (only the sine
  // is used). A non-finite angle is ignored.
  void setAzimuthDegrees(double deg);
  // Recomputes the ear delays, gains and filter coefficients from the stored angle, width and
  // rate. Filter histories are kept.
  void updateParams();
  // Clears the ear filters' histories; the delay line and the ear values stay.
  void reset();
  // Renders n input samples into n samples of each ear. A null `in` writes nothing into the
  // line (the ears then read what it holds). Blocks longer than the line allows are rendered
  // in sub-blocks, so any n gives the same result as small blocks.
  void process(const double* in, double* outL, double* outR, int n);

  double sampleRate = 44100.0;  // Hz
  double headWidth = 0.2;       // metres
  double azimuthDeg = 0.0;      // degrees
  double delayMsL = 0.0;        // ms
  double delayMsR = 0.0;        // ms
  double gainL = 1.0;           // linear
  double gainR = 1.0;           // linear
  double cutoffL = 20000.0;     // Hz
  double cutoffR = 20000.0;     // Hz
  SimpleDelay delay;            // shared line, 20 ms
  rcFilter filterL;             // far-ear low-pass, left
  rcFilter filterR;             // far-ear low-pass, right
  std::vector<double> bufferL;  // one block of the left ear; only grows
  std::vector<double> bufferR;  // one block of the right ear; only grows

 private:
  void prepareLine();
  // Longest sub-block whose read, at the larger ear delay, stays within what the line holds.
  int maxSubBlock() const;
};
