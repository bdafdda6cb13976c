// Renderer: delays, routing by listener mode, null channels, filters, gate, crossfade,
// block splitting and the allocation-free audio path.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ARS_InstructionSet.h"
#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"
#include "AllocationCounter.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
using Batch = AdvancedRoomSimulation::ImpulseBatch;

// Builds one echo of the given delay in seconds. Its distance follows the delay at 343 per second,
// and the default 20000 / 20 Hz filter settings sit at the edges where the renderer skips
// filtering.
ARS_Impulse Echo(double delaySeconds, double amplitude, int source = 0, int listener = 0,
                 double lowpassHz = 20000, double highpassHz = 20) {
  ARS_Impulse i;
  i.delay = delaySeconds;
  i.distance = delaySeconds * 343.0;
  i.amplitude = amplitude;
  i.lowpassHz = lowpassHz;
  i.highpassHz = highpassHz;
  i.sourceIndex = source;
  i.listenerIndex = listener;
  return i;
}

// Gives each impulse its own lowpass and highpass filter at the same index, built for rate fs. The
// batch gets no renderer plan here.
Batch MakeBatch(const std::vector<ARS_Impulse>& impulses, double fs) {
  Batch b;
  b.impulses = impulses;
  b.lowpassFilters.resize(impulses.size());
  b.highpassFilters.resize(impulses.size());
  for (std::size_t i = 0; i < impulses.size(); ++i) {
    b.lowpassFilters[i].setLowpass(impulses[i].lowpassHz, fs);
    b.highpassFilters[i].setHighpass(impulses[i].highpassHz, fs);
  }
  return b;
}

// Two input and two output channels rendered block by block.
struct Render {
  std::vector<double> in0, in1, out0, out1;
  bool nullIn0 = false, nullIn1 = false, nullOut0 = false, nullOut1 = false;

  explicit Render(std::size_t n) : in0(n, 0.0), in1(n, 0.0), out0(n, 0.0), out1(n, 0.0) {}

  // Splits [from, to) into blocks of `block` samples, the last one possibly shorter. The end is
  // limited to the buffer length, so the default renders to the end.
  void Run(AdvancedRoomSimulation& e, int block, std::size_t from = 0,
           std::size_t to = std::numeric_limits<std::size_t>::max()) {
    to = std::min(to, in0.size());
    for (std::size_t start = from; start < to; start += block) {
      const int n = static_cast<int>(std::min<std::size_t>(block, to - start));
      double* ins[2] = {nullIn0 ? nullptr : in0.data() + start,
                        nullIn1 ? nullptr : in1.data() + start};
      double* outs[2] = {nullOut0 ? nullptr : out0.data() + start,
                         nullOut1 ? nullptr : out1.data() + start};
      e.Process(ins, outs, n);
    }
  }
};

// An engine that renders echoes only (dry 0, wet 1).
struct WetEngine {
  AdvancedRoomSimulation e;
  explicit WetEngine(double fs = 44100, ARS_ListenerMode mode = ARS_LISTENER_MONO) {
    e.SetSampleRate(fs);
    e.SetDryWet(0.0, 1.0);
    e.SetListenerMode(mode);
  }
};

TEST(EngineRenderer, UnitImpulseComesOutAtTheDelay) {
  const struct {
    double fs;
    double delaySamples;
    std::vector<std::pair<int, double>> expected;
  } cases[] = {
      {44100, 441, {{441, 1.0}}},
      {48000, 3000.5, {{3000, 0.5}, {3001, 0.5}}},
  };
  for (const auto& c : cases) {
    WetEngine w(c.fs);
    Peer::SetCurrentBatch(w.e, MakeBatch({Echo(c.delaySamples / c.fs, 1.0)}, c.fs));
    Render r(4096);
    r.in0[0] = 1.0;
    r.Run(w.e, 64);
    for (std::size_t k = 0; k < r.out0.size(); ++k) {
      double want = 0.0;
      for (const auto& [at, v] : c.expected) {
        if (static_cast<std::size_t>(at) == k) want = v;
      }
      ASSERT_NEAR(r.out0[k], want, 1e-9) << "fs " << c.fs << " sample " << k;
      ASSERT_EQ(r.out1[k], r.out0[k]);  // mono mode: both outputs
    }
  }
}

// The renderer's algorithm written out plainly: per block, every echo of the batch in batch
// order reads its delay line, runs its filters and adds (gain x fade weight) x sample to its
// outputs. The engine visits the echoes in another order and sums them differently, so it
// must match this within rounding.
class LiteralRenderer {
 public:
  // Each line is prepared with 10000 ms, giving a 10 s ring as in the engine. The fade lasts 0.05
  // s, truncated to whole samples.
  LiteralRenderer(double fs, ARS_ListenerMode mode) : mode_(mode) {
    for (SimpleDelay& line : lines_) line.prepare(static_cast<int>(fs), 10000);
    fadeLength_ = static_cast<int>(0.05 * fs);
  }

  // The worker's publication: the new batch fades in from the start, the current one out.
  void Publish(const Batch& batch) {
    previous_ = current_;
    current_ = batch;
    fading_ = true;
    fadePos_ = 0;
  }

