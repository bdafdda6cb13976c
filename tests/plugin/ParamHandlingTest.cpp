// The engine receives what the parameters say: walls, full-update settings, the ceiling, the
// room view, and the position parameters that only move targets.

#include <cmath>
#include <string>
#include <vector>

#include "ProcessorFixture.h"

namespace tarvik::test {
namespace {

// Band-split values the engine derives from plain percentages and the global scales.
double EngineReflection(double percent, double globalPercent) {
  return 0.1 + 0.8 * (percent / 100.0 * globalPercent / 100.0);
}
double EngineDiffusion(double percent, double globalPercent) {
  return 0.05 + 0.85 * (percent / 100.0 * globalPercent / 100.0);
}

struct Surface {
  const char* name;
  int firstParam;  // reflection low; then reflection high, diffusion low, diffusion high
  int engineWall;
};

constexpr Surface kSurfaces[] = {
    {"left", kWallLeftReflectionLow, 0},       {"right", kWallRightReflectionLow, 1},
    {"front", kWallFrontReflectionLow, 2},     {"back", kWallBackReflectionLow, 3},
    {"ceiling", kWallCeilingReflectionLow, 4}, {"floor", kWallFloorReflectionLow, 5},
};

TEST(ParamHandling, EachSurfaceReachesItsOwnEngineWall) {
  PluginHost p;
  const double globalReflection = 80.0;
  const double globalDiffusion = 60.0;
  p.SetPlain(kGlobalReflection, globalReflection);
  p.SetPlain(kGlobalDiffusion, globalDiffusion);
  const double distinct[4] = {10.0, 35.0, 65.0, 90.0};

  for (const Surface& surface : kSurfaces) {
    SCOPED_TRACE(surface.name);
    for (int k = 0; k < 4; ++k) p.SetPlain(surface.firstParam + k, distinct[k]);

    for (const Surface& other : kSurfaces) {
      const bool mine = other.engineWall == surface.engineWall;
      const ARS_Wall w = p.Room().GetWallProperties(other.engineWall);
      SCOPED_TRACE(std::string("engine wall of ") + other.name);
      EXPECT_DOUBLE_EQ(w.reflectionLow,
                       EngineReflection(mine ? distinct[0] : 50.0, globalReflection));
      EXPECT_DOUBLE_EQ(w.reflectionHigh,
                       EngineReflection(mine ? distinct[1] : 50.0, globalReflection));
      EXPECT_DOUBLE_EQ(w.diffusionLow, EngineDiffusion(mine ? distinct[2] : 50.0, globalDiffusion));
      EXPECT_DOUBLE_EQ(w.diffusionHigh,
                       EngineDiffusion(mine ? distinct[3] : 50.0, globalDiffusion));
      EXPECT_TRUE(w.useCrossover);
      EXPECT_DOUBLE_EQ(w.crossoverHz, 700.0);
      EXPECT_DOUBLE_EQ(w.lowpassHz, 20000.0);
      EXPECT_DOUBLE_EQ(w.highpassHz, 20.0);
    }
    for (int k = 0; k < 4; ++k) p.SetPlain(surface.firstParam + k, 50.0);
  }
}

// After every full update the engine holds the plug-in's fixed tracing settings, whatever it
// held before: twice the quality-1 ray count capped at the maximum, ambience 1, reflections
// only, listener radius 0.2 m, both bubble options and 0.9 of the suggested bubble.
TEST(ParamHandling, EveryFullUpdateRestoresTheTracingSettings) {
  PluginHost p;
  struct Trigger {
    const char* name;
    void (*apply)(PluginHost&);
  };
  const Trigger triggers[] = {
      {"construction", [](PluginHost&) {}},
      {"reset at a new rate",
       [](PluginHost& h) {
         h.Host().SetSampleRate(96000.0);
         h.Host().Reset();
       }},
      {"room width", [](PluginHost& h) { h.SetPlain(kRoomWidth, 12.0); }},
      {"global diffusion", [](PluginHost& h) { h.SetPlain(kGlobalDiffusion, 30.0); }},
      {"remove ceiling", [](PluginHost& h) { h.SetPlain(kRemoveCeiling, 1.0); }},
      {"listening mode", [](PluginHost& h) { h.SetPlain(kListeningMode, 1.0); }},
  };
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.name);
    t.apply(p);
    AdvancedRoomSimulation& room = p.Room();
    EXPECT_EQ(room.GetRaysPerSource(), AdvancedRoomSimulation::ARS_MAX_RAYS);
    EXPECT_EQ(room.GetMaxBounces(), AdvancedRoomSimulation::ARS_MAX_BOUNCES_CAP);
    EXPECT_DOUBLE_EQ(room.GetQuality(), 1.0);
    EXPECT_DOUBLE_EQ(room.GetAmbienceLevel(), 1.0);
    double dry = -1.0, wet = -1.0;
    room.GetDryWet(dry, wet);
    EXPECT_DOUBLE_EQ(dry, 0.0);
    EXPECT_DOUBLE_EQ(wet, 1.0);
    EXPECT_DOUBLE_EQ(room.GetListenerRadius(), 0.2);
    EXPECT_TRUE(room.GetAutoBubbleRayScaling());
    EXPECT_TRUE(room.GetAutoBubbleEnergyScale());
    EXPECT_DOUBLE_EQ(room.GetRayBubbleRadius(), 0.9 * room.GetSuggestedRayBubbleRadius());

