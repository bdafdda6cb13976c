#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "DspOld.h"
#include "SineGain.h"

namespace {

using tarvik::test::measureSineGain;

// Runs the left channel of a stereo section over a mono signal (right channel silent).
void runLeft(DspOld::BiquadAllPass<2>& ap, std::vector<double>& x) {
  std::vector<double> inter(2 * x.size(), 0.0);
  for (size_t i = 0; i < x.size(); ++i) inter[2 * i] = x[i];
  ap.ProcessII(static_cast<int>(x.size()), inter.data(), 0);
  for (size_t i = 0; i < x.size(); ++i) x[i] = inter[2 * i];
}

TEST(DspOldAllPass, UnitMagnitudeAndInvertedAtCentre) {
  struct {
    double fs, centre, q;
  } const cases[] = {{44100, 150, 0.5}, {44100, 5520, 0.5}, {48000, 17155, 0.5}, {96000, 1000, 2}};
  for (const auto& c : cases) {
    for (double f : {50.0, c.centre, 3000.0, 15000.0}) {
      DspOld::BiquadAllPass<2> ap;
      ap.Setup(c.centre / c.fs, c.q);
      EXPECT_NEAR(measureSineGain([&](auto& x) { runLeft(ap, x); }, f, c.fs), 1.0, 1e-9);
    }
    // At the centre the phase is -pi: the settled output is the negated input.
    DspOld::BiquadAllPass<2> ap;
    ap.Setup(c.centre / c.fs, c.q);
    std::vector<double> x(40000);
    const double w = 2 * std::numbers::pi * c.centre / c.fs;
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(w * i);
    runLeft(ap, x);
    for (size_t i = 39000; i < x.size(); ++i) EXPECT_NEAR(x[i], -std::sin(w * i), 1e-6);
  }
}

TEST(DspOldAllPass, ChannelsIndependentAndStateKeptAcrossCalls) {
  DspOld::BiquadAllPass<2> whole, split;
  whole.Setup(0.05, 0.5);
  split.Setup(0.05, 0.5);
  std::vector<double> a(2 * 300);
  for (size_t i = 0; i < a.size(); ++i) a[i] = (i % 2 == 0) ? std::sin(0.1 * i) : (i == 1 ? 1 : 0);
  std::vector<double> b = a;
  whole.ProcessII(300, a.data(), 0);
  split.ProcessII(120, b.data(), 0);
  split.ProcessII(180, b.data() + 240, 0);
  EXPECT_EQ(a, b);

  // The right channel carried only an impulse: its output is the section's impulse response,
  // unaffected by the left channel's sine.
  DspOld::BiquadAllPass<2> mono;
  mono.Setup(0.05, 0.5);
  std::vector<double> imp(2 * 300, 0.0);
  imp[1] = 1;
  mono.ProcessII(300, imp.data(), 0);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(a[2 * i + 1], imp[2 * i + 1]);
}

// Centres outside (0, 0.5), a Q that is not positive, or NaN would give an unstable cookbook
// section (a sample rate below twice the centre): the section passes the signal through instead.
TEST(DspOldAllPass, UnusableSetupsPassThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    double fn, q;
  } const cases[] = {{17155.0 / 22050, 0.5},
                     {0.5, 0.5},
                     {0, 0.5},
                     {-0.1, 0.5},
                     {0.1, 0},
                     {0.1, -1},
                     {nan, 0.5},
                     {0.1, nan}};
  for (const auto& c : cases) {
    DspOld::BiquadAllPass<2> ap;
    ap.Setup(0.1, 0.5);
    ap.Setup(c.fn, c.q);
    std::vector<double> x = {1, -2, 3, 0.5, 0, 7};
    const std::vector<double> ref = x;
    ap.ProcessII(3, x.data(), 0);
    EXPECT_EQ(x, ref) << c.fn << " " << c.q;
  }
}

TEST(DspOldAllPass, SkipLeavesGapSamplesUntouched) {
  DspOld::BiquadAllPass<2> dense, sparse;
  dense.Setup(0.02, 0.5);
  sparse.Setup(0.02, 0.5);
  std::vector<double> d(2 * 50), s(3 * 50, 9.0);
  for (int i = 0; i < 50; ++i) {
    d[2 * i] = s[3 * i] = std::cos(0.3 * i);
    d[2 * i + 1] = s[3 * i + 1] = i == 0 ? 1 : 0;
  }
  dense.ProcessII(50, d.data(), 0);
  sparse.ProcessII(50, s.data(), 1);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(s[3 * i], d[2 * i]);
    EXPECT_EQ(s[3 * i + 1], d[2 * i + 1]);
    EXPECT_EQ(s[3 * i + 2], 9.0);
  }
}

}  // namespace