  void Process(double** in, double** out, int n) {
    std::vector<double> zeros(static_cast<std::size_t>(n), 0.0);
    lines_[0].write(in[0] != nullptr ? in[0] : zeros.data(), n);
    lines_[1].write(in[1] != nullptr ? in[1] : in[0] != nullptr ? in[0] : zeros.data(), n);
    for (int c = 0; c < 2; ++c) {
      if (out[c] != nullptr) std::fill_n(out[c], n, 0.0);  // dry level 0
    }
    if (!fading_) {
      Render(current_, out, n, [](int) { return 1.0; });
      return;
    }
    const double r = 1.0 / fadeLength_;
    const int p = fadePos_;
    const double s0 = std::min(1.0, std::max(0.0, (fadeLength_ - p) * r));
    Render(previous_, out, n, [&](int k) { return std::max(0.0, s0 - k * r); });
    Render(current_, out, n, [&](int k) { return std::min(1.0, p * r + k * r); });
    fadePos_ += n;
    if (fadePos_ >= fadeLength_) fading_ = false;
  }

 private:
  template <typename Weight>
  void Render(Batch& batch, double** out, int n, Weight weight) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < batch.impulses.size(); ++i) {
      const ARS_Impulse& imp = batch.impulses[i];
      const double g = imp.amplitude;
      if (std::fabs(g) < 1e-8) continue;
      const int source = imp.sourceIndex == 1 ? 1 : 0;
      lines_[source].readBlockAt(v.data(), n, imp.delay * 1000.0);
      if (imp.lowpassHz < 20000 && i < batch.lowpassFilters.size()) {
        batch.lowpassFilters[i].processBlock(v.data(), n);
      }
      if (imp.highpassHz > 20 && i < batch.highpassFilters.size()) {
        batch.highpassFilters[i].processBlock(v.data(), n);
      }
      double* own = imp.listenerIndex > 0 ? out[1] : out[0];
      if (own == nullptr) continue;
      for (int c = 0; c < 2; ++c) {
        double* o = out[c];
        if (o == nullptr || (mode_ != ARS_LISTENER_MONO && o != own)) continue;
        for (int k = 0; k < n; ++k) o[k] += (g * weight(k)) * v[static_cast<std::size_t>(k)];
      }
    }
  }

  // The same two-line ring, batch pair and fade position as the engine keeps, so both start from
  // identical state.
  ARS_ListenerMode mode_;
  SimpleDelay lines_[2];
  Batch current_, previous_;
  bool fading_ = false;
  int fadePos_ = 0;
  int fadeLength_ = 0;
};

// A batch that reaches every corner of a block read: fractional and whole delays, reads that
// wrap around the 10 s ring or start beyond it, a delay that is not a number, bad source and
// listener indices, filtered echoes and gains around the gate.
Batch EdgeBatch(double fs, std::uint32_t seed, int count) {
  // Case 1 lands within 200 samples of the 10 s ring end, and case 2 lands up to 3 s beyond it.
  // Every 13th echo sits at the 1e-8 gate or just below it. Every fifth echo has source 3, and
  // listener indices run to 2. Every seventh echo is filtered.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<ARS_Impulse> echoes;
  for (int i = 0; i < count; ++i) {
    double delay = unit(rng) * 0.5;
    switch (i % 11) {
      case 0:  // whole samples
        delay = std::floor(delay * fs) / fs;
        break;
      case 1:  // near the end of the ring
        delay = 10.0 - unit(rng) * 200.0 / fs;
        break;
      case 2:  // beyond the ring: the read wraps
        delay = 10.0 + unit(rng) * 3.0;
        break;
      case 3:  // within the first block
        delay = unit(rng) * 80.0 / fs;
        break;
      case 4:  // reads at delay 0
        delay = i % 2 == 0 ? -0.01 : std::nan("");
        break;
      default:
        break;
    }
    const double amplitude = i % 13 == 0 ? (i % 2 == 0 ? 1e-8 : 0.99e-8) : unit(rng) - 0.5;
    const bool filtered = i % 7 == 0;
    echoes.push_back(Echo(delay, amplitude, i % 5 == 4 ? 3 : i % 2, (i / 2) % 3,
                          filtered ? 2000 + 10000 * unit(rng) : 20000, filtered ? 150 : 20));
  }
  return MakeBatch(echoes, fs);
}

// A traced batch: two sources, stereo microphones, one wall filtered.
Batch TracedBatch(double fs, double sourceX) {
  // The engine's own ray tracer with the fixed seed 12345 gives a repeatable batch. Moving only
  // source 0 by sourceX makes successive batches differ slightly, as in real use.
  AdvancedRoomSimulation e;
  e.SetSampleRate(fs);
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetRoomDimensions(7, 9, 3.5);
  e.SetSourcePosition(0, sourceX, 2, 1.5);
  e.SetSourcePosition(1, 5, 2, 1.5);
  e.SetListenerPosition(0, 3, 6, 1.6);
  e.SetListenerPosition(1, 4, 6, 1.6);
  e.SetRaysPerSource(1500);
  e.SetWallProperties(4, 0.6, 0.5, 6000, 20);
  Batch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 12345;
  e.GenerateImpulseBatch(Peer::Snapshot(e), batch, rays, seed, e.GetRequestedGeneration());
  return batch;
}

