// Block processing through OfflineHost: channel layouts, the dry path, gain smoothing, the
// throttled position pushes, resets and the input meter.

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "ProcessorFixture.h"

namespace tarvik::test {
namespace {

void ExpectPoint(const ARS_Point3D& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
  EXPECT_NEAR(p.z, z, 1e-9);
}

// Default positions in the default 5 x 6 x 3 m room, in metres.
constexpr ARS_Point3D kMicL{0.70 * 5, 0.60 * 6, 0.50 * 3};
constexpr ARS_Point3D kMicR{0.30 * 5, 0.60 * 6, 0.50 * 3};
constexpr ARS_Point3D kHead{0.50 * 5, 0.60 * 6, 0.50 * 3};

// ---- layouts ----

TEST(ChannelLayout, MonoInStereoOutForcesStereoMicsAndInformsTheHost) {
  PluginHost p({48000.0, 64, 1, 2});
  p.SetPlain(kListeningMode, 1.0);  // "Binaural", before the layout is known
  p.Host().ClearNotifications();

  // The layout is found in the first block, on the audio thread.
  std::thread::id audioThread;
  std::thread audio([&] {
    audioThread = std::this_thread::get_id();
    p.ProcessSilence(64);
  });
  audio.join();

  EXPECT_EQ(p.Param(kListeningMode).Value(), 0.0);
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_STEREO);
  EXPECT_EQ(p.Room().GetNumSources(), 1);
  const auto changes = p.Host().ParamChangeNotifications();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().paramIdx, kListeningMode);
  EXPECT_EQ(changes.back().value, 0.0);
  EXPECT_EQ(changes.back().thread, audioThread);
  ExpectPoint(p.Room().GetListenerPosition(0), kMicL.x, kMicL.y, kMicL.z);
  ExpectPoint(p.Room().GetListenerPosition(1), kMicR.x, kMicR.y, kMicR.z);

  // Choosing "Binaural" again from the page is undone at once.
  p.Host().ClearNotifications();
  p.Plugin().SendParameterValueFromUI(kListeningMode, 1.0);
  EXPECT_EQ(p.Param(kListeningMode).Value(), 0.0);
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_STEREO);
  EXPECT_EQ(p.Host().ParamChangeNotifications().back().value, 0.0);
}

TEST(ChannelLayout, StereoBinauralPushesTheHead) {
  PluginHost p({48000.0, 64, 2, 2});
  p.SetPlain(kListeningMode, 1.0);
  p.Host().Reset();
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_BINAURAL);
  EXPECT_EQ(p.Room().GetNumSources(), 2);
  ExpectPoint(p.Room().GetHeadPosition(), kHead.x, kHead.y, kHead.z);
  // The ears 0.18 m apart around the head.
  ExpectPoint(p.Room().GetListenerPosition(0), kHead.x - 0.09, kHead.y, kHead.z);
  ExpectPoint(p.Room().GetListenerPosition(1), kHead.x + 0.09, kHead.y, kHead.z);
}

TEST(ChannelLayout, StereoMicsPushBothMicrophones) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_STEREO);
  EXPECT_EQ(p.Room().GetNumSources(), 2);
  ExpectPoint(p.Room().GetListenerPosition(0), kMicL.x, kMicL.y, kMicL.z);
  ExpectPoint(p.Room().GetListenerPosition(1), kMicR.x, kMicR.y, kMicR.z);
}

TEST(ChannelLayout, MonoPushesTheLeftMicrophoneOnly) {
  PluginHost p({48000.0, 64, 1, 1});
  p.SetPlain(kListeningMode, 1.0);  // binaural has no meaning here and is left alone
  p.Host().Reset();
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_MONO);
  EXPECT_EQ(p.Room().GetNumSources(), 1);
  EXPECT_EQ(p.Param(kListeningMode).Value(), 1.0);
  ExpectPoint(p.Room().GetListenerPosition(0), kMicL.x, kMicL.y, kMicL.z);
  // The single listener is copied to the second slot; the right microphone is not placed.
  ExpectPoint(p.Room().GetListenerPosition(1), kMicL.x, kMicL.y, kMicL.z);
}

