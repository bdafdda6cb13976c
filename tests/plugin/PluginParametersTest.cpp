/*
 * Checks the plug-in's 47 parameters against a hand-written table of expected name, preset key,
 * range, default, step, unit label, steppedness and page type name. It also checks that the shared
 * parameter table and its name and key lookups agree with the same rows. Each test builds a fresh
 * OfflineHost and reaches its plug-in through the fixture; SetUp ends the test with the host's
 * construction error if no plug-in was made. Further tests cover the display texts of the two
 * discrete parameters, how Set steps and then clamps plain values, normalised mapping at the
 * halfway point, and automation arriving through the host.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/host/OfflineHost.h"
#include "plugin/ParameterTable.h"
#include "plugin/TarvikRumoraMK2.h"

namespace {

// One expected parameter: min, max, dflt and step are plain values in the parameter's own unit,
// and type is the page type name that PageTypeName must return for the table entry's kind.
struct Row {
  const char* name;
  const char* key;
  double min, max, dflt, step;
  const char* label;
  bool stepped;
  const char* type;
};

// The 47 parameters as hosts, the page and presets see them, in index order.
#define PCT(name, key, dflt) \
  { name, key, 0, 100, dflt, 1, "%", false, "float" }
// Row i is compared with parameter i and with kParameterTable[i], so inserting or moving a row
// shifts the expectation for every later index.
const Row kExpected[] = {
    {"Listening mode", "listeningMode", 0, 1, 0, 1, "", true, "enum"},
    PCT("Dry/Wet", "dryWet", 50),
    {"Room Width", "roomWidth", 2, 100, 5, 0.1, "m", false, "float"},
    {"Room Depth", "roomDepth", 2, 100, 6, 0.1, "m", false, "float"},
    {"Room Height", "roomHeight", 3, 30, 3, 0.1, "m", false, "float"},
    {"Remove Ceiling", "removeCeiling", 0, 1, 0, 1, "", true, "bool"},
    PCT("Global Reflection", "globalReflection", 100),
    PCT("Global Diffusion", "globalDiffusion", 100),
    PCT("Left Wall Reflection Low", "wallLeftReflectionLow", 50),
    PCT("Left Wall Reflection High", "wallLeftReflectionHigh", 50),
    PCT("Left Wall Diffusion Low", "wallLeftDiffusionLow", 50),
    PCT("Left Wall Diffusion High", "wallLeftDiffusionHigh", 50),
    PCT("Right Wall Reflection Low", "wallRightReflectionLow", 50),
    PCT("Right Wall Reflection High", "wallRightReflectionHigh", 50),
    PCT("Right Wall Diffusion Low", "wallRightDiffusionLow", 50),
    PCT("Right Wall Diffusion High", "wallRightDiffusionHigh", 50),
    PCT("Front Wall Reflection Low", "wallFrontReflectionLow", 50),
    PCT("Front Wall Reflection High", "wallFrontReflectionHigh", 50),
    PCT("Front Wall Diffusion Low", "wallFrontDiffusionLow", 50),
    PCT("Front Wall Diffusion High", "wallFrontDiffusionHigh", 50),
    PCT("Back Wall Reflection Low", "wallBackReflectionLow", 50),
    PCT("Back Wall Reflection High", "wallBackReflectionHigh", 50),
    PCT("Back Wall Diffusion Low", "wallBackDiffusionLow", 50),
    PCT("Back Wall Diffusion High", "wallBackDiffusionHigh", 50),
    PCT("Ceiling Reflection Low", "wallCeilingReflectionLow", 50),
    PCT("Ceiling Reflection High", "wallCeilingReflectionHigh", 50),
    PCT("Ceiling Diffusion Low", "wallCeilingDiffusionLow", 50),
    PCT("Ceiling Diffusion High", "wallCeilingDiffusionHigh", 50),
    PCT("Floor Reflection Low", "wallFloorReflectionLow", 50),
    PCT("Floor Reflection High", "wallFloorReflectionHigh", 50),
    PCT("Floor Diffusion Low", "wallFloorDiffusionLow", 50),
    PCT("Floor Diffusion High", "wallFloorDiffusionHigh", 50),
    PCT("Source 0 X", "source0PositionX", 70),
    PCT("Source 0 Y", "source0PositionY", 33),
    PCT("Source 0 Z", "source0PositionZ", 30),
    PCT("Source 1 X", "source1PositionX", 30),
    PCT("Source 1 Y", "source1PositionY", 33),
    PCT("Source 1 Z", "source1PositionZ", 30),
    PCT("Mic L X", "micLPositionX", 70),  // on the side of source 0, not 30
    PCT("Mic L Y", "micLPositionY", 60),
    PCT("Mic L Z", "micLPositionZ", 50),
    PCT("Mic R X", "micRPositionX", 30),
    PCT("Mic R Y", "micRPositionY", 60),
    PCT("Mic R Z", "micRPositionZ", 50),
    PCT("Head X", "headPositionX", 50),
    PCT("Head Y", "headPositionY", 60),
    PCT("Head Z", "headPositionZ", 50),
};
#undef PCT
// Compilation fails if this table and kNumParams differ in length, which lets the loops below
// index kExpected by any parameter index.
static_assert(std::size(kExpected) == kNumParams);

class PluginParameters : public ::testing::Test {
 protected:
  OfflineHost host;
  iplug::Plugin* plug = host.Plugin();
  // An ASSERT in SetUp ends the test before its body runs, so Param never dereferences a null
  // plug-in.
  void SetUp() override { ASSERT_NE(plug, nullptr) << host.ConstructionError(); }
  // The pointer from GetParam is dereferenced without a check, so i must be a valid parameter
  // index.
  iplug::IParam& Param(int i) { return *plug->GetParam(i); }
};

TEST_F(PluginParameters, FortySevenParametersAsDefinedInIndexOrder) {
  // The count is also checked against the literal 47, so changing kNumParams alone cannot make
  // this test pass.
  ASSERT_EQ(plug->NParams(), 47);
  for (int i = 0; i < kNumParams; ++i) {
    const Row& r = kExpected[i];
    SCOPED_TRACE(std::to_string(i) + " " + r.name);
    const iplug::IParam& p = Param(i);
    EXPECT_STREQ(p.GetName(), r.name);
    EXPECT_EQ(p.GetMin(), r.min);
    EXPECT_EQ(p.GetMax(), r.max);
    EXPECT_EQ(p.GetDefault(), r.dflt);
    EXPECT_EQ(p.Value(), r.dflt);  // a new instance holds the defaults
    EXPECT_EQ(p.GetStep(), r.step);
    EXPECT_STREQ(p.GetLabel(), r.label);
    EXPECT_EQ(p.GetStepped(), r.stepped);
    EXPECT_STREQ(p.GetTypeName(), r.type);
    EXPECT_STREQ(p.GetGroup(), "");
    // Stepped is the only flag allowed; whether it is set is checked per row through GetStepped
    // above.
    EXPECT_EQ(p.GetFlags() & ~iplug::IParam::kFlagStepped, 0);
    // Rows labelled "%" expect the percentage unit; every other row, including the metre rows and
    // the empty-labelled enum and bool, expects the custom unit.
    EXPECT_EQ(p.Unit(), std::string(r.label) == "%" ? iplug::IParam::kUnitPercentage
                                                    : iplug::IParam::kUnitCustom);
    // The shared table agrees, and its key column is the preset key of the index.
    EXPECT_STREQ(kParameterTable[i].name, r.name);
    EXPECT_STREQ(kParameterTable[i].key, r.key);
    EXPECT_EQ(FindParamByName(r.name), i);
    EXPECT_EQ(FindParamByKey(r.key), i);
    EXPECT_STREQ(PageTypeName(kParameterTable[i].kind), r.type);
    EXPECT_EQ(IsStepped(kParameterTable[i].kind), r.stepped);
  }
  EXPECT_EQ(FindParamByName("dry/wet"), -1);  // names and keys match byte for byte
  EXPECT_EQ(FindParamByKey("RoomWidth"), -1);
}

TEST_F(PluginParameters, DisplayTextsOfModeAndCeiling) {
  // Values 0 and 1 of these two parameters map to fixed texts; every other parameter must have no
  // display texts at all.
  EXPECT_STREQ(Param(kListeningMode).GetDisplayTextForValue(0), "Stereo Mics");
  EXPECT_STREQ(Param(kListeningMode).GetDisplayTextForValue(1), "Binaural");
  EXPECT_STREQ(Param(kRemoveCeiling).GetDisplayTextForValue(0), "off");
  EXPECT_STREQ(Param(kRemoveCeiling).GetDisplayTextForValue(1), "on");
  for (int i = 0; i < kNumParams; ++i) {
    if (i != kListeningMode && i != kRemoveCeiling) {
      EXPECT_EQ(Param(i).NDisplayTexts(), 0) << i;
    }
  }
}

TEST_F(PluginParameters, PlainValuesAreSteppedThenClamped) {
  // Worked cases: Room Height 2.5 is below its minimum of 3 and is held as 3. Room Width 5.05 lies
  // on the 0.1 grid from 2 and is kept, while 1.5 clamps up to 2. Listening mode 0.4 gives 0 and
  // 0.5 gives 1, so a tie rounds up.
  struct Case {
    int index;
    double in;
    double held;
  } cases[] = {
      {kRoomHeight, 2.5, 3.0},      {kRoomWidth, 150.0, 100.0}, {kRoomWidth, 5.05, 5.05},
      {kListeningMode, 0.4, 0.0},   {kListeningMode, 0.5, 1.0}, {kRemoveCeiling, 0.5, 1.0},
      {kRoomWidth, 1.5, 2.0},       {kRoomDepth, 250.0, 100.0}, {kDryWet, -3.0, 0.0},
      {kHeadPositionZ, 33.3, 33.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kExpected[c.index].name) + " <- " + std::to_string(c.in));
    Param(c.index).Set(c.in);
    // This is exact equality, not a near comparison, so a stepped value such as 5.05 must come out
    // as exactly that double.
    EXPECT_EQ(Param(c.index).Value(), c.held);
  }
}

TEST_F(PluginParameters, NormalisedHalfwayPoints) {
  struct Case {
    int index;
    double plain;
  } cases[] = {{kRoomWidth, 51.0}, {kRoomHeight, 16.5}, {kDryWet, 50.0}, {kListeningMode, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kExpected[c.index].name);
    // FromNormalized(0.5) maps linearly onto the range: Room Width gives 2 + 0.5 × 98 = 51, Room
    // Height gives 3 + 0.5 × 27 = 16.5, and Dry/Wet gives 50. The stepped Listening mode gives 1,
    // the upper of its two values.
    EXPECT_DOUBLE_EQ(Param(c.index).FromNormalized(0.5), c.plain);
  }
  // The default width normalises as (5 − 2) / (100 − 2).
  EXPECT_DOUBLE_EQ(Param(kRoomWidth).GetNormalized(), 3.0 / 98.0);  // 5 m
}

TEST_F(PluginParameters, HostAutomationReadsBackThroughTheHost) {
  // AutomateParameter takes a normalised value: 0.5 reads back as 51 m on Room Width and as 1 on
  // the stepped Listening mode, the same results as FromNormalized.
  host.AutomateParameter(kRoomWidth, 0.5);
  EXPECT_DOUBLE_EQ(Param(kRoomWidth).Value(), 51.0);
  host.AutomateParameter(kListeningMode, 0.5);
  EXPECT_EQ(Param(kListeningMode).Value(), 1.0);
}

}  // namespace