// `planned` chooses whether Peer::Publish gives the engine the renderer's plan. False makes the
// engine render batches without one.
struct CompareCase {
  const char* name;
  double fs;
  ARS_ListenerMode mode;
  int block;
  bool nullOut0, nullOut1, inPlace;
  bool traced;
  bool planned = true;  // false: batches without the renderer's plan
};

// Renders `blocks` blocks of noise through the engine and the literal renderer, publishing a
// second batch after a third of them and a third batch in the middle of that fade; returns
// the engine's output.
std::vector<double> RenderAgainstLiteral(const CompareCase& c, int blocks, bool check) {
  // Both renderers take the same three batches at the same blocks.
  const Batch first = c.traced ? TracedBatch(c.fs, 2) : EdgeBatch(c.fs, 1, 300);
  const Batch second = c.traced ? TracedBatch(c.fs, 2.3) : EdgeBatch(c.fs, 2, 280);
  const Batch third = c.traced ? TracedBatch(c.fs, 2.5) : EdgeBatch(c.fs, 3, 260);
  WetEngine w(c.fs, c.mode);
  LiteralRenderer ref(c.fs, c.mode);
  Peer::Publish(w.e, first, c.planned);
  ref.Publish(first);

  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const std::size_t n = static_cast<std::size_t>(c.block);
  std::vector<double> in0(n), in1(n), out0(n), out1(n), ref0(n), ref1(n), all;
  double scale = 0.0, worst = 0.0;
  // The third batch arrives 0.02 s after the second, at least one block later, while the second's
  // 0.05 s fade still runs. It therefore interrupts a fade.
  const int publishSecond = blocks / 3;
  const int publishThird = publishSecond + std::max(1, static_cast<int>(0.02 * c.fs) / c.block);
  for (int b = 0; b < blocks; ++b) {
    if (b == publishSecond) {
      Peer::Publish(w.e, second, c.planned);
      ref.Publish(second);
    }
    if (b == publishThird) {
      Peer::Publish(w.e, third, c.planned);
      ref.Publish(third);
    }
    for (std::size_t k = 0; k < n; ++k) {
      in0[k] = noise(rng);
      in1[k] = noise(rng);
    }
    double* refIn[2] = {in0.data(), in1.data()};
    double* refOut[2] = {c.nullOut0 ? nullptr : ref0.data(), c.nullOut1 ? nullptr : ref1.data()};
    ref.Process(refIn, refOut, c.block);
    // In place, the engine reads and writes one pair of buffers, while the literal renderer keeps
    // separate ones. Both see the same noise.
    if (c.inPlace) {
      out0 = in0;
      out1 = in1;
    }
    double* ins[2] = {c.inPlace ? out0.data() : in0.data(), c.inPlace ? out1.data() : in1.data()};
    double* outs[2] = {c.nullOut0 ? nullptr : out0.data(), c.nullOut1 ? nullptr : out1.data()};
    w.e.Process(ins, outs, c.block);
    for (int o = 0; o < 2; ++o) {
      if (o == 0 ? c.nullOut0 : c.nullOut1) continue;
      const std::vector<double>& got = o == 0 ? out0 : out1;
      const std::vector<double>& want = o == 0 ? ref0 : ref1;
      for (std::size_t k = 0; k < n; ++k) {
        scale = std::max(scale, std::fabs(want[k]));
        worst = std::max(worst, std::fabs(got[k] - want[k]));
        all.push_back(got[k]);
      }
    }
  }
  // The peak above 0.1 keeps the check from passing on silence, and the allowed difference is
  // 1e-12 times that peak. The returned samples go to the instruction-set comparison, which needs
  // exact bits.
  if (check) {
    EXPECT_GT(scale, 0.1);
    EXPECT_LE(worst, 1e-12 * scale) << "largest difference " << worst << " at peak " << scale;
  }
  return all;
}

// Block sizes of 1, 61, 257 and 4096 test partial blocks and long ones. At 100 Hz the ring holds
// 1000 samples and the fade lasts 5. At 20 Hz they are 200 and 1 sample.
const CompareCase kCompareCases[] = {
    {"traced, stereo, 64", 48000, ARS_LISTENER_STEREO, 64, false, false, false, true},
    {"traced, binaural, 512", 44100, ARS_LISTENER_BINAURAL, 512, false, false, false, true},
    {"traced, mono, 1000, in place", 48000, ARS_LISTENER_MONO, 1000, false, false, true, true},
    {"edges, stereo, 64", 48000, ARS_LISTENER_STEREO, 64, false, false, false, false},
    {"edges, mono, 61", 44100, ARS_LISTENER_MONO, 61, false, false, false, false},
    {"edges, mono, 1", 44100, ARS_LISTENER_MONO, 1, false, false, false, false},
    {"edges, stereo, 257, in place", 48000, ARS_LISTENER_STEREO, 257, false, false, true, false},
    {"edges, stereo, 4096", 96000, ARS_LISTENER_STEREO, 4096, false, false, false, false},
    {"edges, mono, second output missing", 44100, ARS_LISTENER_MONO, 64, false, true, false, false},
    {"edges, stereo, first output missing", 44100, ARS_LISTENER_STEREO, 64, true, false, false,
     false},
    {"edges, 100 Hz: 1000-sample ring", 100, ARS_LISTENER_STEREO, 61, false, false, false, false},
    {"edges, 20 Hz: 200-sample ring", 20, ARS_LISTENER_MONO, 7, false, false, false, false},
    {"edges, stereo, 64, no plan", 48000, ARS_LISTENER_STEREO, 64, false, false, false, false,
     false},
};

