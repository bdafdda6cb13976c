// Real-time renderer (audio thread): the delayed, filtered and scaled input of every impulse
// of the current batch, crossfaded from the previous batch after a publication.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "AdvancedRoomSimulation.h"

namespace {

constexpr double kGainGate = 1e-8;       // impulses quieter than this cost nothing
constexpr double kLowpassOff = 20000.0;  // Hz at or above which the low-pass is not run
constexpr double kHighpassOff = 20.0;    // Hz at or below which the high-pass is not run

// How the samples of one batch are weighted in this block.
struct Fade {
  enum Kind { None, Out, In } kind = None;
  double start = 0.0;  // weight at sample 0 (fade-out: before limiting to 0)
  double step = 0.0;   // 1 / fade length

  double Weight(int k) const {
    if (kind == Out) return std::max(0.0, start - k * step);
    return std::min(1.0, start + k * step);
  }
};

// out[k] += gain * weight(k) * src[k] for one or two outputs.
void Accumulate(const double* src, double gain, const Fade& fade, double* out0, double* out1,
                int n) {
  if (fade.kind == Fade::None) {
    for (int k = 0; k < n; ++k) {
      const double c = gain * src[k];
      out0[k] += c;
      if (out1 != nullptr) out1[k] += c;
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    const double c = (gain * fade.Weight(k)) * src[k];
    out0[k] += c;
    if (out1 != nullptr) out1[k] += c;
  }
}

// Start of a block read of n samples at delayMs, as SimpleDelay::readBlockAt computes it:
// the ring position of output sample 0, in [0, C).
double ReadStart(const SimpleDelay& line, int n, double delayMs) {
  const double capacity = static_cast<double>(line.buffer.size());
  const double seconds = (std::isfinite(delayMs) && delayMs >= 0.0) ? delayMs / 1000.0 : 0.0;
  double delaySamples = static_cast<double>(line.sampleRate) * seconds;
  if (!std::isfinite(delaySamples)) delaySamples = 0.0;
  double p = static_cast<double>(line.writeIndex) - static_cast<double>(n) - delaySamples;
  if (p < 0.0 || p >= capacity) {
    p = std::fmod(p, capacity);
    if (p < 0.0) p += capacity;
  }
  return p;
}

// Fused read, interpolation and accumulation of one unfiltered impulse, for a block whose read
// positions p, p + 1, ... need no wrap and are all exact (p whole, or every position in the
// binade of p), so the fraction is the same for every sample and each output equals what
// readBlockAt followed by the multiply-add would give. Returns false when the block does not
// qualify; the caller then takes the general path.
template <Fade::Kind kKind>
bool AccumulateDirect(const SimpleDelay& line, double p, double gain, const Fade& fade,
                      double* out0, double* out1, int n) {
  const double capacity = static_cast<double>(line.buffer.size());
  const double last = p + static_cast<double>(n - 1);
  if (!(last < capacity - 1.0)) return false;
  const bool whole = p == std::floor(p);
  if (!whole && n > 1 && !(p >= 1.0 && std::ilogb(p) == std::ilogb(last))) return false;

  const std::int32_t i0 = static_cast<std::int32_t>(p);
  const double f = p - static_cast<double>(i0);
  const double* a = line.buffer.data() + i0;
  auto sample = [a, f](int k) {
    const double v = a[k] + (a[k + 1] - a[k]) * f;
    // Equal to isfinite(v) ? v : 0, in a form that vectorises.
    return v - v == 0.0 ? v : 0.0;
  };
  if (out1 == nullptr) {
    for (int k = 0; k < n; ++k) {
      if constexpr (kKind == Fade::None) {
        out0[k] += gain * sample(k);
      } else {
        out0[k] += (gain * fade.Weight(k)) * sample(k);
      }
    }
  } else {
    for (int k = 0; k < n; ++k) {
      double c;
      if constexpr (kKind == Fade::None) {
        c = gain * sample(k);
      } else {
        c = (gain * fade.Weight(k)) * sample(k);
      }
      out0[k] += c;
      out1[k] += c;
    }
  }
  return true;
}

bool AccumulateDirect(const SimpleDelay& line, double p, double gain, const Fade& fade,
                      double* out0, double* out1, int n) {
  switch (fade.kind) {
    case Fade::Out:
      return AccumulateDirect<Fade::Out>(line, p, gain, fade, out0, out1, n);
    case Fade::In:
      return AccumulateDirect<Fade::In>(line, p, gain, fade, out0, out1, n);
    case Fade::None:
      break;
  }
  return AccumulateDirect<Fade::None>(line, p, gain, fade, out0, out1, n);
}

}  // namespace

void AdvancedRoomSimulation::RenderBatch(ImpulseBatch& batch, double** outputs, int n, int fade,
                                         int fadePos, int fadeLength) {
  Fade weights;
  if (fade != 0) {
    const double r = 1.0 / static_cast<double>(fadeLength);
    if (fade < 0) {
      weights.kind = Fade::Out;
      weights.start = std::min(1.0, std::max(0.0, (fadeLength - fadePos) * r));
      weights.step = r;
    } else {
      weights.kind = Fade::In;
      weights.start = fadePos * r;
      weights.step = r;
    }
  }

  double* const out0 = outputs[0];
  double* const out1 = outputs[1];
  const bool toBoth = listenerMode == ARS_LISTENER_MONO;
  const double level = ambienceLevel * wetLevel;
  double* const work = scratch.data();
  const std::size_t count = batch.impulses.size();

  for (std::size_t i = 0; i < count; ++i) {
    const ARS_Impulse& impulse = batch.impulses[i];
    const double g = impulse.amplitude * level;
    if (std::fabs(g) < kGainGate) continue;

    double* own = impulse.listenerIndex > 0 ? out1 : out0;
    if (own == nullptr) continue;
    double* other = nullptr;
    if (toBoth) {
      own = out0 != nullptr ? out0 : out1;
      other = (out0 != nullptr && out1 != nullptr) ? out1 : nullptr;
    }

    const SimpleDelay& line =
        delayLines[(impulse.sourceIndex == 0 || impulse.sourceIndex == 1) ? impulse.sourceIndex
                                                                          : 0];
    if (line.buffer.empty()) continue;
    const double delayMs = impulse.delay * 1000.0;

    const bool lowpass = impulse.lowpassHz < kLowpassOff && i < batch.lowpassFilters.size();
    const bool highpass = impulse.highpassHz > kHighpassOff && i < batch.highpassFilters.size();
    if (!lowpass && !highpass &&
        AccumulateDirect(line, ReadStart(line, n, delayMs), g, weights, own, other, n)) {
      continue;
    }

    line.readBlockAt(work, n, delayMs);
    if (lowpass) batch.lowpassFilters[i].processBlock(work, n);
    if (highpass) batch.highpassFilters[i].processBlock(work, n);
    Accumulate(work, g, weights, own, other, n);
  }
}

void AdvancedRoomSimulation::Process(double** inputs, double** outputs, int n) {
  if (n <= 0) return;
  std::lock_guard<std::mutex> lock(paramMutex);

  if (scratch.size() < static_cast<std::size_t>(n)) scratch.resize(static_cast<std::size_t>(n));

  double* in[2] = {inputs != nullptr ? inputs[0] : nullptr,
                   inputs != nullptr ? inputs[1] : nullptr};
  double* out[2] = {outputs != nullptr ? outputs[0] : nullptr,
                    outputs != nullptr ? outputs[1] : nullptr};

  const double* feed0 = in[0];
  const double* feed1 = in[1] != nullptr ? in[1] : in[0];
  if (feed0 == nullptr || feed1 == nullptr) {
    std::fill_n(scratch.begin(), n, 0.0);
    if (feed0 == nullptr) feed0 = scratch.data();
    if (feed1 == nullptr) feed1 = scratch.data();
  }
  delayLines[0].write(feed0, n);
  delayLines[1].write(feed1, n);

  for (int c = 0; c < 2; ++c) {
    if (out[c] == nullptr) continue;
    if (in[c] == nullptr) {
      std::fill_n(out[c], n, 0.0);
    } else {
      for (int k = 0; k < n; ++k) out[c][k] = in[c][k] * dryLevel;
    }
  }

  // A crossfade needs at least one sample of length; rates below 20 Hz give none, and the
  // new batch then takes over at once.
  if (crossfadeActive && crossfadeLength < 1) crossfadeActive = false;

  if (!crossfadeActive) {
    if (!currentBatch.impulses.empty()) RenderBatch(currentBatch, out, n, 0, 0, 0);
    return;
  }

  const std::int32_t pos = crossfadePos;
  RenderBatch(previousBatch, out, n, -1, pos, crossfadeLength);
  RenderBatch(currentBatch, out, n, +1, pos, crossfadeLength);
  const std::int64_t next = static_cast<std::int64_t>(pos) + n;
  crossfadePos = static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
  if (next >= crossfadeLength) crossfadeActive = false;
}
