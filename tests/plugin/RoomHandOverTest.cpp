// What a listener hears of the traced room, through OfflineHost: both inputs reach the room,
// the same settings always give the same sound, and a new room never steps the output.
// Every block is processed after the engine has traced the newest request, so each render
// is the same on any machine.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ProcessorFixture.h"

namespace tarvik::test {
namespace {

constexpr double kRate = 48000.0;

struct Render {
  std::vector<double> out[2];
};

// Processes `inL`/`inR` in blocks of `block`, waiting for the newest trace before each block
// and calling `beforeBlock(index)` first (for automation); appends the outputs.
void Play(PluginHost& p, const std::vector<double>& inL, const std::vector<double>& inR, int block,
          Render& r, const std::function<void(int)>& beforeBlock = {}) {
  int index = 0;
  for (std::size_t pos = 0; pos < inL.size(); pos += std::size_t(block), ++index) {
    const int n = int(std::min(std::size_t(block), inL.size() - pos));
    if (beforeBlock) beforeBlock(index);
    p.WaitForTraces();
    p.Process(inL.data() + pos, inR.data() + pos, n);
    for (int c = 0; c < 2; ++c) r.out[c].insert(r.out[c].end(), p.Out(c), p.Out(c) + n);
  }
}

double Energy(const std::vector<double>& x, std::size_t from) {
  double sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i) sum += x[i] * x[i];
  return sum;
}

double Db(double ratio) {
  return 10.0 * std::log10(ratio);
}

// ---- the second input ----

// An impulse on one input in an instance on the 2-2 layout; the echoes' energy on both
// outputs, leaving out the dry impulse itself.
double EchoEnergy(const std::string& preset, bool rightInput) {
  PluginHost p({kRate, 512, 2, 2});
  if (!preset.empty()) p.Plugin().ApplyPresetByName(preset);
  p.SetPlain(kDryWet, 100.0);
  p.Host().Reset();
  Render r;
  const std::vector<double> silence(std::size_t(0.3 * kRate), 0.0);
  Play(p, silence, silence, 512, r);
  std::vector<double> impulse(std::size_t(kRate), 0.0), none(impulse.size(), 0.0);
  impulse[0] = 1.0;
  Render echoes;
  Play(p, rightInput ? none : impulse, rightInput ? impulse : none, 512, echoes);
  return Energy(echoes.out[0], 48) + Energy(echoes.out[1], 48);
}

// Rooms in which the first source alone used to fill the impulse cap.
TEST(SecondInput, IsHeardInEveryRoom) {
  const char* rooms[] = {"",
                         "Chamber: Hollywood Echo L",
                         "Chamber: Hollywood Echo S",
                         "Room: Bathroom",
                         "Room: Concrete Stairwell",
                         "Room: Tile Kitchen",
                         "Room: Untreated"};
  for (const char* room : rooms) {
    SCOPED_TRACE(*room ? room : "default room");
    const double left = EchoEnergy(room, false);
    const double right = EchoEnergy(room, true);
    ASSERT_GT(left, 1e-6);
    EXPECT_NEAR(Db(right / left), 0.0, 10.0)
        << "left " << Db(left) << " dB, right " << Db(right) << " dB";
  }
}

// ---- the same settings, the same sound ----

// 1.1 s of silence with `history` applied before the blocks it names, then 0.3 s of
// noise; the noise part's output.
Render AfterHistory(const std::function<void(PluginHost&, int)>& history) {
  constexpr int kBlock = 256;
  PluginHost p({kRate, kBlock, 2, 2});
  p.SetPlain(kDryWet, 100.0);
  p.Host().Reset();
  Render warm;
  const std::vector<double> silence(std::size_t(1.1 * kRate), 0.0);
  Play(p, silence, silence, kBlock, warm, [&](int block) { history(p, block); });
  Render r;
  Play(p, Noise(std::size_t(0.3 * kRate), 0.5, 3), Noise(std::size_t(0.3 * kRate), 0.5, 4), kBlock,
       r);
  return r;
}

TEST(SameSettings, GiveTheSameOutputAsAFreshInstance) {
  const Render fresh = AfterHistory([](PluginHost&, int) {});
  ASSERT_GT(Energy(fresh.out[0], 0), 1.0);

  const struct {
    const char* name;
    std::function<void(PluginHost&, int)> history;
  } cases[] = {
      {"a parameter sent again at its value",
       [](PluginHost& p, int block) {
         if (block == 10 || block == 11) p.SetPlain(kGlobalReflection, 100.0);
       }},
      {"another room heard, then the same settings again",
       [](PluginHost& p, int block) {
         if (block == 10) p.SetPlain(kGlobalReflection, 60.0);
         if (block == 30) p.SetPlain(kGlobalReflection, 100.0);
       }},
      {"a new room every block for a while",
       [](PluginHost& p, int block) {
         if (block >= 10 && block < 40) p.SetPlain(kRoomWidth, 5.0 + 0.1 * (block % 7));
         if (block == 40) p.SetPlain(kRoomWidth, 5.0);
       }},
      {"requests several times between two blocks",
       [](PluginHost& p, int block) {
         if (block != 20) return;
         p.SetPlain(kRoomWidth, 9.0);
         p.WaitForTraces();
         p.SetPlain(kGlobalReflection, 70.0);
         p.WaitForTraces();
         p.SetPlain(kRoomWidth, 5.0);
         p.SetPlain(kGlobalReflection, 100.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Render r = AfterHistory(c.history);
    for (int ch = 0; ch < 2; ++ch) {
      ASSERT_EQ(r.out[ch].size(), fresh.out[ch].size());
      double diff = 0.0;
      for (std::size_t i = 0; i < r.out[ch].size(); ++i) {
        diff += (r.out[ch][i] - fresh.out[ch][i]) * (r.out[ch][i] - fresh.out[ch][i]);
      }
      EXPECT_LT(diff, 1e-20 * Energy(fresh.out[ch], 0)) << "channel " << ch;
    }
  }
}

// ---- no step when a new room arrives ----

// Fourth-order high-pass at 4 kHz (two second-order sections, Q 0.7071): leaves a step or a
// kink in the output and removes the 200 Hz test tone by about 100 dB.
std::vector<double> HighPassed(const std::vector<double>& x) {
  const double w = 2.0 * 3.141592653589793 * 4000.0 / kRate;
  const double alpha = std::sin(w) / (2.0 * 0.7071067811865476);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
  const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
  std::vector<double> y = x;
  for (int section = 0; section < 2; ++section) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  return y;
}

// The largest high-passed output sample while `change(block)` runs before every block of
// `block` samples, relative to the output's peak, in dB. A 200 Hz tone plays throughout;
// the first 2 s settle the dry/wet glide.
double Residual(int block, const std::function<void(PluginHost&, int)>& change) {
  PluginHost p({kRate, block, 2, 2});
  p.SetPlain(kDryWet, 100.0);
  p.Host().Reset();
  const std::size_t settle = std::size_t(2.0 * kRate), run = std::size_t(0.25 * kRate);
  std::vector<double> tone(settle + run);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5 * std::sin(2.0 * 3.141592653589793 * 200.0 * double(i) / kRate);
  }
  const std::vector<double> first(tone.begin(), tone.begin() + long(settle));
  const std::vector<double> second(tone.begin() + long(settle), tone.end());
  Render r;
  Play(p, first, first, block, r);
  Play(p, second, second, block, r, [&](int b) { change(p, b); });
  double peak = 0.0, residual = 0.0;
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> hp = HighPassed(r.out[c]);
    for (std::size_t i = settle; i < hp.size(); ++i) {
      peak = std::max(peak, std::fabs(r.out[c][i]));
      residual = std::max(residual, std::fabs(hp[i]));
    }
  }
  return 20.0 * std::log10(residual / peak);
}

TEST(NewRoomDuringAFade, NeverStepsTheOutput) {
  const double steady = Residual(256, [](PluginHost&, int) {});
  const struct {
    const char* name;
    int block;
    std::function<void(PluginHost&, int)> change;
  } cases[] = {
      {"room width swept every block, block 64", 64,
       [](PluginHost& p, int b) { p.SetPlain(kRoomWidth, 5.0 + 0.005 * b); }},
      {"room width swept every block, block 512", 512,
       [](PluginHost& p, int b) { p.SetPlain(kRoomWidth, 5.0 + 0.04 * b); }},
      {"reflection toggled every block, block 256", 256,
       [](PluginHost& p, int b) { p.SetPlain(kGlobalReflection, b % 2 ? 100.0 : 90.0); }},
      {"source moved every block, reflection every fifth, block 128", 128,
       [](PluginHost& p, int b) {
         p.SetPlain(kSource0PositionX, 70.0 - 0.5 * b);
         if (b % 5 == 0) p.SetPlain(kGlobalReflection, b % 2 ? 100.0 : 90.0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double residual = Residual(c.block, c.change);
    EXPECT_LT(residual, -40.0) << "steady " << steady << " dB";
  }
  EXPECT_LT(steady, -60.0);
}

}  // namespace
}  // namespace tarvik::test
