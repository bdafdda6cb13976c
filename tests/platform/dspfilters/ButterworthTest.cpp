/*
 * Checks the Butterworth designs against closed-form analog prototype magnitudes carried through
 * the bilinear transform. Each Case holds a factory, the values for a parameter block and a
 * formula; blockFor fills a design's default block by parameter id, and the parameterised test
 * sweeps from 10 Hz to Nyquist comparing |response| with the formula. The remaining tests pin
 * exact points: -3.01 dB at cut-offs and band edges, unity at DC or Nyquist, shelf gains,
 * zero-gain identity, stage counts and how the order is rounded and limited.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "Dsp.h"

namespace {

using Dsp::Filter;
using Dsp::FilterDesign;
namespace BW = Dsp::Butterworth::Design;

// Prewarped frequency tan(pi f / fs): f = fs/4 gives 1, and it grows without bound as f nears
// fs/2, so the whole digital band maps onto the analog axis.
double warp(double f, double fs) {
  return std::tan(std::numbers::pi * f / fs);
}

// Each case: a design, its parameter block and the analog prototype magnitude at a frequency,
// through the bilinear map (the prototype evaluated at the prewarped frequency).
struct Case {
  std::string name;
  std::function<std::unique_ptr<Filter>()> make;
  double fs, order, freq, extra, gainDb;
  std::function<double(const Case&, double f)> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " at " << c.fs << " Hz, " << c.freq << " Hz";
}

double lowPassMag(const Case& c, double f) {
  // At f = freq the ratio is 1, so every order gives 1/sqrt(2), about -3.01 dB.
  const double x = warp(f, c.fs) / warp(c.freq, c.fs);
  return 1 / std::sqrt(1 + std::pow(x, 2 * c.order));
}
double highPassMag(const Case& c, double f) {
  // The inverted ratio mirrors the low-pass: near Nyquist warp(f) is huge, x tends to 0 and the
  // magnitude tends to 1.
  const double x = warp(c.freq, c.fs) / warp(f, c.fs);
  return 1 / std::sqrt(1 + std::pow(x, 2 * c.order));
}
double lowShelfMag(const Case& c, double f) {
  const double g = std::pow(10, c.gainDb / 20);
  const double x2n = std::pow(warp(f, c.fs) / warp(c.freq, c.fs), 2 * c.order);
  // Gain g at DC (x2n = 0) and unity far above freq; gainDb 9 gives g of about 2.818.
  return std::sqrt((g * g + x2n) / (1 + x2n));
}
double highShelfMag(const Case& c, double f) {
  const double g = std::pow(10, c.gainDb / 20);
  // With the inverted ratio the gain g applies toward Nyquist and unity toward DC.
  const double x2n = std::pow(warp(c.freq, c.fs) / warp(f, c.fs), 2 * c.order);
  return std::sqrt((g * g + x2n) / (1 + x2n));
}
// Band designs: the low-pass prototype at (W^2 - W1 W2) / (W (W2 - W1)), edges centre -/+ width/2.
double bandVariable(const Case& c, double f) {
  const double w1 = warp(c.freq - c.extra / 2, c.fs), w2 = warp(c.freq + c.extra / 2, c.fs);
  const double w = warp(f, c.fs);
  // Zero at w^2 = w1 w2, the geometric centre in the warped domain, and exactly -1 at w1 and +1 at
  // w2, so both edges land at -3.01 dB; freq 1000 with width 1000 puts the edges at 500 and 1500
  // Hz.
  return (w * w - w1 * w2) / (w * (w2 - w1));
}
double bandPassMag(const Case& c, double f) {
  // The exponent 2*order is even, so the sign of the band variable below the centre does not
  // matter.
  return 1 / std::sqrt(1 + std::pow(bandVariable(c, f), 2 * c.order));
}
double bandShelfMag(const Case& c, double f) {
  const double g = std::pow(10, c.gainDb / 20);
  const double x2n = std::pow(bandVariable(c, f), 2 * c.order);
  // Gain g at the band centre, unity far outside the band.
  return std::sqrt((g * g + x2n) / (1 + x2n));
}

template <class D>
std::function<std::unique_ptr<Filter>()> maker() {
  return [] { return std::make_unique<FilterDesign<D, 1>>(); };
}

// Index 0 is written as the sample rate without a lookup; order, bandwidth and gain are set only
// when findParamId finds them (it returns -1 otherwise), while the frequency index is used
// unchecked.
Dsp::Params blockFor(const Case& c, const Filter& f) {
  Dsp::Params p = f.getDefaultParams();
  p[0] = c.fs;
  if (int i = f.findParamId(Dsp::idOrder); i >= 0) p[i] = c.order;
  p[f.findParamId(Dsp::idFrequency)] = c.freq;
  if (int i = f.findParamId(Dsp::idBandwidthHz); i >= 0) p[i] = c.extra;
  if (int i = f.findParamId(Dsp::idGain); i >= 0) p[i] = c.gainDb;
  return p;
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  // Pass designs are checked at every order 1 .. 8, the MaxOrder given to the design templates.
  for (int n = 1; n <= 8; ++n) {
    const std::string o = std::to_string(n);
    cases.push_back(
        {"LowPass" + o, maker<BW::LowPass<8>>(), 44100, double(n), 1000, 0, 0, lowPassMag});
    cases.push_back(
        {"HighPass" + o, maker<BW::HighPass<8>>(), 48000, double(n), 2500, 0, 0, highPassMag});
  }
  // Shelf and band designs use a spread of orders: odd, even, and both limits.
  for (int n : {1, 2, 5, 8}) {
    const std::string o = std::to_string(n);
    cases.push_back(
        {"LowShelf" + o, maker<BW::LowShelf<8>>(), 44100, double(n), 500, 0, 9, lowShelfMag});
    cases.push_back(
        {"HighShelf" + o, maker<BW::HighShelf<8>>(), 96000, double(n), 3000, 0, -12, highShelfMag});
    cases.push_back(
        {"BandPass" + o, maker<BW::BandPass<8>>(), 44100, double(n), 1000, 1000, 0, bandPassMag});
    cases.push_back({"BandShelf" + o, maker<BW::BandShelf<8>>(), 48000, double(n), 2000, 800, -6,
                     bandShelfMag});
  }
  return cases;
}

class ButterworthResponse : public testing::TestWithParam<Case> {};

TEST_P(ButterworthResponse, MatchesAnalogPrototypeThroughBilinearMap) {
  const Case& c = GetParam();
  auto f = c.make();
  f->setParams(blockFor(c, *f));
  // Multiplying by 1.31 from 10 Hz gives 29 points below 22050 Hz at fs 44100.
  for (double fr = 10; fr < c.fs / 2; fr *= 1.31) {
    const double got = std::abs(f->response(fr / c.fs));
    const double want = c.expected(c, fr);
    // The tolerance is absolute for magnitudes up to 1 and relative above it, where shelf boosts
    // exceed 1.
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, want)) << "at " << fr << " Hz";
  }
}

// Case names double as test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Designs, ButterworthResponse, testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Butterworth, MinusThreeDbAtCutoffForEveryOrderAndPolesInside) {
  for (int n = 1; n <= 8; ++n) {
    FilterDesign<BW::LowPass<8>, 1> lp;
    FilterDesign<BW::HighPass<8>, 1> hp;
    // Only the numeric fields of a Case are read by blockFor, so the factory and formula can stay
    // empty.
    lp.setParams(blockFor({"", {}, 44100, double(n), 1000, 0, 0, {}}, lp));
    hp.setParams(blockFor({"", {}, 44100, double(n), 1000, 0, 0, {}}, hp));
    for (const Filter* f : {static_cast<const Filter*>(&lp), static_cast<const Filter*>(&hp)}) {
      // Both filters share the 1000 Hz cut-off, where 20 log10(1/sqrt(2)) is -3.0103 dB.
      EXPECT_NEAR(20 * std::log10(std::abs(f->response(1000.0 / 44100))), -3.0103, 1e-4)
          << "order " << n;
    }
    EXPECT_NEAR(std::abs(lp.response(0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(hp.response(0.5)), 1.0, 1e-12);
    // Order n needs (n + 1) / 2 stages: order 5 gives 3 and order 8 gives 4.
    EXPECT_EQ(lp.getDesign().getNumStages(), (n + 1) / 2);
    for (int s = 0; s < lp.getDesign().getNumStages(); ++s) {
      EXPECT_TRUE(lp.getDesign().getStage(s).isUsable());
      EXPECT_TRUE(hp.getDesign().getStage(s).isUsable());
    }
  }
}

TEST(Butterworth, BandPassEdgesAndShelfGains) {
  for (int n : {1, 2, 4, 8}) {
    FilterDesign<BW::BandPass<8>, 1> bp;
    bp.setParams(blockFor({"", {}, 44100, double(n), 1000, 1000, 0, {}}, bp));
    EXPECT_NEAR(20 * std::log10(std::abs(bp.response(500.0 / 44100))), -3.0103, 1e-4);
    EXPECT_NEAR(20 * std::log10(std::abs(bp.response(1500.0 / 44100))), -3.0103, 1e-4);
    // Inverting warp, f/fs = atan(w)/pi, maps the warped geometric centre back to the normalised
    // frequency where the band variable is zero and the band-pass peaks at exactly 1.
    const double centre =
        std::atan(std::sqrt(warp(500, 44100) * warp(1500, 44100))) / std::numbers::pi;
    EXPECT_NEAR(std::abs(bp.response(centre)), 1.0, 1e-12);

    FilterDesign<BW::BandShelf<8>, 1> bs;
    bs.setParams(blockFor({"", {}, 44100, double(n), 1000, 1000, -6, {}}, bs));
    // At the centre the shelf reaches its full -6 dB gain.
    EXPECT_NEAR(20 * std::log10(std::abs(bs.response(centre))), -6.0, 1e-9);
    EXPECT_NEAR(std::abs(bs.response(0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(bs.response(0.5)), 1.0, 1e-9);
  }
}

TEST(Butterworth, ZeroGainShelvesAreIdentity) {
  FilterDesign<BW::LowShelf<8>, 1> ls;
  FilterDesign<BW::HighShelf<8>, 1> hs;
  FilterDesign<BW::BandShelf<8>, 1> bs;
  for (int n = 1; n <= 8; ++n) {
    for (Filter* f : std::initializer_list<Filter*>{&ls, &hs, &bs}) {
      // Only the order changes, so this depends on the shelves' default gain being 0 dB; the same
      // three filters are redesigned for each order.
      f->setParamById(Dsp::idOrder, n);
      for (double fn : {0.001, 0.02, 0.1, 0.3, 0.49}) {
        EXPECT_NEAR(std::abs(f->response(fn)), 1.0, 1e-12);
      }
    }
  }
}

// The order is rounded half away from zero and limited to 1 .. MaxOrder.
TEST(Butterworth, OrderIsRoundedAndLimited) {
  struct {
    double order;
    int stages;
  } const cases[] = {{0, 1}, {-3, 1}, {1.4, 1}, {3.4, 2}, {3.5, 2}, {4.5, 3}, {12, 4}, {8, 4}};
  for (const auto& c : cases) {
    FilterDesign<BW::LowPass<8>, 1> lp;
    lp.setParamById(Dsp::idOrder, c.order);
    EXPECT_EQ(lp.getDesign().getNumStages(), c.stages) << c.order;
  }
  FilterDesign<BW::LowPass<8>, 1> lp;
  lp.setParamById(Dsp::idOrder, 3.5);
  // Order 4: -3.01 dB at the cut-off and 4 * 6.02 dB per octave far above it.
  const double at8k = std::abs(lp.response(8000.0 / 44100));
  // The formula uses 44100 Hz and 1000 Hz, so this also depends on those being the default block's
  // rate and cut-off.
  EXPECT_NEAR(at8k, lowPassMag({"", {}, 44100, 4, 1000, 0, 0, {}}, 8000), 1e-12);
}

}  // namespace
