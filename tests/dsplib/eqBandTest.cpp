/*
 * Checks one equalizer band end to end through its public setters, Process and GetMagAtFreq: each
 * test configures a band with setUp, runs sample buffers through it and compares the output or the
 * reported magnitude with closed-form responses or RBJ reference designs. The sine-gain helper
 * ties the two paths together, so many tests state a response once through GetMagAtFreq and
 * confirm it in processed audio. Parameters are applied in a fixed order: rate, type, frequency, Q
 * and gain, then enable. Further tests cover listen mode, mid/side sources, saturation, analog
 * drift, gain glides, bad arguments, resets and allocation-free processing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "../platform/dspfilters/SineGain.h"
#include "AllocationCounter.h"
#include "RBJ.h"
#include "eqBand.h"

namespace {

using tarvik::test::measureSineGain;
using tarvik::test::toDb;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the rate first so the frequency and Q that follow are designed for it, and enables last;
// the default rate is 44100.
void setUp(eqBand& band, eqBand::EFilterType type, int freq, double q, double gainDb,
           int fs = 44100) {
  band.SetSampleRate(fs);
  band.SetType(type);
  band.SetFreq(freq);
  band.SetQ(q);
  band.SetGainDB(gainDb);
  band.Enable(true);
}

// Steady-state gain of channel `c` for a sine (the other channel silent).
double sineGain(eqBand& band, double freq, int fs, int c = 0) {
  return measureSineGain(
      [&](std::vector<double>& x) {
        // Channels not under test read from a shared silent buffer, so only channel c carries the
        // sine; writes to that buffer are discarded.
        std::vector<double> other(x.size(), 0.0);
        double* ch[2] = {other.data(), other.data()};
        ch[c] = x.data();
        band.Process(ch, static_cast<int>(x.size()));
      },
      freq, fs);
}

// Runs twice: pass 0 disables the band, pass 1 mutes it; in both the samples must come back
// bit-identical and the reported magnitude must be exactly 1.
TEST(EqBand, DisabledOrMutedBandIsInert) {
  for (int which = 0; which < 2; ++which) {
    eqBand band;
    setUp(band, eqBand::kLowShelf, 300, 0.7, 12);
    if (which == 0) band.Enable(false);
    if (which == 1) band.SetMute(true);
    std::vector<double> l(100, 0.3), r(100, -0.2);
    double* ch[] = {l.data(), r.data()};
    band.Process(ch, 100);
    EXPECT_EQ(l, std::vector<double>(100, 0.3));
    EXPECT_EQ(r, std::vector<double>(100, -0.2));
    EXPECT_EQ(band.GetMagAtFreq(50), 1.0);
  }
}

// A getter returns -999 for a parameter the current type does not use, for example gain on the
// pass and all-pass types, or Q on the Butterworth low-pass, where Q sets the order.
TEST(EqBand, GettersReportAbsentParameters) {
  struct {
    eqBand::EFilterType type;
    double q, gain;
  } const cases[] = {
      {eqBand::kLowPass, 2.0, -999.0},
      {eqBand::kLowPassButterworth, -999.0, -999.0},
      {eqBand::kBandPassButterworth, 2.0, -999},
      {eqBand::kBandShelfButterworth, 2.0, 5.0},
      {eqBand::kLowShelf, 2.0, 5.0},
      {eqBand::kBandShelf, 2.0, 5.0},
      {eqBand::kTilt, 2.0, 5.0},
      {eqBand::kAllPass, 2.0, -999.0},
  };
  for (const auto& c : cases) {
    eqBand band;
    setUp(band, c.type, 1000, 2.0, 5.0);
    EXPECT_EQ(band.GetQ(), c.q) << c.type;
    EXPECT_EQ(band.GetGainDB(), c.gain) << c.type;
  }
}

// The RBJ low-pass has |H(f0)| = Q exactly, which shows where the band put its frequency.
TEST(EqBand, FrequencyIsLimitedWhenApplied) {
  struct {
    int fs, set;
    double expectedHz;
  } const cases[] = {{32000, 30000, 15999}, {48000, 30000, 20000}, {44100, 5, 20}};
  for (const auto& c : cases) {
    eqBand band;
    setUp(band, eqBand::kLowPass, c.set, 0.707, 0, c.fs);
    EXPECT_NEAR(band.GetMagAtFreq(c.expectedHz), 0.707, 1e-7) << c.fs << " " << c.set;
    // The limit applies only to the design; GetFreq still reports the value that was set.
    EXPECT_EQ(band.GetFreq(), c.set);
  }
}

// With the default band type, the top frequency at 32 kHz makes the band-shelf's bandwidth form
// overflow; the design falls back to its flat limit and the output stays finite.
TEST(EqBand, DefaultBandAtTheTopOfA32kRateStaysFinite) {
  eqBand band;
  setUp(band, eqBand::kBandShelf, 1000, 0.707, 6, 32000);
  std::vector<double> x(4000);
  for (int i = 0; i < 4000; ++i) x[i] = std::sin(0.3 * i);
  double* ch[] = {x.data(), x.data()};
  // Processes one block at 1 kHz before the frequency jump, so the change happens while the filter
  // holds state.
  band.Process(ch, 2000);
  band.SetFreq(30000);
  band.Process(ch, 4000);
  for (double v : x) ASSERT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(band.GetMagAtFreq(15000)));
}

// Q becomes a bandwidth in octaves: log2(1 + b + sqrt b), b = 1 / (2 x^2), x = 3Q for band-pass.
TEST(EqBand, QDrivesBandwidth) {
  const int fs = 44100;
  eqBand shelf, pass;
  setUp(shelf, eqBand::kBandShelf, 1000, 0.707, 6);
  setUp(pass, eqBand::kBandPass, 1000, 0.707, 0);
  Dsp::RBJ::BandShelf refShelf;
  // Worked value: the shelf uses x = Q = 0.707, so b = 1 / (2 · 0.5) ≈ 1 and log2(1 + 1 + 1) ≈
  // 1.58518 octaves.
  refShelf.setup(fs, 1000, 6, 1.58518);
  Dsp::RBJ::BandPass2 refPass;
  // For band-pass x = 3 · 0.707 ≈ 2.121, b = 1/9, sqrt b = 1/3, and log2(1 + 1/9 + 1/3) ≈ 0.53060
  // octaves.
  refPass.setup(fs, 1000, 0.53060);
  for (double f : {300.0, 700.0, 1400.0, 3000.0}) {
    EXPECT_NEAR(shelf.GetMagAtFreq(f), std::abs(refShelf.response(f / fs)), 1e-4) << f;
    EXPECT_NEAR(pass.GetMagAtFreq(f), std::abs(refPass.response(f / fs)), 1e-4) << f;
  }
}

// On the Butterworth types Q sets the order (rounded half away from zero, at least 1).
TEST(EqBand, QSetsButterworthOrder) {
  struct {
    double q;
    int order;
  } const cases[] = {{3.4, 3}, {3.5, 4}, {0.2, 1}, {12, 8}};
  const double fs = 44100, fc = 1000, f = 3000;
  for (const auto& c : cases) {
    eqBand band;
    setUp(band, eqBand::kLowPassButterworth, 1000, c.q, 0);
    // Bilinear prewarping: x is the ratio of the warped test and cut-off frequencies, so |H| = 1 /
    // sqrt(1 + x^(2n)) for order n.
    const double x = std::tan(std::numbers::pi * f / fs) / std::tan(std::numbers::pi * fc / fs);
    EXPECT_NEAR(band.GetMagAtFreq(f), 1 / std::sqrt(1 + std::pow(x, 2 * c.order)), 1e-9) << c.q;
  }
}

TEST(EqBand, TiltLowersLowsAndRaisesHighs) {
  eqBand band;
  setUp(band, eqBand::kTilt, 1000, 1, 6);
  EXPECT_NEAR(toDb(band.GetMagAtFreq(1)), -6, 0.01);
  EXPECT_NEAR(toDb(band.GetMagAtFreq(20000)), 6, 0.01);
  // The processed gain at 5 kHz must match the reported curve to 1e-9.
  EXPECT_NEAR(sineGain(band, 5000, 44100), band.GetMagAtFreq(5000), 1e-9);

  // In listen mode the displayed curve comes from the tilt's listen shelf, set like the primary
  // (700 Hz, not the provisional frequency of the filter build).
  band.SetHearOnlyFilter(true);
  EXPECT_NEAR(toDb(band.GetMagAtFreq(20)), -6, 0.05);
  EXPECT_NEAR(toDb(band.GetMagAtFreq(700)), 0, 0.5);
  EXPECT_NEAR(toDb(band.GetMagAtFreq(20000)), 6, 0.01);

  // Listen mode plays the 700 Hz high-pass for a positive gain, the low-pass otherwise.
  for (double g : {6.0, -6.0, 0.0}) {
    eqBand listen;
    setUp(listen, eqBand::kTilt, 1000, 1, g);
    listen.SetHearOnlyFilter(true);
    const double low = sineGain(listen, 100, 44100);
    const double high = sineGain(listen, 8000, 44100);
    if (g > 0) {
      EXPECT_LT(low, 0.05);
      EXPECT_NEAR(high, 1, 0.01);
    } else {
      EXPECT_NEAR(low, 1, 0.01);
      EXPECT_LT(high, 0.05);
    }
  }
}

// A sine through Process comes out with the magnitude GetMagAtFreq reports, for each family.
TEST(EqBand, ProcessAgreesWithGetMagAtFreq) {
  struct {
    eqBand::EFilterType type;
    int freq;
    double q, gain;
  } const cases[] = {{eqBand::kLowShelf, 200, 0.8, 9},
                     {eqBand::kBandStop, 2000, 1, 0},
                     {eqBand::kHighShelfButterworth, 3000, 4, -8},
                     {eqBand::kBandPassButterworth, 1500, 2, 0},
                     {eqBand::kBandShelfButterworth, 800, 3, 6}};
  for (const auto& c : cases) {
    for (double f : {100.0, 1000.0, 4000.0}) {
      eqBand band;
      setUp(band, c.type, c.freq, c.q, c.gain, 48000);
      const double want = band.GetMagAtFreq(f);
      EXPECT_NEAR(sineGain(band, f, 48000, 0), want, 1e-8) << c.type << " " << f;
      EXPECT_NEAR(sineGain(band, f, 48000, 1), want, 1e-8) << c.type << " " << f;
    }
  }
}

TEST(EqBand, GainChangeGlidesOverOneHundredMilliseconds) {
  eqBand band;
  setUp(band, eqBand::kLowShelf, 200, 0.7, 0);
  std::vector<double> l(44100, 1.0), r(44100, 1.0);
  double* ch[] = {l.data(), r.data()};
  band.Process(ch, 441);
  band.SetGainDB(12);
  band.Process(ch, 44100);
  const double target = std::pow(10, 12 / 20.0);
  // Sample 1764 is 40 ms at 44.1 kHz. DC through the 200 Hz low shelf should be partway between
  // unity and the 12 dB target of about 3.98.
  EXPECT_GT(l[1764], 1.2);  // 40 ms in: on the way
  EXPECT_LT(l[1764], target - 0.3);
  // Sample 6615 is 150 ms, past the 100 ms glide.
  EXPECT_NEAR(l[6615], target, 1e-3);  // 150 ms: settled
  // Both channels glide in lockstep.
  EXPECT_EQ(l, r);
}

TEST(EqBand, MidAndSideSources) {
  std::vector<double> x(2000);
  for (int i = 0; i < 2000; ++i) x[i] = std::sin(0.05 * i) + 0.3 * std::sin(0.9 * i);

  // Mid only, identical channels: both come out filtered identically, with no side added.
  eqBand mid, mono;
  setUp(mid, eqBand::kHighShelf, 3000, 0.7, 9);
  setUp(mono, eqBand::kHighShelf, 3000, 0.7, 9);
  mid.SetSource(eqBand::kMid);
  mono.SetNumChans(1);
  mono.SetSampleRate(44100);
  setUp(mono, eqBand::kHighShelf, 3000, 0.7, 9);
  auto l = x, r = x, m = x;
  double* ch[] = {l.data(), r.data()};
  double* mch[] = {m.data()};
  mid.Process(ch, 2000);
  mono.Process(mch, 2000);
  EXPECT_EQ(l, r);
  for (int i = 0; i < 2000; ++i) EXPECT_NEAR(l[i], m[i], 1e-12);

  // Side only in listen mode: both channels carry the filtered side signal.
  eqBand side, ref;
  setUp(side, eqBand::kLowPass, 800, 0.7, 0);
  setUp(ref, eqBand::kLowPass, 800, 0.7, 0);
  side.SetSource(eqBand::kSide);
  side.SetHearOnlyFilter(true);
  ref.SetHearOnlyFilter(true);
  auto sl = x, sr = x, rl = x, rr = x;
  // With the right channel negated, the mid (sum) part is zero and only the side part is left.
  for (auto& v : sr) v = -v;  // side = x, mid = 0
  double* sch[] = {sl.data(), sr.data()};
  double* rch[] = {rl.data(), rr.data()};
  side.Process(sch, 2000);
  ref.Process(rch, 2000);
  // In listen mode a side-only band writes the filtered side signal to both channels. It must
  // match a plain stereo low-pass fed the same x on each channel.
  EXPECT_EQ(sl, sr);
  for (int i = 0; i < 2000; ++i) EXPECT_NEAR(sl[i], rl[i], 1e-12);
}

TEST(EqBand, Saturation) {
  struct {
    double amount, in, out;
  } const cases[] = {{1, 1.0, std::tanh(0.125893) * 7.94325339772664},
                     {1, 1e-3, 1e-3},
                     {4, 0.5, std::tanh(0.5 * 0.125893 * 4) / 4 * 7.94325339772664},
                     {0, 0.7, 0.7},
                     {kNaN, 0.7, std::tanh(0.7 * 0.125893) * 7.94325339772664}};
  for (const auto& c : cases) {
    eqBand band;
    setUp(band, eqBand::kBandShelf, 1000, 1, 0);  // 0 dB peaking: exact pass-through
    band.EnableSaturation(true);
    band.SetSaturationAmount(c.amount);
    std::vector<double> l(4, c.in), r(4, -c.in);
    double* ch[] = {l.data(), r.data()};
    band.Process(ch, 4);
    // Only the fourth sample is checked; the right channel gets the negated input and must give
    // the negated output.
    EXPECT_NEAR(l[3], c.out, 1e-9) << c.amount;
    EXPECT_NEAR(r[3], -c.out, 1e-9) << c.amount;
  }
  // Pins the first expected value to a plain literal.
  EXPECT_NEAR(std::tanh(0.125893) * 7.94325339772664, 0.99475, 1e-5);
}

// Out-of-range and NaN arguments are limited or ignored; nothing becomes NaN.
TEST(EqBand, BadArgumentsAreLimitedOrIgnored) {
  eqBand band;
  setUp(band, eqBand::kLowShelf, 500, 1, 6);
  // Both type values lie outside the enum range and are ignored, so the type stays kLowShelf.
  band.SetType(static_cast<eqBand::EFilterType>(15));
  band.SetType(static_cast<eqBand::EFilterType>(-1));
  EXPECT_EQ(band.GetType(), eqBand::kLowShelf);
  band.SetQ(kNaN);
  band.SetGainDB(kNaN);
  // NaN Q and gain are ignored, so the earlier values 1 and 6 remain.
  EXPECT_EQ(band.GetQ(), 1);
  EXPECT_EQ(band.GetGainDB(), 6);
  band.SetNumChans(3);
  EXPECT_EQ(band.GetNumChans(), 2);
  band.SetOrder(100);
  band.SetGainDB(1e6);
  band.SetFreq(-20);
  band.EnableAnalogEmulation(true);
  std::vector<double> l(1000, 1.0), r(1000, 1.0);
  // A NaN and an infinity enter the input. Over ten blocks they, and the extreme order, gain and
  // frequency, must never reach the output as non-finite values.
  l[5] = kNaN;
  r[6] = std::numeric_limits<double>::infinity();
  double* ch[] = {l.data(), r.data()};
  for (int block = 0; block < 10; ++block) band.Process(ch, 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(std::isfinite(l[i]));
    ASSERT_TRUE(std::isfinite(r[i]));
  }
  EXPECT_TRUE(std::isfinite(band.GetMagAtFreq(kNaN)));
}

// Analog emulation raises the frequency by the channel's drift (0 .. 5 %) and by 3 % per unit of
// followed level; a Butterworth low-pass is at -3.01 dB exactly at its (detuned) cut-off.
TEST(EqBand, AnalogEmulationDetunesByDriftAndLevel) {
  struct {
    double level, lowHz, highHz;
  } const cases[] = {{0, 1000, 1050}, {1, 1030, 1080}};
  const double cutoffMag = 1 / std::sqrt(2.0);
  for (const auto& c : cases) {
    // Seeding the C random generator makes the per-channel drift repeatable: a second band built
    // after the same seed must report an identical response.
    std::srand(7);
    eqBand band;
    setUp(band, eqBand::kLowPassButterworth, 1000, 2, 0);
    band.EnableAnalogEmulation(true);
    std::vector<double> l(64, c.level), r(64, c.level);
    double* ch[] = {l.data(), r.data()};
    band.Process(ch, 64);
    EXPECT_GE(band.GetMagAtFreq(c.lowHz), cutoffMag - 1e-12) << c.level;
    EXPECT_LE(band.GetMagAtFreq(c.highHz), cutoffMag + 1e-12) << c.level;

    std::srand(7);
    eqBand same;
    setUp(same, eqBand::kLowPassButterworth, 1000, 2, 0);
    same.EnableAnalogEmulation(true);
    std::vector<double> l2(64, c.level), r2(64, c.level);
    double* ch2[] = {l2.data(), r2.data()};
    same.Process(ch2, 64);
    EXPECT_EQ(same.GetMagAtFreq(1020), band.GetMagAtFreq(1020));
  }
}

TEST(EqBand, ZeroSampleRateMeansFortyFourOne) {
  eqBand zero, ref;
  // Frequency 30000 is limited to 20 kHz at the fallback rate, so the low-pass gives |H(20000)| =
  // Q there.
  setUp(zero, eqBand::kLowPass, 30000, 0.707, 0, 0);
  setUp(ref, eqBand::kLowPass, 30000, 0.707, 0, 44100);
  for (double f : {100.0, 5000.0, 20000.0}) EXPECT_EQ(zero.GetMagAtFreq(f), ref.GetMagAtFreq(f));
  EXPECT_NEAR(zero.GetMagAtFreq(20000), 0.707, 1e-9);
}

TEST(EqBand, ChannelCountChangesRebuildTheFilters) {
  eqBand band;
  setUp(band, eqBand::kHighPass, 500, 0.7, 0);
  band.SetNumChans(1);
  std::vector<double> l(256, 1.0), r(256, 1.0);
  double* ch[] = {l.data(), r.data()};
  // With one channel only the first pointer is processed: the 500 Hz high-pass takes the left
  // channel's DC close to zero and leaves the right channel untouched.
  band.Process(ch, 256);
  EXPECT_LT(std::fabs(l[255]), 0.1);  // DC removed
  EXPECT_EQ(r, std::vector<double>(256, 1.0));
  band.SetNumChans(0);
  // With zero channels the band has no filters, so Q reads as absent and the magnitude is flat.
  EXPECT_EQ(band.GetQ(), -999.0);
  band.Process(ch, 256);
  EXPECT_EQ(band.GetMagAtFreq(100), 1.0);
  band.SetNumChans(2);
  band.SetFreq(600);
  band.Process(ch, 256);
  // Back at two channels with a new frequency, the right channel is filtered again.
  EXPECT_LT(std::fabs(r[255]), 0.5);
}

// ResetState clears the current type's filters: a DC-fed low-pass then starts again from rest.
TEST(EqBand, ResetStateClearsTheCurrentFilters) {
  eqBand band, fresh;
  setUp(band, eqBand::kLowPass, 200, 0.7, 0);
  setUp(fresh, eqBand::kLowPass, 200, 0.7, 0);
  std::vector<double> l(2000, 1.0), r(2000, 1.0);
  double* ch[] = {l.data(), r.data()};
  band.Process(ch, 2000);
  // After 2000 DC samples the low-pass holds state; the reset must make the next block
  // bit-identical to a never-used band.
  band.ResetState();
  std::vector<double> bl(64, 0.5), br(64, -0.5), fl = bl, fr = br;
  double* bch[] = {bl.data(), br.data()};
  double* fch[] = {fl.data(), fr.data()};
  band.Process(bch, 64);
  fresh.Process(fch, 64);
  EXPECT_EQ(bl, fl);
  EXPECT_EQ(br, fr);
}

TEST(EqBand, ProcessingAllocatesNothing) {
  eqBand band;
  setUp(band, eqBand::kBandShelfButterworth, 700, 4, 6);
  band.EnableAnalogEmulation(true);
  band.EnableSaturation(true);
  std::vector<double> l(256, 0.1), r(256, 0.2);
  double* ch[] = {l.data(), r.data()};
  tarvik::test::AllocationScope scope;
  // Counts heap allocations during steady processing and across frequency and gain changes that
  // start a glide; the expected count is zero.
  for (int i = 0; i < 4; ++i) band.Process(ch, 256);
  band.SetFreq(900);
  band.SetGainDB(-3);
  band.Process(ch, 256);
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
