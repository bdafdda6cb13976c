/*
 * Builds RBJ cookbook biquads on the filter kit's base, each from one setup call that ends in
 * setCoefficients(a0, a1, a2, b0, b1, b2). Shared helpers turn a frequency into an angle, alpha
 * and shelf terms. Band designs replace degenerate or enormous alpha with a flat gain. The Design
 * wrappers map a kit parameter block onto setup and report defaults from the tables here.
 */
#include "RBJ.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace Dsp {
namespace RBJ {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
// This is ln 2 / 2, the factor of the bandwidth-form alpha.
constexpr double kHalfLn2 = 0.34657359027997264;
// Above this the bandwidth-form sections are numerically the flat gain they tend to.
constexpr double kMaxBandwidthAlpha = 1e6;

// Example: 1000 Hz at 44100 Hz gives 0.14248 rad.
double omega(double sampleRate, double freq) {
  return (freq * kTwoPi) / sampleRate;
}

// Shifted angle whose sine is the cosine of x, kept within [-pi, pi] for x in [-pi, pi].
double cosineAngle(double x) {
  // sin(x + pi/2) = cos x; for x = 2, c = 3.5708 wraps to -2.7124, whose sine is -0.416 = cos 2.
  double c = x + kHalfPi;
  if (c > kPi) c -= kTwoPi;
  return c;
}

// Bandwidth form of alpha; 0 where the sine vanishes (DC and exactly Nyquist).
double bandwidthAlpha(double w0, double sn, double bandWidth) {
  if (sn == 0) return 0;
  // This is sn * sinh(ln2/2 * BW * w0 / sn), with the bandwidth BW in octaves.
  return sn * std::sinh(kHalfLn2 * bandWidth * w0 / sn);
}

bool isHuge(double al) {
  return !std::isfinite(al) || std::fabs(al) > kMaxBandwidthAlpha;
}

// Flat gain section: the infinite-bandwidth limit of the band designs.
void setFlat(BiquadBase& b, double gain) {
  // a0 = 1 and b0 = gain, with no other terms, so y = gain * x.
  b.setCoefficients(1, 0, 0, gain, 0, 0);
}

// Each entry is a parameter id and its default, in the order applyParams reads p.
constexpr ParamInfo kQParams[] = {{idSampleRate, 44100}, {idFrequency, 1000}, {idQ, 0.7071}};
constexpr ParamInfo kBandwidthParams[] = {
    {idSampleRate, 44100}, {idFrequency, 1000}, {idBandwidth, 1}};
constexpr ParamInfo kShelfParams[] = {
    {idSampleRate, 44100}, {idFrequency, 1000}, {idGain, 0}, {idSlope, 1}};
constexpr ParamInfo kBandShelfParams[] = {
    {idSampleRate, 44100}, {idFrequency, 1000}, {idGain, 0}, {idBandwidth, 1}};

struct ShelfTerms {
  double A, cs, sq;
};

// Shared quantities of the two fast shelves: parabolic sine and cosine of the wrapped angle and
// bit-level square roots (of |T|, so steep slopes with large gains stay finite).
ShelfTerms fastShelfTerms(double sampleRate, double freq, double gainDb, double slope) {
  // The angle is wrapped so the parabolic sine stays inside its [-pi, pi] range.
  const double x = wrapAngle(omega(sampleRate, freq));
  const double sn = parabolicSin(x);
  const double cs = parabolicSin(cosineAngle(x));
  // Example: 6 dB gives A = 10^(6/40) ≈ 1.413.
  const double A = std::pow(10.0, gainDb / 40);
  // Example: a slope of 1 gives t = 2, so al ≈ 0.707 sn.
  const double t = (1 / slope + (-1)) * (1 / A + A) + 2;
  const double al = (sn * 0.5) * sqrtApprox(t);
  return {A, cs, (2 * sqrtApprox(A)) * al};
}

}  // namespace

