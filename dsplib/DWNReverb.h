#pragma once

#include "DspOld.h"
#include "SimpleDelay.h"

// Stereo reverberator built as a digital waveguide network: delay lines tuned to the lowest
// axial, tangential and oblique modes of a rectangular room meet at one scattering junction;
// each line has its own damping low-pass and high-pass. 20 stereo all-pass sections diffuse the
// signal before the network and 20 after it.
//
// Memory: 140 lines of 2 s each (about 99 MB at 44.1 kHz), allocated by setSamplerate().
// No lock: one owner, one thread at a time.
class DWNReverb {
 public:
  static constexpr int kLinesPerGroupMax = 10;
  static constexpr int kBranchesMax = 7 * kLinesPerGroupMax;  // per channel
  static constexpr int kAllPassSections = 20;

  DWNReverb() = default;

  // Prepares all lines for 2 s at fs (Hz) and tunes the all-pass banks. Follow it with
  // calcRoomModes() and the two absorption setters. A rate of 0 or less is ignored.
  void setSamplerate(int fs);
  // Damping low-pass of every line at 15000 - 14000 a Hz; off at or above 0.98 of Nyquist or
  // at 0 Hz and below.
  void setHighAbsorption(double a);
  // High-pass of every line at 20 + 580 a^2 Hz.
  void setLowAbsorption(double a);
  // Tunes every line to its room mode from roomSize (metres) and clears the branch outputs.
  void calcRoomModes();
  // Replaces n interleaved stereo frames (L, R, L, R, ...) in place by the reverberated signal.
  // Non-finite input samples are taken as 0. Allocates nothing.
  void process(double* frames, int n);

  SimpleDelay axialLines[60];        // 0-29 left, 30-59 right; groups of 10: x, y, z
  SimpleDelay tangentialLines[60];   // same layout; groups: y-z, x-z, x-y
  SimpleDelay obliqueLinesLeft[10];  // line j: mode (j+1, j+1, j+1)
  SimpleDelay obliqueLinesRight[10];
  DspOld::BiquadAllPass<2> outputAllPass[kAllPassSections];
  DspOld::BiquadAllPass<2> inputAllPass[kAllPassSections];
  int branchIndex = 0;     // next branch within the current frame; 0 between frames
  int sampleRate = 44100;  // Hz
  double branchOutLeft[kBranchesMax] = {};   // last filtered output of each left branch
  double branchOutRight[kBranchesMax] = {};  // last filtered output of each right branch
  double outSum[2] = {0.0, 0.0};             // sums of the branch outputs of the current frame
  double roomSize[3] = {0.0, 0.0, 0.0};      // metres along x, y, z
  double branchGain = 0.612;                 // per-frame loss of every stored branch output
  double feedback = 1.0;                     // scale of the junction value
  int linesPerGroup = 5;                     // N, 1..10 lines of each group take part

 private:
  template <typename Fn>
  void forEachLine(Fn&& fn);
  static void tuneLine(SimpleDelay& line, double frequency);
};
