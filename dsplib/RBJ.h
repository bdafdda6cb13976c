// RBJ cookbook biquad designs on the filter kit's biquad base. The low and high shelves use a
// parabolic sine and a bit-level square root, the band shelf a corrected parabolic sine; the other
// designs use the library functions. Each setup ends in one call of setCoefficients.
#pragma once

#include "Filter.h"

namespace Dsp {
namespace RBJ {

// Brings an angle into [-pi, pi] with one step of 2 pi (angles beyond 3 pi stay outside).
double wrapAngle(double w);
// Parabolic sine of x in [-pi, pi]; largest error about 0.056.
double parabolicSin(double x);
// Parabolic sine with the second-order correction; largest error about 0.0011.
double correctedParabolicSin(double x);
// Square root of |v| from its bit pattern: exact for even powers of two, at most ~6.1 % high.
double sqrtApprox(double v);

struct LowPass : BiquadBase {
  void setup(double sampleRate, double cutoffFrequency, double q);
};
struct HighPass : BiquadBase {
  void setup(double sampleRate, double cutoffFrequency, double q);
};
// Band-pass with peak gain equal to the bandwidth value.
struct BandPass1 : BiquadBase {
  void setup(double sampleRate, double centerFrequency, double bandWidth);
};
// Band-pass with 0 dB peak.
struct BandPass2 : BiquadBase {
  void setup(double sampleRate, double centerFrequency, double bandWidth);
};
struct BandStop : BiquadBase {
  void setup(double sampleRate, double centerFrequency, double bandWidth);
};
struct LowShelf : BiquadBase {
  void setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};
struct HighShelf : BiquadBase {
  void setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};
// Older high shelf on the library functions. Its feedback coefficients carry the opposite sign
// to HighShelf's, which makes the section unstable for almost every setting: kept for reference,
// do not run audio through it.
struct HighShelfOld : BiquadBase {
  void setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};
// Peaking section: gain at the centre, unity at DC and Nyquist.
struct BandShelf : BiquadBase {
  void setup(double sampleRate, double centerFrequency, double gainDb, double bandWidth);
};
struct AllPass : BiquadBase {
  void setup(double sampleRate, double phaseFrequency, double q);
};

// The designs as the kit's filter classes use them. Parameter blocks, value 0 first:
//   LowPass, HighPass, AllPass:        sample rate, frequency, Q
//   BandPass1, BandPass2, BandStop:    sample rate, frequency, bandwidth (octaves)
//   LowShelf, HighShelf:               sample rate, frequency, gain (dB), slope
//   BandShelf:                         sample rate, frequency, gain (dB), bandwidth (octaves)
namespace Design {

struct LowPass : SingleStageDesign<RBJ::LowPass> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindLowPass; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};
struct HighPass : SingleStageDesign<RBJ::HighPass> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindHighPass; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};
struct BandPass1 : SingleStageDesign<RBJ::BandPass1> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindBandPass; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};
struct BandPass2 : SingleStageDesign<RBJ::BandPass2> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindBandPass; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};
struct BandStop : SingleStageDesign<RBJ::BandStop> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindBandStop; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};
struct LowShelf : SingleStageDesign<RBJ::LowShelf> {
  static constexpr int NumParams = 4;
  static Kind getKind() { return kindLowShelf; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2], p[3]); }
};
struct HighShelf : SingleStageDesign<RBJ::HighShelf> {
  static constexpr int NumParams = 4;
  static Kind getKind() { return kindHighShelf; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2], p[3]); }
};
struct BandShelf : SingleStageDesign<RBJ::BandShelf> {
  static constexpr int NumParams = 4;
  static Kind getKind() { return kindBandShelf; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2], p[3]); }
};
struct AllPass : SingleStageDesign<RBJ::AllPass> {
  static constexpr int NumParams = 3;
  static Kind getKind() { return kindOther; }
  static ParamInfo getParamInfo(int i);
  void applyParams(const Params& p) { setup(p[0], p[1], p[2]); }
};

}  // namespace Design
}  // namespace RBJ
}  // namespace Dsp
