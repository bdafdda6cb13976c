// Settings of the room engine: limits, NaN rules, ears, walls, quality, sample rate.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "AdvancedRoomSimulation.h"
#include "AdvancedRoomSimulationTestPeer.h"

namespace {

using Peer = AdvancedRoomSimulationTestPeer;
// The quiet NaN and infinity probe how each setter treats non-finite input. Most setters turn NaN
// into the low end of their range, but a few keep it as given.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// With the default tolerance of 0, EXPECT_NEAR passes only when each coordinate matches exactly. A
// NaN coordinate never passes.
void ExpectPoint(const ARS_Point3D& p, double x, double y, double z, double tol = 0.0) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// A default-built engine holds these values. The crossfade length 2205 is 0.05 × 44100, and each
// delay line of 441000 samples holds 10 s at 44100 Hz. The work buffer starts at 8192 samples.
TEST(EngineModel, NewEngineHoldsItsInitialState) {
  AdvancedRoomSimulation e;
  double x, y, z;
  e.GetRoomDimensions(x, y, z);
  EXPECT_EQ(x, 5.0);
  EXPECT_EQ(y, 5.0);
  EXPECT_EQ(z, 3.0);
  EXPECT_EQ(e.GetNumSources(), 2);
  EXPECT_EQ(e.GetRaysPerSource(), 10000);
  EXPECT_EQ(e.GetMaxBounces(), 5000);
  EXPECT_EQ(e.GetListenerMode(), ARS_LISTENER_MONO);
  ExpectPoint(e.GetListenerPosition(1), 2.5, 2.5, 1.5);
  ExpectPoint(e.GetHeadPosition(), 2.5, 2.5, 1.5);
  EXPECT_EQ(e.GetHeadWidth(), 0.18);
  EXPECT_EQ(e.GetListenerRadius(), 0.2);
  EXPECT_EQ(e.GetRayBubbleRadius(), 0.0);
  EXPECT_TRUE(e.GetAutoRayUpdateEnabled());
  EXPECT_TRUE(e.GetImpulses().empty());
  EXPECT_EQ(Peer::CrossfadeLength(e), 2205);
  EXPECT_EQ(Peer::RngState(e), 12345u);
  EXPECT_EQ(Peer::DelayLine(e, 0).buffer.size(), 441000u);
  EXPECT_EQ(Peer::DelayLine(e, 1).buffer.size(), 441000u);
  EXPECT_EQ(Peer::ScratchSize(e), 8192u);
  EXPECT_EQ(e.GetRequestedGeneration(), 0u);
}

// Each room dimension is raised to at least 0.1, and NaN or negative values are raised to it too.
// Positions are then limited to the new room: source 0 moves from (4, 4, 2) to (0.1, 0.1, 0.1),
// while source 1 at 0.05 is already inside and stays.
TEST(EngineModel, RoomDimensionsAreAtLeastATenthAndPullPositionsIn) {
  AdvancedRoomSimulation e;
  e.SetSourcePosition(0, 4, 4, 2);
  e.SetSourcePosition(1, 0.05, 0.05, 0.05);
  e.SetRoomDimensions(0, kNaN, -3);
  double x, y, z;
  e.GetRoomDimensions(x, y, z);
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(y, 0.1);
  EXPECT_EQ(z, 0.1);
  ExpectPoint(e.GetSourcePosition(0), 0.1, 0.1, 0.1);
  ExpectPoint(e.GetSourcePosition(1), 0.05, 0.05, 0.05);
  ExpectPoint(e.GetListenerPosition(0), 0.1, 0.1, 0.1);
  ExpectPoint(e.GetListenerPosition(1), 0.1, 0.1, 0.1);
  ExpectPoint(e.GetHeadPosition(), 0.1, 0.1, 0.1);
}

// A source index outside 0 and 1 is ignored by the setter and reads as the origin. Each coordinate
// is limited to [0, room size] with NaN becoming 0: (NaN, 9, -1) gives (0, 5, 0), and infinities
// go to the nearest wall.
TEST(EngineModel, SourcePositionsAreRoomLimitedAndBadSlotsIgnored) {
  AdvancedRoomSimulation e;
  e.SetSourcePosition(0, 1, 2, 1);
  e.SetSourcePosition(2, 1, 1, 1);
  e.SetSourcePosition(-1, 1, 1, 1);
  ExpectPoint(e.GetSourcePosition(0), 1, 2, 1);
  ExpectPoint(e.GetSourcePosition(1), 0, 0, 0);
  ExpectPoint(e.GetSourcePosition(2), 0, 0, 0);
  e.SetSourcePosition(0, kNaN, 9, -1);
  ExpectPoint(e.GetSourcePosition(0), 0, 5, 0);
  e.SetSourcePosition(1, kInf, -kInf, 1);
  ExpectPoint(e.GetSourcePosition(1), 5, 0, 1);
}

// Normalized values are limited to [0, 1] and multiplied by the room size. In the 10 × 4 × 2 room,
// (0.5, 2.0, NaN) becomes (5, 4, 0), so reading it back gives (0.5, 1, 0).
TEST(EngineModel, NormalizedPositionsScaleByTheRoom) {
  AdvancedRoomSimulation e;
  e.SetRoomDimensions(10, 4, 2);
  e.SetSourcePositionNormalized(1, 0.5, 2.0, kNaN);
  ExpectPoint(e.GetSourcePosition(1), 5, 4, 0);
  double x, y, z;
  e.GetSourcePositionNormalized(1, x, y, z);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 1.0);
  EXPECT_EQ(z, 0.0);
  // A bad source index leaves all three outputs at zero.
  e.GetSourcePositionNormalized(5, x, y, z);
  EXPECT_EQ(x + y + z, 0.0);

