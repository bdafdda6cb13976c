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
// (max(0, start - k step)), fading in (min(1, start + k step)), along a ramp that needs no
// limit in this block (start + k step, step signed), or by a table holding one of those
// weights per sample, filled once per batch and block.
enum class FadeKind { None, Out, In, Ramp, Table };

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
inline double Contribution(double g, double start, double step, const double* weights, int k,
                           double v) {
  if constexpr (kKind == FadeKind::None) {
    return g * v;
  } else if constexpr (kKind == FadeKind::Table) {
    return (g * weights[k]) * v;
  } else {
    return (g * Weight<kKind>(start, step, k)) * v;
  }
}

// The echo loops are also built for AVX2 and AVX-512 and picked at run time where the
// processor has them. Only the vector width changes: no fused multiply-add (AVX2 alone has
// none, and the AVX-512 build has contraction switched off), so every result stays the same.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARVIK_AVX2 __attribute__((target("avx2")))
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#if defined(__clang__)
// No per-function switch for contraction here: no AVX-512 build.
#define TARVIK_AVX512 TARVIK_AVX2
constexpr bool kHasAvx512 = false;
#else
#define TARVIK_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
const bool kHasAvx512 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") != 0;
}();
#endif
#else
#define TARVIK_AVX2
#define TARVIK_AVX512
constexpr bool kHasAvx2 = false;
constexpr bool kHasAvx512 = false;
#endif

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

// Fused read, interpolation and accumulation of one unfiltered echo at ring position p, for a
// block whose read positions p, p + 1, ... need no wrap and are all exact (p whole, or every
// position in the binade of p), so the fraction is the same for every sample and each output
// equals what readBlockAt followed by the multiply-add gives. Returns false when the block
// does not qualify; the caller then takes the general path.
template <FadeKind kKind>
inline __attribute__((always_inline)) bool AccumulateDirect(const SimpleDelay& line, double p,
                                                            double g, double start, double step,
                                                            const double* weights, double* out0,
                                                            double* out1, int n) {
  const double capacity = static_cast<double>(line.buffer.size());
  const double last = p + static_cast<double>(n - 1);
  if (!(last < capacity - 1.0)) return false;
  if (n > 1 && p != std::floor(p) && !(p >= 1.0 && ExponentBits(p) == ExponentBits(last))) {
    return false;
  }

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
      out0[k] += Contribution<kKind>(g, start, step, weights, k, sample(k));
    }
  } else {
    for (int k = 0; k < n; ++k) {
      const double c = Contribution<kKind>(g, start, step, weights, k, sample(k));
      out0[k] += c;
      out1[k] += c;
    }
  }
  return true;
}

// out0[k] (and out1[k]) += the contribution of src[k].
template <FadeKind kKind>
inline __attribute__((always_inline)) void Accumulate(const double* src, double g, double start,
                                                      double step, const double* weights,
                                                      double* out0, double* out1, int n) {
  if (out1 == nullptr) {
    for (int k = 0; k < n; ++k) out0[k] += Contribution<kKind>(g, start, step, weights, k, src[k]);
  } else {
    for (int k = 0; k < n; ++k) {
      const double c = Contribution<kKind>(g, start, step, weights, k, src[k]);
      out0[k] += c;
      out1[k] += c;
    }
  }
}

// Ring reads are scattered over seconds of audio; fetching the rows of the echoes a few
// places ahead hides most of the cache misses.
constexpr std::size_t kLookahead = 8;  // a power of two

// One batch's echo loop for one block.
struct EchoPass {
  const ARS_Impulse* impulses;
  std::size_t count;
  rcFilter* lowpassFilters;
  std::size_t lowpassCount;
  rcFilter* highpassFilters;
  std::size_t highpassCount;
  const SimpleDelay* lines;  // the engine's two delay lines
  double ambienceLevel;
  double wetLevel;
  bool toBoth;  // listener mode 0: every echo feeds both outputs
  double* out0;
  double* out1;
  double* work;           // n samples for the echoes that are filtered
  const double* weights;  // n fade weights for FadeKind::Table
  double start;           // fade weight parameters for the other fade kinds
  double step;
  int n;
};

