/*
 * Checks SimpleHRTF, which renders a mono input to two ears by writing it once into a shared
 * SimpleDelay, reading each ear at its own delay, and scaling and low-pass filtering the far ear.
 * setAzimuthDegrees derives each ear's delay, gain and cut-off from the sine of the angle.
 * setSampleRate resizes the 20 ms line and the filter poles, and setHeadWidth scales the
 * interaural delay. The tests compare these derived fields with closed forms, render noise and
 * impulses through process in many block sizes, and probe bad arguments, null input, reset and
 * allocation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "SimpleHRTF.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ears {
  std::vector<double> left, right;
};

// The fixed seed makes two renders of the same noise comparable sample by sample.
std::vector<double> Noise(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = dist(rng);
  return v;
}

Ears Render(SimpleHRTF& p, const std::vector<double>& in, int block) {
  Ears out{std::vector<double>(in.size()), std::vector<double>(in.size())};
  for (std::size_t start = 0; start < in.size(); start += static_cast<std::size_t>(block)) {
    // The last block holds whatever remains, so the block size need not divide the input length.
    const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - start));
    p.process(in.data() + start, out.left.data() + start, out.right.data() + start, n);
  }
  return out;
}

// The defaults of 44.1 kHz and width 0.2 match the values the closed forms below assume.
Ears RenderAt(double azimuth, const std::vector<double>& in, int block = 64, double rate = 44100.0,
              double width = 0.2) {
  SimpleHRTF p;
  p.setSampleRate(rate);
  p.setHeadWidth(width);
  p.setAzimuthDegrees(azimuth);
  return Render(p, in, block);
}

void ExpectNear(const std::vector<double>& a, const std::vector<double>& b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], b[k], tol) << "sample " << k;
}

TEST(SimpleHRTF, EarValuesFollowTheSineOfTheAngle) {
  // Interaural delay at 90 degrees is width 0.2 divided by 343, in ms, which is about 0.583 ms.
  const double itd90 = 0.2 / 343.0 * 1000.0;  // ms
  // The far-ear gain at 90 degrees is 10^-0.3, about 0.501. At 30 degrees, sin = 0.5 halves the
  // exponent to 10^-0.15.
  const double g90 = std::pow(10.0, -0.3);
  const double s30 = 0.5;
  struct Case {
    double deg;
    double delayL, delayR, gainL, gainR, cutoffL, cutoffR;
  };
  // Positive angles make the left ear the far one. Its cut-off falls from 20000 Hz by 18500 * sin,
  // reaching 1500 Hz at 90 degrees and 10750 Hz at 30. The angles 270 and 450 fold onto -90 and
  // 90.
  const Case cases[] = {
      {0.0, 0.0, 0.0, 1.0, 1.0, 20000.0, 20000.0},
      {90.0, itd90, 0.0, g90, 1.0, 1500.0, 20000.0},
      {-90.0, 0.0, itd90, 1.0, g90, 20000.0, 1500.0},
      {270.0, 0.0, itd90, 1.0, g90, 20000.0, 1500.0},
      {450.0, itd90, 0.0, g90, 1.0, 1500.0, 20000.0},
      {30.0, itd90 * s30, 0.0, std::pow(10.0, -0.15), 1.0, 20000.0 - 18500.0 * s30, 20000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deg << " degrees");
    SimpleHRTF p;
    p.setAzimuthDegrees(c.deg);
    EXPECT_NEAR(p.delayMsL, c.delayL, 1e-12);
    EXPECT_NEAR(p.delayMsR, c.delayR, 1e-12);
    EXPECT_NEAR(p.gainL, c.gainL, 1e-12);
    EXPECT_NEAR(p.gainR, c.gainR, 1e-12);
    EXPECT_NEAR(p.cutoffL, c.cutoffL, 1e-9);
    EXPECT_NEAR(p.cutoffR, c.cutoffR, 1e-9);
  }
}

TEST(SimpleHRTF, StraightAheadAndBehindPassTheInputToBothEars) {
  const std::vector<double> in = Noise(3000);
  const Ears ahead = RenderAt(0.0, in);
  // Straight ahead, both ears must equal the input bit for bit, so neither path may add delay,
  // gain or filtering.
  EXPECT_EQ(ahead.left, in);
  EXPECT_EQ(ahead.right, in);
  // sin(180 deg) is a tiny positive number: the left ear is nominally far, but its delay is
  // negligible and its cut-off is above the filter threshold.
  const Ears behind = RenderAt(180.0, in);
  ExpectNear(behind.left, in, 1e-12);
  EXPECT_EQ(behind.right, in);
}

TEST(SimpleHRTF, FarEarAt90DegreesIsDelayedAttenuatedAndLowpassed) {
  const std::size_t length = 800;
  std::vector<double> in(length, 0.0);
  in[10] = 1.0;
  const Ears out = RenderAt(90.0, in);
  // At 90 degrees the right ear is the near one and must carry the input unchanged.
  EXPECT_EQ(out.right, in);

  // Linear interpolation keeps the impulse's area and moves its centroid by the delay; the
  // one-pole low-pass has unit DC gain and adds a / (1 - a) samples of group delay.
  const double delaySamples = 44100.0 * 0.2 / 343.0;
  const double a = rcFilter::poleFor(1500.0, 44100.0);
  double sum = 0.0, moment = 0.0;
  for (std::size_t k = 0; k < length; ++k) {
    sum += out.left[k];
    moment += out.left[k] * static_cast<double>(k);
  }
  // The area equals the far-ear gain because both interpolation and the low-pass preserve DC.
  EXPECT_NEAR(sum, std::pow(10.0, -0.3), 1e-9);
  EXPECT_NEAR(moment / sum - 10.0, delaySamples + a / (1.0 - a), 1e-6);
  // Nothing may appear before sample 35: the impulse at 10 plus about 25.7 samples of delay cannot
  // arrive earlier.
  for (std::size_t k = 0; k < 10 + 25; ++k) EXPECT_NEAR(out.left[k], 0.0, 1e-20) << k;
}

TEST(SimpleHRTF, OppositeAnglesMirrorTheEars) {
  const std::vector<double> in = Noise(4000);
  const Ears right = RenderAt(90.0, in);
  const Ears left = RenderAt(-90.0, in);
  // A tolerance of 0 means mirroring must swap the ears exactly. Wrapped angles such as 270 and
  // 450 are only required to match within 1e-12, since rounding in the sine can differ.
  ExpectNear(left.left, right.right, 0.0);
  ExpectNear(left.right, right.left, 0.0);
  const Ears wrapped = RenderAt(270.0, in);
  ExpectNear(wrapped.left, left.left, 1e-12);
  ExpectNear(wrapped.right, left.right, 1e-12);
  const Ears twice = RenderAt(450.0, in);
  ExpectNear(twice.left, right.left, 1e-12);
  ExpectNear(twice.right, right.right, 1e-12);
  const Ears right40 = RenderAt(40.0, in), left40 = RenderAt(-40.0, in);
  ExpectNear(left40.left, right40.right, 0.0);
  ExpectNear(left40.right, right40.left, 0.0);
}

TEST(SimpleHRTF, HostBlocksLongerThanTheLineRenderLikeSmallBlocks) {
  // The 20 ms line holds 882 samples at 44.1 kHz; blocks of 1024 and more are sub-divided.
  struct Case {
    double rate, width, azimuth;
  };
  const Case cases[] = {
      {44100.0, 0.2, 90.0}, {44100.0, 0.2, -35.0}, {48000.0, 0.3, 60.0},
      {44100.0, 6.5, 90.0},  // ear delay of 836 samples, close to the line's 882
      {22050.0, 0.2, 90.0},
  };
  const std::vector<double> in = Noise(9000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, width " << c.width << ", " << c.azimuth);
    // Block 32 is the reference because it is well under the line length. Every other size, up to
    // the whole 9000 samples at once, must agree with it.
    const Ears reference = RenderAt(c.azimuth, in, 32, c.rate, c.width);
    for (int block : {1, 7, 256, 1024, 4096, 9000}) {
      SCOPED_TRACE(testing::Message() << "block " << block);
      const Ears out = RenderAt(c.azimuth, in, block, c.rate, c.width);
      ExpectNear(out.left, reference.left, 1e-12);
      ExpectNear(out.right, reference.right, 1e-12);
    }
  }
}

TEST(SimpleHRTF, SampleRateSizesTheTwentyMillisecondLine) {
  struct Case {
    double fs;
    double rate;
    std::size_t samples;
  };
  // The line is 20 ms of the rate, rounded: 22050.5 Hz gives 441.01, so 441 samples. Rates of 500
  // and 1000 Hz, negative rates and non-finite rates fall back to 44100 Hz.
  const Case cases[] = {{44100.0, 44100.0, 882},  {48000.0, 48000.0, 960}, {96000.0, 96000.0, 1920},
                        {22050.5, 22050.5, 441},  {500.0, 44100.0, 882},   {1000.0, 44100.0, 882},
                        {-48000.0, 44100.0, 882}, {kNaN, 44100.0, 882},    {kInf, 44100.0, 882}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fs);
    SimpleHRTF p;
    // The azimuth is set first so that the left filter is already the 1500 Hz far-ear low-pass,
    // whose pole must follow the new rate.
    p.setAzimuthDegrees(90.0);
    p.setSampleRate(c.fs);
    EXPECT_EQ(p.sampleRate, c.rate);
    EXPECT_EQ(p.delay.buffer.size(), c.samples);
    EXPECT_EQ(p.delay.writeIndex, 0);
    EXPECT_NEAR(p.filterL.a1, rcFilter::poleFor(1500.0, c.rate), 1e-15);
  }
  // A default-constructed instance already holds an 882-sample line at 44100 Hz.
  SimpleHRTF fresh;
  EXPECT_EQ(fresh.delay.buffer.size(), 882u);
  EXPECT_EQ(fresh.delay.sampleRate, 44100);
}

TEST(SimpleHRTF, BadArgumentsAreLimited) {
  SimpleHRTF p;
  // Zero, negative, NaN and widths under 0.01 are all limited to 0.01.
  for (double w : {0.0, -1.0, 0.005, kNaN}) {
    p.setHeadWidth(w);
    EXPECT_EQ(p.headWidth, 0.01) << w;
  }
  p.setHeadWidth(0.25);
  p.setAzimuthDegrees(60.0);
  const double delayL = p.delayMsL;
  // Non-finite angles are ignored, leaving the previous azimuth and its derived delay in place.
  for (double deg : {kNaN, kInf, -kInf}) {
    p.setAzimuthDegrees(deg);
    EXPECT_EQ(p.azimuthDeg, 60.0);
    EXPECT_EQ(p.delayMsL, delayL);
  }
  // An absurd but finite width: the far ear reads wherever the line's rule puts it, finitely.
  p.setHeadWidth(1e308);
  const std::vector<double> in = Noise(2000);
  const Ears out = Render(p, in, 512);
  for (std::size_t k = 0; k < in.size(); ++k) {
    ASSERT_TRUE(std::isfinite(out.left[k]));
    ASSERT_TRUE(std::isfinite(out.right[k]));
  }
}

TEST(SimpleHRTF, NonFiniteInputEntersTheLineAsZero) {
  SimpleHRTF p;
  p.setAzimuthDegrees(-90.0);
  std::vector<double> in = Noise(600);
  // At -90 degrees the left ear is the near one, so the indices that hold bad samples are directly
  // visible in its output.
  in[100] = kNaN;
  in[200] = kInf;
  in[300] = -kInf;
  const Ears out = Render(p, in, 128);
  for (std::size_t k = 0; k < in.size(); ++k) {
    ASSERT_TRUE(std::isfinite(out.left[k])) << k;
    ASSERT_TRUE(std::isfinite(out.right[k])) << k;
  }
  EXPECT_EQ(out.left[100], 0.0);  // the near ear carries the cleaned input itself
  EXPECT_EQ(out.left[200], 0.0);
  EXPECT_EQ(out.left[101], in[101]);
}

TEST(SimpleHRTF, EmptyBlockWritesAndOutputsNothing) {
  SimpleHRTF p;
  double in[1] = {1.0}, l[1] = {5.0}, r[1] = {6.0};
  p.process(in, l, r, 0);
  // Zero and negative counts return before touching the outputs or the line.
  p.process(in, l, r, -4);
  EXPECT_EQ(l[0], 5.0);
  EXPECT_EQ(r[0], 6.0);
  EXPECT_EQ(p.delay.writeIndex, 0);
  EXPECT_EQ(p.delay.filledCount, 0);
  EXPECT_TRUE(p.bufferL.empty());
}

TEST(SimpleHRTF, NullInputReadsWhatTheLineHoldsInOnePass) {
  // Without input nothing is written, so a block longer than the line is one read of n
  // positions at each ear delay, not the same short stretch read over and over.
  SimpleHRTF p;
  p.setAzimuthDegrees(-50.0);
  const std::vector<double> in = Noise(1000);
  Render(p, in, 1000);
  // Snapshots of the line and the right-ear filter after 1000 written samples are used to build
  // the expected output independently.
  SimpleDelay line = p.delay;
  rcFilter filterR = p.filterR;
  const int n = 2000;
  std::vector<double> wantL(n), wantR(n);
  line.readBlockAt(wantL.data(), n, p.delayMsL);
  line.readBlockAt(wantR.data(), n, p.delayMsR);
  // At -50 degrees only the right ear is far, so only it is filtered and scaled by gainR; the left
  // is the raw read.
  filterR.processBlock(wantR.data(), n);
  std::vector<double> outL(n), outR(n);
  p.process(nullptr, outL.data(), outR.data(), n);
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(outL[k], wantL[k]) << k;
    ASSERT_EQ(outR[k], wantR[k] * p.gainR) << k;
  }
  // No write took place, so the write position is unchanged.
  EXPECT_EQ(p.delay.writeIndex, line.writeIndex);
}

TEST(SimpleHRTF, ResetClearsFilterHistoryButKeepsTheLine) {
  SimpleHRTF p;
  p.setAzimuthDegrees(90.0);
  const std::vector<double> in = Noise(300);
  Render(p, in, 300);
  // The filter history is non-zero after rendering, so the reset check below actually tests
  // something.
  EXPECT_NE(p.filterL.y[0], 0.0);
  const int32_t writeIndex = p.delay.writeIndex;
  p.reset();
  EXPECT_EQ(p.filterL.y[0], 0.0);
  EXPECT_EQ(p.filterL.x[0], 0.0);
  EXPECT_EQ(p.delay.writeIndex, writeIndex);
  // Azimuth-derived values survive reset.
  EXPECT_EQ(p.delayMsL, 0.2 / 343.0 * 1000.0);
}

TEST(SimpleHRTF, SteadyStateProcessingDoesNotAllocate) {
  SimpleHRTF p;
  p.setSampleRate(48000.0);
  p.setAzimuthDegrees(45.0);
  const std::vector<double> in = Noise(2048);
  std::vector<double> l(2048), r(2048);
  // A first full-size block runs before counting starts, so any first-use allocation falls outside
  // the measured scope.
  p.process(in.data(), l.data(), r.data(), 2048);
  tarvik::test::AllocationScope scope;
  for (int b = 0; b < 10; ++b) p.process(in.data(), l.data(), r.data(), 2048);
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
