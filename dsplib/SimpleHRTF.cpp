#include "SimpleHRTF.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
constexpr double kSpeedOfSound = 343.0;  // m/s
constexpr double kLineMs = 20.0;
}  // namespace

SimpleHRTF::SimpleHRTF() {
  prepareLine();
}

void SimpleHRTF::prepareLine() {
  // The line's rate is an int32; rates beyond it are limited so the conversion is defined.
  constexpr double kMaxRate = static_cast<double>(std::numeric_limits<int32_t>::max());
  const double rate = std::min(sampleRate, kMaxRate);
  delay.prepare(static_cast<int32_t>(rate), kLineMs);
}

void SimpleHRTF::setSampleRate(double fs) {
  sampleRate = (std::isfinite(fs) && fs > 1000.0) ? fs : 44100.0;
  prepareLine();
  updateParams();
}

void SimpleHRTF::setHeadWidth(double w) {
  headWidth = w > 0.01 ? w : 0.01;
  updateParams();
}

void SimpleHRTF::setAzimuthDegrees(double deg) {
  if (std::isfinite(deg)) azimuthDeg = deg;
  updateParams();
}

void SimpleHRTF::updateParams() {
  double s = std::sin((std::acos(-1.0) * azimuthDeg) / 180.0);
  if (!std::isfinite(s)) s = 0.0;
  const double a = std::fabs(s);
  const double itd = ((headWidth / kSpeedOfSound) * a) * 1000.0;
  const double g = std::pow(10.0, (-6.0 * a) / 20.0);
  const double c = a * -18500.0 + 20000.0;
  if (s >= 0.0) {
    delayMsL = itd;
    delayMsR = 0.0;
    gainL = g;
    gainR = 1.0;
    cutoffL = c;
    cutoffR = 20000.0;
  } else {
    delayMsL = 0.0;
    delayMsR = itd;
    gainL = 1.0;
    gainR = g;
    cutoffL = 20000.0;
    cutoffR = c;
  }
  filterL.setLowpass(cutoffL, sampleRate);
  filterR.setLowpass(cutoffR, sampleRate);
}

void SimpleHRTF::reset() {
  filterL.reset();
  filterR.reset();
}

int SimpleHRTF::maxSubBlock() const {
  const int capacity = static_cast<int>(delay.buffer.size());
  if (capacity == 0) return std::numeric_limits<int>::max();
  // The larger ear delay in samples, reduced as the line's read reduces it.
  auto samplesFor = [this, capacity](double ms) {
    double d = static_cast<double>(delay.sampleRate) * (ms / 1000.0);
    if (!std::isfinite(d) || d < 0.0) return 0.0;
    return std::fmod(d, static_cast<double>(capacity));
  };
  const double longest = std::max(samplesFor(delayMsL), samplesFor(delayMsR));
  // A read of m samples at delay D reaches back m + ceil(D) samples; one more for the
  // interpolation neighbour.
  return std::max(1, capacity - static_cast<int>(std::ceil(longest)) - 1);
}

void SimpleHRTF::process(const double* in, double* outL, double* outR, int n) {
  if (n <= 0) return;
  const std::size_t size = static_cast<std::size_t>(n);
  if (bufferL.size() < size) bufferL.resize(size, 0.0);
  if (bufferR.size() < size) bufferR.resize(size, 0.0);

  // Sub-blocks are needed only when the block is written: without a write the line holds
  // still, and one read of n samples takes the n positions the line's reading rule gives.
  const int step = in != nullptr ? maxSubBlock() : n;
  for (int start = 0; start < n; start += step) {
    const int m = std::min(step, n - start);
    double* earL = bufferL.data() + start;
    double* earR = bufferR.data() + start;
    if (in != nullptr) delay.write(in + start, m);
    delay.readBlockAt(earL, m, delayMsL);
    delay.readBlockAt(earR, m, delayMsR);
    if (cutoffL < 19900.0) filterL.processBlock(earL, m);
    if (cutoffR < 19900.0) filterR.processBlock(earR, m);
  }
  if (outL != nullptr) {
    for (int i = 0; i < n; ++i) outL[i] = bufferL[static_cast<std::size_t>(i)] * gainL;
  }
  if (outR != nullptr) {
    for (int i = 0; i < n; ++i) outR[i] = bufferR[static_cast<std::size_t>(i)] * gainR;
  }
}
