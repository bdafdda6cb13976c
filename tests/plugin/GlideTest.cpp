// Glides of the mix gains and positions through OfflineHost: one curve in time at every rate and
// block size (90 % of the way in 0.305 s), and gains that move sample by sample, so a Dry/Wet
// change makes no step at block boundaries.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ProcessorFixture.h"

namespace tarvik::test {
namespace {

// 1 % of the remaining distance per 64 samples at 48 kHz: 90 % of the way after
// ln(0.1) / ln(0.99) steps of 1/750 s.
const double kNinetyPercentSeconds = std::log(0.1) / std::log(0.99) / 750.0;

struct GlideCase {
  double rate;
  int blockSize;
};

std::string GlideCaseName(const ::testing::TestParamInfo<GlideCase>& info) {
  return "Rate" + std::to_string(int(info.param.rate)) + "Block" +
         std::to_string(info.param.blockSize);
}

std::vector<GlideCase> AllGlideCases() {
  std::vector<GlideCase> cases;
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (int block : {64, 512, 4096}) cases.push_back({rate, block});
  return cases;
}

// The crossing may come up to one block late (the gains move in straight lines between the
// ends of blocks, which lie on the curve), never early.
void ExpectNinetyPercentAt(double seconds, const GlideCase& gc) {
  EXPECT_GE(seconds, kNinetyPercentSeconds - 1.0 / gc.rate);
  EXPECT_LE(seconds, kNinetyPercentSeconds + gc.blockSize / gc.rate);
}

class GlideTiming : public ::testing::TestWithParam<GlideCase> {};

// What the listener hears: a constant on the left input only, so the right output carries the
// reflections alone, that is the wet gain times a constant once the room has filled. Dry/Wet
// goes from 0 to 100 %; the right output reaches 90 % of its final level at the same time in
// every host.
TEST_P(GlideTiming, WetGainReachesNinetyPercentAtTheSameTime) {
  const GlideCase gc = GetParam();
  PluginHost p({gc.rate, gc.blockSize, 2, 2});
  p.SetPlain(kDryWet, 0.0);
  p.SetPlain(kGlobalReflection, 0.0);  // a short room: the wet constant settles within 0.1 s
  p.Host().Reset();
  p.WaitForTraces();

  const std::vector<double> one(size_t(gc.blockSize), 1.0), zero(size_t(gc.blockSize), 0.0);
  const int settleBlocks = int(std::ceil(0.5 * gc.rate / gc.blockSize));
  for (int b = 0; b < settleBlocks; ++b) p.Process(one.data(), zero.data(), gc.blockSize);
  for (int i = 0; i < gc.blockSize; ++i) ASSERT_EQ(p.Out(1)[i], 0.0);

  p.SetPlain(kDryWet, 100.0);
  std::vector<double> right;
  // 2 s: the glide is within 3e-7 of its end.
  const int glideBlocks = int(std::ceil(2.0 * gc.rate / gc.blockSize));
  for (int b = 0; b < glideBlocks; ++b) {
    p.Process(one.data(), zero.data(), gc.blockSize);
    right.insert(right.end(), p.Out(1), p.Out(1) + gc.blockSize);
  }
  const double full = right.back();
  ASSERT_GT(full, 0.1);
  const auto crossing =
      std::find_if(right.begin(), right.end(), [full](double v) { return v >= 0.9 * full; });
  ASSERT_NE(crossing, right.end());
  ExpectNinetyPercentAt(double(crossing - right.begin()) / gc.rate, gc);
}

// Positions keep one update per block, with a step sized for the block: the current position
// reaches 90 % of a change at the same time in every host.
TEST_P(GlideTiming, PositionReachesNinetyPercentAtTheSameTime) {
  const GlideCase gc = GetParam();
  PluginHost p({gc.rate, gc.blockSize, 2, 2});
  p.Host().Reset();
  p.ProcessSilence(gc.blockSize);
  ASSERT_EQ(Access::SourceCurrent(p.Plugin(), 0, 0), 0.70);

  p.SetPlain(kSource0PositionX, 20.0);
  int frames = 0;
  while (Access::SourceCurrent(p.Plugin(), 0, 0) > 0.70 - 0.9 * 0.50) {
    ASSERT_LT(frames, int(gc.rate)) << "no 90 % within a second";
    p.ProcessSilence(gc.blockSize);
    frames += gc.blockSize;
  }
  // The value at the end of the block that crossed: the crossing lies within that block.
  const double seconds = frames / gc.rate;
  EXPECT_GE(seconds, kNinetyPercentSeconds);
  EXPECT_LT(seconds, kNinetyPercentSeconds + gc.blockSize / gc.rate);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, GlideTiming, ::testing::ValuesIn(AllGlideCases()),
                         GlideCaseName);

// Largest second difference |y[i] - 2 y[i-1] + y[i-2]| over [from, to): a step in a signal
// shows in it at full size, while a 100 Hz sine's own second difference is 1.7e-4 of its
// amplitude at 48 kHz.
double PeakSecondDifference(const std::vector<double>& y, size_t from, size_t to) {
  double peak = 0.0;
  for (size_t i = std::max<size_t>(from, 2); i < to; ++i)
    peak = std::max(peak, std::abs(y[i] - 2.0 * y[i - 1] + y[i - 2]));
  return peak;
}

// A steady 100 Hz sine while Dry/Wet glides: the output has no sharper corner during the glide
// than the steady signal has before and after it, allowing for the equal-power mix of the dry
// and the wet sine (at most sqrt(2) times the larger of the two). Gains that held one value per
// block would make corners 40 to 700 times sharper at the block boundaries here.
TEST(GlideSmoothness, DryWetChangeMakesNoStepAtBlockBoundaries) {
  struct Case {
    int blockSize;
    double from, to;  // Dry/Wet, percent
  };
  const Case cases[] = {{64, 0.0, 100.0}, {512, 0.0, 100.0}, {4096, 0.0, 100.0},
                        {512, 100.0, 0.0}, {512, 20.0, 70.0}, {4096, 80.0, 30.0}};
  const double rate = 48000.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.blockSize) + ": " + std::to_string(c.from) + " -> " +
                 std::to_string(c.to));
    PluginHost p({rate, c.blockSize, 1, 1});
    p.SetPlain(kDryWet, c.from);
    p.SetPlain(kGlobalReflection, 0.0);
    p.Host().Reset();
    p.WaitForTraces();

