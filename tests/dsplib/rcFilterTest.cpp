/*
 * Checks the one-pole filter record: coefficients for low- and high-pass designs, a tiny bias that
 * keeps silence out of subnormal numbers, DC behaviour, block versus per-sample processing, and
 * reset. The tests read the public coefficient and history fields (b0, b1, a1, x, y) directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rcFilter.h"

namespace {

TEST(rcFilterCoefficients, PoleUsesTheSinglePrecisionRatio) {
  struct Case {
    const char* name;
    bool lowpass;
    double fc, fs;
    // The pole is computed from a frequency ratio divided in single precision.
    double pole;        // with the ratio divided in single precision
    double doublePole;  // what a double-precision ratio would give
  };
  const Case cases[] = {
      {"LP 20 kHz", true, 20000.0, 44100.0, 0.057872263159175062, 0.05787225797422843},
      {"HP 20 Hz", false, 20.0, 44100.0, 0.99715453883535599, 0.99715453887438854},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the test itself: the single- and double-precision poles must differ by more than the
    // tolerance, so a double-precision ratio would fail.
    ASSERT_GT(std::fabs(c.pole - c.doublePole), 1e-11);
    rcFilter f;
    if (c.lowpass) {
      f.setLowpass(c.fc, c.fs);
      EXPECT_NEAR(f.b0, 1.0 - c.pole, 1e-15);
      EXPECT_EQ(f.b1, 0.0);
    } else {
      f.setHighpass(c.fc, c.fs);
      // The high-pass uses b0 = (1 + pole) / 2 and b1 = -b0, which gives zero gain at DC.
      EXPECT_NEAR(f.b0, 0.5 * (1.0 + c.pole), 1e-15);
      EXPECT_NEAR(f.b1, -0.5 * (1.0 + c.pole), 1e-15);
    }
    EXPECT_NEAR(f.a1, c.pole, 1e-15);
  }
}

TEST(rcFilterStep, AddsTheBiasAndKeepsSilenceOutOfSubnormals) {
  rcFilter f;
  f.setLowpass(1000.0, 48000.0);
  const double first = f.process(0.0);
  // A zero input is stored as 1e-25, so the bias enters the input history.
  EXPECT_EQ(f.x[0], 1e-25);
  EXPECT_DOUBLE_EQ(first, f.b0 * 1e-25);
  double y = first;
  for (int k = 0; k < 100000; ++k) y = f.process(0.0);
  EXPECT_EQ(std::fpclassify(y), FP_NORMAL);
  // After 100000 silent samples the low-pass settles at the bias value (DC gain 1), and the output
  // stays a normal number.
  EXPECT_NEAR(y, 1e-25, 1e-30);
}

TEST(rcFilterStep, LowpassSettlesToDcAndHighpassRemovesIt) {
  rcFilter lp, hp;
  lp.setLowpass(500.0, 48000.0);
  hp.setHighpass(50.0, 48000.0);
  double ylp = 0.0, yhp = 0.0;
  for (int k = 0; k < 48000; ++k) {
    ylp = lp.process(1.0);
    yhp = hp.process(1.0);
  }
  EXPECT_NEAR(ylp, 1.0, 1e-9);
  EXPECT_NEAR(yhp, 0.0, 1e-9);
}

TEST(rcFilterStep, BlockEqualsSampleBySampleAndCoefficientChangesKeepHistory) {
  rcFilter a, b;
  a.setLowpass(2000.0, 44100.0);
  // The copy starts from identical coefficients and zero history.
  b = a;
  std::vector<double> block(300);
  for (int k = 0; k < 300; ++k) block[k] = std::cos(0.3 * k);
  std::vector<double> ref = block;
  a.processBlock(block.data(), 150);
  for (int k = 0; k < 150; ++k) ref[k] = b.process(ref[k]);
  a.setHighpass(100.0, 44100.0);
  b.setHighpass(100.0, 44100.0);
  // Changing coefficients keeps the history, so the second half continues from the first half's
  // state.
  EXPECT_EQ(a.x[0], b.x[0]);
  EXPECT_NE(a.y[0], 0.0);
  a.processBlock(block.data() + 150, 150);
  for (int k = 150; k < 300; ++k) ref[k] = b.process(ref[k]);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(block[k], ref[k]) << k;
}

TEST(rcFilterStep, NewRecordIsZeroAndResetKeepsCoefficients) {
  rcFilter f;
  EXPECT_EQ(f.b0, 0.0);
  EXPECT_EQ(f.a1, 0.0);
  // A default record has all-zero coefficients, so its output is 0.
  EXPECT_EQ(f.process(1.0), 0.0);
  f.setLowpass(1000.0, 48000.0);
  f.process(1.0);
  const double b0 = f.b0;
  f.reset();
  EXPECT_EQ(f.x[0], 0.0);
  EXPECT_EQ(f.y[0], 0.0);
  // reset clears the history and keeps the coefficients.
  EXPECT_EQ(f.b0, b0);
}

}  // namespace
