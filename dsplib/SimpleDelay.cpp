/*
 * Provides a ring-buffer delay line with an optional low-pass and high-pass on its output.
 * prepare() sets the rate and size and resets writeIndex and filledCount. These two fields are
 * shared by block writes, by readBlockAt, which interpolates behind the latest write, and by
 * processSample, which reads a fixed period back before writing and then filters.
 */
#include "SimpleDelay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

void SimpleDelay::prepare(int32_t rate, double maxMs) {
  sampleRate = rate;
  lowpassOn = lowpassHz > 0.0 && lowpassHz < 0.5 * static_cast<double>(sampleRate) * 0.98;
  highpassOn = highpassHz > 0.0;
  maxDelayMs = maxMs;

  // Example: 44100 Hz for 2000 ms gives 88200 slots; the count is capped at the int32 maximum.
  const double wanted = std::round(static_cast<double>(sampleRate) * maxDelayMs / 1000.0);
  std::size_t size = 0;
  if (std::isfinite(wanted) && wanted > 0.0) {
    constexpr double kMaxSize = static_cast<double>(std::numeric_limits<int32_t>::max());
    size = static_cast<std::size_t>(wanted < kMaxSize ? wanted : kMaxSize);
  }
  buffer.resize(size, 0.0);

  // With filledCount at 0, a set period is not read until that many new samples are written.
  writeIndex = 0;
  filledCount = 0;
}

void SimpleDelay::write(const double* in, int n) {
  if (in == nullptr || n < 1 || buffer.empty()) return;
  const int32_t capacity = static_cast<int32_t>(buffer.size());
  double* ring = buffer.data();
  // In stretches up to the end of the ring, each a loop the compiler can vectorise.
  for (int k = 0; k < n;) {
    const int32_t span = std::min<int32_t>(n - k, capacity - writeIndex);
    double* out = ring + writeIndex;
    const double* src = in + k;
    for (int32_t j = 0; j < span; ++j) {
      const double v = src[j];
      // v - v is 0 only for finite v; infinity gives NaN, and NaN compares false.
      out[j] = v - v == 0.0 ? v : 0.0;  // not finite (infinite or not a number): 0
    }
    writeIndex += span;
    if (writeIndex == capacity) writeIndex = 0;
    k += span;
  }
  // The sum is done in 64 bits so filledCount + n cannot overflow before the cap.
  filledCount =
      static_cast<int32_t>(std::min<int64_t>(capacity, static_cast<int64_t>(filledCount) + n));
}

void SimpleDelay::readBlockAt(double* out, int n, double delayMs) const {
  if (out == nullptr || n < 1) return;
  if (buffer.empty()) {
    for (int k = 0; k < n; ++k) out[k] = 0.0;
    return;
  }

  const double capacity = static_cast<double>(buffer.size());
  const int32_t capacityInt = static_cast<int32_t>(buffer.size());
  const double seconds = (std::isfinite(delayMs) && delayMs >= 0.0) ? delayMs / 1000.0 : 0.0;
  double delaySamples = static_cast<double>(sampleRate) * seconds;
  if (!std::isfinite(delaySamples)) delaySamples = 0.0;

  // Start of the block just written, moved back by the delay. Example: writeIndex 100, n 32 and 48
  // samples give 20, so slots 20 to 51 are read.
  double p = static_cast<double>(writeIndex) - static_cast<double>(n) - delaySamples;
  if (p < 0.0 || p >= capacity) {
    p = std::fmod(p, capacity);
    if (p < 0.0) p += capacity;
  }

  const double* ring = buffer.data();
  for (int k = 0; k < n; ++k) {
    // Negative first: p + C can round up to exactly C for a tiny negative p.
    if (p < 0.0) p += capacity;
    if (p >= capacity) p -= capacity;
    const int32_t i = static_cast<int32_t>(p);
    // The last slot interpolates towards slot 0.
    const int32_t j = (i + 1 == capacityInt) ? 0 : i + 1;
    const double f = p - static_cast<double>(i);
    const double a = ring[i];
    const double v = a + (ring[j] - a) * f;
    out[k] = std::isfinite(v) ? v : 0.0;
    p += 1.0;
  }
}

double SimpleDelay::processSample(double x) {
  double y = 0.0;
  if (!buffer.empty()) {
    const int32_t capacity = static_cast<int32_t>(buffer.size());
    if (clearInterval == 0) {
      // This is the slot about to be overwritten, the oldest one once the ring has wrapped.
      if (filledCount > 0) y = buffer[writeIndex];
    } else {
      // A period at or above capacity uses capacity, which reads the same slot.
      const int32_t period = clearInterval >= static_cast<uint32_t>(capacity)
                                 ? capacity
                                 : static_cast<int32_t>(clearInterval);
      // Output stays 0 until a full period has been written; after that y(n) = x(n - period).
      if (filledCount >= period) {
        int32_t readIndex = writeIndex - period;
        if (readIndex < 0) readIndex += capacity;
        y = buffer[readIndex];
      }
    }
    buffer[writeIndex] = std::isfinite(x) ? x : 0.0;
    if (++writeIndex == capacity) writeIndex = 0;
    if (filledCount < capacity) ++filledCount;
  }
  // The filters run on the delayed sample, low-pass first.
  if (lowpassOn) y = lowpass.process(y);
  if (highpassOn) y = highpass.process(y);
  return y;
}
