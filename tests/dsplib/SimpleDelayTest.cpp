/*
 * Exercises the SimpleDelay ring buffer on its two paths: block writes followed by
 * fractional-delay reads through readBlockAt, and the per-sample processSample path paced by
 * clearInterval and clearCountdown with optional low-pass and high-pass output filters. The tests
 * reach into public fields such as buffer, writeIndex, filledCount, sampleRate and lowpassOn to
 * check state directly. A line only gets a non-empty ring through prepare, so each case builds a
 * fresh line and prepares it first. Stream reproduces the write-then-read order per block, and the
 * expected output positions depend on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "AllocationCounter.h"
#include "SimpleDelay.h"

namespace {

// kInf and kNaN probe how prepare, write and the read paths treat non-finite values.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Streams `in` through a line block by block: write each block, then read the same number of
// samples at `delayMs`, as the engine and the panner use the line.
std::vector<double> Stream(SimpleDelay& line, const std::vector<double>& in, int block,
                           double delayMs) {
  // The output is pre-filled with -1 so that a sample the loop never writes shows up as a mismatch
  // rather than as a plausible 0.
  std::vector<double> out(in.size(), -1.0);
  for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t>(block)) {
    // The last block is shortened to what remains. For example, 400 samples in blocks of 13 ends
    // with a block of 10, because 30 full blocks cover 390.
    const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - start));
    // Writing before reading lets a zero delay return the sample just written in this same block,
    // which the zero-delay case relies on.
    line.write(in.data() + start, n);
    line.readBlockAt(out.data() + start, n, delayMs);
  }
  return out;
}

// `at` must be below `length`, since the index is not checked.
std::vector<double> Impulse(std::size_t length, std::size_t at = 0) {
  std::vector<double> v(length, 0.0);
  v[at] = 1.0;
  return v;
}

// One table row: the line is prepared with rate and maxMs, then streamed at delayMs in blocks of
// `block`.
struct DelayCase {
  const char* name;
  int32_t rate;
  double maxMs;
  double delayMs;
  int block;
  // Expected non-zero output samples after a unit impulse at sample 0.
  std::vector<std::pair<std::size_t, double>> expected;
};

TEST(SimpleDelayRead, UnitImpulseComesOutAtTheFractionalDelay) {
  // Delays are in ms, and the sample count is delayMs * rate / 1000. 10 ms at 44.1 kHz is 441
  // samples. 2.25 ms at 1 kHz is 2.25 samples, so linear interpolation splits the impulse into
  // 0.75 on sample 2 and 0.25 on sample 3. At 44.1 kHz, 12 s is 529200 samples; minus the
  // 441000-sample ring this gives 88200.
  const std::vector<DelayCase> cases = {
      {"10 ms at 44.1 kHz", 44100, 10000.0, 10.0, 64, {{441, 1.0}}},
      {"10 ms, one big block", 44100, 10000.0, 10.0, 4096, {{441, 1.0}}},
      {"3000.5 samples at 48 kHz", 48000, 10000.0, 3000.5 / 48.0, 64, {{3000, 0.5}, {3001, 0.5}}},
      {"quarter sample", 1000, 100.0, 2.25, 7, {{2, 0.75}, {3, 0.25}}},
      {"zero delay", 1000, 100.0, 0.0, 5, {{0, 1.0}}},
      // 12 s on a 10 s line: the position wraps to 2 s back.
      {"wraps beyond capacity", 1000, 10000.0, 12000.0, 512, {{2000, 1.0}}},
      {"wraps at 44.1 kHz", 44100, 10000.0, 12000.0, 4096, {{88200, 1.0}}},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleDelay line;
    line.prepare(c.rate, c.maxMs);
    std::size_t length = 16;
    // The impulse must be long enough to show the last expected tap plus 16 trailing samples that
    // must stay zero.
    for (const auto& e : c.expected) length = std::max(length, e.first + 16);
    const std::vector<double> out = Stream(line, Impulse(length), c.block, c.delayMs);
    std::vector<double> want(length, 0.0);
    for (const auto& e : c.expected) want[e.first] = e.second;
    for (std::size_t k = 0; k < length; ++k) {
      ASSERT_NEAR(out[k], want[k], 1e-9) << "sample " << k;
    }
  }
}

TEST(SimpleDelayRead, ContinuousSignalIsInterpolatedAcrossBlockBoundariesAndTheWrap) {
  // A ramp through a short line: every read must be the ramp shifted by the delay, also where
  // the read straddles the end of the ring.
  SimpleDelay line;
  line.prepare(1000, 50.0);  // C = 50
  ASSERT_EQ(line.buffer.size(), 50u);
  std::vector<double> ramp(400);
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<double>(k);
  // At 1000 Hz one millisecond is one sample, so this number also serves as the delayMs passed to
  // Stream.
  const double delaySamples = 17.375;
  const std::vector<double> out = Stream(line, ramp, 13, delaySamples);
  // Outputs start at 20 to skip the first ones, whose interpolation reaches back to positions
  // before the ramp's sample 0.
  for (std::size_t k = 20; k < ramp.size(); ++k) {
    ASSERT_NEAR(out[k], static_cast<double>(k) - delaySamples, 1e-9) << "sample " << k;
  }
}

TEST(SimpleDelayRead, BadDelaysReadAtDelayZeroOrStayInRange) {
  struct Case {
    const char* name;
    double delayMs;
    bool readsAtZero;
  };
  const Case cases[] = {
      {"negative", -1.0, true},
      {"NaN", kNaN, true},
      {"+inf", kInf, true},
      {"-inf", -kInf, true},
      // Finite in ms but the sample count overflows to infinity.
      {"1e307 ms", 1e307, true},
      {"max double", std::numeric_limits<double>::max(), true},
      // Finite sample count far beyond the line: wraps, must stay inside the ring.
      {"1e300 ms", 1e300, false},
      {"1e18 ms", 1e18, false},
  };
  // A sine keeps every stored value within [-1, 1], so the range check on wrapped reads can catch
  // a read from outside the ring.
  std::vector<double> in(64);
  for (std::size_t k = 0; k < in.size(); ++k) in[k] = std::sin(0.1 * static_cast<double>(k));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimpleDelay line;
    line.prepare(44100, 20.0);
    // 64 samples fit easily in the 882-sample ring (20 ms at 44.1 kHz), so a read at delay zero
    // returns them exactly.
    line.write(in.data(), 64);
    // The -7 sentinel shows any output slot that the read left unwritten.
    std::vector<double> out(64, -7.0);
    line.readBlockAt(out.data(), 64, c.delayMs);
    for (std::size_t k = 0; k < out.size(); ++k) {
      ASSERT_TRUE(std::isfinite(out[k]));
      if (c.readsAtZero) {
        ASSERT_DOUBLE_EQ(out[k], in[k]) << "sample " << k;
      } else {
        ASSERT_LE(std::fabs(out[k]), 1.0);
      }
    }
  }
}

TEST(SimpleDelayRead, NullOutputOrNoSamplesDoNothing) {
  SimpleDelay line;
  line.prepare(1000, 10.0);
  // A null output with a positive count, and zero or negative counts, must neither crash nor touch
  // the array.
  line.readBlockAt(nullptr, 8, 1.0);
  double out[4] = {5.0, 5.0, 5.0, 5.0};
  line.readBlockAt(out, 0, 1.0);
  line.readBlockAt(out, -3, 1.0);
  for (double v : out) EXPECT_EQ(v, 5.0);
}

TEST(SimpleDelayRead, UnwrittenAndEmptyLinesReadZeros) {
  SimpleDelay prepared;
  prepared.prepare(48000, 20.0);
  SimpleDelay empty;  // never prepared: empty buffer
  ASSERT_TRUE(empty.buffer.empty());
  const double in[3] = {1.0, 2.0, 3.0};
  empty.write(in, 3);
  EXPECT_TRUE(empty.buffer.empty());
  EXPECT_EQ(empty.writeIndex, 0);
  EXPECT_EQ(empty.filledCount, 0);
  for (SimpleDelay* line : {&prepared, &empty}) {
    std::vector<double> out(100, 9.0);
    // 3 ms is 144 samples at 48 kHz. Nothing has been written to the prepared ring, so it returns
    // only its initial zeros, and the empty line must return zeros too.
    line->readBlockAt(out.data(), 100, 3.0);
    for (double v : out) ASSERT_EQ(v, 0.0);
  }
}

TEST(SimpleDelayRead, NonFiniteStoredSampleReadsAsZero) {
  // Owners may touch the ring directly; a non-finite interpolation result is returned as 0.
  SimpleDelay line;
  line.prepare(1000, 10.0);
  // The last slot of the 10-slot ring is the one the first read position lies next to while
  // writeIndex is still 0.
  line.buffer[9] = kInf;
  double out[1] = {7.0};
  line.readBlockAt(out, 1, 0.5);  // p = -1 - 0.5 -> 8.5: between slots 8 and 9
  EXPECT_EQ(out[0], 0.0);
}

TEST(SimpleDelayWrite, StoresNonFiniteAsZeroWrapsAndCountsFill) {
  SimpleDelay line;
  line.prepare(1000, 4.0);  // C = 4
  const double in[6] = {1.0, kNaN, 3.0, kInf, -kInf, 6.0};
  line.write(in, 3);
  EXPECT_EQ(line.writeIndex, 3);
  EXPECT_EQ(line.filledCount, 3);
  // Slot 3 receives inf, stored as 0. The index then wraps, so -inf overwrites the 1 in slot 0
  // with 0, and 6 lands in slot 1. filledCount stops at the capacity of 4.
  line.write(in + 3, 3);
  EXPECT_EQ(line.writeIndex, 2);
  EXPECT_EQ(line.filledCount, 4);
  EXPECT_EQ(line.buffer, (std::vector<double>{0.0, 6.0, 3.0, 0.0}));
  // A null input and a zero count are both ignored and leave the write position at 2.
  line.write(nullptr, 5);
  line.write(in, 0);
  EXPECT_EQ(line.writeIndex, 2);

  // One block longer than the ring wraps twice and leaves its last C samples.
  const double longBlock[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
  // Starting at index 2, the nine values land in slots 2,3,0,1,2,3,0,1,2. That leaves 15 in slot 3
  // and the index at (2 + 9) % 4 = 3.
  line.write(longBlock, 9);
  EXPECT_EQ(line.writeIndex, 3);
  EXPECT_EQ(line.filledCount, 4);
  EXPECT_EQ(line.buffer, (std::vector<double>{16.0, 17.0, 18.0, 15.0}));
}

TEST(SimpleDelayPrepare, SizesRoundHalfAwayAndBadSizesGiveAnEmptyBuffer) {
  struct Case {
    int32_t rate;
    double maxMs;
    std::size_t size;
  };
  // Size is rate * maxMs / 1000, rounded half away from zero: 1000 Hz with 2.5 ms gives 3, 2.4
  // gives 2, and 0.4 gives 0. Zero or negative rates and negative or non-finite lengths give an
  // empty ring.
  const Case cases[] = {
      {44100, 10000.0, 441000}, {44100, 20.0, 882}, {48000, 2000.0, 96000}, {1000, 2.5, 3},
      {1000, 2.4, 2},           {1000, 0.4, 0},     {0, 100.0, 0},          {-44100, 100.0, 0},
      {44100, -5.0, 0},         {44100, kNaN, 0},   {44100, kInf, 0},       {44100, -kInf, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.maxMs << " ms");
    SimpleDelay line;
    line.prepare(c.rate, c.maxMs);
    EXPECT_EQ(line.buffer.size(), c.size);
    // sampleRate is stored as given even when the ring comes out empty, for example -44100.
    EXPECT_EQ(line.sampleRate, c.rate);
    std::vector<double> out(8, 1.0);
    // Reading any of these lines, empty ones included, must yield finite output.
    line.readBlockAt(out.data(), 8, 1.0);
    for (double v : out) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(SimpleDelayPrepare, KeepsHeldSamplesAndResetsPositions) {
  SimpleDelay line;
  line.prepare(1000, 10.0);  // C = 10
  std::vector<double> ramp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  line.write(ramp.data(), static_cast<int>(ramp.size()));
  EXPECT_EQ(line.buffer, (std::vector<double>{11, 12, 13, 4, 5, 6, 7, 8, 9, 10}));

  line.prepare(500, 10.0);  // C = 5: truncated, nothing cleared
  EXPECT_EQ(line.buffer, (std::vector<double>{11, 12, 13, 4, 5}));
  // Samples stay but positions reset, so the next write starts at slot 0 and the next reads treat
  // the line as unfilled.
  EXPECT_EQ(line.writeIndex, 0);
  EXPECT_EQ(line.filledCount, 0);
  EXPECT_EQ(line.sampleRate, 500);
  EXPECT_EQ(line.maxDelayMs, 10.0);

  line.prepare(800, 10.0);  // C = 8: grown with zeros
  EXPECT_EQ(line.buffer, (std::vector<double>{11, 12, 13, 4, 5, 0, 0, 0}));
}

TEST(SimpleDelayPrepare, EvaluatesTheOutputFilterSwitchesForTheRate) {
  struct Case {
    double lowpassHz, highpassHz;
    int32_t rate;
    bool lowOn, highOn;
  };
  // The low-pass is on only for cutoffs above 0 and below 0.49 * rate. At 22.05 kHz the limit is
  // 10804.5 Hz, so 15000 Hz leaves it off. Zero and negative cutoffs leave both filters off.
  const Case cases[] = {
      {0.0, 0.0, 44100, false, false},     {15000.0, 20.0, 44100, true, true},
      {21608.0, 0.0, 44100, true, false},  // 0.49 fs = 21609 Hz, exclusive
      {21609.0, 0.0, 44100, false, false}, {-5.0, -1.0, 44100, false, false},
      {15000.0, 20.0, 22050, false, true},
  };
  for (const Case& c : cases) {
    SimpleDelay line;
    line.lowpassHz = c.lowpassHz;
    line.highpassHz = c.highpassHz;
    // The cutoffs are assigned before prepare because prepare is where the on/off switches are
    // evaluated.
    line.prepare(c.rate, 10.0);
    EXPECT_EQ(line.lowpassOn, c.lowOn) << c.lowpassHz << " Hz at " << c.rate;
    EXPECT_EQ(line.highpassOn, c.highOn) << c.highpassHz << " Hz";
  }
}

TEST(SimpleDelayPerSample, ReturnsTheSampleWrittenOnePeriodEarlier) {
  struct Case {
    uint32_t period;
    std::size_t expectedDelay;
  };
  // C = 100 at 1000 Hz / 100 ms. A period above C is limited to C; no period reads C back.
  const Case cases[] = {{1, 1}, {37, 37}, {100, 100}, {5000, 100}, {0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period);
    SimpleDelay line;
    line.prepare(1000, 100.0);
    line.clearInterval = c.period;
    line.clearCountdown = c.period;
    std::vector<double> out;
    // The impulse enters at k = 0, and only sample expectedDelay may be non-zero. Once read, the
    // impulse must be overwritten and never reappear within 350 samples.
    for (int k = 0; k < 350; ++k) out.push_back(line.processSample(k == 0 ? 1.0 : 0.0));
    for (std::size_t k = 0; k < out.size(); ++k) {
      ASSERT_EQ(out[k], k == c.expectedDelay ? 1.0 : 0.0) << "sample " << k;
    }
  }
}

TEST(SimpleDelayPerSample, RecirculatingLineRingsAtItsPeriod) {
  // Fed back into itself through a one-sample store (as the reverb's branches are), the line
  // repeats the impulse every P + 1 samples.
  SimpleDelay line;
  line.prepare(48000, 2000.0);
  line.clearInterval = 771;
  double y = 0.0;
  std::vector<std::size_t> hits;
  for (std::size_t k = 0; k < 4000; ++k) {
    // y is the previous output, so the feedback adds one sample to the 771-sample period. Hits
    // land at 771 and then every 772 samples (771 + 772 = 1543), halving each time but never
    // reaching zero here.
    y = line.processSample((k == 0 ? 1.0 : 0.0) + 0.5 * y);
    if (y != 0.0) hits.push_back(k);
  }
  EXPECT_EQ(hits, (std::vector<std::size_t>{771, 1543, 2315, 3087, 3859}));
}

TEST(SimpleDelayPerSample, StaleSamplesFromAnEarlierPreparationAreNotReadBeforeOnePeriod) {
  SimpleDelay line;
  line.prepare(1000, 10.0);
  for (int k = 0; k < 10; ++k) line.processSample(1.0);
  line.prepare(1000, 10.0);  // the ring still holds ones
  line.clearInterval = 4;
  // One full period of four outputs must be zero even though every slot still holds 1.0.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(line.processSample(0.0), 0.0) << k;
}

TEST(SimpleDelayPerSample, NonFiniteInputIsStoredAsZero) {
  SimpleDelay line;
  line.prepare(1000, 10.0);
  line.clearInterval = 2;
  // With period 2, the NaN and inf written at k = 0 and 1 come back as 0 at k = 2 and 3. The 1.0
  // written at k = 2 comes out at k = 4.
  const double in[] = {kNaN, kInf, 1.0, 0.0, 0.0, 0.0};
  std::vector<double> out;
  for (double v : in) out.push_back(line.processSample(v));
  EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, 0.0, 0.0, 1.0, 0.0}));
}

TEST(SimpleDelayPerSample, OutputRunsThroughLowpassThenHighpass) {
  SimpleDelay line;
  line.lowpassHz = 3000.0;
  line.highpassHz = 200.0;
  line.prepare(48000, 100.0);
  line.clearInterval = 10;
  line.lowpass.setLowpass(3000.0, 48000.0);
  line.highpass.setHighpass(200.0, 48000.0);
  // lp and hp copy the line's coefficients and state, so the reference chain starts exactly where
  // the line's filters do.
  rcFilter lp = line.lowpass;
  rcFilter hp = line.highpass;
  for (int k = 0; k < 200; ++k) {
    const double in = std::sin(0.05 * k) + (k == 3 ? 1.0 : 0.0);
    // The reference input is the signal from 10 samples earlier, and zero before the first period
    // has passed.
    const double delayed = k >= 10 ? std::sin(0.05 * (k - 10)) + (k - 10 == 3 ? 1.0 : 0.0) : 0.0;
    const double want = hp.process(lp.process(delayed));
    ASSERT_DOUBLE_EQ(line.processSample(in), want) << "sample " << k;
  }
}

TEST(SimpleDelayPerSample, EmptyLineOutputsOnlyTheFilterBias) {
  SimpleDelay line;  // empty buffer
  line.lowpassHz = 1000.0;
  line.prepare(0, 0.0);
  // prepare(0, 0) leaves the ring empty, and lowpassOn is forced afterwards so the filter runs on
  // a read from an empty ring.
  line.lowpassOn = true;
  line.lowpass.setLowpass(1000.0, 48000.0);
  const double y = line.processSample(1.0);
  // Only a value within 1e-24 of zero passes: the 1.0 input must not reach the output through an
  // empty ring.
  EXPECT_NEAR(y, 0.0, 1e-24);
  EXPECT_TRUE(line.buffer.empty());
}

TEST(SimpleDelayRealtime, WriteReadAndPerSampleDoNotAllocate) {
  SimpleDelay line;
  line.prepare(48000, 2000.0);
  line.clearInterval = 500;
  std::vector<double> in(512, 0.25), out(512);
  // Counting starts after prepare, which may allocate; every write, read and processSample call
  // inside the loop must allocate nothing.
  tarvik::test::AllocationScope scope;
  for (int b = 0; b < 20; ++b) {
    line.write(in.data(), 512);
    line.readBlockAt(out.data(), 512, 12.5);
    for (int k = 0; k < 512; ++k) out[k] = line.processSample(in[k]);
  }
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