    // Spoil everything the next trigger must put back.
    room.SetRaysPerSource(7);
    room.SetAmbienceLevel(0.25);
    room.SetDryWet(1.0, 0.5);
    room.SetListenerRadius(2.0);
    room.SetAutoBubbleRayScaling(false);
    room.SetAutoBubbleEnergyScale(false);
    room.SetRayBubbleRadius(0.0);
  }
  // The default room's suggestion at 12000 rays is 0.03 m.
  p.SetPlain(kRoomWidth, 5.0);
  p.SetPlain(kRemoveCeiling, 0.0);
  EXPECT_NEAR(p.Room().GetRayBubbleRadius(), 0.027, 1e-12);
}

TEST(ParamHandling, RemoveCeilingTwiceRetracesOnce) {
  PluginHost p;
  const auto g0 = p.Generation();
  p.SetPlain(kRemoveCeiling, 1.0);
  EXPECT_TRUE(p.Room().GetCeilingRemoved());
  EXPECT_EQ(p.Generation(), g0 + 1);
  p.SetPlain(kRemoveCeiling, 1.0);
  EXPECT_EQ(p.Generation(), g0 + 1);
  p.SetPlain(kRemoveCeiling, 0.0);
  EXPECT_FALSE(p.Room().GetCeilingRemoved());
  EXPECT_EQ(p.Generation(), g0 + 2);
}

TEST(ParamHandling, RoomDimensionsReachTheEngine) {
  PluginHost p;
  p.SetPlain(kRoomWidth, 12.5);
  p.SetPlain(kRoomDepth, 20.0);
  p.SetPlain(kRoomHeight, 150.0);  // beyond the range: the parameter holds 30 m
  double w = 0, d = 0, h = 0;
  p.Room().GetRoomDimensions(w, d, h);
  EXPECT_DOUBLE_EQ(w, 12.5);
  EXPECT_DOUBLE_EQ(d, 20.0);
  EXPECT_DOUBLE_EQ(h, 30.0);
  // Objects keep their fractions of the room: source 0 sits at 70 % of the new width.
  EXPECT_DOUBLE_EQ(p.Room().GetSourcePosition(0).x, 0.70 * 12.5);
  EXPECT_DOUBLE_EQ(p.Room().GetSourcePosition(0).z, 0.30 * 30.0);
}

// Captures the room-view messages together with what the engine held at that moment.
class RoomViewSpy : public TarvikRumoraMK2 {
 public:
  struct Sent {
    int tag;
    std::string text;
    double engineWidth;
    std::uint64_t generation;
  };
  RoomViewSpy() : TarvikRumoraMK2(iplug::InstanceInfo{}) {}
  void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* pData) override {
    double w = 0, d = 0, h = 0;
    AdvancedRoomSimulation& room = TarvikRumoraMK2TestAccess::Room(*this);
    room.GetRoomDimensions(w, d, h);
    sent.push_back({msgTag, std::string(static_cast<const char*>(pData), size_t(dataSize)), w,
                    room.GetRequestedGeneration()});
  }
  std::vector<Sent> sent;
};

iplug::Plugin* MakeRoomViewSpy(void*) {
  return new RoomViewSpy();
}