// A layout change found in a block (no reset in between) is followed by a full update, so the
// engine does not keep a batch traced for the old listener arrangement.
TEST(ChannelLayout, ChangeFoundInABlockRetracesForTheNewArrangement) {
  PluginHost p({48000.0, 64, 1, 1});
  p.Host().Reset();
  p.ProcessSilence(64);
  ASSERT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_MONO);
  const auto g0 = p.Generation();

  p.Host().SetConnections(2, 2);
  p.ProcessSilence(64);
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_STEREO);
  EXPECT_EQ(p.Room().GetNumSources(), 2);
  EXPECT_GT(p.Generation(), g0);
  ExpectPoint(p.Room().GetListenerPosition(1), kMicR.x, kMicR.y, kMicR.z);

  // Without a change, later blocks request nothing.
  const auto g1 = p.Generation();
  for (int b = 0; b < 10; ++b) p.ProcessSilence(64);
  EXPECT_EQ(p.Generation(), g1);
}

// A host that drops the second input while "Binaural" is chosen: the next block forces
// "Stereo Mics", informs the host and places both microphones for the single source.
TEST(ChannelLayout, StereoToMonoInWhileBinauralForcesStereoMics) {
  PluginHost p({48000.0, 64, 2, 2});
  p.SetPlain(kListeningMode, 1.0);
  p.Host().Reset();
  p.ProcessSilence(64);
  ASSERT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_BINAURAL);
  p.Host().ClearNotifications();

  p.Host().SetConnections(1, 2);
  p.ProcessSilence(64);
  EXPECT_EQ(p.Param(kListeningMode).Value(), 0.0);
  EXPECT_EQ(p.Room().GetListenerMode(), ARS_LISTENER_STEREO);
  EXPECT_EQ(p.Room().GetNumSources(), 1);
  const auto changes = p.Host().ParamChangeNotifications();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().paramIdx, kListeningMode);
  EXPECT_EQ(changes.back().value, 0.0);
  ExpectPoint(p.Room().GetListenerPosition(0), kMicL.x, kMicL.y, kMicL.z);
  ExpectPoint(p.Room().GetListenerPosition(1), kMicR.x, kMicR.y, kMicR.z);
}

// With mono in, stereo out and Dry/Wet 0 both outputs carry the input bit for bit, also once
// the reverb is running.
TEST(ChannelLayout, MonoToStereoDryPathIsBitExactOnBothOutputs) {
  PluginHost p({48000.0, 256, 1, 2});
  p.SetPlain(kDryWet, 0.0);
  p.Host().Reset();
  p.WaitForTraces();
  const std::vector<double> in = Noise(256 * 40, 0.8);
  for (int b = 0; b < 40; ++b) {
    const double* block = in.data() + b * 256;
    p.Process(block, nullptr, 256);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(p.Out(c)[i], block[i]) << "block " << b << " ch " << c;
  }
}

// Stereo in and out: with Dry/Wet 0 each output carries its own input.
TEST(ChannelLayout, StereoDryPathKeepsTheChannels) {
  PluginHost p({48000.0, 64, 2, 2});
  p.SetPlain(kDryWet, 0.0);
  p.Host().Reset();
  const std::vector<double> l = Noise(64, 0.5, 1), r = Noise(64, 0.5, 2);
  p.Process(l.data(), r.data(), 64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(p.Out(0)[i], l[i]);
    ASSERT_EQ(p.Out(1)[i], r[i]);
  }
}

// A block with no connected output writes nothing and still runs the engine.
TEST(ChannelLayout, NoConnectedOutputWritesNothing) {
  PluginHost p({48000.0, 64, 2, 0});
  p.Host().Reset();
  const std::vector<double> in = Noise(64, 0.5);
  p.Process(in.data(), 64);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p.Out(c)[i], 0.0);
  EXPECT_GT(Access::MeterValue(p.Plugin()), 0.0f);
}

// ---- smoothing and throttling ----