// The worker makes the renderer's plan for every batch it publishes.
TEST(EngineRenderer, PublishedBatchesComeWithTheirPlan) {
  // UpdateRays starts the worker, and WaitForTraces allows it up to 30 s to publish a batch.
  AdvancedRoomSimulation e;
  e.SetRaysPerSource(500);
  e.UpdateRays();
  ASSERT_TRUE(e.WaitForTraces(std::chrono::seconds(30)));
  const Batch batch = Peer::CurrentBatch(e);
  ASSERT_FALSE(batch.impulses.empty());
  EXPECT_TRUE(batch.plan.ready);
  EXPECT_EQ(batch.plan.impulseCount, batch.impulses.size());
}

// Every echo's interpolated read, filters, gain, routing and fade weight, summed in another
// order: the engine stays within rounding of the batch-order sum, through two crossfades.
TEST(EngineRenderer, MatchesTheLiteralRendererWithinRounding) {
  // At least 40 blocks, or 0.3 s of audio, so both publications and their fades fall inside the
  // run.
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(c.name);
    const int blocks = std::max(40, static_cast<int>(0.3 * c.fs) / c.block);
    RenderAgainstLiteral(c, blocks, true);
  }
}

// Every instruction-set build the processor has gives the same bits, and the same batch
// renders the same way twice.
TEST(EngineRenderer, EveryInstructionSetGivesTheSameBits) {
  // The active set is saved and restored at the end, so later tests keep the same instruction set.
  const ARS_InstructionSet before = ARS_ActiveInstructionSet();
  for (const CompareCase& c : {kCompareCases[0], kCompareCases[4], kCompareCases[10]}) {
    SCOPED_TRACE(c.name);
    const int blocks = std::max(40, static_cast<int>(0.2 * c.fs) / c.block);
    ARS_UseInstructionSet(ARS_InstructionSet::Generic);
    const std::vector<double> generic = RenderAgainstLiteral(c, blocks, false);
    for (const ARS_InstructionSet set :
         {ARS_InstructionSet::Generic, ARS_InstructionSet::Avx2, ARS_InstructionSet::Avx512}) {
      // ARS_UseInstructionSet returns the set it could select, and a set this processor lacks is
      // skipped. Generic runs again here, which checks that rendering the same batch twice gives
      // the same result.
      if (ARS_UseInstructionSet(set) != set) continue;
      EXPECT_EQ(RenderAgainstLiteral(c, blocks, false), generic) << ARS_InstructionSetName(set);
    }
  }
  ARS_UseInstructionSet(before);
}

// Mode 0 sends an echo to both outputs. Modes 1 and 2 send it only to its listener's output, and
// mode 7 routes like them, not like mono.
TEST(EngineRenderer, RoutingFollowsTheCurrentListenerMode) {
  const struct {
    int mode;
    int listener;
    bool left, right;
  } cases[] = {
      {0, 0, true, true},  {0, 1, true, true},  {1, 0, true, false}, {1, 1, false, true},
      {2, 0, true, false}, {2, 1, false, true}, {7, 1, false, true},
  };
  for (const auto& c : cases) {
    // The batch is installed in mono mode; the mode at render time decides.
    WetEngine w;
    // The batch is set while the engine is in mono mode, so the test shows that routing is decided
    // when a block is rendered.
    Peer::SetCurrentBatch(w.e, MakeBatch({Echo(10 / 44100.0, 1.0, 0, c.listener)}, 44100));
    w.e.SetListenerMode(static_cast<ARS_ListenerMode>(c.mode));
    Render r(64);
    r.in0[0] = 1.0;
    r.Run(w.e, 64);
    EXPECT_EQ(r.out0[10], c.left ? 1.0 : 0.0) << "mode " << c.mode << " listener " << c.listener;
    EXPECT_EQ(r.out1[10], c.right ? 1.0 : 0.0) << "mode " << c.mode << " listener " << c.listener;
  }
}

// One buffer passed as both outputs: in mono mode an echo adds to it once per output, also
// when the two views only partly overlap.
TEST(EngineRenderer, SharedOutputBufferGetsBothAdditions) {
  // With offset 0, sample 10 of the shared buffer gets both additions (2.0). With offset 5,
  // samples 10 and 15 get 1.0 each. The 80-sample buffer holds both 64-sample views.
  for (const int offset : {0, 5}) {
    WetEngine w;
    Peer::SetCurrentBatch(w.e, MakeBatch({Echo(10 / 44100.0, 1.0)}, 44100));
    std::vector<double> in(64, 0.0), shared(80, 0.0);
    in[0] = 1.0;
    double* ins[2] = {in.data(), nullptr};
    double* outs[2] = {shared.data(), shared.data() + offset};
    w.e.Process(ins, outs, 64);
    for (std::size_t k = 0; k < shared.size(); ++k) {
      const double want = (k == 10 ? 1.0 : 0.0) + (k == 10u + offset ? 1.0 : 0.0);
      ASSERT_EQ(shared[k], want) << "offset " << offset << " sample " << k;
    }
  }
}