  // In the 10 × 4 × 2 room, (0.25, 0.5, 0.5) becomes (2.5, 2, 1).
  e.SetListenerPositionNormalized(0, 0.25, 0.5, 0.5);  // mono: copied to listener 1
  ExpectPoint(e.GetListenerPosition(1), 2.5, 2, 1);
  e.GetListenerPositionNormalized(1, x, y, z);
  EXPECT_EQ(x, 0.25);
  EXPECT_EQ(y, 0.5);
  EXPECT_EQ(z, 0.5);
  e.GetListenerPositionNormalized(-1, x, y, z);
  EXPECT_EQ(x + y + z, 0.0);
}

// In mono mode only a write to listener 0 is copied to listener 1. A direct write to listener 1
// stands on its own, and index 7 is ignored.
TEST(EngineModel, MonoModeCopiesListenerZeroOnly) {
  AdvancedRoomSimulation e;
  e.SetListenerPosition(1, 1, 1, 1);
  ExpectPoint(e.GetListenerPosition(1), 1, 1, 1);
  ExpectPoint(e.GetListenerPosition(0), 2.5, 2.5, 1.5);
  e.SetListenerPosition(0, 3, 3, 1);
  ExpectPoint(e.GetListenerPosition(1), 3, 3, 1);
  e.SetListenerPosition(7, 1, 1, 1);
  ExpectPoint(e.GetListenerPosition(7), 0, 0, 0);

  // In stereo mode listener 1 keeps (3, 3, 1). Switching back to mono copies listener 0 over it at
  // once.
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetListenerPosition(0, 1, 2, 1);
  ExpectPoint(e.GetListenerPosition(1), 3, 3, 1);
  e.SetListenerMode(ARS_LISTENER_MONO);
  ExpectPoint(e.GetListenerPosition(1), 1, 2, 1);
}

