// Real-time renderer (audio thread): the delayed, filtered and scaled input of every impulse
// of the current batch, crossfaded from the previous batch after a publication.
//
// Echoes with filters are rendered as the delay line reads them, in batch order, straight
// into the outputs. Echoes without filters (all of them in the plug-in's rooms) are taps:
// visited per output in the order of the batch's plan (by delay line, then delay), so that
// neighbouring reads share cache lines, each adding its interpolated read into per-output
// sums held in vector registers, a tile of samples at a time. The sums are weighted by the
// crossfade once and added to the outputs. The order of the sums differs from the batch
// order, so the result equals the batch-order sum within rounding; it is the same for every
// instruction-set build and every block.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "ARS_InstructionSet.h"
#include "AdvancedRoomSimulation.h"

namespace {

constexpr double kGainGate = 1e-8;       // impulses quieter than this cost nothing
constexpr double kLowpassOff = 20000.0;  // Hz at or above which the low-pass is not run
constexpr double kHighpassOff = 20.0;    // Hz at or below which the high-pass is not run
constexpr int kChunk = 256;              // samples accumulated per pass over the taps

// ---------------------------------------------------------------------------------------
// Instruction-set builds

// The build compiles this file without contraction into fused multiply-adds (AVX-512
// processors have them), so every build computes the same terms.
#if defined(__GNUC__) && defined(__x86_64__)
#define TARVIK_AVX2 __attribute__((target("avx2")))
#define TARVIK_AVX512 __attribute__((target("avx512f,avx512vl")))
ARS_InstructionSet DetectInstructionSet() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
    return ARS_InstructionSet::Avx512;
  }
  if (__builtin_cpu_supports("avx2")) return ARS_InstructionSet::Avx2;
  return ARS_InstructionSet::Generic;
}
#else
#define TARVIK_AVX2
#define TARVIK_AVX512
ARS_InstructionSet DetectInstructionSet() {
  return ARS_InstructionSet::Generic;
}
#endif

const ARS_InstructionSet kBestSet = DetectInstructionSet();
std::atomic<ARS_InstructionSet> gActiveSet{kBestSet};

// ---------------------------------------------------------------------------------------
// Weights and routing

// How the samples of one batch are weighted in this block: not at all, fading out
// (max(0, start - k step)) or fading in (min(1, start + k step)), k the block's sample.
struct Fade {
  enum Kind { None, Out, In } kind = None;
  double start = 0.0;
  double step = 0.0;

  double At(int k) const {
    if (kind == Out) return std::max(0.0, start - k * step);
    if (kind == In) return std::min(1.0, start + k * step);
    return 1.0;
  }
};

// The outputs an echo of `listenerIndex` adds to: its own (outputs[1] for listener 1 and up,
// else outputs[0]), and in mono mode every output there is. An echo whose own output is
// missing adds nothing, in mono mode too and also while fading: otherwise a fade would
// briefly send it to the other output, which neither batch does in the steady state.
struct Route {
  double* own = nullptr;
  double* other = nullptr;
};

Route RouteOf(int listenerIndex, double* const out[2], bool toBoth) {
  Route r;
  r.own = listenerIndex > 0 ? out[1] : out[0];
  if (r.own != nullptr && toBoth) {
    r.own = out[0] != nullptr ? out[0] : out[1];
    r.other = (out[0] != nullptr && out[1] != nullptr) ? out[1] : nullptr;
  }
  return r;
}

int LineOf(int sourceIndex) {
  return (sourceIndex == 0 || sourceIndex == 1) ? sourceIndex : 0;
}

// What every pass over one batch in one block shares.
struct BatchPass {
  AdvancedRoomSimulation::ImpulseBatch* batch;  // its filter histories advance
  const SimpleDelay* lines;                     // the engine's two delay lines
  double ambienceLevel;
  double wetLevel;
  bool toBoth;  // listener mode 0: every echo feeds both outputs
  double* out[2];
  double* work;  // n samples for the delay line's block read
  Fade fade;
  int n;
};

