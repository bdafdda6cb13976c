// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against: second-order sections and their state.
#pragma once

#include <complex>

namespace Dsp {

// One second-order section. Coefficients are stored normalised by a0; the section computes
// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (feedback subtracted).
class BiquadBase {
 public:
  double getA0() const { return m_a0; }
  double getA1() const { return m_a1; }
  double getA2() const { return m_a2; }
  double getB0() const { return m_b0; }
  double getB1() const { return m_b1; }
  double getB2() const { return m_b2; }

  // Complex response at a frequency given as a fraction of the sample rate.
  std::complex<double> response(double normalizedFrequency) const;

  // Keeps a0 and stores the other five divided by it. Checks nothing: the filter classes decide
  // whether a set of coefficients is usable.
  void setCoefficients(double a0, double a1, double a2, double b0, double b1, double b2);

  // Pass-through section.
  void setIdentity() { setCoefficients(1, 0, 0, 1, 0, 0); }

  // True when every coefficient is finite and both poles lie strictly inside the unit
  // circle.
  bool isUsable() const;

 protected:
  double m_a0 = 1;
  double m_a1 = 0;
  double m_a2 = 0;
  double m_b0 = 1;
  double m_b1 = 0;
  double m_b2 = 0;
};

// State of one section in direct form II, for one channel.
class DirectFormII {
 public:
  void reset() {
    m_v1 = 0;
    m_v2 = 0;
  }

  double process(double in, const BiquadBase& s) {
    const double w = in - s.getA1() * m_v1 - s.getA2() * m_v2;
    const double out = s.getB0() * w + s.getB1() * m_v1 + s.getB2() * m_v2;
    m_v2 = m_v1;
    m_v1 = w;
    return out;
  }

 private:
  double m_v1 = 0;
  double m_v2 = 0;
};

}  // namespace Dsp
