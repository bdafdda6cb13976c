// Second-order sections of the RBJ equaliser band: one base holding normalised coefficients and
// direct-form-I state, and one class per cookbook rule (the band computes the coefficients).
#pragma once

namespace RBJ {

class BiquadFilter {
 public:
  virtual ~BiquadFilter();

  // One direct-form-I step: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
  double processSample(double x) {
    const double y = ((b2 * x2 + (b0 * x + b1 * x1)) - a1 * y1) - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  // Feed-forward and feedback coefficients, already divided by a0; a new filter passes through.
  double b0 = 1;
  double b1 = 0;
  double b2 = 0;
  double a1 = 0;
  double a2 = 0;
  // The last two inputs and outputs.
  double x1 = 0;
  double x2 = 0;
  double y1 = 0;
  double y2 = 0;
};

class LowPass : public BiquadFilter {
 public:
  ~LowPass() override;
};
class HighPass : public BiquadFilter {
 public:
  ~HighPass() override;
};
class PeakingEQ : public BiquadFilter {
 public:
  ~PeakingEQ() override;
};
class LowShelf : public BiquadFilter {
 public:
  ~LowShelf() override;
};
class HighShelf : public BiquadFilter {
 public:
  ~HighShelf() override;
};
class BandPass : public BiquadFilter {
 public:
  ~BandPass() override;
};

}  // namespace RBJ