// One echo the way the delay line reads it: block read, its filters (each run once over the
// block, continuing their histories), then (g x weight) x sample added to its outputs.
// The filters run on every audible echo, heard or not, so their histories stay those of a
// continuous signal when the output comes back.
void RenderEchoAsRead(const BatchPass& pass, const ARS_Impulse& impulse, double g,
                      rcFilter* lowpass, rcFilter* highpass) {
  const int n = pass.n;
  double* const work = pass.work;
  pass.lines[LineOf(impulse.sourceIndex)].readBlockAt(work, n, impulse.delay * 1000.0);
  if (lowpass != nullptr) lowpass->processBlock(work, n);
  if (highpass != nullptr) highpass->processBlock(work, n);
  const Route route = RouteOf(impulse.listenerIndex, pass.out, pass.toBoth);
  if (route.own == nullptr) return;
  for (double* out : {route.own, route.other}) {
    if (out == nullptr) continue;
    if (pass.fade.kind == Fade::None) {
      for (int k = 0; k < n; ++k) out[k] += g * work[k];
    } else {
      for (int k = 0; k < n; ++k) out[k] += (g * pass.fade.At(k)) * work[k];
    }
  }
}

// Echo i of the batch with its filters, as read by the delay line.
void RenderImpulseAsRead(const BatchPass& pass, std::size_t i) {
  AdvancedRoomSimulation::ImpulseBatch& batch = *pass.batch;
  const ARS_Impulse& impulse = batch.impulses[i];
  const double g = impulse.amplitude * pass.ambienceLevel * pass.wetLevel;
  if (!(std::fabs(g) >= kGainGate)) return;  // under the gate, or not a number
  rcFilter* lowpass = impulse.lowpassHz < kLowpassOff && i < batch.lowpassFilters.size()
                          ? &batch.lowpassFilters[i]
                          : nullptr;
  rcFilter* highpass = impulse.highpassHz > kHighpassOff && i < batch.highpassFilters.size()
                           ? &batch.highpassFilters[i]
                           : nullptr;
  RenderEchoAsRead(pass, impulse, g, lowpass, highpass);
}

// ---------------------------------------------------------------------------------------
// Taps: echoes without filters

using Taps = ARS_RenderPlan::Taps;

// The lanes of one instruction set's vectors of doubles, with the integer vectors of the
// same lane count.
template <int kWidth>
struct Lanes {
  typedef double V __attribute__((vector_size(8 * kWidth)));
  typedef double Unaligned __attribute__((vector_size(8 * kWidth), aligned(8)));
  typedef std::int64_t Mask __attribute__((vector_size(8 * kWidth)));
  typedef std::uint64_t Bits __attribute__((vector_size(8 * kWidth)));
  typedef std::uint64_t UnalignedBits __attribute__((vector_size(8 * kWidth), aligned(8)));
  typedef std::int32_t Int __attribute__((vector_size(4 * kWidth)));
};

// Samples a block's tap reads are computed for: whole groups of 64, so every instruction-set
// build reads the same ring span. The samples past n are computed and dropped.
inline std::int64_t PaddedLength(int n) {
  return (static_cast<std::int64_t>(n) + 63) / 64 * 64;
}

// What the jobs of one delay line's taps need to know of it in one block.
struct LineView {
  const double* ring;
  double capacity;
  double rate;
  double base;        // writeIndex - n
  double lastReal;    // n - 1
  double lastPadded;  // padded length - 1
  bool single;        // n == 1
};

LineView ViewOf(const SimpleDelay& line, int n) {
  return {line.buffer.data(),
          static_cast<double>(line.buffer.size()),
          static_cast<double>(line.sampleRate),
          static_cast<double>(line.writeIndex) - static_cast<double>(n),
          static_cast<double>(n - 1),
          static_cast<double>(PaddedLength(n) - 1),
          n == 1};
}

