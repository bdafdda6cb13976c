#include <gtest/gtest.h>

#include <cmath>

#include "tools/render/DemoSignal.h"

namespace tarvik::render {
namespace {

double Rms(const std::vector<double>& x, double from, double to, int rate) {
  const auto a = static_cast<size_t>(from * rate);
  const auto b = static_cast<size_t>(to * rate);
  double sum = 0.0;
  for (size_t i = a; i < b; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(b - a));
}

TEST(DemoSignal, IsAFewSecondsOfStereoAtMinusThreeDecibels) {
  const AudioBuffer demo = MakeDemoSignal();
  EXPECT_EQ(demo.sampleRate, kDemoSampleRate);
  ASSERT_EQ(demo.Channels(), 2);
  EXPECT_EQ(demo.Frames(), 4 * kDemoSampleRate);
  double peak = 0.0;
  for (const auto& channel : demo.data) {
    for (double s : channel) {
      ASSERT_TRUE(std::isfinite(s));
      peak = std::max(peak, std::abs(s));
    }
  }
  EXPECT_NEAR(20.0 * std::log10(peak), -3.0, 1e-9);
}

TEST(DemoSignal, IsDeterministic) {
  const AudioBuffer a = MakeDemoSignal();
  const AudioBuffer b = MakeDemoSignal();
  EXPECT_EQ(a.data, b.data);
}

TEST(DemoSignal, HasPercussiveOnsetsAndSilentGaps) {
  const AudioBuffer demo = MakeDemoSignal();
  const int rate = demo.sampleRate;
  for (const auto& channel : demo.data) {
    // The isolated hit at 3.6 s follows a silent stretch and starts sharply.
    EXPECT_LT(Rms(channel, 3.52, 3.6, rate), 1e-6);
    EXPECT_GT(Rms(channel, 3.6, 3.64, rate), 0.05);
    // The material ends before the end of the buffer.
    EXPECT_LT(Rms(channel, 3.96, 4.0, rate), 1e-6);
  }
  // A plucked tone sits on the left at the start, on the right at 0.75 s.
  EXPECT_GT(Rms(demo.data[0], 0.1, 0.2, rate), Rms(demo.data[1], 0.1, 0.2, rate));
  EXPECT_GT(Rms(demo.data[1], 0.85, 0.95, rate), Rms(demo.data[0], 0.85, 0.95, rate));
}

}  // namespace
}  // namespace tarvik::render
