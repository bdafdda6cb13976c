// Real-time renderer (audio thread): the delayed, filtered and scaled input of every impulse
// of the current batch, crossfaded from the previous batch after a publication.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "AdvancedRoomSimulation.h"

namespace {

constexpr double kGainGate = 1e-8;       // impulses quieter than this cost nothing
constexpr double kLowpassOff = 20000.0;  // Hz at or above which the low-pass is not run
constexpr double kHighpassOff = 20.0;    // Hz at or below which the high-pass is not run

// How the samples of one batch are weighted in this block: not at all, fading out
// (max(0, start - k step)), fading in (min(1, start + k step)), or along a ramp that needs
// no limit in this block (start + k step, step signed), which the compiler vectorises.
enum class FadeKind { None, Out, In, Ramp };

template <FadeKind kKind>
inline double Weight(double start, double step, int k) {
  if constexpr (kKind == FadeKind::Out) {
    return std::max(0.0, start - k * step);
  } else if constexpr (kKind == FadeKind::In) {
    return std::min(1.0, start + k * step);
  } else {
    return start + k * step;
  }
}

// The contribution of one sample v of an echo with gain g at block sample k.
template <FadeKind kKind>
inline double Contribution(double g, double start, double step, int k, double v) {
  if constexpr (kKind == FadeKind::None) {
    return g * v;
  } else {
    return (g * Weight<kKind>(start, step, k)) * v;
  }
}

// The hot loops are also built for AVX2 and picked at run time where the processor has it.
// Only the vector width changes: no fused multiply-add, so every result stays the same.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARVIK_AVX2 __attribute__((target("avx2")))
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#else
#define TARVIK_AVX2
constexpr bool kHasAvx2 = false;
#endif

// Defines Name(args) that runs Name##Loop built for AVX2 or for the baseline.
#define TARVIK_DISPATCH(Name, Params, Args) \
  TARVIK_AVX2 void Name##Avx2 Params {      \
    Name##Loop Args;                        \
  }                                         \
  void Name##Base Params {                  \
    Name##Loop Args;                        \
  }                                         \
  inline void Name Params {                 \
    if (kHasAvx2) {                         \
      Name##Avx2 Args;                      \
    } else {                                \
      Name##Base Args;                      \
    }                                       \
  }

// out0[k] (and out1[k]) += the contribution of src[k].
template <FadeKind kKind>
inline __attribute__((always_inline)) void AccumulateBody(const double* src, double g, double start,
                                                          double step, double* out0, double* out1,
                                                          int n) {
  if (out1 == nullptr) {
    for (int k = 0; k < n; ++k) out0[k] += Contribution<kKind>(g, start, step, k, src[k]);
  } else {
    for (int k = 0; k < n; ++k) {
      const double c = Contribution<kKind>(g, start, step, k, src[k]);
      out0[k] += c;
      out1[k] += c;
    }
  }
}

// Read, interpolate (fixed fraction f from row a) and accumulate in one pass.
template <FadeKind kKind>
inline __attribute__((always_inline)) void DirectBody(const double* a, double f, double g,
                                                      double start, double step, double* out0,
                                                      double* out1, int n) {
  auto sample = [a, f](int k) {
    const double v = a[k] + (a[k + 1] - a[k]) * f;
    // Equal to isfinite(v) ? v : 0, in a form that vectorises.
    return v - v == 0.0 ? v : 0.0;
  };
  if (out1 == nullptr) {
    for (int k = 0; k < n; ++k) out0[k] += Contribution<kKind>(g, start, step, k, sample(k));
  } else {
    for (int k = 0; k < n; ++k) {
      const double c = Contribution<kKind>(g, start, step, k, sample(k));
      out0[k] += c;
      out1[k] += c;
    }
  }
}

inline __attribute__((always_inline)) void AccumulateSteadyLoop(const double* src, double g,
                                                                double* out0, double* out1, int n) {
  AccumulateBody<FadeKind::None>(src, g, 0.0, 0.0, out0, out1, n);
}
inline __attribute__((always_inline)) void AccumulateRampLoop(const double* src, double g,
                                                              double start, double step,
                                                              double* out0, double* out1, int n) {
  AccumulateBody<FadeKind::Ramp>(src, g, start, step, out0, out1, n);
}
inline __attribute__((always_inline)) void DirectSteadyLoop(const double* a, double f, double g,
                                                            double* out0, double* out1, int n) {
  DirectBody<FadeKind::None>(a, f, g, 0.0, 0.0, out0, out1, n);
}
inline __attribute__((always_inline)) void DirectRampLoop(const double* a, double f, double g,
                                                          double start, double step, double* out0,
                                                          double* out1, int n) {
  DirectBody<FadeKind::Ramp>(a, f, g, start, step, out0, out1, n);
}