// Tap t's job for this block. g is the gain (amplitude x ambience x wet); under the gate
// it becomes 0, so the tap adds zeros. The ring position p of sample 0 is computed exactly as
// SimpleDelay::readBlockAt computes it. The read is an exact shift of the ring when it does
// not wrap (over the padded length) and every position p, p + 1, ... is exact, so each
// sample interpolates ring[i + k] and ring[i + k + 1] with the fraction f of p:
// w0 = g (1 - f), w1 = g f. Otherwise the tap is stepped (read 0, w0 = p, w1 = g).
//
// The positions are exact when p is whole, or p >= 1 and p is a multiple of the unit in the
// last place of p + n - 1 (the largest position): its bits below that unit are zero. The
// exponent of the rounded p + n - 1 is never below that of the exact sum, so the test errs
// only towards stepping.
void PlanTap(Taps& taps, std::size_t t, const LineView& v, double gainScale) {
  double g = taps.amplitude[t] * gainScale;
  if (!(std::fabs(g) >= kGainGate)) g = 0.0;
  double delaySamples = v.rate * taps.seconds[t];
  if (!(delaySamples - delaySamples == 0.0)) delaySamples = 0.0;  // not finite
  const double p0 = v.base - delaySamples;
  double p = p0 < 0.0 ? p0 + v.capacity : p0;
  if (!(p >= 0.0 && p < v.capacity && p0 > -v.capacity)) {
    p = std::fmod(p0, v.capacity);
    if (p < 0.0) p += v.capacity;
  }
  const std::int32_t i = static_cast<std::int32_t>(p);
  const double f = p - static_cast<double>(i);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(p);
  const std::uint64_t shift = (std::bit_cast<std::uint64_t>(p + v.lastReal) >> 52) - (bits >> 52);
  const bool exact =
      p + v.lastPadded < v.capacity - 1.0 &&
      (v.single || f == 0.0 || (p >= 1.0 && (bits & ((std::uint64_t{1} << shift) - 1)) == 0));
  if (exact) {
    taps.read[t] = reinterpret_cast<std::uintptr_t>(v.ring + i);
    taps.w0[t] = g * (1.0 - f);
    taps.w1[t] = g * f;
  } else {
    taps.read[t] = 0;
    taps.w0[t] = p;
    taps.w1[t] = g;
  }
}

// Whether every lane of a mask of 2 or 4 lanes is set.
template <typename M>
inline __attribute__((always_inline)) bool AllLanes(const M& mask) {
  M m = mask;
  if constexpr (sizeof(M) == 32) {
    m &= __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m &= __builtin_shufflevector(m, m, 1, 0, 3, 2);
  } else {
    m &= __builtin_shufflevector(m, m, 1, 0);
  }
  return m[0] != 0;
}

// PlanTap for taps [first, last) of one delay line, W at a time with the same arithmetic;
// lanes that need the remainder of a position far outside the ring go one by one.
template <int W>
inline __attribute__((always_inline)) void PlanTaps(Taps& taps, std::size_t first, std::size_t last,
                                                    const LineView& v, double gainScale) {
  using L = Lanes<W>;
  using V = typename L::V;
  using U = typename L::Unaligned;
  using M = typename L::Mask;
  using B = typename L::Bits;
  std::size_t t = first;
  for (; t + W <= last; t += W) {
    V g = *reinterpret_cast<const U*>(&taps.amplitude[t]) * gainScale;
    const M loud = reinterpret_cast<V>(reinterpret_cast<B>(g) & 0x7fffffffffffffffULL) >= kGainGate;
    g = reinterpret_cast<V>(reinterpret_cast<M>(g) & loud);
    V delaySamples = *reinterpret_cast<const U*>(&taps.seconds[t]) * v.rate;
    delaySamples = reinterpret_cast<V>(reinterpret_cast<M>(delaySamples) &
                                       (delaySamples - delaySamples == 0.0));
    const V p0 = v.base - delaySamples;
    const V p = p0 < 0.0 ? p0 + v.capacity : p0;
    // As in PlanTap: p0 > -C makes p >= 0, and p = C is outside.
    const M inside = (p < v.capacity) & (p0 > -v.capacity);
    // Lanes outside are redone below; 0 keeps their conversion in range meanwhile.
    const typename L::Int i = __builtin_convertvector(inside ? p : 0.0, typename L::Int);
    const V f = p - __builtin_convertvector(i, V);
    const B bits = reinterpret_cast<B>(p);
    const M atLeastOne = p >= 1.0;
    const B shift = ((reinterpret_cast<B>(p + v.lastReal) >> 52) - (bits >> 52)) &
                    reinterpret_cast<B>(atLeastOne);
    const M lowBitsClear = atLeastOne & ((bits & (((B{} + 1) << shift) - 1)) == 0);
    const M exact = (p + v.lastPadded < v.capacity - 1.0) &
                    ((v.single ? M{} - 1 : M{}) | (f == 0.0) | lowBitsClear);
    const B at =
        reinterpret_cast<std::uintptr_t>(v.ring) + __builtin_convertvector(i, B) * sizeof(double);
    const B read = at & reinterpret_cast<B>(exact);
    const V w0 = exact ? g * (1.0 - f) : p;
    const V w1 = exact ? g * f : g;
    *reinterpret_cast<typename L::UnalignedBits*>(&taps.read[t]) = read;
    *reinterpret_cast<U*>(&taps.w0[t]) = w0;
    *reinterpret_cast<U*>(&taps.w1[t]) = w1;
    if (__builtin_expect(!AllLanes(inside), 0)) {
      for (int k = 0; k < W; ++k) {
        if (!inside[k]) PlanTap(taps, t + k, v, gainScale);
      }
    }
  }
  for (; t < last; ++t) PlanTap(taps, t, v, gainScale);
}

