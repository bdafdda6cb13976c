/*
 * Verifies eqBandRBJ, a two-channel biquad band whose type, frequency, Q and gain setters feed the
 * coefficients that Process applies to an array of channel pointers. The parameterised test
 * compares the DFT of a long impulse response with the cookbook analog prototypes mapped through
 * the bilinear transform prewarped at the design frequency. The remaining tests cover setter
 * thresholds, limits on Q and channel count, separate per-channel history, stability under bad
 * settings and samples, allocation-free processing, and setters called from another thread during
 * processing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "eqBandRBJ.h"

namespace {

using Complex = std::complex<double>;
using Type = eqBandRBJ::EFilterType;
constexpr double kPi = std::numbers::pi;

struct Setting {
  Type type;
  int fs, freq;
  double q, gainDb;
};

// gtest uses this to print a Setting when a parameterised case fails.
void PrintTo(const Setting& s, std::ostream* os) {
  *os << "type " << s.type << ", " << s.fs << " Hz, " << s.freq << " Hz, Q " << s.q << ", "
      << s.gainDb << " dB";
}

void configure(eqBandRBJ& band, const Setting& s) {
  band.SetSampleRate(s.fs);
  band.SetType(s.type);
  band.SetFreq(s.freq);
  band.SetQ(s.q);
  band.SetGainDB(s.gainDb);
  band.Enable(true);
}

// Runs `left` (and `right`, if given) through the band in one block.
void run(eqBandRBJ& band, std::vector<double>& left, std::vector<double>* right = nullptr) {
  std::vector<double> silent(left.size(), 0.0);
  // A missing right channel is replaced by a zero buffer, so Process always receives two valid
  // pointers.
  double* ch[2] = {left.data(), right ? right->data() : silent.data()};
  band.Process(ch, static_cast<int>(left.size()));
}

// 32768 samples keeps truncation of the decaying response below the 1e-9 tolerance for the tested
// settings.
std::vector<double> impulseResponse(const Setting& s, int length = 1 << 15) {
  eqBandRBJ band;
  configure(band, s);
  std::vector<double> x(length, 0.0);
  x[0] = 1;
  run(band, x);
  return x;
}

// Direct DFT at normalised frequency fn, in cycles per sample; each call costs one pass over h.
Complex dft(const std::vector<double>& h, double fn) {
  Complex sum = 0;
  for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -2 * kPi * fn * n);
  return sum;
}

// The cookbook analog prototypes; the digital section is their image under the bilinear map
// prewarped at the design frequency.
double prototypeMag(const Setting& st, double f) {
  // s is the prewarped analog frequency, tan(pi f / fs) / tan(pi f0 / fs). It equals 1 at the
  // design frequency, so the digital response there equals the prototype at s = j.
  const Complex s(0, std::tan(kPi * f / st.fs) / std::tan(kPi * st.freq / st.fs));
  // a = 10^(gain / 40) is the square root of the linear gain; for example, 9 dB gives a of about
  // 1.679.
  const double q = st.q, a = std::pow(10, st.gainDb / 40);
  // Shelves use Q clamped to 0.1..10, and k = sqrt(a) / clamped Q is their damping term. The other
  // types use q as given.
  const double qs = std::clamp(q, 0.1, 10.0), k = std::sqrt(a) / qs;
  switch (st.type) {
    case eqBandRBJ::kLowPass:
      return std::abs(1.0 / (s * s + s / q + 1.0));
    case eqBandRBJ::kHighPass:
      return std::abs(s * s / (s * s + s / q + 1.0));
    case eqBandRBJ::kBandPass:
      return std::abs(s / (s * s + s / q + 1.0));
    case eqBandRBJ::kBandShelf:
      return std::abs((s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0));
    case eqBandRBJ::kLowShelf:
      return std::abs(a * (s * s + k * s + a) / (a * s * s + k * s + 1.0));
    case eqBandRBJ::kHighShelf:
      return std::abs(a * (a * s * s + k * s + 1.0) / (s * s + k * s + a));
  }
  return 0;
}

class EqBandRBJResponse : public testing::TestWithParam<Setting> {};

TEST_P(EqBandRBJResponse, ImpulseResponseMatchesAnalogPrototype) {
  const Setting& s = GetParam();
  const std::vector<double> h = impulseResponse(s);
  // Probe frequencies run from 20 Hz up to Nyquist in steps of 1.6x. The tolerance is absolute
  // below magnitude 1 and relative above it.
  for (double f = 20; f < s.fs / 2; f *= 1.6) {
    const double want = prototypeMag(s, f);
    EXPECT_NEAR(std::abs(dft(h, f / s.fs)), want, 1e-9 * std::max(1.0, want)) << f << " Hz";
  }
}

// Test names use the numeric value of the type.
INSTANTIATE_TEST_SUITE_P(Types, EqBandRBJResponse,
                         testing::Values(Setting{eqBandRBJ::kLowPass, 44100, 1000, 0.707, 0},
                                         Setting{eqBandRBJ::kHighPass, 48000, 200, 2, 0},
                                         Setting{eqBandRBJ::kBandPass, 44100, 3000, 4, 0},
                                         Setting{eqBandRBJ::kBandShelf, 44100, 1000, 1.5, 9},
                                         Setting{eqBandRBJ::kLowShelf, 96000, 300, 0.7, -12},
                                         Setting{eqBandRBJ::kHighShelf, 44100, 5000, 20, 6}),
                         [](const auto& info) { return "type" + std::to_string(info.param.type); });

TEST(EqBandRBJ, NewEnabledBandPassesTheSignal) {
  eqBandRBJ band;
  // A default band that is only enabled must pass both channels within 1e-12.
  band.Enable(true);
  std::vector<double> l(1000), r(1000);
  for (int i = 0; i < 1000; ++i) l[i] = std::sin(0.01 * i * i), r[i] = std::cos(0.3 * i);
  const auto l0 = l, r0 = r;
  run(band, l, &r);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_NEAR(l[i], l0[i], 1e-12);
    EXPECT_NEAR(r[i], r0[i], 1e-12);
  }
}

// Disabled, muted, no channels or a type that names no filter: the block is left as it is.
TEST(EqBandRBJ, InactiveBandsLeaveTheBlockUntouched) {
  struct {
    std::string what;
    void (*set)(eqBandRBJ&);
  } const cases[] = {
      {"disabled", [](eqBandRBJ& b) { b.Enable(false); }},
      {"muted", [](eqBandRBJ& b) { b.SetMute(true); }},
      {"no channels", [](eqBandRBJ& b) { b.SetNumChans(0); }},
      {"type 1", [](eqBandRBJ& b) { b.SetType(static_cast<Type>(1)); }},
      {"type 12", [](eqBandRBJ& b) { b.SetType(static_cast<Type>(12)); }},
      {"type -2", [](eqBandRBJ& b) { b.SetType(static_cast<Type>(-2)); }},
  };
  for (const auto& c : cases) {
    eqBandRBJ band;
    configure(band, {eqBandRBJ::kLowPass, 44100, 500, 0.707, 0});
    std::vector<double> warm(64, 1.0);
    // The band runs once first so it holds non-zero history; an inactive band must still leave the
    // next block exactly as given.
    run(band, warm);
    c.set(band);
    std::vector<double> l(64, 0.25), r(64, -0.5);
    run(band, l, &r);
    EXPECT_EQ(l, std::vector<double>(64, 0.25)) << c.what;
    EXPECT_EQ(r, std::vector<double>(64, -0.5)) << c.what;
  }
}

TEST(EqBandRBJ, SetterThresholdsAndLimits) {
  eqBandRBJ band;
  band.SetGainDB(6);
  band.SetGainDB(6.0005);
  // A 0.0005 dB change is ignored, while 0.002 dB is applied.
  EXPECT_EQ(band.GetGainDB(), 6);
  band.SetGainDB(6.002);
  EXPECT_EQ(band.GetGainDB(), 6.002);
  band.SetGainDB(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(band.GetGainDB(), 6.002);
  band.SetQ(0.7075);
  // A 0.0005 change in Q is likewise ignored, keeping the prior 0.707.
  EXPECT_EQ(band.GetQ(), 0.707);
  // Zero, negative and NaN Q are rejected.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) band.SetQ(bad);
  EXPECT_EQ(band.GetQ(), 0.707);
  band.SetQ(2);
  EXPECT_EQ(band.GetQ(), 2);
  band.SetNumChans(5);
  // Channel counts above 2 are limited to 2.
  EXPECT_EQ(band.GetNumChans(), 2);
  band.SetNumChans(1);
  EXPECT_EQ(band.GetNumChans(), 1);
}

// The shelves limit Q to 0.1 .. 10; the peaking section uses it unlimited.
TEST(EqBandRBJ, ShelfQIsLimitedPeakingIsNot) {
  struct {
    Type type;
    double q, same;
    bool equal;
  } const cases[] = {{eqBandRBJ::kLowShelf, 20, 10, true},
                     {eqBandRBJ::kHighShelf, 0.01, 0.1, true},
                     {eqBandRBJ::kBandShelf, 20, 10, false}};
  for (const auto& c : cases) {
    const auto a = impulseResponse({c.type, 44100, 2000, c.q, 6}, 256);
    const auto b = impulseResponse({c.type, 44100, 2000, c.same, 6}, 256);
    // Responses are compared bit for bit, so any use of the out-of-range Q shows as a difference.
    EXPECT_EQ(a == b, c.equal) << c.type;
  }
}

TEST(EqBandRBJ, ChannelsShareCoefficientsButNotHistory) {
  const Setting s{eqBandRBJ::kHighShelf, 44100, 3000, 0.9, 5};
  std::vector<double> l(500), r(500);
  for (int i = 0; i < 500; ++i) l[i] = std::sin(0.2 * i), r[i] = (i % 7) - 3.0;
  auto lMono = l, rMono = r;
  eqBandRBJ stereo, monoL, monoR;
  configure(stereo, s);
  configure(monoL, s);
  configure(monoR, s);
  // Separate mono bands give the reference: if the stereo band's channels shared history, its
  // outputs would differ from theirs.
  run(stereo, l, &r);
  run(monoL, lMono);
  run(monoR, rMono);
  EXPECT_EQ(l, lMono);
  EXPECT_EQ(r, rMono);
}

TEST(EqBandRBJ, SwitchingTypeBackReusesTheOldHistory) {
  std::vector<double> seg1(300, 1.0), seg2(300, -1.0), seg3(300, 0.5);
  eqBandRBJ a, b;
  configure(a, {eqBandRBJ::kLowPass, 44100, 400, 0.707, 0});
  configure(b, {eqBandRBJ::kLowPass, 44100, 400, 0.707, 0});
  auto a1 = seg1, b1 = seg1, a2 = seg2, a3 = seg3, b3 = seg3;
  run(a, a1);
  run(b, b1);
  a.SetType(eqBandRBJ::kHighPass);
  run(a, a2);
  a.SetType(eqBandRBJ::kLowPass);
  run(a, a3);
  run(b, b3);
  // a3 equals b3 only if switching back brings back the low-pass history as it stood after seg1,
  // unaffected by the high-pass block in between.
  EXPECT_EQ(a3, b3);
}

// Settings that would make the cookbook section unstable or NaN keep the filter finite and
// bounded; a non-finite input sample enters as 0.
TEST(EqBandRBJ, BadSettingsAndSamplesStayFinite) {
  static constexpr double inf = std::numeric_limits<double>::infinity();
  struct {
    std::string what;
    void (*set)(eqBandRBJ&);
  } const cases[] = {
      {"freq 0", [](eqBandRBJ& b) { b.SetFreq(0); }},
      {"freq 30000", [](eqBandRBJ& b) { b.SetFreq(30000); }},
      {"freq -50", [](eqBandRBJ& b) { b.SetFreq(-50); }},
      {"rate 0", [](eqBandRBJ& b) { b.SetSampleRate(0); }},
      {"rate -44100", [](eqBandRBJ& b) { b.SetSampleRate(-44100); }},
      {"rate 2", [](eqBandRBJ& b) { b.SetSampleRate(2); }},
      {"gain inf", [](eqBandRBJ& b) { b.SetGainDB(inf); }},
      {"gain 1e6", [](eqBandRBJ& b) { b.SetGainDB(1e6); }},
      {"q inf", [](eqBandRBJ& b) { b.SetQ(inf); }},
      {"q 0", [](eqBandRBJ& b) { b.SetQ(0); }},
  };
  for (Type t : {eqBandRBJ::kLowPass, eqBandRBJ::kHighPass, eqBandRBJ::kBandShelf,
                 eqBandRBJ::kLowShelf, eqBandRBJ::kHighShelf, eqBandRBJ::kBandPass}) {
    for (const auto& c : cases) {
      eqBandRBJ band;
      configure(band, {t, 44100, 1000, 0.707, 3});
      std::vector<double> x(2000);
      for (int i = 0; i < 2000; ++i) x[i] = std::sin(0.37 * i);
      run(band, x);
      // The bad setting is applied after a warm-up block, so the section changes while it already
      // holds state.
      c.set(band);
      // A block with bad samples, then 3 s of silence: the ring-down of a stable section dies
      // away (the last quarter second far below the first), an unstable one would grow.
      std::vector<double> y(2000);
      for (int i = 0; i < 2000; ++i) y[i] = std::sin(0.37 * i);
      y[10] = std::numeric_limits<double>::quiet_NaN();
      y[11] = inf;
      run(band, y);
      std::vector<double> tail(3 * 44100, 0.0);
      run(band, tail);
      double early = 0, late = 0;
      for (size_t i = 0; i < tail.size(); ++i) {
        ASSERT_TRUE(std::isfinite(tail[i])) << c.what << " type " << t;
        // 11025 samples is a quarter second at 44.1 kHz.
        if (i < 11025) early = std::max(early, std::fabs(tail[i]));
        if (i >= tail.size() - 11025) late = std::max(late, std::fabs(tail[i]));
      }
      for (double v : y) ASSERT_TRUE(std::isfinite(v)) << c.what << " type " << t;
      // The last quarter second must be at most 1% of the first; the 1e-12 term covers a tail that
      // is already silent.
      EXPECT_LE(late, 0.01 * early + 1e-12) << c.what << " type " << t;
    }
  }
}

TEST(EqBandRBJ, ProcessingAllocatesNothing) {
  eqBandRBJ band;
  configure(band, {eqBandRBJ::kLowShelf, 48000, 200, 0.7, 6});
  std::vector<double> l(256, 0.1), r(256, 0.2);
  double* ch[] = {l.data(), r.data()};
  tarvik::test::AllocationScope scope;
  band.Process(ch, 256);
  // Changing the frequency between blocks recomputes coefficients, and that path must also avoid
  // the heap.
  band.SetFreq(300);
  band.Process(ch, 256);
  EXPECT_EQ(scope.Count(), 0u);
}

TEST(EqBandRBJThreading, SettersWhileProcessing) {
  eqBandRBJ band;
  configure(band, {eqBandRBJ::kBandShelf, 44100, 1000, 1, 3});
  std::atomic<bool> done{false};
  // The setters run continuously on another thread while Process runs here. The test only requires
  // finite output, not any particular response.
  std::thread setter([&] {
    for (int i = 0; !done; ++i) {
      band.SetFreq(200 + (i % 50) * 100);
      band.SetGainDB((i % 13) - 6.0);
      band.SetQ(0.5 + (i % 7) * 0.3);
      band.SetType(i % 2 ? eqBandRBJ::kBandShelf : eqBandRBJ::kLowShelf);
    }
  });
  std::vector<double> l(128), r(128);
  for (int block = 0; block < 400; ++block) {
    for (int i = 0; i < 128; ++i) l[i] = r[i] = std::sin(0.1 * (block * 128 + i));
    double* ch[] = {l.data(), r.data()};
    band.Process(ch, 128);
    for (double v : l) ASSERT_TRUE(std::isfinite(v));
  }
  // Stop and join the thread before band goes out of scope, because the thread captures it by
  // reference.
  done = true;
  setter.join();
}

}  // namespace
