/*
 * Tests the generic design wrapper FilterDesign and its gliding variant SmoothedFilterDesign on
 * Butterworth designs. process takes a sample count and an array of channel pointers and filters
 * the buffers in place; sineGain adapts one channel to measureSineGain so measured gain can be
 * compared with response. Parameter blocks are positional: sample rate, order and frequency first,
 * then design-specific values found through findParamId. Further tests cover id lookup, rejection
 * of bad blocks, channel independence, allocation-free processing and how the smoothed variant
 * moves its running design toward the target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AllocationCounter.h"
#include "Dsp.h"
#include "SineGain.h"

namespace {

using Dsp::FilterDesign;
using Dsp::SmoothedFilterDesign;
namespace BW = Dsp::Butterworth::Design;
using tarvik::test::measureSineGain;

// Sample rate for every block and for turning Hz into the normalised frequency that response
// takes.
constexpr double kFs = 44100;

template <class F>
double sineGain(F& filter, double freq) {
  return measureSineGain(
      [&](std::vector<double>& x) {
        double* ch[] = {x.data()};
        filter.process(static_cast<int>(x.size()), ch);
      },
      freq, kFs);
}

TEST(FilterDesign, ProcessAgreesWithResponse) {
  FilterDesign<BW::LowPass<8>, 1> lp;
  lp.setParams({{kFs, 8, 2000}});
  FilterDesign<BW::BandShelf<8>, 1> bs;
  bs.setParams({{kFs, 3, 1500, 1000, 9}});
  for (double f : {100.0, 1500.0, 2000.0, 2600.0}) {
    // The measurement runs samples through the filter, so a fresh copy per frequency keeps earlier
    // runs' state out of each reading.
    FilterDesign<BW::LowPass<8>, 1> lpRun = lp;
    FilterDesign<BW::BandShelf<8>, 1> bsRun = bs;
    EXPECT_NEAR(sineGain(lpRun, f), std::abs(lp.response(f / kFs)), 1e-9) << f;
    EXPECT_NEAR(sineGain(bsRun, f), std::abs(bs.response(f / kFs)), 1e-9) << f;
  }
}

TEST(FilterDesign, ParameterIdentifiersAndKinds) {
  FilterDesign<BW::BandPass<8>, 1> bp;
  EXPECT_EQ(bp.getKind(), Dsp::kindBandPass);
  // Ids map to block indices; a parameter the design lacks gives -1.
  EXPECT_EQ(bp.findParamId(Dsp::idSampleRate), 0);
  EXPECT_EQ(bp.findParamId(Dsp::idOrder), 1);
  EXPECT_EQ(bp.findParamId(Dsp::idBandwidthHz), 3);
  EXPECT_EQ(bp.findParamId(Dsp::idGain), -1);
  EXPECT_EQ(bp.getDefaultParams()[0], 44100);

  const Dsp::Params before = bp.getParams();
  bp.setParamById(Dsp::idGain, 12);  // absent: ignored
  bp.setParam(9, 1);                 // bad index: ignored
  for (int i = 0; i < Dsp::maxParameters; ++i) EXPECT_EQ(bp.getParams()[i], before[i]);

  bp.setParamById(Dsp::idFrequency, 3000);
  EXPECT_EQ(bp.getParam(2), 3000);
}

TEST(FilterDesign, BadBlocksKeepTheLastGoodDesign) {
  FilterDesign<BW::LowShelf<8>, 1> ls;
  ls.setParams({{kFs, 4, 300, 6}});
  const double ref = std::abs(ls.response(0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each block has one bad value: NaN frequency, infinite gain, zero or negative sample rate, or a
  // 1e6 dB gain; every one must leave the 6 dB DC gain from the good block.
  const Dsp::Params bad[] = {{{kFs, 4, nan, 6}},
                             {{kFs, 4, 300, inf}},
                             {{0, 4, 300, 3}},
                             {{-kFs, 4, 300, 3}},
                             {{kFs, 4, 300, 1e6}}};
  for (const auto& p : bad) {
    ls.setParams(p);
    EXPECT_DOUBLE_EQ(std::abs(ls.response(0)), ref);
  }
}

TEST(FilterDesign, StereoChannelsAreIndependent) {
  FilterDesign<BW::HighPass<8>, 2> stereo;
  FilterDesign<BW::HighPass<8>, 1> mono;
  stereo.setParams({{kFs, 5, 800}});
  mono.setParams({{kFs, 5, 800}});
  std::vector<double> l(512), r(512, 0.0), ref(512);
  // The impulse at sample 3 adds a transient on top of the sine; the silent right channel must
  // stay exactly zero.
  for (int i = 0; i < 512; ++i) l[i] = ref[i] = std::sin(0.05 * i) + (i == 3 ? 1 : 0);
  double* ch[] = {l.data(), r.data()};
  stereo.process(512, ch);
  double* mch[] = {ref.data()};
  mono.process(512, mch);
  for (int i = 0; i < 512; ++i) {
    // Exact equality: the stereo left channel must match the mono filter bit for bit.
    EXPECT_EQ(l[i], ref[i]);
    EXPECT_EQ(r[i], 0.0);
  }
}

TEST(FilterDesign, ProcessingAllocatesNothing) {
  FilterDesign<BW::BandShelf<8>, 2> f;
  // The constructor argument is the transition length in samples, here 0.1 s at kFs.
  SmoothedFilterDesign<BW::LowPass<8>, 1> s(4410);
  std::vector<double> a(256, 0.5), b(256, -0.5);
  double* ch[] = {a.data(), b.data()};
  // Counting starts here, after the buffers and filters are built, so only allocations made by
  // processing and by setting a parameter count.
  tarvik::test::AllocationScope scope;
  f.process(256, ch);
  s.process(256, ch);
  s.setParamById(Dsp::idFrequency, 3000);
  s.process(256, ch);
  EXPECT_EQ(scope.Count(), 0u);
}

// A smoothed filter glides to new parameters over its transition length; before its first
// sample it jumps.
TEST(SmoothedFilterDesign, GlidesOverTheTransitionLength) {
  const int kT = 4410;
  SmoothedFilterDesign<BW::LowShelf<8>, 1> s(kT);
  s.setParams({{kFs, 2, 200, 0}});
  // Before any sample is processed a change takes effect at once instead of gliding.
  s.setParamById(Dsp::idGain, 12);  // not started yet: immediate
  EXPECT_FALSE(s.isGliding());
  auto dcGainOfRunning = [&] {
    // getRunningDesign is the design being applied right now, while response reports the target.
    return std::abs(Dsp::detail::cascadeResponse(s.getRunningDesign(), 0));
  };
  EXPECT_NEAR(dcGainOfRunning(), std::pow(10, 12 / 20.0), 1e-9);

  std::vector<double> dc(kT, 1.0);
  double* ch[] = {dc.data()};
  // Processing any samples starts the filter, so later changes glide.
  s.process(64, ch);
  s.setParamById(Dsp::idGain, 0);
  EXPECT_TRUE(s.isGliding());
  EXPECT_NEAR(std::abs(s.response(0)), 1.0, 1e-12);  // response reports the target

  // Halfway through the 4410-sample glide the DC gain must lie strictly between the old 3.98 and
  // the new 1.0, with margins that exclude both ends.
  s.process(kT / 2, ch);
  const double mid = dcGainOfRunning();
  EXPECT_GT(mid, 1.2);
  EXPECT_LT(mid, 3.8);
  // The two halves add up to the transition length, so the glide is over.
  s.process(kT / 2, ch);
  EXPECT_FALSE(s.isGliding());
  EXPECT_NEAR(dcGainOfRunning(), 1.0, 1e-12);
}

TEST(SmoothedFilterDesign, OrderAndSampleRateDoNotGlide) {
  SmoothedFilterDesign<BW::LowPass<8>, 1> s(1000);
  s.setParams({{kFs, 2, 1000}});
  std::vector<double> x(16, 0.0);
  double* ch[] = {x.data()};
  s.process(16, ch);
  s.setParams({{48000, 8, 4000}});
  EXPECT_TRUE(s.isGliding());
  // Order 8 gives 4 stages at once in both the running and the target design, while the frequency
  // still glides.
  EXPECT_EQ(s.getRunningDesign().getNumStages(), 4);
  EXPECT_EQ(s.getDesign().getNumStages(), 4);
}

TEST(SmoothedFilterDesign, ResetClearsStateAndEndsGlide) {
  SmoothedFilterDesign<BW::LowPass<8>, 1> s(1000);
  std::vector<double> x(100, 1.0);
  double* ch[] = {x.data()};
  s.process(100, ch);
  s.setParamById(Dsp::idFrequency, 5000);
  s.reset();
  EXPECT_FALSE(s.isGliding());
  std::vector<double> z(50, 0.0);
  double* zc[] = {z.data()};
  s.process(50, zc);
  // Zero input must give exactly zero output, so no state from the earlier ones survives reset.
  for (double v : z) EXPECT_EQ(v, 0.0);
}

}  // namespace