// The dry path uses each output's own input, so an absent input gives no dry signal there. The
// echo lines substitute input 0 for an absent input 1. An echo whose own output is absent is
// silent in every mode.
TEST(EngineRenderer, NullChannels) {
  const struct {
    const char* name;
    bool nullIn0, nullIn1, nullOut0, nullOut1;
    ARS_ListenerMode mode;
    int source, listener;
    double echo0, echo1;  // level of the echo on each output
    double dry0, dry1;    // level of the dry signal on each output
  } cases[] = {
      {"second input missing: line 1 carries input 0", false, true, false, false,
       ARS_LISTENER_STEREO, 1, 1, 0, 1, 1, 0},
      {"first input missing", true, false, false, false, ARS_LISTENER_STEREO, 0, 0, 0, 0, 0, 1},
      {"both inputs missing", true, true, false, false, ARS_LISTENER_MONO, 1, 0, 0, 0, 0, 0},
      {"own output missing", false, false, false, true, ARS_LISTENER_STEREO, 0, 1, 0, 0, 1, 0},
      {"mono echo, second output missing", false, false, false, true, ARS_LISTENER_MONO, 0, 0, 1, 0,
       1, 0},
      {"mono echo, own output missing", false, false, true, false, ARS_LISTENER_MONO, 0, 0, 0, 0, 0,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdvancedRoomSimulation e;
    e.SetListenerMode(c.mode);
    Peer::SetCurrentBatch(e, MakeBatch({Echo(20 / 44100.0, 1.0, c.source, c.listener)}, 44100));
    Render r(128);
    r.nullIn0 = c.nullIn0;
    r.nullIn1 = c.nullIn1;
    r.nullOut0 = c.nullOut0;
    r.nullOut1 = c.nullOut1;
    r.in0[0] = 1.0;
    r.in1[0] = 1.0;
    r.out0.assign(128, 0.0);
    r.out1.assign(128, 0.0);
    r.Run(e, 64);
    EXPECT_EQ(r.out0[0], c.dry0);
    EXPECT_EQ(r.out1[0], c.dry1);
    EXPECT_EQ(r.out0[20], c.echo0);
    EXPECT_EQ(r.out1[20], c.echo1);
  }
}

// A filtered echo keeps running its filters while its output is missing, so the output
// continues exactly when the channel is connected again.
TEST(EngineRenderer, FiltersKeepRunningWhileTheOwnOutputIsMissing) {
  // Engine a renders without output 1 for the first 128 samples, while b has it throughout. Equal
  // output from sample 128 on proves that a's filters kept advancing.
  WetEngine a(44100, ARS_LISTENER_STEREO), b(44100, ARS_LISTENER_STEREO);
  const auto batch = MakeBatch({Echo(3 / 44100.0, 0.5, 0, 1, 2000, 100)}, 44100);
  Peer::SetCurrentBatch(a.e, batch);
  Peer::SetCurrentBatch(b.e, batch);
  Render ra(256), rb(256);
  for (std::size_t k = 0; k < ra.in0.size(); ++k) ra.in0[k] = rb.in0[k] = std::sin(0.05 * k);
  ra.nullOut1 = true;
  ra.Run(a.e, 64, 0, 128);
  rb.Run(b.e, 64, 0, 128);
  ra.nullOut1 = false;
  ra.Run(a.e, 64, 128);
  rb.Run(b.e, 64, 128);
  for (std::size_t k = 128; k < 256; ++k) ASSERT_EQ(ra.out1[k], rb.out1[k]) << k;
  ASSERT_NE(rb.out1[200], 0.0);
}

// In mono mode an echo of listener 1 is silent when output 1 is missing, during a fade too:
// the fade must not send it to output 0 for its length only.
TEST(EngineRenderer, FadeRoutesLikeTheSteadyStateWhenTheOwnOutputIsMissing) {
  // Publishing the batch that is already current starts a fade, so the whole 64-sample block is
  // rendered while fading.
  WetEngine w;
  const auto batch = MakeBatch({Echo(2 / 44100.0, 1.0, 0, 1)}, 44100);
  Peer::SetCurrentBatch(w.e, batch);
  Peer::Publish(w.e, batch);
  Render r(64);
  r.nullOut1 = true;
  r.in0[0] = 1.0;
  r.Run(w.e, 64);
  ASSERT_TRUE(Peer::CrossfadeActive(w.e));
  for (double v : r.out0) EXPECT_EQ(v, 0.0);
}

// A filter runs only when the lowpass is below 20000 Hz or the highpass is above 20 Hz. Otherwise
// the impulse passes exactly, with 1.0 at sample 5 and nothing at sample 6.
TEST(EngineRenderer, FiltersRunOnlyInsideTheAudibleRange) {
  const struct {
    double lowpassHz, highpassHz;
    bool filtered;
  } cases[] = {{20000, 20, false}, {25000, 10, false}, {19999, 20, true}, {20000, 21, true}};
  for (const auto& c : cases) {
    WetEngine w;
    Peer::SetCurrentBatch(
        w.e, MakeBatch({Echo(5 / 44100.0, 1.0, 0, 0, c.lowpassHz, c.highpassHz)}, 44100));
    Render r(256);
    r.in0[0] = 1.0;
    r.Run(w.e, 64);
    const bool unchanged = r.out0[5] == 1.0 && r.out0[6] == 0.0;
    EXPECT_EQ(unchanged, !c.filtered) << c.lowpassHz << " / " << c.highpassHz;
  }

  // Filter lists shorter than the impulse list: the echo passes unfiltered.
  WetEngine w;
  // The echo asks for filtering but the batch has no filters at its index, so it passes
  // unfiltered.
  Batch b = MakeBatch({Echo(5 / 44100.0, 1.0, 0, 0, 1000, 500)}, 44100);
  b.lowpassFilters.clear();
  b.highpassFilters.clear();
  Peer::SetCurrentBatch(w.e, b);
  Render r(64);
  r.in0[0] = 1.0;
  r.Run(w.e, 64);
  EXPECT_EQ(r.out0[5], 1.0);
}

TEST(EngineRenderer, FilteredEchoRunsTheOnePoleSteps) {
  WetEngine w;
  const ARS_Impulse echo = Echo(3 / 44100.0, 0.5, 0, 0, 2000, 100);
  Peer::SetCurrentBatch(w.e, MakeBatch({echo}, 44100));
  Render r(300);
  for (std::size_t k = 0; k < r.in0.size(); ++k) r.in0[k] = std::sin(0.1 * k);
  r.Run(w.e, 64);

  // The expected value runs the lowpass first, then the highpass, then the 0.5 gain, one sample at
  // a time. It matches the block render within 1e-15.
  rcFilter lp, hp;
  lp.setLowpass(2000, 44100);
  hp.setHighpass(100, 44100);
  for (std::size_t k = 0; k < r.in0.size(); ++k) {
    const double delayed = k >= 3 ? r.in0[k - 3] : 0.0;
    const double want = 0.5 * hp.process(lp.process(delayed));
    ASSERT_NEAR(r.out0[k], want, 1e-15) << k;
  }
}

// A gain of exactly 1e-8 passes, and the next lower double is silenced. With zero delay and
// constant input, sample 10 holds the gain itself.
TEST(EngineRenderer, GainGateAt1e8) {
  const double atGate = 1e-8;
  const double below = std::nextafter(1e-8, 0.0);
  for (double amplitude : {atGate, below}) {
    WetEngine w;
    Peer::SetCurrentBatch(w.e, MakeBatch({Echo(0.0, amplitude)}, 44100));
    Render r(64);
    r.in0.assign(64, 1.0);
    r.Run(w.e, 64);
    EXPECT_EQ(r.out0[10], amplitude == atGate ? amplitude : 0.0) << amplitude;
  }
  // The gate looks at amplitude x ambience x wet.
  WetEngine w;
  // The gate is applied to the product of amplitude, ambience and wet: 1.5e-8 × 0.5 × 1 = 0.75e-8,
  // which falls below the gate.
  w.e.SetAmbienceLevel(0.5);
  Peer::SetCurrentBatch(w.e, MakeBatch({Echo(0.0, 1.5e-8)}, 44100));
  Render r(64);
  r.in0.assign(64, 1.0);
  r.Run(w.e, 64);
  EXPECT_EQ(r.out0[10], 0.0);
}

// An echo whose gain is not a number is silent, filtered or not, with or without a plan: it
// would otherwise fill the outputs with NaN for as long as its batch plays.
TEST(EngineRenderer, AnEchoWithANanGainIsSilent) {
  // Only sample 3, the 0.5 echo, may sound, whether or not the NaN echo is filtered or the batch
  // has a plan.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const bool filtered : {false, true}) {
    for (const bool planned : {true, false}) {
      WetEngine w;
      const Batch batch = MakeBatch(
          {Echo(2 / 44100.0, nan, 0, 0, filtered ? 5000 : 20000), Echo(3 / 44100.0, 0.5)}, 44100);
      Peer::SetCurrentBatch(w.e, batch, planned);
      Render r(4096);
      r.in0[0] = 1.0;
      r.Run(w.e, 64);
      for (std::size_t k = 0; k < r.out0.size(); ++k) {
        ASSERT_EQ(r.out0[k], k == 3 ? 0.5 : 0.0)
            << "filtered " << filtered << " planned " << planned << " sample " << k;
      }
    }
  }
}

