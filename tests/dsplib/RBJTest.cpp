/*
 * Checks the biquad designs in Dsp::RBJ. Designs with exact formulas are compared with their
 * analog prototypes through the prewarped bilinear map. The shelves and band shelf use an
 * approximated sine and square root, so they are checked for properties that hold exactly, plus a
 * loose bound against the exact cookbook response. The approximation functions are tested on their
 * own, as are the near-Nyquist fallback and the flipped feedback signs of the older high shelf.
 * The last test covers the FilterDesign wrappers: their kinds, parameter ids and channel
 * processing. Helpers evaluate the digital response at a frequency in Hz and the analog prototype
 * at the prewarped point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "../platform/dspfilters/SineGain.h"
#include "RBJ.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = std::numbers::pi;

// response takes frequency normalised by the sample rate: 1000 Hz at 44100 Hz is about 0.0227.
double magAt(const Dsp::BiquadBase& b, double f, double fs) {
  return std::abs(b.response(f / fs));
}

// Prewarped analog frequency, normalised to the design frequency: the bilinear map's image.
Complex analogS(double f, double f0, double fs) {
  // At f = f0 this gives s = j, so each prototype is evaluated at unit frequency at its design
  // frequency.
  return {0, std::tan(kPi * f / fs) / std::tan(kPi * f0 / fs)};
}

// Q equivalent of the bandwidth form (alpha = sin w0 / 2Q).
double bandwidthQ(double fs, double f0, double bw) {
  const double w0 = 2 * kPi * f0 / fs;
  // For bw = 1 octave at small w0, w0 / sin w0 is about 1 and sinh(0.3466) is about 0.3536, giving
  // Q of about 1.414.
  return 1 / (2 * std::sinh(std::log(2) / 2 * bw * w0 / std::sin(w0)));
}

struct LibraryCase {
  std::string name;
  double fs, f0, shape;  // Q or bandwidth in octaves
  // Applies the design under test to the section; prototype gives the matching analog transfer
  // function.
  std::function<void(Dsp::BiquadBase&, const LibraryCase&)> setup;
  std::function<Complex(Complex s, const LibraryCase&)> prototype;
};

// gtest uses this to print a case in failure messages.
void PrintTo(const LibraryCase& c, std::ostream* os) {
  *os << c.name << " at " << c.fs << " Hz, " << c.f0 << " Hz, shape " << c.shape;
}

template <class D>
std::function<void(Dsp::BiquadBase&, const LibraryCase&)> setupOf() {
  // Casts the stored section to design D and calls D's setup with fs, f0 and the shape value.
  return [](Dsp::BiquadBase& b, const LibraryCase& c) {
    static_cast<D&>(b).setup(c.fs, c.f0, c.shape);
  };
}

Complex lowPassProto(Complex s, const LibraryCase& c) {
  // 1 / (s^2 + s/Q + 1): magnitude 1 at DC and Q at s = j.
  return 1.0 / (s * s + s / c.shape + 1.0);
}
Complex highPassProto(Complex s, const LibraryCase& c) {
  return s * s / (s * s + s / c.shape + 1.0);
}
Complex allPassProto(Complex s, const LibraryCase& c) {
  // The numerator mirrors the denominator, so the magnitude is 1 at every frequency.
  return (s * s - s / c.shape + 1.0) / (s * s + s / c.shape + 1.0);
}
Complex bandPass2Proto(Complex s, const LibraryCase& c) {
  const double q = bandwidthQ(c.fs, c.f0, c.shape);
  // At s = j this is (j/q) / (j/q) = 1: unity gain at f0.
  return (s / q) / (s * s + s / q + 1.0);
}
Complex bandPass1Proto(Complex s, const LibraryCase& c) {
  // Scaled by the bandwidth value, so the peak gain at f0 equals shape, which is 2 in the
  // BandPass1 case.
  return c.shape * bandPass2Proto(s, c);
}
Complex bandStopProto(Complex s, const LibraryCase& c) {
  const double q = bandwidthQ(c.fs, c.f0, c.shape);
  // The numerator vanishes at s = j, putting a notch exactly at f0.
  return (s * s + 1.0) / (s * s + s / q + 1.0);
}

class RBJLibraryDesign : public testing::TestWithParam<LibraryCase> {};

// Every library design is the prewarped bilinear image of its analog prototype.
TEST_P(RBJLibraryDesign, MatchesAnalogPrototype) {
  const LibraryCase& c = GetParam();
  // One storage type suffices: every design is a BiquadBase with its own setup.
  Dsp::RBJ::LowPass section;
  c.setup(section, c);
  // A geometric sweep from 15 Hz in steps of x1.37, stopping below Nyquist.
  for (double f = 15; f < c.fs / 2; f *= 1.37) {
    const double want = std::abs(c.prototype(analogS(f, c.f0, c.fs), c));
    // The tolerance is relative above magnitude 1 and absolute 1e-9 below it.
    EXPECT_NEAR(magAt(section, f, c.fs), want, 1e-9 * std::max(1.0, want)) << f << " Hz";
  }
}

// Each case's name becomes the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, RBJLibraryDesign,
    testing::Values(
        LibraryCase{"LowPass", 44100, 1000, 0.707, setupOf<Dsp::RBJ::LowPass>(), lowPassProto},
        LibraryCase{"LowPassResonant", 96000, 12000, 8, setupOf<Dsp::RBJ::LowPass>(), lowPassProto},
        LibraryCase{"HighPass", 48000, 80, 0.5, setupOf<Dsp::RBJ::HighPass>(), highPassProto},
        LibraryCase{"HighPassHigh", 44100, 15000, 2, setupOf<Dsp::RBJ::HighPass>(), highPassProto},
        LibraryCase{"AllPass", 44100, 700, 0.7, setupOf<Dsp::RBJ::AllPass>(), allPassProto},
        LibraryCase{"BandPass1", 44100, 2000, 2, setupOf<Dsp::RBJ::BandPass1>(), bandPass1Proto},
        LibraryCase{"BandPass2", 48000, 8000, 0.53, setupOf<Dsp::RBJ::BandPass2>(), bandPass2Proto},
        LibraryCase{"BandStop", 44100, 300, 1.585, setupOf<Dsp::RBJ::BandStop>(), bandStopProto}),
    [](const auto& info) { return info.param.name; });

TEST(RBJDesign, AllPassAndNotchFacts) {
  Dsp::RBJ::AllPass ap;
  ap.setup(44100, 1234, 0.5);
  // For an all-pass section, b0 equals the normalised a2, since the numerator mirrors the
  // denominator.
  EXPECT_EQ(ap.getB0(), ap.getA2());
  // The phase at f0 is plus or minus pi.
  EXPECT_NEAR(std::abs(std::arg(ap.response(1234.0 / 44100))), kPi, 1e-12);
  Dsp::RBJ::BandStop bs;
  bs.setup(44100, 1234, 1);
  EXPECT_NEAR(magAt(bs, 1234, 44100), 0.0, 1e-12);
  Dsp::RBJ::BandPass2 bp;
  bp.setup(44100, 1234, 1);
  EXPECT_NEAR(magAt(bp, 1234, 44100), 1.0, 1e-12);
}

TEST(RBJFastMath, ApproximationBounds) {
  struct {
    double v, root;
  } const exact[] = {{1, 1}, {4, 2}, {16, 4}, {0.25, 0.5}, {2, 1.5}, {8, 3}, {-4, 2}};
  for (const auto& e : exact) EXPECT_EQ(Dsp::RBJ::sqrtApprox(e.v), e.root) << e.v;
  double worst = 0;
  for (double v = 1e-6; v < 1e6; v *= 1.0137) {
    const double ratio = Dsp::RBJ::sqrtApprox(v) / std::sqrt(v);
    // The approximation never falls below the true root.
    EXPECT_GE(ratio, 1.0 - 1e-15);
    worst = std::max(worst, ratio);
  }
  // The worst overestimate is about 6%: at v = 2, 1.5 / 1.4142 is 1.0607.
  EXPECT_NEAR(worst, 1.0607, 0.001);
  EXPECT_TRUE(std::isfinite(Dsp::RBJ::sqrtApprox(std::numeric_limits<double>::infinity())));

  double sinErr = 0, corrErr = 0;
  for (double x = -kPi; x <= kPi; x += 1e-4) {
    sinErr = std::max(sinErr, std::fabs(Dsp::RBJ::parabolicSin(x) - std::sin(x)));
    corrErr = std::max(corrErr, std::fabs(Dsp::RBJ::correctedParabolicSin(x) - std::sin(x)));
  }
  // The plain parabola is off by up to about 0.056; the corrected one by about 0.0011.
  EXPECT_NEAR(sinErr, 0.056, 0.001);
  EXPECT_NEAR(corrErr, 0.00109, 0.00002);
  EXPECT_DOUBLE_EQ(Dsp::RBJ::wrapAngle(4.0), 4.0 - 2 * kPi);
  EXPECT_DOUBLE_EQ(Dsp::RBJ::wrapAngle(-4.0), -4.0 + 2 * kPi);
  // 10 - 2 pi is 3.717, still above pi, and it is not reduced further.
  EXPECT_DOUBLE_EQ(Dsp::RBJ::wrapAngle(10.0), 10.0 - 2 * kPi);  // one step only
}

// Exact cookbook shelf (analog prototype through the bilinear map) for the loose comparison.
double exactShelfMag(bool low, double fs, double f0, double g, double slope, double f) {
  // The gain in dB over 40 gives the amplitude root: 12 dB gives a of about 1.995. At slope 1,
  // invQ is sqrt(2).
  const double a = std::pow(10, g / 40);
  const double invQ = std::sqrt((a + 1 / a) * (1 / slope - 1) + 2);
  const Complex s = analogS(f, f0, fs);
  const double k = std::sqrt(a) * invQ;
  const Complex h = low ? a * (s * s + k * s + a) / (a * s * s + k * s + 1.0)
                        : a * (a * s * s + k * s + 1.0) / (s * s + k * s + a);
  return std::abs(h);
}

// What holds exactly whatever the sine and square-root approximations: DC and Nyquist gains,
// identity at 0 dB, poles inside the unit circle. Against the exact cookbook they stay within a
// few dB (the approximations move the transition).
TEST(RBJShelves, ExactPropertiesOverTheParameterRange) {
  // Counts the combinations actually run, so an empty sweep cannot pass.
  int checked = 0;
  for (double fs : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0}) {
    const double top = std::min(fs / 2 - 1, 20000.0);
    // Steps of x1.9, with top forced in as the last value. At fs 8000 (top 3999): 20, 38, ...,
    // 3396.7, then 6453 would overshoot, so 3999 is used; after that, 7598 ends the loop.
    for (double f = 20; f <= top; f = (f * 1.9 > top && f < top) ? top : f * 1.9) {
      for (double g : {-48.0, -12.0, -0.5, 0.0, 3.0, 12.0, 48.0}) {
        for (double slope : {0.1, 0.7, 1.0, 2.5, 8.0}) {
          Dsp::RBJ::LowShelf ls;
          Dsp::RBJ::HighShelf hs;
          ls.setup(fs, f, g, slope);
          hs.setup(fs, f, g, slope);
          // Linear gain: the low shelf has this gain at DC and 1 at Nyquist, and the high shelf
          // the reverse.
          const double a2 = std::pow(10, g / 20);
          EXPECT_NEAR(std::abs(ls.response(0)), a2, 1e-7 * a2);
          // The sums cancel to 1 -/+ cos w0: rounding grows towards DC and Nyquist (1e-7 is
          // 1e-6 dB).
          EXPECT_NEAR(std::abs(ls.response(0.5)), 1.0, 1e-7);
          EXPECT_NEAR(std::abs(hs.response(0)), 1.0, 1e-7);
          EXPECT_NEAR(std::abs(hs.response(0.5)), a2, 1e-7 * a2);
          EXPECT_TRUE(ls.isUsable()) << fs << " " << f << " " << g << " " << slope;
          EXPECT_TRUE(hs.isUsable()) << fs << " " << f << " " << g << " " << slope;
          // At 0 dB the numerator equals the denominator, so the section is an identity.
          if (g == 0) {
            EXPECT_EQ(ls.getB0(), 1.0);
            EXPECT_EQ(ls.getB1(), ls.getA1());
            EXPECT_EQ(ls.getB2(), ls.getA2());
            EXPECT_EQ(hs.getB1(), hs.getA1());
            EXPECT_EQ(hs.getB2(), hs.getA2());
          }
          // The loose comparison is limited to moderate gains, gentle slopes and frequencies below
          // fs/4.
          if (std::fabs(g) <= 12 && slope <= 1 && f < fs / 4) {
            for (double fr : {f / 4, f / 2, f, 2 * f}) {
              EXPECT_NEAR(20 * std::log10(magAt(ls, fr, fs)),
                          20 * std::log10(exactShelfMag(true, fs, f, g, slope, fr)), 4.0);
              EXPECT_NEAR(20 * std::log10(magAt(hs, fr, fs)),
                          20 * std::log10(exactShelfMag(false, fs, f, g, slope, fr)), 4.0);
            }
          }
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(RBJShelves, UnityShelfUsesTheApproximatedRoot) {
  Dsp::RBJ::LowShelf ls;
  ls.setup(44100, 1000, 0, 1);
  // sq = 2 * sqrtApprox(1) * (sn / 2) * sqrtApprox(2) = 1.5 sn; a2 = (2 - sq) / (2 + sq).
  const double sn = Dsp::RBJ::parabolicSin(2 * kPi * 1000 / 44100);
  // With the approximated root of 2 (1.5) and sn from the parabolic sine, the result matches to
  // 1e-15.
  EXPECT_NEAR(ls.getA2(), (2 - 1.5 * sn) / (2 + 1.5 * sn), 1e-15);
}

TEST(RBJShelves, AngleAboveNyquistIsWrappedOnce) {
  Dsp::RBJ::HighShelf above, below;
  above.setup(44100, 30000, 6, 1);
  // 30000 Hz at 44100 gives w0 of about 4.27, above pi. One wrap by 2 pi lands on the angle of
  // 30000 - 44100 = -14100 Hz.
  below.setup(44100, 30000 - 44100, 6, 1);
  EXPECT_NEAR(above.getA1(), below.getA1(), 1e-12);
  EXPECT_NEAR(above.getB0(), below.getB0(), 1e-12);
}

// Peak gain equals the set gain exactly; DC and Nyquist are untouched; the corrected parabola
// keeps it within 0.1 dB of the exact cookbook peaking section.
TEST(RBJBandShelf, PeakAndEdgesAndCloseness) {
  struct {
    double fs, f0, g, bw;
  } const cases[] = {{44100, 1000, 9, 1}, {48000, 200, -12, 2}, {96000, 10000, 6, 0.5}};
  for (const auto& c : cases) {
    Dsp::RBJ::BandShelf bs;
    bs.setup(c.fs, c.f0, c.g, c.bw);
    EXPECT_NEAR(std::abs(bs.response(0)), 1.0, 1e-12);
    EXPECT_NEAR(std::abs(bs.response(0.5)), 1.0, 1e-9);
    // Tracks the maximum for a boost and the minimum for a cut.
    double peak = c.g > 0 ? 0 : 1e9;
    const double q = bandwidthQ(c.fs, c.f0, c.bw);
    const double a = std::pow(10, c.g / 40);
    for (double f = 10; f < c.fs / 2; f *= 1.002) {
      const double m = magAt(bs, f, c.fs);
      peak = c.g > 0 ? std::max(peak, m) : std::min(peak, m);
      const Complex s = analogS(f, c.f0, c.fs);
      // Exact peaking section; at s = j it equals a^2, which is 10^(g/20).
      const double exact = std::abs((s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0));
      EXPECT_NEAR(20 * std::log10(m), 20 * std::log10(exact), 0.1) << f;
    }
    // The extreme of the sweep must reach the set gain within 1e-3 dB.
    EXPECT_NEAR(20 * std::log10(peak), c.g, 1e-3);
  }
}

TEST(RBJBandShelf, ZeroFrequencyGivesZeroBandwidth) {
  Dsp::RBJ::BandShelf bs;
  // At 0 Hz, sin w0 is 0, so the bandwidth term vanishes and numerator and denominator coincide.
  bs.setup(44100, 0, 6, 1);
  EXPECT_EQ(bs.getA0(), 1.0);
  EXPECT_EQ(bs.getB0(), 1.0);
  EXPECT_EQ(bs.getA2(), 1.0);
  EXPECT_EQ(bs.getB2(), 1.0);
  EXPECT_EQ(bs.getA1(), bs.getB1());
}

// Near Nyquist at low sample rates the bandwidth form's sinh overflows; the designs then take
// the flat value they tend to, so no coefficient is ever NaN.
TEST(RBJBandwidthForm, NearNyquistFallsBackToTheFlatLimit) {
  struct {
    double fs, f, bw;
  } const cases[] = {{32000, 15999, 1.585},
                     {32000, 15999, 0.53},
                     {22050, 11024, 5},
                     {40000, 19999, 3},
                     {32000, 16000, 1}};
  for (const auto& c : cases) {
    Dsp::RBJ::BandShelf shelf;
    Dsp::RBJ::BandPass2 bp;
    Dsp::RBJ::BandStop stop;
    shelf.setup(c.fs, c.f, 6, c.bw);
    bp.setup(c.fs, c.f, c.bw);
    stop.setup(c.fs, c.f, c.bw);
    for (const Dsp::BiquadBase* b :
         {static_cast<const Dsp::BiquadBase*>(&shelf), static_cast<const Dsp::BiquadBase*>(&bp),
          static_cast<const Dsp::BiquadBase*>(&stop)}) {
      // Every coefficient must be finite and the section stable, even where the bandwidth term
      // overflows.
      EXPECT_TRUE(b->isUsable()) << c.fs << " " << c.f << " " << c.bw;
    }
  }
  Dsp::RBJ::BandPass2 bp;
  bp.setup(44100, 0, 1);
  // At 0 Hz the band pass passes nothing and the band stop is flat.
  EXPECT_EQ(std::abs(bp.response(0.1)), 0.0);
  Dsp::RBJ::BandStop stop;
  stop.setup(44100, 0, 1);
  EXPECT_EQ(std::abs(stop.response(0.1)), 1.0);
}

// The older high shelf keeps the exact functions but flips the feedback signs (unstable: no audio
// is run through it).
TEST(RBJHighShelfOld, FeedbackSignsOppositeToTheHighShelf) {
  const double fs = 44100, f = 1000, g = 6, slope = 1;
  Dsp::RBJ::HighShelfOld old;
  old.setup(fs, f, g, slope);
  const double w0 = 2 * kPi * f / fs, sn = std::sin(w0), cs = std::cos(w0);
  const double a = std::pow(10, g / 40);
  // This equals 2 sqrt(A) alpha for slope 1, computed with the exact sin and sqrt.
  const double sq = 2 * std::sqrt(a) * sn / 2 * std::sqrt(2.0);
  const double a0h = (a + 1) - (a - 1) * cs + sq;
  // getA0 holds the reciprocal of the exact a0.
  EXPECT_NEAR(old.getA0(), 1 / a0h, 1e-15);
  // An exact high shelf would hold +a1h/a0h and +a2h/a0h.
  const double a1h = 2 * ((a - 1) - (a + 1) * cs);
  const double a2h = (a + 1) - (a - 1) * cs - sq;
  EXPECT_NEAR(old.getA1(), -a1h / a0h, 1e-12);
  EXPECT_NEAR(old.getA2(), -a2h / a0h, 1e-12);
  EXPECT_NEAR(old.getB0(), a * ((a + 1) + (a - 1) * cs + sq) / a0h, 1e-12);
}

TEST(RBJDesignWrappers, KindsParametersAndProcessing) {
  Dsp::FilterDesign<Dsp::RBJ::Design::LowShelf, 2, Dsp::DirectFormII> shelf;
  EXPECT_EQ(shelf.getKind(), Dsp::kindLowShelf);
  // Parameter order follows setParams: rate, frequency, gain, slope.
  EXPECT_EQ(shelf.findParamId(Dsp::idGain), 2);
  EXPECT_EQ(shelf.findParamId(Dsp::idSlope), 3);
  // The default gain of 0 dB makes the section an identity.
  EXPECT_NEAR(std::abs(shelf.response(0.01)), 1.0, 1e-12);  // defaults: 0 dB identity
  shelf.setParams({{48000, 400, -9, 0.7}});
  shelf.setParamById(Dsp::idGain, 4);
  // The gain override to 4 dB makes the DC gain 10^(4/20), about 1.585.
  EXPECT_NEAR(std::abs(shelf.response(0)), std::pow(10, 4 / 20.0), 1e-9);

  Dsp::FilterDesign<Dsp::RBJ::Design::BandPass2, 1> bp;
  Dsp::FilterDesign<Dsp::RBJ::Design::AllPass, 1> ap;
  Dsp::FilterDesign<Dsp::RBJ::Design::BandShelf, 1> bs;
  EXPECT_EQ(bp.getKind(), Dsp::kindBandPass);
  EXPECT_EQ(ap.getKind(), Dsp::kindOther);
  EXPECT_EQ(bs.findParamId(Dsp::idBandwidth), 3);
  // The band shelf takes bandwidth, not Q, so looking up Q returns -1.
  EXPECT_EQ(bs.findParamId(Dsp::idQ), -1);

  // A sine through process comes out with |response|, on both channels.
  for (double f : {60.0, 400.0, 3000.0}) {
    const double want = std::abs(shelf.response(f / 48000));
    for (int c = 0; c < 2; ++c) {
      // A copy of shelf, so every run starts from the same state.
      auto r = shelf;
      const double got = tarvik::test::measureSineGain(
          [&](std::vector<double>& x) {
            std::vector<double> other(x.size(), 0.0);
            // Both channels first point at a zero buffer; then channel c is switched to the sine.
            double* ch[2] = {other.data(), other.data()};
            ch[c] = x.data();
            r.process(static_cast<int>(x.size()), ch);
          },
          f, 48000);
      EXPECT_NEAR(got, want, 1e-9) << f;
    }
  }
}

}  // namespace
