/*
 * Checks a reverb network class: how room dimensions become delay-line lengths and clear periods,
 * how the absorption setters place each line's lowpass and highpass, how the sample rate sizes the
 * buffers and tunes the all-pass banks, and how the processed stereo signal behaves. Tests that
 * only inspect tuning build their own instance. The response fixture shares one heap instance
 * across its tests. Its SetUp re-runs Configure and resets filter and all-pass history, so each
 * test starts from the same state. ImpulseResponse feeds an interleaved stereo impulse through
 * process in blocks, and Energy sums one channel's squared samples over a frame range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "DWNReverb.h"

namespace {

// Used both as a degenerate room dimension and as a bad input sample.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The configuration the loudspeaker-in-room model uses.
void Configure(DWNReverb& r, int fs, double x, double y, double z) {
  r.setSamplerate(fs);
  r.linesPerGroup = 5;
  r.roomSize[0] = x;
  r.roomSize[1] = y;
  r.roomSize[2] = z;
  // calcRoomModes reads roomSize, so it must come after the three assignments above.
  r.calcRoomModes();
  r.branchGain = 0.612;
  r.feedback = 1.0;
  r.setHighAbsorption(0.7);
  r.setLowAbsorption(0.5);
}

// Runs an impulse of `left`/`right` at frame 0 followed by silence through the reverb.
std::vector<double> ImpulseResponse(DWNReverb& r, std::size_t frames, double left, double right,
                                    int block = 256) {
  // Interleaved stereo, two doubles per frame: io[2*i] is left and io[2*i+1] is right.
  std::vector<double> io(2 * frames, 0.0);
  io[0] = left;
  io[1] = right;
  for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(block)) {
    // The last block may be short: 5000 frames in blocks of 64 give 78 full blocks (4992 frames)
    // and then one of 8.
    const int n = static_cast<int>(std::min<std::size_t>(block, frames - start));
    // process works in place, so the returned vector holds the output and the impulse is
    // overwritten.
    r.process(io.data() + 2 * start, n);
  }
  return io;
}

// Sums squared samples of one channel (0 left, 1 right) over frames [from, to), using a stride of
// 2 through the interleaved buffer.
double Energy(const std::vector<double>& io, int channel, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += io[2 * i + channel] * io[2 * i + channel];
  return e;
}

TEST(DWNReverb, LinesAreTunedToTheRoomModes) {
  // Without setSamplerate the lines keep their constructed rate of 44100 Hz and no buffers.
  auto r = std::make_unique<DWNReverb>();
  r->roomSize[0] = 3.0;
  r->roomSize[1] = 5.0;
  r->roomSize[2] = 4.0;
  r->calcRoomModes();
  struct Group {
    const char* name;
    const SimpleDelay* lines;  // the left line of slot 0; right lines follow at +30
    double hz;
    uint32_t period;
  };
  // Periods are 44100 divided by the mode frequency, rounded to nearest. For y = 5 m, 34.3 Hz
  // gives 1285.7, so 1286; for x = 3 m, 57.17 Hz gives 771.4, so 771. Each group takes ten
  // consecutive slots.
  const Group groups[] = {
      {"axial x", &r->axialLines[0], 171.5 / 3.0, 771},
      {"axial y", &r->axialLines[10], 34.3, 1286},
      {"axial z", &r->axialLines[20], 42.875, 1029},
      {"tangential yz", &r->tangentialLines[0], 171.5 * std::sqrt(1.0 / 25 + 1.0 / 16), 803},
      {"tangential xz", &r->tangentialLines[10], 171.5 * std::sqrt(1.0 / 9 + 1.0 / 16), 617},
      {"tangential xy", &r->tangentialLines[20], 171.5 * std::sqrt(1.0 / 9 + 1.0 / 25), 661},
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.name);
    for (int j = 0; j < 10; ++j) {
      for (const SimpleDelay* line : {g.lines + j, g.lines + 30 + j}) {
        // All ten slots of an axial or tangential group share the group's lowest mode, on both
        // channels.
        EXPECT_NEAR(line->delayMs, 1000.0 / g.hz, 1e-9);
        EXPECT_EQ(line->clearInterval, g.period);
        // The countdown starts at a full period.
        EXPECT_EQ(line->clearCountdown, g.period);
      }
    }
  }
  // These literals cross-check the table: 1000 / 57.1667 Hz is 17.493 ms.
  EXPECT_NEAR(r->axialLines[0].delayMs, 17.493, 5e-4);
  EXPECT_NEAR(r->axialLines[10].delayMs, 29.155, 5e-4);
  EXPECT_NEAR(r->axialLines[20].delayMs, 23.324, 5e-4);
  const double f1 = 171.5 * std::sqrt(1.0 / 9 + 1.0 / 25 + 1.0 / 16);  // about 79.26 Hz
  // Unlike the other groups, oblique line j is tuned to harmonic j+1, so its period shrinks: 44100
  // / 79.26 is 556.4, giving 556; 44100 / 158.5 is 278.2, giving 278.
  const uint32_t obliquePeriods[10] = {556, 278, 185, 139, 111, 93, 79, 70, 62, 56};
  for (int j = 0; j < 10; ++j) {
    const double f = f1 * (j + 1);
    EXPECT_NEAR(r->obliqueLinesLeft[j].delayMs, 1000.0 / f, 1e-9) << j;
    EXPECT_NEAR(r->obliqueLinesRight[j].delayMs, 1000.0 / f, 1e-9) << j;
    EXPECT_EQ(r->obliqueLinesLeft[j].clearInterval, obliquePeriods[j]) << j;
    EXPECT_EQ(r->obliqueLinesRight[j].clearInterval, obliquePeriods[j]) << j;
  }
}

TEST(DWNReverb, DegenerateRoomDimensionsGiveLinesWithoutAPeriod) {
  auto r = std::make_unique<DWNReverb>();
  const double bad[] = {0.0, -2.0, kNaN, std::numeric_limits<double>::infinity()};
  for (double y : bad) {
    SCOPED_TRACE(y);
    r->roomSize[0] = 3.0;
    r->roomSize[1] = y;
    r->roomSize[2] = 4.0;
    r->calcRoomModes();
    // A bad y must not disturb the x lines, which keep the 771-sample period of the 3 m dimension.
    EXPECT_EQ(r->axialLines[0].clearInterval, 771u);
    // Infinity is excluded from this check, so its y period is not asserted.
    if (y == 0.0 || y == -2.0 || std::isnan(y)) {
      EXPECT_EQ(r->axialLines[10].clearInterval, 0u);
    }
  }
  // A dimension of 1e-9 m has a period below half a sample.
  r->roomSize[1] = 1e-9;
  r->calcRoomModes();
  // 171.5 / 1e-9 is about 1.7e11 Hz. 44100 divided by that is about 2.6e-7 samples, which rounds
  // to 0.
  EXPECT_EQ(r->axialLines[10].clearInterval, 0u);
  // A huge room: the period is limited to what the counter holds (the line then limits it to
  // its capacity).
  r->roomSize[0] = 1e300;
  r->calcRoomModes();
  // 1e300 m gives about 7.7e302 samples, far above 2^32 - 1, so the value saturates.
  EXPECT_EQ(r->axialLines[0].clearInterval, std::numeric_limits<uint32_t>::max());
}

TEST(DWNReverb, AbsorptionSettersPlaceTheLineFilters) {
  auto r = std::make_unique<DWNReverb>();
  r->setSamplerate(22050);
  // Each line buffer holds two seconds at the set rate: 2 x 22050.
  EXPECT_EQ(r->axialLines[0].buffer.size(), 44100u);
  struct Case {
    double high, low;
    bool lowpassOn;
    double lowpassHz, highpassHz;
  };
  // The table values fit lowpass = 15000 - 14000 x high and highpass = 580 x low^2 + 20. For
  // example, high 0.7 gives 5200 Hz and low 0.5 gives 165 Hz. The lowpass is off when its
  // frequency is negative or above 0.49 fs, while the highpass stays on in every case.
  const Case cases[] = {
      {0.7, 0.5, true, 5200.0, 165.0},
      {0.0, 0.0, false, 15000.0, 20.0},  // 15 kHz is above 0.49 x 22050 = 10804.5 Hz
      {1.1, 1.0, false, -400.0, 600.0},
      {0.4, 0.2, true, 9400.0, 43.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.high << ", " << c.low);
    r->setHighAbsorption(c.high);
    r->setLowAbsorption(c.low);
    rcFilter lp, hp;
    lp.setLowpass(c.lowpassHz, 22050.0);
    hp.setHighpass(c.highpassHz, 22050.0);
    // One line from each of the four arrays, including the last tangential line, shows that the
    // setters reach every array.
    for (const SimpleDelay* line : {&r->axialLines[0], &r->tangentialLines[59],
                                    &r->obliqueLinesLeft[9], &r->obliqueLinesRight[0]}) {
      EXPECT_NEAR(line->lowpassHz, c.lowpassHz, 1e-9);
      EXPECT_NEAR(line->highpassHz, c.highpassHz, 1e-9);
      EXPECT_EQ(line->lowpassOn, c.lowpassOn);
      EXPECT_TRUE(line->highpassOn);
      if (c.lowpassOn) {
        // The lowpass coefficient is compared only while the filter is on; an off filter's
        // coefficient is left unchecked.
        EXPECT_EQ(line->lowpass.a1, lp.a1);
      }
      // Exact equality: the line's highpass must be designed the same way as an rcFilter at the
      // same frequency and rate.
      EXPECT_EQ(line->highpass.a1, hp.a1);
    }
  }
}

TEST(DWNReverb, SampleRateSizesTheLinesAndTunesTheAllPassBanks) {
  auto r = std::make_unique<DWNReverb>();
  r->setSamplerate(48000);
  EXPECT_EQ(r->sampleRate, 48000);
  for (const SimpleDelay* line : {&r->axialLines[0], &r->tangentialLines[59],
                                  &r->obliqueLinesLeft[0], &r->obliqueLinesRight[9]}) {
    // Two seconds of buffer at 48 kHz.
    EXPECT_EQ(line->buffer.size(), 96000u);
    EXPECT_EQ(line->sampleRate, 48000);
  }
  // Input sections from 150 Hz, output sections from 100 Hz, 895 Hz apart, Q 0.5.
  for (int k = 0; k < DWNReverb::kAllPassSections; ++k) {
    SCOPED_TRACE(k);
    DspOld::BiquadAllPass<2> in, out;
    // Setup takes frequency normalised by the sample rate. For k = 1, the input section sits at
    // 1045 Hz and the output section at 995 Hz.
    in.Setup((150.0 + 895.0 * k) / 48000.0, 0.5);
    out.Setup((100.0 + 895.0 * k) / 48000.0, 0.5);
    EXPECT_EQ(r->inputAllPass[k].getA1(), in.getA1());
    EXPECT_EQ(r->inputAllPass[k].getA2(), in.getA2());
    EXPECT_EQ(r->outputAllPass[k].getA1(), out.getA1());
    EXPECT_EQ(r->outputAllPass[k].getA2(), out.getA2());
  }
}

TEST(DWNReverb, LowAbsorptionSquaresTheAmountBeforeScaling) {
  // 580 a^2 + 20 Hz: scaling a first and multiplying by a again rounds differently for about
  // a quarter of all amounts, this one included.
  auto r = std::make_unique<DWNReverb>();
  const double a = 0.23608897629816922;
  r->setLowAbsorption(a);
  // Exact equality pins down the order of operations; obliqueLinesRight[9] is the last line of the
  // last array.
  EXPECT_EQ(r->obliqueLinesRight[9].highpassHz, 52.328042743120157);
}

// One reverb at 44.1 kHz (about 99 MB) shared by the response tests.
class DWNReverbResponse : public testing::Test {
 protected:
  // One allocation serves the whole suite, because the instance is large.
  static void SetUpTestSuite() {
    reverb = new DWNReverb();
    Configure(*reverb, 44100, 3.0, 5.0, 7.0);
  }
  static void TearDownTestSuite() {
    delete reverb;
    reverb = nullptr;
  }
  void SetUp() override {
    // Same tuning and a cleared network: preparation restarts every line (stale samples are
    // never read back before a full period), the filters and all-passes lose their history.
    Configure(*reverb, 44100, 3.0, 5.0, 7.0);
    auto clear = [](SimpleDelay* lines, int count) {
      for (int k = 0; k < count; ++k) {
        lines[k].lowpass.reset();
        lines[k].highpass.reset();
      }
    };
    // The counts match the array sizes indexed elsewhere: 60 axial, 60 tangential, and 10 oblique
    // per channel.
    clear(reverb->axialLines, 60);
    clear(reverb->tangentialLines, 60);
    clear(reverb->obliqueLinesLeft, 10);
    clear(reverb->obliqueLinesRight, 10);
    for (auto& section : reverb->inputAllPass) section.Reset();
    for (auto& section : reverb->outputAllPass) section.Reset();
  }
  // Static and shared, so each test depends on SetUp to reach a known state.
  static DWNReverb* reverb;
};
DWNReverb* DWNReverbResponse::reverb = nullptr;

TEST_F(DWNReverbResponse, ImpulseResponseIsFiniteCrossCoupledAndDecays) {
  const std::size_t frames = 2 * 44100;
  const std::vector<double> io = ImpulseResponse(*reverb, frames, 1.0, 0.0);
  // ASSERT stops at the first non-finite sample, so later checks never see NaN.
  for (double v : io) ASSERT_TRUE(std::isfinite(v));

  const std::size_t window = 4410;  // 100 ms
  const double first = Energy(io, 0, 0, window);
  // The left channel must carry a measurable first response to the left impulse.
  EXPECT_GT(first, 1e-6);
  // The junction feeds every branch of both channels, so a left-only impulse reaches the right.
  EXPECT_GT(Energy(io, 1, 0, window), 1e-3 * first);

  double previous = first;
  // frames / window is 20, so windows 1 to 19 are compared.
  for (std::size_t w = 1; w < frames / window; ++w) {
    const double e =
        Energy(io, 0, w * window, (w + 1) * window) + Energy(io, 1, w * window, (w + 1) * window);
    // Strict decay is required only from window 3 on; windows 1 and 2 may still grow.
    if (w >= 3) {
      EXPECT_LT(e, previous) << "window " << w;
    }
    previous = e;
  }
  // Windows 15 to 19, that is 1.5 s to 2 s, on both channels.
  const double late =
      Energy(io, 0, 15 * window, 20 * window) + Energy(io, 1, 15 * window, 20 * window);
  // Below -100 dB means late is less than 1e-10 times the first 100 ms of left energy.
  EXPECT_LT(10.0 * std::log10(late / first), -100.0);
}

TEST_F(DWNReverbResponse, ChannelsAreSymmetric) {
  const std::size_t frames = 8192;
  const std::vector<double> left = ImpulseResponse(*reverb, frames, 1.0, 0.0);
  // gtest does not re-run SetUp inside a test, so it is called by hand to clear history between
  // the two runs.
  SetUp();
  const std::vector<double> right = ImpulseResponse(*reverb, frames, 0.0, 1.0);
  for (std::size_t i = 0; i < frames; ++i) {
    // A right impulse must give the mirror of a left impulse, channel for channel.
    ASSERT_NEAR(left[2 * i], right[2 * i + 1], 1e-12) << i;
    ASSERT_NEAR(left[2 * i + 1], right[2 * i], 1e-12) << i;
  }
}

TEST_F(DWNReverbResponse, BlockSizeDoesNotChangeTheResult) {
  const std::size_t frames = 5000;
  const std::vector<double> a = ImpulseResponse(*reverb, frames, 0.7, -0.3, 64);
  SetUp();
  // 4999 frames in one call and then a single frame. Exact equality requires that block boundaries
  // carry no state beyond what per-sample processing keeps.
  const std::vector<double> b = ImpulseResponse(*reverb, frames, 0.7, -0.3, 4999);
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << k;
}

TEST_F(DWNReverbResponse, CalcRoomModesClearsTheBranchOutputs) {
  ImpulseResponse(*reverb, 3000, 1.0, 1.0);
  double stored = 0.0;
  // At least one of the first 35 stored branch outputs must be nonzero, so the clear below has
  // something to clear.
  for (int k = 0; k < 35; ++k) stored += std::fabs(reverb->branchOutLeft[k]);
  ASSERT_GT(stored, 0.0);
  // calcRoomModes alone, with no process call, must zero every branch output and both output sums.
  reverb->calcRoomModes();
  for (int k = 0; k < DWNReverb::kBranchesMax; ++k) {
    EXPECT_EQ(reverb->branchOutLeft[k], 0.0);
    EXPECT_EQ(reverb->branchOutRight[k], 0.0);
  }
  EXPECT_EQ(reverb->outSum[0], 0.0);
  EXPECT_EQ(reverb->outSum[1], 0.0);
}

TEST_F(DWNReverbResponse, NonFiniteInputDoesNotPoisonTheNetwork) {
  std::vector<double> io(2 * 4096, 0.0);
  for (std::size_t k = 0; k < io.size(); ++k) io[k] = std::sin(0.01 * static_cast<double>(k));
  // io[100] is frame 50 left; io[301] is frame 150 right.
  io[100] = kNaN;
  io[301] = std::numeric_limits<double>::infinity();
  reverb->process(io.data(), 2048);
  // The second call continues from frame 2048, 4096 doubles in, so the bad samples' effect is
  // checked across a block boundary.
  reverb->process(io.data() + 4096, 2048);
  for (double v : io) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(DWNReverbResponse, LinesPerGroupOutOfRangeIsLimited) {
  struct Case {
    int lines;
    bool silent;
  };
  const Case cases[] = {{0, true}, {-4, true}, {1, false}, {10, false}, {11, false}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // SetUp restores linesPerGroup to 5 before each case overrides it.
    SetUp();
    reverb->linesPerGroup = c.lines;
    const std::vector<double> io = ImpulseResponse(*reverb, 4096, 1.0, 0.5);
    double peak = 0.0;
    for (double v : io) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    // Zero or negative counts must give exact silence; counts above 10 must still be finite and
    // below 2.
    if (c.silent) {
      EXPECT_EQ(peak, 0.0);
    } else {
      EXPECT_GT(peak, 1e-4);
      EXPECT_LT(peak, 2.0);
    }
  }
}

TEST_F(DWNReverbResponse, ProcessDoesNotAllocate) {
  std::vector<double> io(2 * 512, 0.1);
  // This first call runs outside the scope, so any first-use work is not counted.
  reverb->process(io.data(), 512);
  tarvik::test::AllocationScope scope;
  for (int b = 0; b < 4; ++b) reverb->process(io.data(), 512);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(DWNReverb, LowAndInvalidRatesStayBounded) {
  // 8 kHz puts most all-pass centres above Nyquist; 0 and below are ignored (no buffers, so
  // the network outputs silence).
  for (int fs : {8000, 0, -44100}) {
    SCOPED_TRACE(fs);
    auto r = std::make_unique<DWNReverb>();
    Configure(*r, fs, 3.0, 5.0, 4.0);
    // A non-positive rate is ignored and the constructed 44100 stays.
    EXPECT_EQ(r->sampleRate, fs > 0 ? fs : 44100);
    EXPECT_EQ(r->axialLines[0].buffer.size(), fs > 0 ? 2u * static_cast<unsigned>(fs) : 0u);
    // 24000 frames, three seconds at 8 kHz, with an impulse of opposite sign on the two channels.
    const std::vector<double> io = ImpulseResponse(*r, 3 * 8000, 1.0, -1.0);
    double peak = 0.0;
    for (double v : io) {
      ASSERT_TRUE(std::isfinite(v));
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 2.0);
  }
}

}  // namespace