// Dry applies per channel: 0.25 × 1 and 0.25 × 2. The echo is amplitude × ambience × wet, 0.75 × 2
// × 0.5 = 0.75.
TEST(EngineRenderer, LevelsScaleDryAndWet) {
  AdvancedRoomSimulation e;
  e.SetDryWet(0.25, 0.5);
  e.SetAmbienceLevel(2.0);
  Peer::SetCurrentBatch(e, MakeBatch({Echo(1 / 44100.0, 0.75)}, 44100));
  Render r(64);
  r.in0[0] = 1.0;
  r.in1[0] = 2.0;
  r.Run(e, 64);
  EXPECT_EQ(r.out0[0], 0.25);
  EXPECT_EQ(r.out1[0], 0.5);
  EXPECT_EQ(r.out0[1], 0.75 * 2.0 * 0.5);
}

// NaN and infinity are written to the delay line as 0. At sample 4 both echoes read only those
// zeros. At sample 6 the 4-sample echo reads 1, and the 4.5-sample echo reads the mean of 0 and 1,
// giving 1 + 0.5.
TEST(EngineRenderer, NonFiniteInputIsStoredAsZero) {
  WetEngine w;
  Peer::SetCurrentBatch(w.e, MakeBatch({Echo(4 / 44100.0, 1.0), Echo(4.5 / 44100.0, 1.0)}, 44100));
  Render r(64);
  r.in0[0] = std::numeric_limits<double>::quiet_NaN();
  r.in0[1] = std::numeric_limits<double>::infinity();
  r.in0[2] = 1.0;
  r.Run(w.e, 64);
  // The dry path (here 0 x NaN) is not sanitised; the echoes are.
  for (std::size_t k = 2; k < r.out0.size(); ++k) EXPECT_TRUE(std::isfinite(r.out0[k])) << k;
  EXPECT_EQ(r.out0[4], 0.0);
  EXPECT_EQ(r.out0[6], 1.0 + 0.5);
}

