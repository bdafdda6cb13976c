/*
 * Runs the older kit's second-order sections. Reset zeroes every channel's delay state, and
 * SetCoefficients stores the normalised coefficients that ProcessII reads. BiquadAp::Setup derives
 * all-pass coefficients from a centre frequency and Q.
 */
#include "DspOld.h"

#include <cmath>
#include <numbers>

namespace DspOld {

void CascadeFilter::Reset() {
  for (State& s : m_state) s = State{};
}

void CascadeFilter::SetCoefficients(double b0, double b1, double b2, double a1, double a2) {
  m_b0 = b0;
  m_b1 = b1;
  m_b2 = b2;
  m_a1 = a1;
  m_a2 = a2;
}

void BiquadAp::Setup(double normalizedFrequency, double q) {
  const bool valid = std::isfinite(normalizedFrequency) && std::isfinite(q) &&
                     normalizedFrequency > 0 && normalizedFrequency < 0.5 && q > 0;
  if (!valid) {
    SetCoefficients(1, 0, 0, 0, 0);
    return;
  }
  const double w0 = 2 * std::numbers::pi * normalizedFrequency;
  const double alpha = std::sin(w0) / (2 * q);
  const double cs = std::cos(w0);
  const double a0 = 1 + alpha;
  // The numerator is the denominator reversed, which gives unit magnitude; e.g. a centre of 0.25
  // makes cs nearly 0, so b1 and a1 are nearly 0.
  SetCoefficients((1 - alpha) / a0, -2 * cs / a0, (1 + alpha) / a0, -2 * cs / a0, (1 - alpha) / a0);
}

}  // namespace DspOld
