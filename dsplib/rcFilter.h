#pragma once

#include <cmath>

// One-pole low-pass or high-pass filter record. Only element 0 of each history is used; the
// arrays keep the record's layout. A new record is all zeros (passes nothing) until its
// coefficients are set. Each filter belongs to one owner and one thread at a time.
struct rcFilter {
  double y[4] = {0.0, 0.0, 0.0, 0.0};  // output history
  double x[4] = {0.0, 0.0, 0.0, 0.0};  // input history (already biased by 1e-25)
  double b0 = 0.0;
  double b1 = 0.0;
  double a1 = 0.0;

  // Pole position for cut-off fc at sample rate fs (both Hz). The ratio is deliberately taken
  // in single precision: every user of the record computes its coefficients this way.
  static double poleFor(double fc, double fs) {
    const float ratio = static_cast<float>(fc) / static_cast<float>(fs);
    const double r = static_cast<double>(ratio);
    return std::pow(2.718281828459045, r * -6.283185307179586);
  }

  // Coefficients only; the histories are kept so a running signal stays continuous.
  void setLowpass(double fc, double fs) {
    const double a = poleFor(fc, fs);
    b0 = 1.0 - a;
    b1 = 0.0;
    a1 = a;
  }

  void setHighpass(double fc, double fs) {
    const double a = poleFor(fc, fs);
    b0 = 0.5 * (1.0 + a);
    b1 = -0.5 * (1.0 + a);
    a1 = a;
  }

  // Clears the histories, keeps the coefficients.
  void reset() {
    for (int k = 0; k < 4; ++k) {
      x[k] = 0.0;
      y[k] = 0.0;
    }
  }

  // One filter step. The 1e-25 offset keeps the recursion out of subnormal numbers on silence.
  double process(double v) {
    const double u = v + 1e-25;
    const double out = b0 * u + b1 * x[0] + a1 * y[0];
    x[0] = u;
    y[0] = out;
    return out;
  }

  // The filter step over n samples in place.
  void processBlock(double* data, int n) {
    if (data == nullptr) return;
    double xs = x[0];
    double ys = y[0];
    for (int k = 0; k < n; ++k) {
      const double u = data[k] + 1e-25;
      ys = b0 * u + b1 * xs + a1 * ys;
      xs = u;
      data[k] = ys;
    }
    x[0] = xs;
    y[0] = ys;
  }
};