// The three-value overload sets listener 0, and z = 9 is limited to the room height, giving (1, 2,
// 3). It is copied to listener 1 in every mode but stereo, including the undefined mode 7.
TEST(EngineModel, ListenerPositionWithoutIndexCopiesExceptInStereo) {
  const struct {
    ARS_ListenerMode mode;
    bool copied;
  } cases[] = {{ARS_LISTENER_MONO, true},
               {ARS_LISTENER_STEREO, false},
               {ARS_LISTENER_BINAURAL, true},
               {static_cast<ARS_ListenerMode>(7), true}};
  for (const auto& c : cases) {
    AdvancedRoomSimulation e;
    e.SetListenerMode(c.mode);
    e.SetListenerPosition(1, 0.5, 0.5, 0.5);
    e.SetListenerPosition(1, 2, 9);
    ExpectPoint(e.GetListenerPosition(), 1, 2, 3);
    if (c.copied) {
      ExpectPoint(e.GetListenerPosition(1), 1, 2, 3);
    } else {
      ExpectPoint(e.GetListenerPosition(1), 0.5, 0.5, 0.5);
    }
  }
}

// The mode setter keeps any value, even one outside the enum's named values.
TEST(EngineModel, ListenerModeIsStoredUnchecked) {
  AdvancedRoomSimulation e;
  e.SetListenerMode(static_cast<ARS_ListenerMode>(5));
  EXPECT_EQ(static_cast<int>(e.GetListenerMode()), 5);
}

