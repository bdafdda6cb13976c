// Measures the steady-state gain of an in-place processor for a sine, by least-squares fitting a
// sine and cosine of the known frequency to the settled output.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tarvik::test {

// `process` filters the buffer in place. The first `settle` samples are discarded.
inline double measureSineGain(const std::function<void(std::vector<double>&)>& process, double freq,
                              double sampleRate, int settle = 20000, int window = 8000) {
  const double w = 2 * std::numbers::pi * freq / sampleRate;
  std::vector<double> x(settle + window);
  for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(w * static_cast<double>(i));
  process(x);
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int i = settle; i < settle + window; ++i) {
    const double s = std::sin(w * i), c = std::cos(w * i);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    ys += x[i] * s;
    yc += x[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  return std::hypot(a, b);
}

inline double toDb(double magnitude) {
  return 20 * std::log10(magnitude);
}

}  // namespace tarvik::test