// The jobs of one output's taps for this block.
template <int W>
inline __attribute__((always_inline)) void PlanOutput(Taps& taps, const SimpleDelay* lines,
                                                      double gainScale, int n) {
  // An empty ring reads zeros: its taps are stepped and add nothing.
  const std::size_t count = taps.seconds.size();
  for (int l = 0; l < 2; ++l) {
    const std::size_t first = l == 0 ? 0 : taps.lineEnd;
    const std::size_t last = l == 0 ? taps.lineEnd : count;
    if (lines[l].buffer.empty()) {
      for (std::size_t t = first; t < last; ++t) {
        taps.read[t] = 0;
        taps.w0[t] = 0.0;
        taps.w1[t] = 0.0;
      }
      continue;
    }
    PlanTaps<W>(taps, first, last, ViewOf(lines[l], n), gainScale);
  }
}

// One tap's term for ring samples a and b: the interpolated read g x (a + (b - a) f) within
// rounding, as two products and two sums.
inline double TapTerm(double w0, double w1, double a, double b) {
  return w0 * a + w1 * b;
}

// A stepped tap's terms for block samples [from, to), its positions stepped as
// SimpleDelay::readBlockAt steps them (p + 1 per sample, wrapped into [0, C)) from w0, the
// position at sample `from`; leaves in w0 the position at sample `to`. The positions run in
// stretches that are exact shifts of the ring, ended by a wrap, the ring's last sample (read
// with ring[0]) or a step into the next binade that rounds; each stretch is added with its
// whole part and fraction like the vector loop, so which of the two runs never changes the
// sound.
__attribute__((noinline)) void AddStepped(const SimpleDelay& line, double& w0, double g,
                                          double* acc, int from, int to) {
  if (line.buffer.empty()) return;
  const double capacity = static_cast<double>(line.buffer.size());
  const std::int32_t capacityInt = static_cast<std::int32_t>(line.buffer.size());
  const double* ring = line.buffer.data();
  double p = w0;
  for (int k = from; k < to;) {
    // Negative first: p + C can round up to exactly C for a tiny negative p.
    if (p < 0.0) p += capacity;
    if (p >= capacity) p -= capacity;
    const std::int32_t i = static_cast<std::int32_t>(p);
    const double f = p - static_cast<double>(i);
    const double a = g * (1.0 - f);
    const double b = g * f;
    if (i + 1 == capacityInt) {
      acc[k - from] += TapTerm(a, b, ring[i], ring[0]);
      p += 1.0;
      ++k;
      continue;
    }
    // Samples whose positions p, p + 1, ... stay exact and below the ring's last sample.
    std::int64_t run = std::min<std::int64_t>(to - k, capacityInt - 1 - i);
    if (f != 0.0) {
      // A fraction survives the steps up to the next power of two above p (exactly
      // 2^exponent); below 1, one step.
      const double next =
          std::bit_cast<double>(((std::bit_cast<std::uint64_t>(p) >> 52) + 1) << 52);
      run =
          p < 1.0 ? 1 : std::min<std::int64_t>(run, static_cast<std::int64_t>(std::ceil(next - p)));
    }
    const double* const x = ring + i;
    double* const out = acc + (k - from);
    for (std::int64_t m = 0; m < run; ++m) out[m] += TapTerm(a, b, x[m], x[m + 1]);
    p = (p + static_cast<double>(run - 1)) + 1.0;
    k += static_cast<int>(run);
  }
  w0 = p;
}