    std::vector<double> in(size_t(c.blockSize)), out;
    size_t n = 0;
    auto processSeconds = [&](double seconds) {
      const int blocks = int(std::ceil(seconds * rate / c.blockSize));
      for (int b = 0; b < blocks; ++b) {
        for (double& v : in) v = 0.5 * std::sin(2.0 * M_PI * 100.0 * double(n++) / rate);
        p.Process(in.data(), c.blockSize);
        out.insert(out.end(), p.Out(0), p.Out(0) + c.blockSize);
      }
    };
    processSeconds(1.0);  // the fresh instance's own glide from (1, 0) ends, the room fills
    const size_t glideStart = out.size();
    p.SetPlain(kDryWet, c.to);
    processSeconds(1.0);
    const size_t glideEnd = out.size();
    processSeconds(0.5);  // 1e-5 of the distance left after 1.5 s

    const double steady = std::max(PeakSecondDifference(out, glideStart - 24000, glideStart),
                                   PeakSecondDifference(out, out.size() - 24000, out.size()));
    // From the third sample of the glide: its first sample is the corner where the curve
    // starts, with its steepest slope, as every glide has.
    const double gliding = PeakSecondDifference(out, glideStart + 2, glideEnd);
    ASSERT_GT(steady, 0.0);
    EXPECT_LT(gliding, 1.5 * steady) << gliding / steady;
  }
}

}  // namespace
}  // namespace tarvik::test