// Each ear sits half the head width from the head along the rotation in degrees, with the left ear
// on the minus side. At 0° with width 0.18 the ears are at x ± 0.09. At x = 0 the left ear is
// limited to 0. A NaN rotation puts both ears at x = y = 0, like any NaN position.
TEST(EngineModel, BinauralEarsFollowHeadPositionRotationAndWidth) {
  const struct {
    double hx, hy, rotation, width;
    ARS_Point3D left, right;
  } cases[] = {
      {2.5, 2.5, 0, 0.18, {2.41, 2.5, 1.5}, {2.59, 2.5, 1.5}},
      {2.5, 2.5, 90, 0.18, {2.5, 2.41, 1.5}, {2.5, 2.59, 1.5}},
      {2.5, 2.5, 180, 0.18, {2.59, 2.5, 1.5}, {2.41, 2.5, 1.5}},
      {0.0, 2.5, 0, 0.18, {0.0, 2.5, 1.5}, {0.09, 2.5, 1.5}},
      {2.5, 2.5, 0, 0.0, {2.495, 2.5, 1.5}, {2.505, 2.5, 1.5}},  // width raised to 0.01
      {2.5, 2.5, kNaN, 0.18, {0.0, 0.0, 1.5}, {0.0, 0.0, 1.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "head x " << c.hx << " rotation " << c.rotation);
    AdvancedRoomSimulation e;
    e.SetListenerMode(ARS_LISTENER_BINAURAL);
    e.SetHeadPosition(c.hx, c.hy, 1.5);
    e.SetHeadWidth(c.width);
    e.SetHeadRotation(c.rotation);
    ExpectPoint(e.GetListenerPosition(0), c.left.x, c.left.y, c.left.z, 1e-12);
    ExpectPoint(e.GetListenerPosition(1), c.right.x, c.right.y, c.right.z, 1e-12);
  }
  // A head width of 0 or NaN is raised to 0.01, while a NaN rotation is kept as NaN.
  AdvancedRoomSimulation e;
  e.SetHeadWidth(0);
  EXPECT_EQ(e.GetHeadWidth(), 0.01);
  e.SetHeadWidth(kNaN);
  EXPECT_EQ(e.GetHeadWidth(), 0.01);
  e.SetHeadRotation(kNaN);
  EXPECT_TRUE(std::isnan(e.GetHeadRotation()));
}

// Outside binaural mode the head settings are stored but do not move the listeners. Entering
// binaural derives the ears from the stored head (3, 3, 1) at 45°, half-width 0.15.
TEST(EngineModel, HeadSettingsOutsideBinauralLeaveTheListenersAlone) {
  AdvancedRoomSimulation e;
  e.SetListenerMode(ARS_LISTENER_STEREO);
  e.SetListenerPosition(0, 1, 1, 1);
  e.SetListenerPosition(1, 4, 4, 1);
  e.SetHeadPosition(3, 3, 1);
  e.SetHeadRotation(45);
  e.SetHeadWidth(0.3);
  ExpectPoint(e.GetListenerPosition(0), 1, 1, 1);
  ExpectPoint(e.GetListenerPosition(1), 4, 4, 1);
  e.SetListenerMode(ARS_LISTENER_BINAURAL);
  const double theta = 45 * 3.141592653589793 / 180;
  ExpectPoint(e.GetListenerPosition(0), 3 - 0.15 * std::cos(theta), 3 - 0.15 * std::sin(theta), 1,
              1e-12);
}

// The ears at 4.86 and 5.04 have the right one limited to 5.0. Shrinking the width to 4.9 limits
// each stored ear and the head separately: 4.86 stays and 5.0 becomes 4.9. Deriving the ears again
// from the head at 4.9 would give 4.81 instead.
TEST(EngineModel, ShrinkingTheRoomLowersEarsWithoutDerivingThemAgain) {
  AdvancedRoomSimulation e;
  e.SetListenerMode(ARS_LISTENER_BINAURAL);
  e.SetHeadPosition(4.95, 2.5, 1.5);  // ears at 4.86 and 5.0 (right ear limited)
  ExpectPoint(e.GetListenerPosition(1), 5.0, 2.5, 1.5, 1e-12);
  e.SetRoomDimensions(4.9, 5, 3);
  ExpectPoint(e.GetListenerPosition(0), 4.86, 2.5, 1.5, 1e-12);
  ExpectPoint(e.GetListenerPosition(1), 4.9, 2.5, 1.5, 1e-12);
  ExpectPoint(e.GetHeadPosition(), 4.9, 2.5, 1.5);
}

// Quality is limited to [0, 1]. Rays are 80 + 7920·q, so q = 0.25 gives 2060. Bounces are 120 +
// 19880·q capped at 10000: q = 0.25 gives 5090 and q = 0.5 would give 10060, capped to 10000.
TEST(EngineModel, QualitySetsRaysAndBounces) {
  const struct {
    double q;
    double stored;
    int rays, bounces;
  } cases[] = {
      {0.0, 0.0, 80, 120},     {0.5, 0.5, 4040, 10000}, {1.0, 1.0, 8000, 10000},
      {7.0, 1.0, 8000, 10000}, {-2.0, 0.0, 80, 120},    {0.25, 0.25, 2060, 5090},
  };
  for (const auto& c : cases) {
    AdvancedRoomSimulation e;
    e.SetQuality(c.q);
    EXPECT_EQ(e.GetQuality(), c.stored) << c.q;
    EXPECT_EQ(e.GetRaysPerSource(), c.rays) << c.q;
    EXPECT_EQ(e.GetMaxBounces(), c.bounces) << c.q;
  }
  // A NaN quality is stored as NaN, and both counts fall to their lower limit of 1.
  AdvancedRoomSimulation e;
  e.SetQuality(kNaN);
  EXPECT_TRUE(std::isnan(e.GetQuality()));
  EXPECT_EQ(e.GetRaysPerSource(), 1);
  EXPECT_EQ(e.GetMaxBounces(), 1);
}

// The same engine takes every case, so each setter limits its input from whatever came before.
// Rays are held to [1, 12000], bounces to [1, 10000] and sources to [1, 2], even for INT_MAX.
TEST(EngineModel, CountsAreLimited) {
  AdvancedRoomSimulation e;
  const struct {
    int in, rays, bounces, sources;
  } cases[] = {{0, 1, 1, 1},
               {1, 1, 1, 1},
               {2, 2, 2, 2},
               {5, 5, 5, 2},
               {50000, 12000, 10000, 2},
               {-7, 1, 1, 1},
               {std::numeric_limits<int>::max(), 12000, 10000, 2}};
  for (const auto& c : cases) {
    e.SetRaysPerSource(c.in);
    e.SetMaxBounces(c.in);
    e.SetNumSources(c.in);
    EXPECT_EQ(e.GetRaysPerSource(), c.rays) << c.in;
    EXPECT_EQ(e.GetMaxBounces(), c.bounces) << c.in;
    EXPECT_EQ(e.GetNumSources(), c.sources) << c.in;
  }
}

TEST(EngineModel, LevelsAndRadiiAreLimited) {
  AdvancedRoomSimulation e;
  double dry, wet;
  e.SetDryWet(2.0, -1.0);
  e.GetDryWet(dry, wet);
  EXPECT_EQ(dry, 1.0);
  EXPECT_EQ(wet, 0.0);
  e.SetDryWet(kNaN, 0.3);
  e.GetDryWet(dry, wet);
  EXPECT_EQ(dry, 0.0);
  EXPECT_EQ(wet, 0.3);

  e.SetAmbienceLevel(3.0);
  EXPECT_EQ(e.GetAmbienceLevel(), 3.0);
  e.SetAmbienceLevel(kNaN);
  EXPECT_EQ(e.GetAmbienceLevel(), 0.0);

  // The bubble radius is at least 0 and NaN becomes 0, while the listener radius is kept as given,
  // negative included.
  e.SetRayBubbleRadius(-1.0);
  EXPECT_EQ(e.GetRayBubbleRadius(), 0.0);
  e.SetRayBubbleRadius(kNaN);
  EXPECT_EQ(e.GetRayBubbleRadius(), 0.0);
  e.SetListenerRadius(-0.5);
  EXPECT_EQ(e.GetListenerRadius(), -0.5);  // stored unchanged

  e.SetAutoBubbleEnergyScale(true);
  e.SetAutoBubbleRayScaling(true);
  e.SetCeilingRemoved(true);
  e.SetAutoRayUpdateEnabled(false);
  EXPECT_TRUE(e.GetAutoBubbleEnergyScale());
  EXPECT_TRUE(e.GetAutoBubbleRayScaling());
  EXPECT_TRUE(e.GetCeilingRemoved());
  EXPECT_FALSE(e.GetAutoRayUpdateEnabled());
}

// Band-split reflection maps [0, 1] to [0.1, 0.9] and diffusion maps it to [0.05, 0.9]. The plain
// reflection and diffusion are the means of the low and high values, so (0.9 + 0.1) / 2 = 0.5 and
// (0.9 + 0.05) / 2 = 0.475. Two equal frequencies select a crossover at that frequency and leave
// the lowpass and highpass at 20000 and 20.
TEST(EngineModel, BandSplitWallSetting) {
  AdvancedRoomSimulation e;
  e.SetWallPropertiesBandSplit(2, 1, 0, 1, 0, 700, 700);
  ARS_Wall w = e.GetWallProperties(2);
  EXPECT_DOUBLE_EQ(w.reflectionLow, 0.9);
  EXPECT_DOUBLE_EQ(w.reflectionHigh, 0.1);
  EXPECT_DOUBLE_EQ(w.reflection, 0.5);
  EXPECT_DOUBLE_EQ(w.diffusionLow, 0.9);
  EXPECT_DOUBLE_EQ(w.diffusionHigh, 0.05);
  EXPECT_DOUBLE_EQ(w.diffusion, 0.475);
  EXPECT_TRUE(w.useCrossover);
  EXPECT_EQ(w.crossoverHz, 700.0);
  EXPECT_EQ(w.lowpassHz, 20000.0);
  EXPECT_EQ(w.highpassHz, 20.0);

  // Inputs are limited before mapping: NaN gives 0.1, 7 gives 0.9 and -1 gives 0.05. With two
  // different frequencies (8000, 100) they are stored as lowpass and highpass, the crossover turns
  // off, and its frequency stays at 700.
  e.SetWallPropertiesBandSplit(2, kNaN, 7, 0.5, -1, 8000, 100);
  w = e.GetWallProperties(2);
  EXPECT_DOUBLE_EQ(w.reflectionLow, 0.1);
  EXPECT_DOUBLE_EQ(w.reflectionHigh, 0.9);
  EXPECT_DOUBLE_EQ(w.diffusionLow, 0.475);
  EXPECT_DOUBLE_EQ(w.diffusionHigh, 0.05);
  EXPECT_FALSE(w.useCrossover);
  EXPECT_EQ(w.crossoverHz, 700.0);
  EXPECT_EQ(w.lowpassHz, 8000.0);
  EXPECT_EQ(w.highpassHz, 100.0);

  // Frequencies half a hertz apart still select a crossover, placed at their mean of 700.25.
  e.SetWallPropertiesBandSplit(2, 0.5, 0.5, 0.5, 0.5, 700, 700.5);
  EXPECT_TRUE(e.GetWallProperties(2).useCrossover);
  EXPECT_EQ(e.GetWallProperties(2).crossoverHz, 700.25);

  // The crossover frequency is limited to [20, 20000].
  e.SetWallPropertiesBandSplit(2, 0.5, 0.5, 0.5, 0.5, 30000, 30000);
  EXPECT_EQ(e.GetWallProperties(2).crossoverHz, 20000.0);
  e.SetWallPropertiesBandSplit(2, 0.5, 0.5, 0.5, 0.5, 5, 5);
  EXPECT_EQ(e.GetWallProperties(2).crossoverHz, 20.0);

  // A NaN first frequency turns the crossover off and is stored as the lowpass unchanged.
  e.SetWallPropertiesBandSplit(2, 0.5, 0.5, 0.5, 0.5, kNaN, 700);  // NaN: no crossover
  w = e.GetWallProperties(2);
  EXPECT_FALSE(w.useCrossover);
  EXPECT_TRUE(std::isnan(w.lowpassHz));

  // Indices 6 and -1 are ignored, so no wall changes.
  const ARS_Wall before = e.GetWallProperties(5);
  e.SetWallPropertiesBandSplit(6, 1, 1, 1, 1, 700, 700);
  e.SetWallPropertiesBandSplit(-1, 1, 1, 1, 1, 700, 700);
  EXPECT_EQ(e.GetWallProperties(5).reflectionLow, before.reflectionLow);
}

// The single-band setter writes the same value to the plain, low and high fields but leaves the
// crossover chosen earlier on. Input 1.0 maps to 0.95 for both reflection and diffusion.
TEST(EngineModel, SingleBandWallSettingKeepsTheCrossover) {
  AdvancedRoomSimulation e;
  e.SetWallPropertiesBandSplit(0, 0, 0, 0, 0, 700, 700);
  e.SetWallProperties(0, 1.0, 1.0, 8000, 150);
  ARS_Wall w = e.GetWallProperties(0);
  EXPECT_DOUBLE_EQ(w.reflection, 0.95);
  EXPECT_EQ(w.reflectionLow, w.reflection);
  EXPECT_EQ(w.reflectionHigh, w.reflection);
  // The expected diffusion is built the way the engine rounds, so exact equality holds.
  EXPECT_EQ(w.diffusion, 0.05 + (0.95 - 0.05));
  EXPECT_EQ(w.diffusionLow, w.diffusion);
  EXPECT_EQ(w.diffusionHigh, w.diffusion);
  EXPECT_EQ(w.lowpassHz, 8000.0);
  EXPECT_EQ(w.highpassHz, 150.0);
  EXPECT_TRUE(w.useCrossover);
  EXPECT_EQ(w.crossoverHz, 700.0);

  // A NaN reflection maps to 0.1 and a diffusion of -1 maps to 0.05. Index 6 is ignored.
  e.SetWallProperties(0, kNaN, -1, 20000, 20);
  w = e.GetWallProperties(0);
  EXPECT_DOUBLE_EQ(w.reflection, 0.1);
  EXPECT_DOUBLE_EQ(w.diffusion, 0.05);
  e.SetWallProperties(6, 1, 1, 1, 1);
}

// Reading an out-of-range wall gives a default wall without a crossover, and its normal is the
// zero vector. The six walls' normals point into the room, the first two along ±x.
TEST(EngineModel, BadSurfaceIndicesGiveDefaultsAndZeroNormals) {
  AdvancedRoomSimulation e;
  const ARS_Wall w = e.GetWallProperties(6);
  EXPECT_EQ(w.reflection, 0.8);
  EXPECT_EQ(w.diffusionHigh, 0.5);
  EXPECT_FALSE(w.useCrossover);
  EXPECT_EQ(w.crossoverHz, 700.0);
  EXPECT_EQ(w.lowpassHz, 20000.0);
  EXPECT_EQ(w.highpassHz, 20.0);
  ExpectPoint(e.GetWallNormal(-1), 0, 0, 0);
  ExpectPoint(e.GetWallNormal(6), 0, 0, 0);
  const ARS_Point3D normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0},
                                  {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int i = 0; i < 6; ++i)
    ExpectPoint(e.GetWallNormal(i), normals[i].x, normals[i].y, normals[i].z);
}