// Adds taps [first, last) of one output to acc, which holds block samples
// [from, from + W x R), in registers: each lane sums the taps' terms in order, whatever the
// vector width.
template <int W, int R>
inline __attribute__((always_inline)) void AddGroup(Taps& taps, std::size_t first, std::size_t last,
                                                    const SimpleDelay* lines, double* acc, int from,
                                                    int n) {
  using V = typename Lanes<W>::V;
  using U = typename Lanes<W>::Unaligned;
  constexpr int kTile = W * R;
  V sum[R];
  for (int r = 0; r < R; ++r) sum[r] = *reinterpret_cast<const V*>(acc + r * W);
  for (std::size_t t = first; t < last; ++t) {
    const std::uintptr_t read = taps.read[t];
    if (__builtin_expect(read == 0, 0)) {
      for (int r = 0; r < R; ++r) *reinterpret_cast<V*>(acc + r * W) = sum[r];
      AddStepped(lines[t < taps.lineEnd ? 0 : 1], taps.w0[t], taps.w1[t], acc, from,
                 std::min(from + kTile, n));
      for (int r = 0; r < R; ++r) sum[r] = *reinterpret_cast<const V*>(acc + r * W);
      continue;
    }
    const double* const a = reinterpret_cast<const double*>(read) + from;
    const double s0 = taps.w0[t];
    const double s1 = taps.w1[t];
    V w0, w1;
    if constexpr (W == 4) {
      w0 = V{s0, s0, s0, s0};
      w1 = V{s1, s1, s1, s1};
    } else {
      w0 = V{s0, s0};
      w1 = V{s1, s1};
    }
    for (int r = 0; r < R; ++r) {
      const V x = *reinterpret_cast<const U*>(a + r * W);
      const V y = *reinterpret_cast<const U*>(a + r * W + 1);
      sum[r] += w0 * x + w1 * y;
    }
  }
  for (int r = 0; r < R; ++r) *reinterpret_cast<V*>(acc + r * W) = sum[r];
}

// One batch's taps in one block: the jobs (planOutput), then the block in chunks of kChunk
// samples, each summed into acc[output] (aligned, kChunk samples; null for a missing output)
// and handed to `mix`. Within a chunk, group g of every output is added to all of the
// chunk's tiles before group g + 1.
template <int W, int R, typename Plan, typename Mix>
inline __attribute__((always_inline)) void AddTaps(ARS_RenderPlan& plan, const SimpleDelay* lines,
                                                   double gainScale, int n, double* const acc[2],
                                                   Plan&& planOutput, Mix&& mix) {
  constexpr int kTile = W * R;
  std::size_t groups = 0;
  for (int o = 0; o < 2; ++o) {
    if (acc[o] == nullptr) continue;
    planOutput(plan.taps[o], lines, gainScale, n);
    const std::size_t count = plan.taps[o].seconds.size();
    groups =
        std::max(groups, (count + ARS_RenderPlan::kGroupTaps - 1) / ARS_RenderPlan::kGroupTaps);
  }
  for (int c0 = 0; c0 < n; c0 += kChunk) {
    const int m = std::min(kChunk, n - c0);
    for (int o = 0; o < 2; ++o) {
      if (acc[o] != nullptr) std::fill_n(acc[o], PaddedLength(m), 0.0);
    }
    for (std::size_t g = 0; g < groups; ++g) {
      for (int o = 0; o < 2; ++o) {
        if (acc[o] == nullptr) continue;
        Taps& taps = plan.taps[o];
        const std::size_t first = g * ARS_RenderPlan::kGroupTaps;
        const std::size_t last = std::min(first + ARS_RenderPlan::kGroupTaps, taps.seconds.size());
        if (first >= last) continue;
        for (int t0 = 0; t0 < m; t0 += kTile) {
          AddGroup<W, R>(taps, first, last, lines, acc[o] + t0, c0 + t0, n);
        }
      }
    }
    mix(c0, m);
  }
}

// out[c0 + k] += weight(c0 + k) x sum[k] for k < m.
void AddWeighted(double* out, const double* sum, const Fade& fade, int c0, int m) {
  double* const o = out + c0;
  switch (fade.kind) {
    case Fade::None:
      for (int k = 0; k < m; ++k) o[k] += sum[k];
      break;
    case Fade::Out:
      for (int k = 0; k < m; ++k) o[k] += std::max(0.0, fade.start - (c0 + k) * fade.step) * sum[k];
      break;
    case Fade::In:
      for (int k = 0; k < m; ++k) o[k] += std::min(1.0, fade.start + (c0 + k) * fade.step) * sum[k];
      break;
  }
}