TEST(Smoothing, DryWetTargetsAreEqualPower) {
  PluginHost p;
  struct Case {
    double percent, dry, wet;
  };
  for (const Case c : {Case{0.0, 1.0, 0.0}, Case{100.0, std::cos(M_PI / 2), 1.0},
                       Case{50.0, std::sqrt(0.5), std::sqrt(0.5)}}) {
    p.SetPlain(kDryWet, c.percent);
    EXPECT_NEAR(Access::DryTarget(p.Plugin()), c.dry, 1e-15) << c.percent;
    EXPECT_NEAR(Access::WetTarget(p.Plugin()), c.wet, 1e-15) << c.percent;
  }
}

// A gain gliding to 0 reaches it instead of sinking into subnormal numbers, where the step of
// 1 % underflows and the gain would stay subnormal (and so would the output in silence).
TEST(Smoothing, GainGlidingToZeroEndsAtZero) {
  PluginHost p({8000.0, 4096, 2, 2});
  p.Host().Reset();
  p.ProcessSilence(4096);
  ASSERT_GT(Access::WetGain(p.Plugin()), 0.0);
  p.SetPlain(kDryWet, 0.0);
  // 0.99^n falls below the smallest normal double after about 70,500 steps of 1/750 s, 94 s.
  for (int b = 0; b < 200; ++b) p.ProcessSilence(4096);
  EXPECT_EQ(Access::WetGain(p.Plugin()), 0.0);
  EXPECT_EQ(Access::DryGain(p.Plugin()), 1.0);
}

struct ThrottleCase {
  double rate;
  int blockSize;
  int blocksBetweenPushes;  // blocks until the countdown of max(32, round(0.05 rate)) runs out
};

void PrintTo(const ThrottleCase& c, std::ostream* os) {
  *os << c.rate << " Hz, block " << c.blockSize;
}

class Throttling : public ::testing::TestWithParam<ThrottleCase> {};