// Removing the ceiling scales the suggestion by 1.25 (0.408248… becomes 0.510310…). Fewer rays
// give a larger radius, as with 1 ray in the 5 × 5 × 3 room (0.12 against 0.03).
// SetRayBubbleRadiusToSuggested stores exactly the suggested value.
TEST(EngineModel, SuggestedBubbleRadius) {
  const struct {
    double w, d, h;
    int rays;
    bool open;
    double expected;
  } cases[] = {
      {5, 5, 3, 10000, false, 0.03},
      {30, 40, 10, 1000, false, 0.408248290463863},
      {30, 40, 10, 1000, true, 0.510310363079829},
      {5, 5, 3, 1, false, 0.12},
      {0.1, 0.1, 0.1, 10000, false, 0.001},  // floor of the second term, below 0.1
      {100, 100, 30, 12000, false, 0.9},
  };
  for (const auto& c : cases) {
    AdvancedRoomSimulation e;
    e.SetRoomDimensions(c.w, c.d, c.h);
    e.SetRaysPerSource(c.rays);
    e.SetCeilingRemoved(c.open);
    EXPECT_NEAR(e.GetSuggestedRayBubbleRadius(), c.expected, 1e-12)
        << c.w << "x" << c.d << "x" << c.h << " rays " << c.rays << " open " << c.open;
    e.SetRayBubbleRadiusToSuggested();
    EXPECT_EQ(e.GetRayBubbleRadius(), e.GetSuggestedRayBubbleRadius());
  }
}