// A block length of 0 or less returns at once, without touching the output, the write index or the
// fade position.
TEST(EngineRenderer, AnEmptyBlockChangesNothing) {
  WetEngine w;
  Peer::Publish(w.e, MakeBatch({Echo(0.001, 1.0)}, 44100));
  double in = 1.0, out = 7.0;
  double* ins[2] = {&in, &in};
  double* outs[2] = {&out, &out};
  w.e.Process(ins, outs, 0);
  w.e.Process(ins, outs, -5);
  EXPECT_EQ(out, 7.0);
  EXPECT_EQ(Peer::DelayLine(w.e, 0).writeIndex, 0);
  EXPECT_EQ(Peer::CrossfadePos(w.e), 0);
}

TEST(EngineRenderer, BadSourceIndexReadsTheFirstLine) {
  WetEngine w(44100, ARS_LISTENER_STEREO);
  Peer::SetCurrentBatch(w.e, MakeBatch({Echo(2 / 44100.0, 1.0, 5, 0)}, 44100));
  Render r(64);
  r.in0[0] = 1.0;
  r.in1[0] = 3.0;
  r.Run(w.e, 64);
  EXPECT_EQ(r.out0[2], 1.0);
}

// After 4096 samples of constant input the steady output is 0.6 + 0.3. Fading to an identical
// batch keeps it at 0.9, since the two weights sum to 1.
TEST(EngineRenderer, CrossfadeKeepsTheLevelOfAnEchoPresentInBothBatches) {
  WetEngine w;
  const std::vector<ARS_Impulse> echoes = {Echo(0.001, 0.6), Echo(0.0213, 0.3, 0, 0, 20000, 20)};
  Peer::SetCurrentBatch(w.e, MakeBatch(echoes, 44100));
  Render warm(4096);
  warm.in0.assign(4096, 1.0);
  warm.Run(w.e, 64);
  ASSERT_NEAR(warm.out0.back(), 0.9, 1e-12);

  Peer::Publish(w.e, MakeBatch(echoes, 44100));
  // The fade lasts 2205 samples. After 34 blocks (2176) it is still active. The 35th block ends at
  // 2240, so it stops with the position at 2240.
  const int length = Peer::CrossfadeLength(w.e);
  Render r(3000);
  r.in0.assign(3000, 1.0);
  for (std::size_t start = 0; start < r.in0.size(); start += 64) {
    r.Run(w.e, 64, start, start + 64);
    const int rendered = static_cast<int>(std::min<std::size_t>(start + 64, r.in0.size()));
    EXPECT_EQ(Peer::CrossfadeActive(w.e), rendered < length) << rendered;
  }
  for (std::size_t k = 0; k < r.out0.size(); ++k) ASSERT_NEAR(r.out0[k], 0.9, 1e-12) << k;
  EXPECT_EQ(Peer::CrossfadePos(w.e), 35 * 64);  // the last fading block ended at 2240
}