// A position change pushes in the first block, then at most once per countdown while the
// glide still moves past the threshold, then never again.
TEST_P(Throttling, PositionGlidePushesAtTheCountdownPace) {
  const ThrottleCase tc = GetParam();
  PluginHost p({tc.rate, tc.blockSize, 2, 2});
  p.Host().Reset();
  p.ProcessSilence(tc.blockSize);  // settles the first block's layout check
  const int countdown = std::max(32, int(std::lround(tc.rate * 0.05)));

  p.SetPlain(kSource0PositionX, 20.0);
  std::vector<int> pushBlocks;
  std::vector<double> pushedX;
  auto g = p.Generation();
  // The glide (1 % of the distance per 1/750 s) is over within about 1.5 s.
  const int nBlocks = 900 + 50 * tc.blocksBetweenPushes;
  for (int b = 0; b < nBlocks; ++b) {
    p.ProcessSilence(tc.blockSize);
    if (p.Generation() != g) {
      g = p.Generation();
      pushBlocks.push_back(b);
      pushedX.push_back(p.Room().GetSourcePosition(0).x);
      if (pushBlocks.size() == 1) {
        EXPECT_EQ(Access::SpatialCountdown(p.Plugin()), countdown);
      }
    }
  }
  ASSERT_GE(pushBlocks.size(), 10u);
  EXPECT_EQ(pushBlocks.front(), 0);
  for (size_t i = 1; i < pushBlocks.size(); ++i) {
    // While the glide is fast every countdown ends in a push; later the pushes thin out,
    // because each must move a value past the threshold since the previous push.
    if (i <= 5) {
      EXPECT_EQ(pushBlocks[i] - pushBlocks[i - 1], tc.blocksBetweenPushes) << "push " << i;
    } else {
      EXPECT_GE(pushBlocks[i] - pushBlocks[i - 1], tc.blocksBetweenPushes) << "push " << i;
    }
    // 0.0015 of the 5 m width.
    EXPECT_GT(pushedX[i - 1] - pushedX[i], 0.0015 * 5.0 - 1e-12);
  }
  // The glide has come to rest: the pushes stopped well before the end, the engine within the
  // threshold of the target.
  EXPECT_LT(pushBlocks.back(), nBlocks - 50 * tc.blocksBetweenPushes);
  EXPECT_NEAR(pushedX.back(), 0.20 * 5.0, 0.0015 * 5.0 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, Throttling,
                         ::testing::Values(ThrottleCase{44100.0, 512, 5},  // 2205 samples
                                           ThrottleCase{48000.0, 64, 38},  // 2400 samples
                                           ThrottleCase{600.0, 1, 32}),    // at least 32
                         [](const auto& info) {
                           return "Rate" + std::to_string(int(info.param.rate)) + "Block" +
                                  std::to_string(info.param.blockSize);
                         });

// After the first push of a change, later pushes follow only while a value the listener mode
// uses keeps moving past its threshold: sources always; in binaural mode the head, its rotation
// and width; in the other modes both microphones (also with a single listener).
TEST(PositionPush, FollowUpPushesWatchOnlyWhatTheListenerModeUses) {
  struct Case {
    const char* name;
    int nIn, nOut;
    double listeningMode;
    void (*change)(PluginHost&);
    int pushes;  // in the 4 countdowns after the change
  };
  const Case cases[] = {
      {"stereo mics: left mic", 2, 2, 0.0, [](PluginHost& h) { h.SetPlain(kMicLPositionX, 10.0); },
       4},
      {"stereo mics: right mic", 2, 2, 0.0, [](PluginHost& h) { h.SetPlain(kMicRPositionZ, 95.0); },
       4},
      {"stereo mics: head", 2, 2, 0.0, [](PluginHost& h) { h.SetPlain(kHeadPositionY, 10.0); }, 1},
      {"stereo mics: rotation", 2, 2, 0.0, [](PluginHost& h) { h.Plugin().SetHeadRotation(40.0); },
       1},
      {"binaural: source 1", 2, 2, 1.0, [](PluginHost& h) { h.SetPlain(kSource1PositionZ, 90.0); },
       4},
      {"binaural: mic", 2, 2, 1.0, [](PluginHost& h) { h.SetPlain(kMicRPositionX, 90.0); }, 1},
      {"binaural: head", 2, 2, 1.0, [](PluginHost& h) { h.SetPlain(kHeadPositionZ, 10.0); }, 4},
      {"binaural: rotation", 2, 2, 1.0, [](PluginHost& h) { h.Plugin().SetHeadRotation(40.0); }, 4},
      {"binaural: width", 2, 2, 1.0, [](PluginHost& h) { h.Plugin().SetHeadWidth(0.5); }, 4},
      {"binaural: infinite width is ignored", 2, 2, 1.0,
       [](PluginHost& h) { h.Plugin().SetHeadWidth(INFINITY); }, 0},
      {"single listener: right mic", 1, 1, 0.0,
       [](PluginHost& h) { h.SetPlain(kMicRPositionY, 5.0); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginHost p({48000.0, 64, c.nIn, c.nOut});
    p.SetPlain(kListeningMode, c.listeningMode);
    p.Host().Reset();
    p.ProcessSilence(64);
    c.change(p);
    // A countdown of 2400 samples is 38 blocks of 64.
    int pushes = 0;
    auto g = p.Generation();
    for (int b = 0; b < 4 * 38; ++b) {
      p.ProcessSilence(64);
      if (p.Generation() != g) ++pushes;
      g = p.Generation();
    }
    EXPECT_EQ(pushes, c.pushes);
    EXPECT_TRUE(std::isfinite(p.Room().GetHeadWidth()));
  }
}

// An empty block (hosts send them to deliver parameter changes) lasts no time: no glide moves.
TEST(BlockProcessing, ZeroFrameBlockChangesNoBufferAndPushesNothing) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();
  const std::vector<double> loud(64, 0.5);
  p.Process(loud.data(), 64);
  const std::vector<double> before(p.Out(0), p.Out(0) + 64);
  const float meter = Access::MeterValue(p.Plugin());
  const double dryGain = Access::DryGain(p.Plugin());

  p.SetPlain(kSource0PositionX, 10.0);  // a push is due, but not in an empty block
  const auto g = p.Generation();
  p.Process(loud.data(), 0);
  EXPECT_EQ(p.Generation(), g);
  EXPECT_EQ(Access::MeterValue(p.Plugin()), meter);
  EXPECT_EQ(Access::DryGain(p.Plugin()), dryGain);
  EXPECT_EQ(Access::SourceCurrent(p.Plugin(), 0, 0), 0.70);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p.Out(0)[i], before[i]);

  p.ProcessSilence(64);
  EXPECT_EQ(p.Generation(), g + 1);
}

TEST(BlockProcessing, RepeatedResetWithNothingChangedDoesNotRetrace) {
  struct Change {
    const char* name;
    void (*apply)(OfflineHost&);
    bool retraces;
  };
  const Change changes[] = {
      {"nothing", [](OfflineHost&) {}, false},
      {"sample rate", [](OfflineHost& h) { h.SetSampleRate(44100.0); }, true},
      {"block size", [](OfflineHost& h) { h.SetBlockSize(128); }, true},
      {"output count", [](OfflineHost& h) { h.SetConnections(1, 1); }, true},
      {"input count", [](OfflineHost& h) { h.SetConnections(1, 2); }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    PluginHost p({48000.0, 64, 2, 2});
    p.Host().Reset();
    p.ProcessSilence(64);
    const auto g = p.Generation();
    p.Host().Reset();
    EXPECT_EQ(p.Generation(), g);
    c.apply(p.Host());
    p.Host().Reset();
    EXPECT_EQ(p.Generation() > g, c.retraces);
  }
}

// A reset that does its work gives Logic the longest tail; other hosts keep the default.
TEST(BlockProcessing, ResetReportsTheLongTailToLogicOnly) {
  PluginHost logic({48000.0, 64, 2, 2, "Logic"});
  logic.Plugin().SetTailSize(5);
  logic.Host().Reset();
  EXPECT_EQ(logic.Host().TailSize(), 16777215);

  PluginHost other({48000.0, 64, 2, 2, "Other"});
  other.Host().Reset();
  EXPECT_EQ(other.Host().TailSize(), iplug::IPlugProcessor::kDefaultTailSize);
}

// ---- input meter ----

TEST(InputMeter, PeaksAboveOneReadOne) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();
  std::vector<double> in(64, 0.0);
  in[10] = -2.5;
  p.Process(in.data(), 64);
  EXPECT_EQ(Access::MeterValue(p.Plugin()), 1.0f);
}

TEST(InputMeter, IgnoresNonFiniteSamples) {
  PluginHost p({48000.0, 64, 2, 2});
  p.Host().Reset();
  std::vector<double> in(64, 0.0);
  in[3] = std::nan("");
  in[4] = INFINITY;
  in[5] = 0.25;
  p.Process(in.data(), 64);
  EXPECT_EQ(Access::MeterValue(p.Plugin()), 0.25f);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(std::isfinite(p.Out(c)[i]) || i == 3 || i == 4);
}

// After a full-scale peak the level falls with the 80 ms time constant.
TEST(InputMeter, DecaysWithAnEightyMillisecondTimeConstant) {
  for (const auto& [rate, block] : {std::pair{48000.0, 64}, std::pair{44100.0, 512}}) {
    SCOPED_TRACE(block);
    PluginHost p({rate, block, 1, 1});
    p.Host().Reset();
    std::vector<double> in(size_t(block), 0.0);
    in[0] = 1.0;
    p.Process(in.data(), block);
    ASSERT_EQ(Access::MeterValue(p.Plugin()), 1.0f);
    int frames = 0;
    while (frames < int(0.24 * rate)) {
      p.ProcessSilence(block);
      frames += block;
    }
    // Three time constants: about e^-3 of the peak.
    EXPECT_NEAR(Access::MeterValue(p.Plugin()), std::exp(-frames / (0.08 * rate)), 1e-4);
  }
}

}  // namespace
}  // namespace tarvik::test