TARVIK_DISPATCH(AccumulateSteady, (const double* src, double g, double* out0, double* out1, int n),
                (src, g, out0, out1, n))
TARVIK_DISPATCH(AccumulateRamp,
                (const double* src, double g, double start, double step, double* out0, double* out1,
                 int n),
                (src, g, start, step, out0, out1, n))
TARVIK_DISPATCH(DirectSteady,
                (const double* a, double f, double g, double* out0, double* out1, int n),
                (a, f, g, out0, out1, n))
TARVIK_DISPATCH(DirectRamp,
                (const double* a, double f, double g, double start, double step, double* out0,
                 double* out1, int n),
                (a, f, g, start, step, out0, out1, n))

template <FadeKind kKind>
void Accumulate(const double* src, double g, double start, double step, double* out0, double* out1,
                int n) {
  if constexpr (kKind == FadeKind::None) {
    AccumulateSteady(src, g, out0, out1, n);
  } else if constexpr (kKind == FadeKind::Ramp) {
    AccumulateRamp(src, g, start, step, out0, out1, n);
  } else {
    AccumulateBody<kKind>(src, g, start, step, out0, out1, n);
  }
}

// Ring position of output sample 0 of a block read of n samples at delayMs, computed exactly
// as SimpleDelay::readBlockAt computes it; in [0, C].
inline double ReadStart(const SimpleDelay& line, int n, double delayMs) {
  const double capacity = static_cast<double>(line.buffer.size());
  const double seconds = (std::isfinite(delayMs) && delayMs >= 0.0) ? delayMs / 1000.0 : 0.0;
  double delaySamples = static_cast<double>(line.sampleRate) * seconds;
  if (!std::isfinite(delaySamples)) delaySamples = 0.0;
  const double p0 = static_cast<double>(line.writeIndex) - static_cast<double>(n) - delaySamples;
  // For -C < p0 < 0 the remainder of p0 by C is p0 itself; select instead of branching, as
  // the sign varies from echo to echo.
  const double p = p0 < 0.0 ? p0 + capacity : p0;
  if (p >= 0.0 && p < capacity && p0 > -capacity) return p;
  double r = std::fmod(p0, capacity);
  if (r < 0.0) r += capacity;
  return r;
}

inline std::uint64_t ExponentBits(double v) {
  return std::bit_cast<std::uint64_t>(v) >> 52;
}

// Fused read, interpolation and accumulation of one unfiltered echo, for a block whose read
// positions p, p + 1, ... need no wrap and are all exact (p whole, or every position in the
// binade of p), so the fraction is the same for every sample and each output equals what
// readBlockAt followed by the multiply-add gives. Returns false when the block does not
// qualify; the caller then takes the general path.
template <FadeKind kKind>
bool AccumulateDirect(const SimpleDelay& line, double p, double g, double start, double step,
                      double* out0, double* out1, int n) {
  const double capacity = static_cast<double>(line.buffer.size());
  const double last = p + static_cast<double>(n - 1);
  if (!(last < capacity - 1.0)) return false;
  if (n > 1 && p != std::floor(p) && !(p >= 1.0 && ExponentBits(p) == ExponentBits(last))) {
    return false;
  }

  const std::int32_t i0 = static_cast<std::int32_t>(p);
  const double f = p - static_cast<double>(i0);
  const double* a = line.buffer.data() + i0;
  if constexpr (kKind == FadeKind::None) {
    DirectSteady(a, f, g, out0, out1, n);
  } else if constexpr (kKind == FadeKind::Ramp) {
    DirectRamp(a, f, g, start, step, out0, out1, n);
  } else {
    DirectBody<kKind>(a, f, g, start, step, out0, out1, n);
  }
  return true;
}

// Ring reads are scattered over seconds of audio; fetching the rows of the echoes a few
// places ahead hides most of the cache misses.
constexpr std::size_t kLookahead = 8;  // a power of two

}  // namespace