// After 1024 samples of the first fade the output is 0.1 × (1 − 1023/l) + 0.3 × 1023/l.
TEST(EngineRenderer, PublicationDuringAFadeRestartsItFromTheDemotedBatch) {
  WetEngine w;
  const double fs = 44100;
  Peer::SetCurrentBatch(w.e, MakeBatch({Echo(0.001, 0.1)}, fs));
  Render warm(256);
  warm.in0.assign(256, 1.0);
  warm.Run(w.e, 64);

  Peer::Publish(w.e, MakeBatch({Echo(0.001, 0.3)}, fs));
  Render mid(1024);
  mid.in0.assign(1024, 1.0);
  mid.Run(w.e, 64);
  ASSERT_TRUE(Peer::CrossfadeActive(w.e));
  const double l = Peer::CrossfadeLength(w.e);
  EXPECT_NEAR(mid.out0[1023], 0.1 * (1 - 1023 / l) + 0.3 * 1023 / l, 1e-12);

  // A new publication during a fade demotes the current 0.3 batch, not the fading-out 0.1 one, and
  // restarts from position 0. Sample 0 is therefore 0.3, and the fade then goes from 0.3 to 0.7.
  Peer::Publish(w.e, MakeBatch({Echo(0.001, 0.7)}, fs));
  ASSERT_EQ(Peer::PreviousImpulses(w.e).size(), 1u);
  EXPECT_EQ(Peer::PreviousImpulses(w.e)[0].amplitude, 0.3);
  Render r(128);
  r.in0.assign(128, 1.0);
  r.Run(w.e, 64);
  EXPECT_NEAR(r.out0[0], 0.3, 1e-12);
  for (int k = 0; k < 128; ++k) {
    ASSERT_NEAR(r.out0[k], 0.3 * (1 - k / l) + 0.7 * k / l, 1e-12) << k;
  }
  EXPECT_EQ(Peer::CrossfadePos(w.e), 128);
}

// Only whole-sample delays are kept, so interpolation cannot add rounding that depends on the
// block size. Splitting into blocks of 64 or 128 must then give identical bits.
TEST(EngineRenderer, TwoBlocksOf64EqualOneBlockOf128) {
  const double fs = 48000;
  std::vector<ARS_Impulse> echoes;
  for (int ms = 1; echoes.size() < 40; ms += 7) {
    // Delays the delay line turns into a whole number of samples.
    const double delay = ms / 1000.0;
    const double samples = fs * (delay * 1000.0 / 1000.0);
    if (samples != std::floor(samples)) continue;
    const int i = static_cast<int>(echoes.size());
    echoes.push_back(Echo(delay, 0.02 * (i + 1), i % 2, (i / 2) % 2, i % 3 == 0 ? 3000 : 20000,
                          i % 5 == 0 ? 200 : 20));
  }
  WetEngine a(fs, ARS_LISTENER_STEREO), b(fs, ARS_LISTENER_STEREO);
  Peer::SetCurrentBatch(a.e, MakeBatch(echoes, fs));
  Peer::SetCurrentBatch(b.e, MakeBatch(echoes, fs));

  std::mt19937 rng(9);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Render ra(128 * 120), rb(128 * 120);
  for (std::size_t k = 0; k < ra.in0.size(); ++k) {
    ra.in0[k] = rb.in0[k] = dist(rng);
    ra.in1[k] = rb.in1[k] = dist(rng);
  }
  ra.Run(a.e, 64);
  rb.Run(b.e, 128);
  for (std::size_t k = 0; k < ra.out0.size(); ++k) {
    ASSERT_EQ(ra.out0[k], rb.out0[k]) << k;
    ASSERT_EQ(ra.out1[k], rb.out1[k]) << k;
  }
}

// The allocation counter must read 0 for steady blocks and for an in-place block of 512.
TEST(EngineRenderer, SteadyStateAndCrossfadeAllocateNothing) {
  AdvancedRoomSimulation e;
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetListenerPosition(0, 2, 4, 1.5);
  e.SetListenerPosition(1, 3, 4, 1.5);
  e.SetSourcePosition(0, 1, 1, 1.5);
  e.SetSourcePosition(1, 4, 1, 1.5);
  e.SetRaysPerSource(2000);
  e.SetWallProperties(4, 0.5, 0.5, 8000, 20);  // some filtered echoes
  AdvancedRoomSimulation::ImpulseBatch batch;
  std::vector<ARS_Ray> rays;
  unsigned int seed = 12345;
  ASSERT_TRUE(
      e.GenerateImpulseBatch(Peer::Snapshot(e), batch, rays, seed, e.GetRequestedGeneration()));
  ASSERT_GT(batch.impulses.size(), 100u);
  Peer::SetCurrentBatch(e, batch);

  std::vector<double> in0(512, 0.5), in1(512, -0.5), out0(512), out1(512);
  double* ins[2] = {in0.data(), in1.data()};
  double* outs[2] = {out0.data(), out1.data()};
  {
    tarvik::test::AllocationScope scope;
    for (int i = 0; i < 20; ++i) e.Process(ins, outs, 64);
    e.Process(ins, ins, 512);  // in place
    EXPECT_EQ(scope.Count(), 0u);
  }
  // The 40 × 64 = 2560 samples exceed the 2205-sample fade at 44100 Hz, so the fade finishes
  // inside the counted scope.
  Peer::Publish(e, batch);
  {
    tarvik::test::AllocationScope scope;
    for (int i = 0; i < 40; ++i) e.Process(ins, outs, 64);
    EXPECT_EQ(scope.Count(), 0u);
  }
  EXPECT_FALSE(Peer::CrossfadeActive(e));

  // A block longer than any before grows the work buffer once.
  std::vector<double> big(10000, 0.1);
  double* bigs[2] = {big.data(), big.data()};
  // 10000 samples exceed the 8192-sample work buffer, so it grows to exactly 10000. The same
  // length again allocates nothing.
  e.Process(bigs, bigs, 10000);
  EXPECT_EQ(Peer::ScratchSize(e), 10000u);
  tarvik::test::AllocationScope scope;
  e.Process(bigs, bigs, 10000);
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