double wrapAngle(double w) {
  // A single step only; an input beyond 3 pi remains outside the range.
  if (w < -kPi) return w + kTwoPi;
  if (w > kPi) return w - kTwoPi;
  return w;
}

double parabolicSin(double x) {
  constexpr double B = 1.27323954;
  constexpr double C = 0.405284735;
  // This is zero at 0 and ±pi and exactly 1 at pi/2 (2.0 - 1.0).
  return B * x - C * x * std::fabs(x);
}

double correctedParabolicSin(double x) {
  const double y = parabolicSin(x);
  // The correction leaves ±1 and 0 fixed, since y|y| - y vanishes there.
  return 0.225 * (y * std::fabs(y) - y) + y;
}

double sqrtApprox(double v) {
  // Clearing the sign bit makes this the root of |v|; the shift halves the exponent. Example: 4.0
  // becomes 2.0 exactly.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v) & 0x7fffffffffffffffULL;
  return std::bit_cast<double>((bits >> 1) + 0x1ff8000000000000ULL);
}

void LowPass::setup(double sampleRate, double cutoffFrequency, double q) {
  const double w0 = omega(sampleRate, cutoffFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  // Example: Q = 0.7071 gives al ≈ 0.707 sn.
  const double al = sn / (q + q);
  const double h = 0.5 * (1 - cs);
  setCoefficients(1 + al, -2 * cs, 1 - al, h, 1 - cs, h);
}

void HighPass::setup(double sampleRate, double cutoffFrequency, double q) {
  const double w0 = omega(sampleRate, cutoffFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double al = sn / (q + q);
  const double h = 0.5 * (1 + cs);
  setCoefficients(1 + al, -2 * cs, 1 - al, h, -(1 + cs), h);
}

void BandPass1::setup(double sampleRate, double centerFrequency, double bandWidth) {
  const double w0 = omega(sampleRate, centerFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  // No band at DC or exactly Nyquist: silence, not a double pole on the unit circle.
  if (sn == 0) return setFlat(*this, 0);
  const double al = bandwidthAlpha(w0, sn, bandWidth);
  // An enormous bandwidth tends to a band covering everything at a peak gain equal to bandWidth.
  if (isHuge(al)) return setFlat(*this, bandWidth);
  setCoefficients(1 + al, -2 * cs, 1 - al, bandWidth * al, 0, -bandWidth * al);
}

void BandPass2::setup(double sampleRate, double centerFrequency, double bandWidth) {
  const double w0 = omega(sampleRate, centerFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  // No band at DC or exactly Nyquist: silence, not a double pole on the unit circle.
  if (sn == 0) return setFlat(*this, 0);
  const double al = bandwidthAlpha(w0, sn, bandWidth);
  // With a 0 dB peak, the enormous-bandwidth limit is unity.
  if (isHuge(al)) return setFlat(*this, 1);
  setCoefficients(1 + al, -2 * cs, 1 - al, al, 0, -al);
}

void BandStop::setup(double sampleRate, double centerFrequency, double bandWidth) {
  const double w0 = omega(sampleRate, centerFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  // At DC and Nyquist the notch would be a double pole on the unit circle cancelled by a double
  // zero: pass-through is its value everywhere else.
  if (sn == 0) return setFlat(*this, 1);
  const double al = bandwidthAlpha(w0, sn, bandWidth);
  // An enormous notch removes everything.
  if (isHuge(al)) return setFlat(*this, 0);
  setCoefficients(1 + al, -2 * cs, 1 - al, 1, -2 * cs, 1);
}

void LowShelf::setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) {
  // The shelves differ only in the signs of the cs terms.
  const auto [A, cs, sq] = fastShelfTerms(sampleRate, cutoffFrequency, gainDb, shelfSlope);
  setCoefficients((A + 1) + (A - 1) * cs + sq, -2 * ((A - 1) + (A + 1) * cs),
                  (A + 1) + (A - 1) * cs - sq, A * ((A + 1) - (A - 1) * cs + sq),
                  2 * A * ((A - 1) - (A + 1) * cs), A * ((A + 1) - (A - 1) * cs - sq));
}

void HighShelf::setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) {
  const auto [A, cs, sq] = fastShelfTerms(sampleRate, cutoffFrequency, gainDb, shelfSlope);
  setCoefficients((A + 1) - (A - 1) * cs + sq, 2 * ((A - 1) - (A + 1) * cs),
                  (A + 1) - (A - 1) * cs - sq, A * ((A + 1) + (A - 1) * cs + sq),
                  -2 * A * ((A - 1) + (A + 1) * cs), A * ((A + 1) + (A - 1) * cs - sq));
}

void HighShelfOld::setup(double sampleRate, double cutoffFrequency, double gainDb,
                         double shelfSlope) {
  const double w0 = omega(sampleRate, cutoffFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double A = std::pow(10.0, gainDb / 40);
  const double t = (1 / shelfSlope + (-1)) * (1 / A + A) + 2;
  const double al = (sn * 0.5) * std::sqrt(std::fabs(t));
  const double sq = 2 * std::sqrt(A) * al;
  const double a0h = (A + 1) - (A - 1) * cs + sq;
  const double a1h = 2 * ((A - 1) - (A + 1) * cs);
  const double a2h = (A + 1) - (A - 1) * cs - sq;
  const double b0h = A * ((A + 1) + (A - 1) * cs + sq);
  const double b1h = -2 * A * ((A - 1) + (A + 1) * cs);
  const double b2h = A * ((A + 1) + (A - 1) * cs - sq);
  const double k = 1 / a0h;
  setCoefficients(k, -a1h * k * k, -a2h * k * k, b0h * k * k, b1h * k * k, b2h * k * k);
}

void BandShelf::setup(double sampleRate, double centerFrequency, double gainDb, double bandWidth) {
  const double w0 = omega(sampleRate, centerFrequency);
  const double x = wrapAngle(w0);
  const double sn = correctedParabolicSin(x);
  const double cs = correctedParabolicSin(cosineAngle(x));
  // The sinh argument uses the unwrapped w0 while sn comes from the wrapped angle.
  const double al = (sn == 0) ? 0.0 : std::sinh(bandWidth * kHalfLn2 * (w0 / sn)) * sn;
  const double A = std::pow(10.0, gainDb * 0.025);
  // Here A*A = 10^(g/20), the full linear gain; 6 dB gives about 1.995.
  if (isHuge(al)) return setFlat(*this, A * A);
  setCoefficients(1 + al / A, -2 * cs, 1 - al / A, 1 + A * al, -2 * cs, 1 - A * al);
}

void AllPass::setup(double sampleRate, double phaseFrequency, double q) {
  const double w0 = omega(sampleRate, phaseFrequency);
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double al = sn / (q + q);
  // The b coefficients are the a coefficients reversed, which gives unity magnitude at every
  // frequency.
  setCoefficients(1 + al, -2 * cs, 1 - al, 1 - al, -2 * cs, 1 + al);
}

namespace Design {
ParamInfo LowPass::getParamInfo(int i) {
  // i indexes the table from 0 to NumParams - 1.
  return kQParams[i];
}
ParamInfo HighPass::getParamInfo(int i) {
  return kQParams[i];
}
ParamInfo AllPass::getParamInfo(int i) {
  return kQParams[i];
}
ParamInfo BandPass1::getParamInfo(int i) {
  return kBandwidthParams[i];
}
ParamInfo BandPass2::getParamInfo(int i) {
  return kBandwidthParams[i];
}
ParamInfo BandStop::getParamInfo(int i) {
  return kBandwidthParams[i];
}
ParamInfo LowShelf::getParamInfo(int i) {
  return kShelfParams[i];
}
ParamInfo HighShelf::getParamInfo(int i) {
  return kShelfParams[i];
}
ParamInfo BandShelf::getParamInfo(int i) {
  return kBandShelfParams[i];
}
}  // namespace Design

}  // namespace RBJ
}  // namespace Dsp