// The generator steps as state = (state · 1103515245 + 12345) mod 2^32, then keeps the low 31
// bits. Scaling by 2^-31 maps that into [0, 1). The test checks five steps from the initial state
// 12345 against the engine's stored state.
TEST(EngineModel, RandomDoubleFollowsTheLinearCongruentialGenerator) {
  AdvancedRoomSimulation e;
  std::uint32_t state = 12345;
  for (int i = 0; i < 5; ++i) {
    state = static_cast<std::uint32_t>((std::uint64_t{state} * 1103515245u + 12345u) %
                                       (std::uint64_t{1} << 32)) &
            0x7fffffffu;
    const double v = e.RandomDouble();
    EXPECT_EQ(v, state * 4.656612873077393e-10);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
    EXPECT_EQ(Peer::RngState(e), state);
  }
}

// Peer::Publish makes the batch current and leaves the previous batch empty.
TEST(EngineModel, SampleRateChangeRebuildsDelayLinesAndCoefficients) {
  AdvancedRoomSimulation e;
  AdvancedRoomSimulation::ImpulseBatch batch;
  batch.impulses.push_back({1, 1 / 343.0, 0.5, 5000, 200, 0, 0});
  batch.lowpassFilters.resize(1);
  batch.highpassFilters.resize(1);
  batch.lowpassFilters[0].setLowpass(5000, 44100);
  batch.highpassFilters[0].setHighpass(200, 44100);
  // The filter history is set by hand so the test can show that a rate change recomputes only the
  // coefficients.
  batch.lowpassFilters[0].y[0] = 0.25;  // a history that must survive
  Peer::Publish(e, batch);              // becomes current; previous is empty

  // A rate equal to the one the filters were built for leaves the coefficients as they are.
  e.SetSampleRate(44100);
  EXPECT_EQ(Peer::CurrentBatch(e).lowpassFilters[0].b0, batch.lowpassFilters[0].b0);

  // At 48000 Hz the delay lines grow to 10 s (480000 samples) and the crossfade to 0.05 s (2400
  // samples). The current batch's filters get new coefficients but keep their history y[0].
  e.SetSampleRate(48000);
  EXPECT_EQ(Peer::SampleRate(e), 48000.0);
  EXPECT_EQ(Peer::DelayLine(e, 0).buffer.size(), 480000u);
  EXPECT_EQ(Peer::DelayLine(e, 1).buffer.size(), 480000u);
  EXPECT_EQ(Peer::DelayLine(e, 1).sampleRate, 48000);
  EXPECT_EQ(Peer::CrossfadeLength(e), 2400);
  rcFilter lp, hp;
  lp.setLowpass(5000, 48000);
  hp.setHighpass(200, 48000);
  const auto current = Peer::CurrentBatch(e);
  EXPECT_EQ(current.lowpassFilters[0].a1, lp.a1);
  EXPECT_EQ(current.lowpassFilters[0].b0, lp.b0);
  EXPECT_EQ(current.highpassFilters[0].b1, hp.b1);
  EXPECT_EQ(current.lowpassFilters[0].y[0], 0.25);

  // Same rate again: nothing moves, delay-line contents and positions included.
  double in[64];
  for (int k = 0; k < 64; ++k) in[k] = k + 1.0;
  double out0[64], out1[64];
  double* ins[2] = {in, in};
  double* outs[2] = {out0, out1};
  // After 64 samples of k + 1, buffer[10] holds 11. Setting the same rate again keeps both the
  // contents and the write index.
  e.Process(ins, outs, 64);
  const int written = Peer::DelayLine(e, 0).writeIndex;
  e.SetSampleRate(48000);
  EXPECT_EQ(Peer::DelayLine(e, 0).writeIndex, written);
  EXPECT_EQ(Peer::DelayLine(e, 0).buffer[10], 11.0);

  // Rates that are not finite or not above 0 are ignored.
  for (double bad : {0.0, -44100.0, kNaN, kInf}) {
    e.SetSampleRate(bad);
    EXPECT_EQ(Peer::SampleRate(e), 48000.0) << bad;
    EXPECT_EQ(Peer::CrossfadeLength(e), 2400);
    EXPECT_EQ(Peer::DelayLine(e, 0).buffer.size(), 480000u);
  }

  // The delay lines use the truncated rate, 96000 (960000 samples). The crossfade is 0.05 ×
  // 96000.7 = 4800.035, truncated to 4800.
  e.SetSampleRate(96000.7);  // the delay lines take the truncated rate
  EXPECT_EQ(Peer::DelayLine(e, 0).sampleRate, 96000);
  EXPECT_EQ(Peer::DelayLine(e, 0).buffer.size(), 960000u);
  EXPECT_EQ(Peer::CrossfadeLength(e), 4800);
}

// A head position is limited to the room like other points: (9, -1, 2) becomes (5, 0, 2). Reset
// leaves the requested generation at 0.
TEST(EngineModel, GettersOfUnusedOperations) {
  AdvancedRoomSimulation e;
  e.SetMaxBounces(77);
  EXPECT_EQ(e.GetMaxBounces(), 77);
  e.SetHeadPosition(9, -1, 2);
  ExpectPoint(e.GetHeadPosition(), 5, 0, 2);
  e.SetListenerRadius(0.4);
  EXPECT_EQ(e.GetListenerRadius(), 0.4);
  e.Reset();
  EXPECT_EQ(e.GetRequestedGeneration(), 0u);
}

}  // namespace