// The chunk's sums, weighted by the fade, added to the outputs.
struct MixSums {
  const BatchPass* pass;
  double* const* acc;
  void operator()(int c0, int m) const {
    double* const* out = pass->out;
    if (pass->toBoth) {
      // Mono mode: the echoes of every listener whose output is there feed every output.
      double* sum = acc[0] != nullptr ? acc[0] : acc[1];
      if (acc[0] != nullptr && acc[1] != nullptr) {
        for (int k = 0; k < m; ++k) acc[0][k] += acc[1][k];
      }
      for (int o = 0; o < 2; ++o) {
        if (out[o] != nullptr) AddWeighted(out[o], sum, pass->fade, c0, m);
      }
    } else {
      for (int o = 0; o < 2; ++o) {
        if (acc[o] != nullptr) AddWeighted(out[o], acc[o], pass->fade, c0, m);
      }
    }
  }
};

// Per instruction set: vector width in doubles, and registers of sums per tile (at most 64
// samples, which divides kChunk). The AVX-512 build keeps 256-bit vectors and uses its 32
// registers for a tile twice as long: unaligned 512-bit reads straddle cache lines nearly
// always, and it runs faster so. The jobs are planned in a function of their own, which
// keeps its constants in registers.
TARVIK_AVX512 __attribute__((noinline)) void PlanOutputAvx512(Taps& taps, const SimpleDelay* lines,
                                                              double gainScale, int n) {
  PlanOutput<4>(taps, lines, gainScale, n);
}
TARVIK_AVX512 void RenderTapsAvx512(ARS_RenderPlan& plan, const BatchPass& pass, double gainScale,
                                    double* const acc[2]) {
  AddTaps<4, 16>(plan, pass.lines, gainScale, pass.n, acc, PlanOutputAvx512, MixSums{&pass, acc});
}
TARVIK_AVX2 __attribute__((noinline)) void PlanOutputAvx2(Taps& taps, const SimpleDelay* lines,
                                                          double gainScale, int n) {
  PlanOutput<4>(taps, lines, gainScale, n);
}
TARVIK_AVX2 void RenderTapsAvx2(ARS_RenderPlan& plan, const BatchPass& pass, double gainScale,
                                double* const acc[2]) {
  AddTaps<4, 8>(plan, pass.lines, gainScale, pass.n, acc, PlanOutputAvx2, MixSums{&pass, acc});
}
__attribute__((noinline)) void PlanOutputGeneric(Taps& taps, const SimpleDelay* lines,
                                                 double gainScale, int n) {
  PlanOutput<2>(taps, lines, gainScale, n);
}
void RenderTapsGeneric(ARS_RenderPlan& plan, const BatchPass& pass, double gainScale,
                       double* const acc[2]) {
  AddTaps<2, 8>(plan, pass.lines, gainScale, pass.n, acc, PlanOutputGeneric, MixSums{&pass, acc});
}

// Renders one batch: its filtered echoes as read by the delay line, then its taps.
void RenderBatch(const BatchPass& pass, ARS_InstructionSet set) {
  AdvancedRoomSimulation::ImpulseBatch& batch = *pass.batch;
  if (batch.impulses.empty()) return;
  ARS_RenderPlan& plan = batch.plan;
  if (!plan.ready || plan.impulseCount != batch.impulses.size()) {
    // No plan for this batch: every echo as read, in batch order.
    for (std::size_t i = 0; i < batch.impulses.size(); ++i) RenderImpulseAsRead(pass, i);
    return;
  }
  for (const std::int32_t i : plan.filtered) {
    RenderImpulseAsRead(pass, static_cast<std::size_t>(i));
  }

  // The gain of a tap is amplitude x ambience x wet, in that order. A tap whose own output
  // is missing adds nothing.
  const double gainScale = pass.ambienceLevel * pass.wetLevel;
  alignas(64) double sums[2][kChunk];
  double* const acc[2] = {
      pass.out[0] != nullptr && !plan.taps[0].seconds.empty() ? sums[0] : nullptr,
      pass.out[1] != nullptr && !plan.taps[1].seconds.empty() ? sums[1] : nullptr};
  if (acc[0] == nullptr && acc[1] == nullptr) return;
  switch (set) {
    case ARS_InstructionSet::Avx512:
      RenderTapsAvx512(plan, pass, gainScale, acc);
      break;
    case ARS_InstructionSet::Avx2:
      RenderTapsAvx2(plan, pass, gainScale, acc);
      break;
    default:
      RenderTapsGeneric(plan, pass, gainScale, acc);
      break;
  }
}

}  // namespace

