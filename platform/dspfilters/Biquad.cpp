#include "Biquad.h"

#include <cmath>
#include <numbers>

namespace Dsp {

std::complex<double> BiquadBase::response(double normalizedFrequency) const {
  const double w = 2 * std::numbers::pi * normalizedFrequency;
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  return (m_b0 + m_b1 * z1 + m_b2 * z2) / (1.0 + m_a1 * z1 + m_a2 * z2);
}

void BiquadBase::setCoefficients(double a0, double a1, double a2, double b0, double b1, double b2) {
  m_a0 = a0;
  m_a1 = a1 / a0;
  m_a2 = a2 / a0;
  m_b0 = b0 / a0;
  m_b1 = b1 / a0;
  m_b2 = b2 / a0;
}

bool BiquadBase::isUsable() const {
  for (double c : {m_a1, m_a2, m_b0, m_b1, m_b2}) {
    if (!std::isfinite(c)) return false;
  }
  // Stability triangle of 1 + a1 z^-1 + a2 z^-2: both poles strictly inside the unit circle.
  return std::fabs(m_a2) < 1.0 && std::fabs(m_a1) < 1.0 + m_a2;
}

}  // namespace Dsp