// The whole loop is built once per instruction set, so the per-echo work around the sample
// loops is compiled together with them.
template <FadeKind kKind>
inline __attribute__((always_inline)) void RenderEchoes(const EchoPass& pass) {
  const int n = pass.n;
  const ARS_Impulse* const impulses = pass.impulses;
  const std::size_t count = pass.count;
  auto lineOf = [&pass](const ARS_Impulse& impulse) -> const SimpleDelay& {
    const int source = impulse.sourceIndex;
    return pass.lines[(source == 0 || source == 1) ? source : 0];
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
    const double g = impulse.amplitude * pass.ambienceLevel * pass.wetLevel;
    if (std::fabs(g) < kGainGate) continue;

    // An echo whose own output is missing adds nothing, in mono mode too and also while
    // fading: otherwise a fade would briefly send it to the other output, which neither
    // batch does in the steady state.
    double* own = impulse.listenerIndex > 0 ? pass.out1 : pass.out0;
    double* other = nullptr;
    if (own != nullptr && pass.toBoth) {
      own = pass.out0 != nullptr ? pass.out0 : pass.out1;
      other = (pass.out0 != nullptr && pass.out1 != nullptr) ? pass.out1 : nullptr;
    }

    const SimpleDelay& line = lineOf(impulse);
    const bool lowpass = impulse.lowpassHz < kLowpassOff && i < pass.lowpassCount;
    const bool highpass = impulse.highpassHz > kHighpassOff && i < pass.highpassCount;
    if (!lowpass && !highpass) {
      if (own == nullptr || line.buffer.empty()) continue;  // would add silence or nothing
      if (AccumulateDirect<kKind>(line, p, g, pass.start, pass.step, pass.weights, own, other, n)) {
        continue;
      }
    }

    // The filters run on every audible echo, heard or not, so their histories stay those of
    // a continuous signal when the output comes back.
    line.readBlockAt(pass.work, n, impulse.delay * 1000.0);
    if (lowpass) pass.lowpassFilters[i].processBlock(pass.work, n);
    if (highpass) pass.highpassFilters[i].processBlock(pass.work, n);
    if (own == nullptr) continue;
    Accumulate<kKind>(pass.work, g, pass.start, pass.step, pass.weights, own, other, n);
  }
}

// Defines Name(pass), which runs RenderEchoes<Kind> built for the best instruction set the
// processor has.
#define TARVIK_RENDER_ECHOES(Name, Kind)                  \
  TARVIK_AVX512 void Name##Avx512(const EchoPass& pass) { \
    RenderEchoes<Kind>(pass);                             \
  }                                                       \
  TARVIK_AVX2 void Name##Avx2(const EchoPass& pass) {     \
    RenderEchoes<Kind>(pass);                             \
  }                                                       \
  void Name##Base(const EchoPass& pass) {                 \
    RenderEchoes<Kind>(pass);                             \
  }                                                       \
  void Name(const EchoPass& pass) {                       \
    if (kHasAvx512) {                                     \
      Name##Avx512(pass);                                 \
    } else if (kHasAvx2) {                                \
      Name##Avx2(pass);                                   \
    } else {                                              \
      Name##Base(pass);                                   \
    }                                                     \
  }

TARVIK_RENDER_ECHOES(RenderSteady, FadeKind::None)
TARVIK_RENDER_ECHOES(RenderWeighted, FadeKind::Table)
TARVIK_RENDER_ECHOES(RenderFadeOut, FadeKind::Out)
TARVIK_RENDER_ECHOES(RenderFadeIn, FadeKind::In)
TARVIK_RENDER_ECHOES(RenderRamp, FadeKind::Ramp)