ARS_InstructionSet ARS_BestInstructionSet() {
  return kBestSet;
}

ARS_InstructionSet ARS_ActiveInstructionSet() {
  return gActiveSet.load(std::memory_order_relaxed);
}

ARS_InstructionSet ARS_UseInstructionSet(ARS_InstructionSet wanted) {
  const ARS_InstructionSet set =
      static_cast<int>(wanted) <= static_cast<int>(kBestSet) ? wanted : kBestSet;
  gActiveSet.store(set, std::memory_order_relaxed);
  return set;
}

const char* ARS_InstructionSetName(ARS_InstructionSet set) {
  switch (set) {
    case ARS_InstructionSet::Avx512:
      return "AVX-512";
    case ARS_InstructionSet::Avx2:
      return "AVX2";
    default:
      return "generic";
  }
}

void AdvancedRoomSimulation::PrepareBatch(ImpulseBatch& batch) {
  ARS_RenderPlan& plan = batch.plan;
  plan = ARS_RenderPlan{};
  struct Entry {
    int line;
    double seconds;
    std::size_t index;
  };
  std::vector<Entry> entries[2];
  const std::size_t count = batch.impulses.size();
  for (std::size_t i = 0; i < count; ++i) {
    const ARS_Impulse& impulse = batch.impulses[i];
    const bool lowpass = impulse.lowpassHz < kLowpassOff && i < batch.lowpassFilters.size();
    const bool highpass = impulse.highpassHz > kHighpassOff && i < batch.highpassFilters.size();
    if (lowpass || highpass) {
      plan.filtered.push_back(static_cast<std::int32_t>(i));
      continue;
    }
    // The delay line reads at delay x 1000 ms, back in seconds; a bad delay reads at 0.
    const double delayMs = impulse.delay * 1000.0;
    const double seconds = (std::isfinite(delayMs) && delayMs >= 0.0) ? delayMs / 1000.0 : 0.0;
    entries[impulse.listenerIndex > 0 ? 1 : 0].push_back({LineOf(impulse.sourceIndex), seconds, i});
  }
  for (int o = 0; o < 2; ++o) {
    std::sort(entries[o].begin(), entries[o].end(), [](const Entry& a, const Entry& b) {
      if (a.line != b.line) return a.line < b.line;
      if (a.seconds != b.seconds) return a.seconds < b.seconds;
      return a.index < b.index;
    });
    ARS_RenderPlan::Taps& taps = plan.taps[o];
    const std::size_t n = entries[o].size();
    taps.seconds.reserve(n);
    taps.amplitude.reserve(n);
    for (const Entry& e : entries[o]) {
      taps.seconds.push_back(e.seconds);
      taps.amplitude.push_back(batch.impulses[e.index].amplitude);
      if (e.line == 0) ++taps.lineEnd;
    }
    taps.read.assign(n, 0);
    taps.w0.assign(n, 0.0);
    taps.w1.assign(n, 0.0);
  }
  plan.impulseCount = count;
  plan.ready = true;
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

  const ARS_InstructionSet set = gActiveSet.load(std::memory_order_relaxed);
  BatchPass pass{
      &currentBatch,    delayLines,     ambienceLevel, wetLevel, listenerMode == ARS_LISTENER_MONO,
      {out[0], out[1]}, scratch.data(), Fade{},        n};
  if (!crossfadeActive) {
    RenderBatch(pass, set);
    return;
  }

  // The two weights add up to 1 at every sample of the fade.
  const std::int32_t pos = crossfadePos;
  const double r = 1.0 / static_cast<double>(crossfadeLength);
  pass.batch = &previousBatch;
  pass.fade = {Fade::Out, std::min(1.0, std::max(0.0, (crossfadeLength - pos) * r)), r};
  RenderBatch(pass, set);
  pass.batch = &currentBatch;
  pass.fade = {Fade::In, pos * r, r};
  RenderBatch(pass, set);

  const std::int64_t next = static_cast<std::int64_t>(pos) + n;
  crossfadePos = static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
  if (next >= crossfadeLength) crossfadeActive = false;
}
