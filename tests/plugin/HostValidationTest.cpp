// Host-level checks in the spirit of plug-in validators: every rate and block size, a block
// longer than announced, clean output, a decaying tail, automation from a second thread while
// processing, and an allocation-free steady state.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "ProcessorFixture.h"

namespace tarvik::test {
namespace {

struct StreamCase {
  double rate;
  int blockSize;  // 0: 64-sample blocks, each followed by an empty block
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.rate << " Hz, block " << c.blockSize;
}

std::string CaseName(const ::testing::TestParamInfo<StreamCase>& info) {
  return "Rate" + std::to_string(int(info.param.rate)) + "Block" +
         std::to_string(info.param.blockSize);
}

double Rms(const std::vector<double>& x, size_t from, size_t n) {
  double sum = 0.0;
  for (size_t i = from; i < from + n; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / double(n));
}

class HostValidation : public ::testing::TestWithParam<StreamCase> {};

// A noise burst, then silence: every output sample is finite and not subnormal, and the
// reverb tail after the burst decays.
TEST_P(HostValidation, CleanOutputAndDecayingTail) {
  const StreamCase sc = GetParam();
  const int block = sc.blockSize == 0 ? 64 : sc.blockSize;
  PluginHost p({sc.rate, block, 2, 2});
  p.SetPlain(kDryWet, 100.0);
  p.Host().Reset();
  p.WaitForTraces();

  // Tiny blocks cost one engine call per sample or so: keep their stream short.
  const bool shortStream = block < 64;
  const size_t burst = size_t(sc.rate * (shortStream ? 0.02 : 0.05));
  const size_t total = burst + size_t(sc.rate * (shortStream ? 0.1 : 0.6));
  const std::vector<double> noiseL = Noise(burst, 0.5, 7), noiseR = Noise(burst, 0.5, 8);
  std::vector<double> inL(total, 0.0), inR(total, 0.0);
  std::copy(noiseL.begin(), noiseL.end(), inL.begin());
  std::copy(noiseR.begin(), noiseR.end(), inR.begin());
  std::vector<double> out[2] = {std::vector<double>(total), std::vector<double>(total)};

  for (size_t pos = 0; pos < total; pos += size_t(block)) {
    const int n = int(std::min(size_t(block), total - pos));
    p.Process(inL.data() + pos, inR.data() + pos, n);
    for (int c = 0; c < 2; ++c) std::copy(p.Out(c), p.Out(c) + n, out[c].begin() + long(pos));
    if (sc.blockSize == 0) p.Process(inL.data(), inR.data(), 0);
  }

  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < total; ++i) {
      ASSERT_TRUE(std::isfinite(out[c][i])) << "channel " << c << " sample " << i;
      ASSERT_FALSE(IsSubnormal(out[c][i])) << "channel " << c << " sample " << i;
    }
    const size_t window = size_t(sc.rate * 0.01);
    const double early = Rms(out[c], burst, window);
    const double late = Rms(out[c], total - window, window);
    EXPECT_GT(early, 1e-4) << "no reverb on channel " << c;
    EXPECT_LT(late, early * (shortStream ? 0.9 : 0.1)) << "channel " << c;
  }
}

std::vector<StreamCase> AllStreamCases() {
  std::vector<StreamCase> cases;
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (int block : {0, 1, 7, 64, 512, 4096}) cases.push_back({rate, block});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, HostValidation, ::testing::ValuesIn(AllStreamCases()),
                         CaseName);

// A block longer than the host announced is processed like any other: the output equals that
// of an instance that was told the longer size.
TEST(HostValidationBlocks, BlockLongerThanAnnouncedMatchesAnAnnouncedOne) {
  const int longBlock = 1500;
  PluginHost small({48000.0, 512, 2, 2});
  PluginHost large({48000.0, 2048, 2, 2});
  const std::vector<double> l = Noise(size_t(longBlock) * 3, 0.5, 3);
  const std::vector<double> r = Noise(size_t(longBlock) * 3, 0.5, 4);
  for (PluginHost* p : {&small, &large}) {
    // The trace requested at construction is published before the reset requests the next,
    // so both instances publish the same batches in the same order whatever the timing.
    p->WaitForTraces();
    p->SetPlain(kDryWet, 70.0);
    p->Host().Reset();
    p->WaitForTraces();
  }
  for (int b = 0; b < 3; ++b) {
    for (PluginHost* p : {&small, &large})
      p->Process(l.data() + b * longBlock, r.data() + b * longBlock, longBlock);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < longBlock; ++i) {
        ASSERT_TRUE(std::isfinite(small.Out(c)[i]));
        ASSERT_EQ(small.Out(c)[i], large.Out(c)[i]) << "block " << b << " ch " << c << " " << i;
      }
  }
}

// The host automates every parameter from its own thread while the audio thread processes and
// the page changes positions from the main thread. Run under ThreadSanitizer in CI.
TEST(ProcessorThreading, AutomationOfEveryParameterWhileProcessing) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();

  std::atomic<bool> stop{false};
  std::atomic<bool> clean{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    const std::vector<double> noise = Noise(64 * 16, 0.5, 11);
    int b = 0;
    while (!stop.load()) {
      p.Process(noise.data() + (b % 16) * 64, 64);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
          if (!std::isfinite(p.Out(c)[i])) clean = false;
      ++b;
      blocks = b;
    }
  });

  std::thread automation([&] {
    std::uint32_t state = 5;
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < kNumParams; ++i) {
        state = state * 1664525u + 1013904223u;
        p.Host().AutomateParameter(i, double(state >> 8) / double(1u << 24));
        // Leave the audio thread some blocks between changes.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2) std::this_thread::yield();
      }
  });

  for (int i = 0; i < 30; ++i) {
    p.Plugin().SendParameterValueFromUI(kHeadPositionX + i % 3, (i % 10) / 10.0);
    p.Host().TickTimer();
    const int seen = blocks.load();
    while (blocks.load() < seen + 3) std::this_thread::yield();
  }
  automation.join();

  // End in a small, dead room so that the last trace is short.
  for (int i : {kRoomWidth, kRoomDepth, kRoomHeight, kGlobalReflection}) p.SetPlain(i, 0.0);
  const int seen = blocks.load();
  while (blocks.load() < seen + 10) std::this_thread::yield();
  stop = true;
  audio.join();
  EXPECT_TRUE(clean.load());
  EXPECT_GT(blocks.load(), 3 * kNumParams * 2);
}

// Once running, the audio path allocates nothing: gliding positions with throttled pushes,
// crossfades to new batches, and host automation delivered on the audio thread, including a
// full engine update.
TEST(ProcessorAllocation, SteadyStateAudioPathAllocatesNothing) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();
  p.WaitForTraces();
  const std::vector<double> noise = Noise(64 * 400, 0.5, 13);
  for (int b = 0; b < 10; ++b) p.Process(noise.data() + b * 64, 64);

  p.SetPlain(kSource1PositionY, 80.0);
  p.SetPlain(kMicLPositionX, 10.0);
  p.Host().QueueAutomation(kDryWet, 0.8);
  p.Host().QueueAutomation(kSource0PositionZ, 0.6);
  p.Host().QueueAutomation(kGlobalReflection, 0.4);
  const auto g = p.Generation();

  AllocationScope scope;
  for (int b = 0; b < 400; ++b) p.Process(noise.data() + b * 64, 64);
  EXPECT_EQ(scope.Count(), 0u);
  EXPECT_GT(p.Generation(), g + 2);  // pushes and the full update happened in the scope
}

}  // namespace
}  // namespace tarvik::test
