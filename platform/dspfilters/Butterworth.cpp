#include "Butterworth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Dsp {
namespace Butterworth {
namespace {

using Complex = std::complex<double>;

// Bilinear map of an analog root (frequencies prewarped so that s = j tan(w/2)).
Complex bilinear(Complex s) {
  return (1.0 + s) / (1.0 - s);
}

// Analog prototype pole k of order n, unit cut-off, left half-plane.
Complex prototypePole(int k, int n) {
  return std::polar(1.0, std::numbers::pi * (2.0 * k + n + 1) / (2.0 * n));
}

int clampOrder(double order, int maxOrder) {
  if (!std::isfinite(order)) return 1;
  const double r = std::round(order);
  return static_cast<int>(std::clamp(r, 1.0, static_cast<double>(maxOrder)));
}

double prewarp(double freq, double sampleRate) {
  const double f = std::clamp(freq, 1e-5 * sampleRate, 0.4999 * sampleRate);
  return std::tan(std::numbers::pi * f / sampleRate);
}

// Section with poles p1, p2 and zeros z1, z2 (each pair conjugate or both real), scaled to unit
// magnitude at the reference frequency (fraction of the sample rate).
void setSection(BiquadBase& s, Complex p1, Complex p2, Complex z1, Complex z2, double ref) {
  const double a1 = -(p1 + p2).real();
  const double a2 = (p1 * p2).real();
  const double b1 = -(z1 + z2).real();
  const double b2 = (z1 * z2).real();
  s.setCoefficients(1, a1, a2, 1, b1, b2);
  const double g = 1.0 / std::abs(s.response(ref));
  s.setCoefficients(1, a1, a2, g, b1 * g, b2 * g);
}

void setFirstOrder(BiquadBase& s, double pole, double zero, double ref) {
  s.setCoefficients(1, -pole, 0, 1, -zero, 0);
  const double g = 1.0 / std::abs(s.response(ref));
  s.setCoefficients(1, -pole, 0, g, -zero * g, 0);
}

// The two roots of s^2 - p*b*s + w0sq = 0.
void bandRoots(Complex p, double b, double w0sq, Complex& r1, Complex& r2) {
  const Complex pb = p * b;
  const Complex d = std::sqrt(pb * pb - 4.0 * w0sq);
  r1 = 0.5 * (pb + d);
  r2 = 0.5 * (pb - d);
}

}  // namespace

void Cascade::setupLowPass(int maxOrder, double order, double sampleRate, double freq) {
  setupLowKind(Shape::LowPass, maxOrder, order, sampleRate, freq, 0);
}
void Cascade::setupHighPass(int maxOrder, double order, double sampleRate, double freq) {
  setupLowKind(Shape::HighPass, maxOrder, order, sampleRate, freq, 0);
}
void Cascade::setupLowShelf(int maxOrder, double order, double sampleRate, double freq,
                            double gainDb) {
  setupLowKind(Shape::LowShelf, maxOrder, order, sampleRate, freq, gainDb);
}
void Cascade::setupHighShelf(int maxOrder, double order, double sampleRate, double freq,
                             double gainDb) {
  setupLowKind(Shape::HighShelf, maxOrder, order, sampleRate, freq, gainDb);
}
void Cascade::setupBandPass(int maxOrder, double order, double sampleRate, double centre,
                            double widthHz) {
  setupBandKind(false, maxOrder, order, sampleRate, centre, widthHz, 0);
}
void Cascade::setupBandShelf(int maxOrder, double order, double sampleRate, double centre,
                             double widthHz, double gainDb) {
  setupBandKind(true, maxOrder, order, sampleRate, centre, widthHz, gainDb);
}

// Low-pass and high-pass have their zeros at Nyquist or DC. The shelves put zeros on the poles'
// rays scaled by g^(1/n), so that |H|^2 = (g^2 W^2n + w^2n) / (W^2n + w^2n) in the prototype:
// gain g on the shelf side, 1 on the other, (g^2 + 1) / 2 in power at the corner.
void Cascade::setupLowKind(Shape shape, int maxOrder, double order, double sampleRate, double freq,
                           double gainDb) {
  const int n = clampOrder(order, maxOrder);
  const double w = prewarp(freq, sampleRate);
  const double root = std::pow(10.0, gainDb / 20.0 / n);
  const bool highSide = shape == Shape::HighPass || shape == Shape::HighShelf;
  // Reference where the gain is 1: the pass or unshelved side.
  const double ref = (shape == Shape::LowPass || shape == Shape::HighShelf) ? 0.0 : 0.5;

  auto analogPole = [&](Complex p) { return highSide ? w / p : w * p; };
  auto digitalZero = [&](Complex p) -> Complex {
    switch (shape) {
      case Shape::LowPass:
        return -1.0;
      case Shape::HighPass:
        return 1.0;
      case Shape::LowShelf:
        return bilinear(w * root * p);
      case Shape::HighShelf:
        return bilinear(w / (root * p));
    }
    return -1.0;
  };

  m_numStages = 0;
  for (int k = 0; k < n / 2; ++k) {
    const Complex p = prototypePole(k, n);
    const Complex zp = bilinear(analogPole(p));
    const Complex zz = digitalZero(p);
    setSection(m_stages[m_numStages++], zp, std::conj(zp), zz, std::conj(zz), ref);
  }
  if (n % 2 == 1) {
    const Complex p = -1.0;
    setFirstOrder(m_stages[m_numStages++], bilinear(analogPole(p)).real(), digitalZero(p).real(),
                  ref);
  }
}

// Low-pass to band-pass transform s -> (s^2 + W0^2) / (B s) with W0^2 = W1 W2 and B = W2 - W1
// from the prewarped band edges centre -/+ width / 2. Each prototype root gives two roots.
void Cascade::setupBandKind(bool shelf, int maxOrder, double order, double sampleRate,
                            double centre, double widthHz, double gainDb) {
  const int n = clampOrder(order, maxOrder);
  const double width = (std::isfinite(widthHz) && widthHz > 0) ? widthHz : 1.0;
  const double hi = 0.4999 * sampleRate;
  const double lo = std::min(1.0, 0.5 * hi);
  const double f2 = std::clamp(centre + width / 2, lo, hi);
  double f1 = std::clamp(centre - width / 2, lo, hi);
  if (!(f1 < f2 * 0.999)) f1 = f2 * 0.999;
  const double w1 = prewarp(f1, sampleRate);
  const double w2 = prewarp(f2, sampleRate);
  const double b = w2 - w1;
  const double w0sq = w1 * w2;
  const double root = std::pow(10.0, gainDb / 20.0 / n);
  // Band-pass: unit gain at the warped centre; band shelf: unit gain at DC.
  const double ref = shelf ? 0.0 : std::atan(std::sqrt(w0sq)) / std::numbers::pi;

  m_numStages = 0;
  auto addPair = [&](Complex p) {
    Complex r1, r2, q1, q2;
    bandRoots(p, b, w0sq, r1, r2);
    bandRoots(root * p, b, w0sq, q1, q2);
    const Complex zp1 = bilinear(r1), zp2 = bilinear(r2);
    if (shelf) {
      const Complex zz1 = bilinear(q1), zz2 = bilinear(q2);
      setSection(m_stages[m_numStages++], zp1, std::conj(zp1), zz1, std::conj(zz1), ref);
      setSection(m_stages[m_numStages++], zp2, std::conj(zp2), zz2, std::conj(zz2), ref);
    } else {
      setSection(m_stages[m_numStages++], zp1, std::conj(zp1), 1.0, -1.0, ref);
      setSection(m_stages[m_numStages++], zp2, std::conj(zp2), 1.0, -1.0, ref);
    }
  };
  for (int k = 0; k < n / 2; ++k) addPair(prototypePole(k, n));
  if (n % 2 == 1) {
    // The real prototype root gives one real quadratic: its two roots form one section.
    Complex r1, r2, q1, q2;
    bandRoots(-1.0, b, w0sq, r1, r2);
    bandRoots(-root, b, w0sq, q1, q2);
    if (shelf) {
      setSection(m_stages[m_numStages++], bilinear(r1), bilinear(r2), bilinear(q1), bilinear(q2),
                 ref);
    } else {
      setSection(m_stages[m_numStages++], bilinear(r1), bilinear(r2), 1.0, -1.0, ref);
    }
  }
}

}  // namespace Butterworth
}  // namespace Dsp