template <int kFade>
void AdvancedRoomSimulation::RenderBatchAs(ImpulseBatch& batch, double** outputs, int n,
                                           double start, double step) {
  constexpr FadeKind kKind = static_cast<FadeKind>(kFade);
  double* const out0 = outputs[0];
  double* const out1 = outputs[1];
  const bool toBoth = listenerMode == ARS_LISTENER_MONO;
  double* const work = scratch.data();
  const std::size_t count = batch.impulses.size();
  const ARS_Impulse* const impulses = batch.impulses.data();
  auto lineOf = [this](const ARS_Impulse& impulse) -> const SimpleDelay& {
    const int source = impulse.sourceIndex;
    return delayLines[(source == 0 || source == 1) ? source : 0];
  };
  // Read positions are computed kLookahead echoes ahead, and their rows prefetched.
  double starts[kLookahead];
  auto plan = [&](std::size_t i) {
    const SimpleDelay& line = lineOf(impulses[i]);
    if (line.buffer.empty()) return;
    const double p = ReadStart(line, n, impulses[i].delay * 1000.0);
    starts[i % kLookahead] = p;
    const std::size_t row = std::min(static_cast<std::size_t>(p), line.buffer.size() - 1);
    const char* at = reinterpret_cast<const char*>(line.buffer.data() + row);
    const int span = std::min(n + 1, 128);  // doubles; the hardware prefetcher does the rest
    for (int b = 0; b < span; b += 8) __builtin_prefetch(at + b * sizeof(double));
  };
  for (std::size_t i = 0; i < kLookahead && i < count; ++i) plan(i);

  for (std::size_t i = 0; i < count; ++i) {
    const double p = starts[i % kLookahead];
    if (i + kLookahead < count) plan(i + kLookahead);
    const ARS_Impulse& impulse = impulses[i];
    const double g = impulse.amplitude * ambienceLevel * wetLevel;
    if (std::fabs(g) < kGainGate) continue;

    // An echo whose own output is missing adds nothing, in mono mode too and also while
    // fading: otherwise a fade would briefly send it to the other output, which neither
    // batch does in the steady state.
    double* own = impulse.listenerIndex > 0 ? out1 : out0;
    double* other = nullptr;
    if (own != nullptr && toBoth) {
      own = out0 != nullptr ? out0 : out1;
      other = (out0 != nullptr && out1 != nullptr) ? out1 : nullptr;
    }

    const SimpleDelay& line = lineOf(impulse);
    const bool lowpass = impulse.lowpassHz < kLowpassOff && i < batch.lowpassFilters.size();
    const bool highpass = impulse.highpassHz > kHighpassOff && i < batch.highpassFilters.size();
    if (!lowpass && !highpass) {
      if (own == nullptr || line.buffer.empty()) continue;  // would add silence or nothing
      if (AccumulateDirect<kKind>(line, p, g, start, step, own, other, n)) continue;
    }

    // The filters run on every audible echo, heard or not, so their histories stay those of
    // a continuous signal when the output comes back.
    line.readBlockAt(work, n, impulse.delay * 1000.0);
    if (lowpass) batch.lowpassFilters[i].processBlock(work, n);
    if (highpass) batch.highpassFilters[i].processBlock(work, n);
    if (own == nullptr) continue;
    Accumulate<kKind>(work, g, start, step, own, other, n);
  }
}

void AdvancedRoomSimulation::RenderBatch(ImpulseBatch& batch, double** outputs, int n, int fade,
                                         int fadePos, int fadeLength) {
  if (fade == 0) {
    RenderBatchAs<static_cast<int>(FadeKind::None)>(batch, outputs, n, 0.0, 0.0);
    return;
  }
  const double r = 1.0 / static_cast<double>(fadeLength);
  const double last = static_cast<double>(n - 1);
  // The weights are monotonic in k: when the last one needs no limit, none does.
  if (fade < 0) {
    const double start = std::min(1.0, std::max(0.0, (fadeLength - fadePos) * r));
    if (start - last * r > 0.0) {
      RenderBatchAs<static_cast<int>(FadeKind::Ramp)>(batch, outputs, n, start, -r);
    } else {
      RenderBatchAs<static_cast<int>(FadeKind::Out)>(batch, outputs, n, start, r);
    }
  } else {
    const double start = fadePos * r;
    if (start + last * r < 1.0) {
      RenderBatchAs<static_cast<int>(FadeKind::Ramp)>(batch, outputs, n, start, r);
    } else {
      RenderBatchAs<static_cast<int>(FadeKind::In)>(batch, outputs, n, start, r);
    }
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