TEST(ParamHandling, RoomChangeSendsTheRoomViewAfterTheEngineUpdate) {
  PluginHost p({}, &MakeRoomViewSpy);
  auto& spy = static_cast<RoomViewSpy&>(p.Plugin());
  spy.sent.clear();

  const auto g0 = p.Generation();
  p.SetPlain(kRoomWidth, 8.0);
  ASSERT_EQ(spy.sent.size(), 1u);
  EXPECT_EQ(spy.sent[0].tag, 1);
  EXPECT_DOUBLE_EQ(spy.sent[0].engineWidth, 8.0);
  EXPECT_EQ(spy.sent[0].generation, g0 + 1);  // the retrace was already requested
  EXPECT_EQ(spy.sent[0].text,
            R"({"lenght":600.0,"spkDstSide":285.6846467004541,"spkMinWall":1.0,"width":800.0})");

  p.SetPlain(kRoomWidth, 5.0);
  p.SetPlain(kRoomHeight, 10.0);
  ASSERT_EQ(spy.sent.size(), 3u);
  EXPECT_EQ(spy.sent[2].text,
            R"({"lenght":600.0,"spkDstSide":135.6846467004541,"spkMinWall":1.0,"width":500.0})");

  p.SetPlain(kRoomWidth, 2.0);
  p.SetPlain(kRoomDepth, 100.0);
  ASSERT_EQ(spy.sent.size(), 5u);
  EXPECT_EQ(spy.sent[4].text,
            R"({"lenght":10000.0,"spkDstSide":0.0,"spkMinWall":1.0,"width":200.0})");

  // Nothing but a room dimension sends it.
  p.SetPlain(kGlobalReflection, 20.0);
  p.SetPlain(kSource0PositionX, 20.0);
  EXPECT_EQ(spy.sent.size(), 5u);
}

// Position parameters only move targets: no trace is requested from the handler, and the
// engine follows once blocks are processed.
TEST(ParamHandling, PositionParametersMoveOnlyTargets) {
  PluginHost p;
  p.Host().Reset();
  p.WaitForTraces();
  const auto g0 = p.Generation();
  const ARS_Point3D before = p.Room().GetSourcePosition(1);
  for (int i = kSource0PositionX; i <= kHeadPositionZ; ++i) p.SetPlain(i, 10.0);
  EXPECT_EQ(p.Generation(), g0);
  EXPECT_DOUBLE_EQ(p.Room().GetSourcePosition(1).x, before.x);

  p.ProcessSilence(64);
  EXPECT_EQ(p.Generation(), g0 + 1);
  EXPECT_LT(p.Room().GetSourcePosition(1).x, before.x);
}

// The hook is public: an index outside the table changes nothing and requests no trace.
TEST(ParamHandling, IndicesOutsideTheTableDoNothing) {
  PluginHost p;
  const auto g0 = p.Generation();
  for (int idx : {-1, int(kNumParams), int(kNumParams) + 1, 1000}) p.Plugin().OnParamChange(idx);
  EXPECT_EQ(p.Generation(), g0);
  p.ProcessSilence(64);
  const auto g1 = p.Generation();
  for (int b = 0; b < 100; ++b) p.ProcessSilence(64);
  EXPECT_EQ(p.Generation(), g1);  // no position target moved
}

TEST(ParamHandling, PositionApiSetsTargetsInMetres) {
  PluginHost p;
  p.Host().Reset();
  TarvikRumoraMK2& plug = p.Plugin();
  plug.SetSourcePosition(1, 2.5, 3.0, 1.5);  // the middle of the 5 x 6 x 3 room
  plug.SetHeadRotation(std::nan(""));        // ignored
  const auto g0 = p.Generation();
  for (int b = 0; b < 2000; ++b) p.ProcessSilence(64);
  EXPECT_GT(p.Generation(), g0);
  double x, y, z;
  plug.GetSourcePosition(1, x, y, z);
  EXPECT_NEAR(x, 2.5, 0.01);
  EXPECT_NEAR(y, 3.0, 0.01);
  EXPECT_NEAR(z, 1.5, 0.01);
  // The parameters do not see the change.
  EXPECT_DOUBLE_EQ(p.Param(kSource1PositionX).Value(), 30.0);
  // A slot the plug-in does not own goes straight to the engine, which ignores it.
  plug.SetSourcePosition(5, 1.0, 1.0, 1.0);
  plug.GetSourcePosition(5, x, y, z);
  EXPECT_EQ(x, 0.0);
}

}  // namespace
}  // namespace tarvik::test