template <FadeKind kKind>
void FillWeights(double* weights, double start, double step, int n) {
  for (int k = 0; k < n; ++k) weights[k] = Weight<kKind>(start, step, k);
}

// Longest block whose outputs are accumulated in aligned copies on the stack.
constexpr int kLocalBlock = 256;

// Whether n samples from a and n samples from b share memory.
bool Overlap(const double* a, const double* b, int n) {
  if (a == nullptr || b == nullptr) return false;
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t bytes = static_cast<std::uintptr_t>(n) * sizeof(double);
  return x < y + bytes && y < x + bytes;
}

}  // namespace

template <int kFade>
void AdvancedRoomSimulation::RenderBatchAs(ImpulseBatch& batch, double** outputs, int n,
                                           double start, double step) {
  constexpr FadeKind kKind = static_cast<FadeKind>(kFade);
  EchoPass pass{batch.impulses.data(),
                batch.impulses.size(),
                batch.lowpassFilters.data(),
                batch.lowpassFilters.size(),
                batch.highpassFilters.data(),
                batch.highpassFilters.size(),
                delayLines,
                ambienceLevel,
                wetLevel,
                listenerMode == ARS_LISTENER_MONO,
                outputs[0],
                outputs[1],
                scratch.data(),
                nullptr,
                start,
                step,
                n};
  if constexpr (kKind == FadeKind::None) {
    RenderSteady(pass);
  } else {
    // The weights go behind the samples of the filtered echoes when the work buffer has room
    // (it starts at 8192 samples, so blocks up to 4096 always do); otherwise each echo
    // computes them again.
    if (scratch.size() / 2 >= static_cast<std::size_t>(n)) {
      double* const weights = scratch.data() + n;
      FillWeights<kKind>(weights, start, step, n);
      pass.weights = weights;
      RenderWeighted(pass);
    } else if constexpr (kKind == FadeKind::Out) {
      RenderFadeOut(pass);
    } else if constexpr (kKind == FadeKind::In) {
      RenderFadeIn(pass);
    } else {
      RenderRamp(pass);
    }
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

  // A batch that waited for the previous fade to end starts its own fade now.
  TakeWaitingBatchLocked();
  // A crossfade needs at least one sample of length; rates below 20 Hz give none, and the
  // new batch then takes over at once.
  if (crossfadeActive && crossfadeLength < 1) crossfadeActive = false;

  if (!crossfadeActive && currentBatch.impulses.empty()) return;

  // The echoes accumulate into cache-line aligned copies of short output blocks: every echo
  // loads and stores each output sample, and unaligned vectors straddle cache lines. Copies
  // are exact, and each sample still sums its echoes in batch order. Overlapping outputs
  // stay in place, so an echo fed to both still adds to the shared samples twice.
  alignas(64) double local[2][kLocalBlock];
  double* target[2] = {out[0], out[1]};
  const bool copy = n <= kLocalBlock && !Overlap(out[0], out[1], n);
  if (copy) {
    for (int c = 0; c < 2; ++c) {
      if (out[c] == nullptr) continue;
      std::copy_n(out[c], n, local[c]);
      target[c] = local[c];
    }
  }

  if (!crossfadeActive) {
    RenderBatch(currentBatch, target, n, 0, 0, 0);
  } else {
    const std::int32_t pos = crossfadePos;
    RenderBatch(previousBatch, target, n, -1, pos, crossfadeLength);
    RenderBatch(currentBatch, target, n, +1, pos, crossfadeLength);
    const std::int64_t next = static_cast<std::int64_t>(pos) + n;
    crossfadePos = static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
    if (next >= crossfadeLength) crossfadeActive = false;
  }

  if (copy) {
    for (int c = 0; c < 2; ++c) {
      if (out[c] != nullptr) std::copy_n(local[c], n, out[c]);
    }
  }
}
