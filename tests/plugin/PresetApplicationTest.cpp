// Applying room presets to the plug-in's parameters and capturing them back.

#include <cmath>
#include <string>
#include <vector>

#include "ConstructionFixture.h"
#include "plugin/FactoryPresets.h"

namespace tarvik::test {
namespace {

// Each test gets its own settings folder and a fresh HandlerSpy plug-in, so presets written with
// WritePreset and program slots filled in earlier tests do not carry over.
class PresetApplication : public ::testing::Test {
 protected:
  void SetUp() override { plug = MakePlugin<HandlerSpy>(); }

  double Value(int paramIdx) const { return plug->GetParam(paramIdx)->Value(); }

  std::vector<double> Values() const {
    std::vector<double> values;
    for (int i = 0; i < kNumParams; ++i) values.push_back(Value(i));
    return values;
  }

  void WritePreset(const std::string& fileName, const std::string& json) {
    WriteBytes(settings.Presets() + "/" + fileName, json);
  }

  // Looks up a factory preset by exact name; a missing name records a failure but returns an empty
  // record so that the test can continue.
  static PresetData Factory(const std::string& name) {
    for (const PresetData& p : FactoryPresets::getPresets()) {
      if (p.name == name) return p;
    }
    ADD_FAILURE() << "no factory preset " << name;
    return {};
  }

  ScopedSettingsFolder settings;
  std::unique_ptr<HandlerSpy> plug;
};

TEST_F(PresetApplication, SteppedValuesAreRoundedAndEveryValueClamped) {
  struct Case {
    int paramIdx;
    double stored;
    double applied;
  };
  // Stepped parameters round half up and stay within 0..1: 0.5 and 0.6 give 1, 0.49 and -0.5 give
  // 0, and 7 gives 1. Continuous parameters keep in-range values such as 5.04 and clamp the rest,
  // so 1e300 becomes 100.
  const Case cases[] = {
      {kListeningMode, 0.6, 1.0},   {kListeningMode, 0.5, 1.0},
      {kListeningMode, 0.49, 0.0},  {kListeningMode, -0.5, 0.0},
      {kListeningMode, 7.0, 1.0},   {kRemoveCeiling, 0.5, 1.0},
      {kRemoveCeiling, 0.2, 0.0},   {kRoomWidth, 5.04, 5.04},
      {kRoomWidth, 1.5, 2.0},       {kRoomWidth, 250.0, 100.0},
      {kRoomHeight, 31.0, 30.0},    {kDryWet, 33.3, 33.3},
      {kDryWet, 100.4, 100.0},      {kDryWet, -1.0, 0.0},
      {kHeadPositionZ, 49.5, 49.5}, {kWallFloorDiffusionHigh, 1e300, 100.0},
  };
  for (const Case& c : cases) {
    const char* key = kParameterTable[size_t(c.paramIdx)].key;
    SCOPED_TRACE(std::string(key) + " = " + std::to_string(c.stored));
    PresetData data;
    // The record holds only this key, and every other parameter goes to its minimum, so each case
    // is independent of the one before it.
    data.setParam(key, c.stored);
    plug->ApplyPresetData(data);
    EXPECT_DOUBLE_EQ(Value(c.paramIdx), c.applied);
    // The captured record holds what the parameter took, not what the record held.
    EXPECT_DOUBLE_EQ(plug->GetCurrentPresetData().getParam(key, -1.0), c.applied);
  }
}

TEST_F(PresetApplication, FactoryRoomLargerThanTheRangesIsClampedAndReachesTheEngine) {
  const std::string name = "Outdoor: Modern Stadium Bowl";
  // The factory record stores 190 m, which is beyond the 100 m maximum.
  ASSERT_DOUBLE_EQ(Factory(name).getParam("roomWidth", 0.0), 190.0);
  // The pending flag is cleared first, so the check at the end shows that applying the preset
  // raised it.
  Access::ClearFullUIUpdatePending(*plug);

  plug->ApplyPresetByName(name);

  EXPECT_EQ(plug->GetCurrentPresetName(), name);
  EXPECT_DOUBLE_EQ(Value(kRoomWidth), 100.0);
  EXPECT_DOUBLE_EQ(Value(kRoomDepth), 100.0);  // 280 m stored
  EXPECT_DOUBLE_EQ(Value(kRoomHeight), 30.0);  // 55 m stored
  EXPECT_DOUBLE_EQ(Value(kRemoveCeiling), 1.0);
  double w = 0, d = 0, h = 0;
  // The room engine receives the clamped dimensions, not the stored ones.
  Access::Room(*plug).GetRoomDimensions(w, d, h);
  EXPECT_DOUBLE_EQ(w, 100.0);
  EXPECT_DOUBLE_EQ(d, 100.0);
  EXPECT_DOUBLE_EQ(h, 30.0);
  EXPECT_TRUE(Access::FullUIUpdatePending(*plug));
}

TEST_F(PresetApplication, ReadablePresetWithoutValuesSetsEveryParameterToItsMinimum) {
  struct Case {
    const char* name;
    const char* json;
  } const cases[] = {
      {"Bare", R"({"name":"Bare"})"},
      {"No values", R"({"name":"No values","params":{}})"},
      {"Wrong types", R"({"params":{"dryWet":"50","roomWidth":null,"listeningMode":true}})"},
  };
  // Strings, null and true are not numbers, so a record holding only such values counts as having
  // no values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePreset(std::string(c.name) + ".json", c.json);
    // Hall: Club is applied first so the listening mode sits at 1, above its minimum of 0; a later
    // 0 can then only come from the preset under test.
    plug->ApplyPresetByName("Hall: Club");
    ASSERT_DOUBLE_EQ(Value(kListeningMode), 1.0);

    plug->ApplyPresetByName(c.name);

    EXPECT_EQ(plug->GetCurrentPresetName(), c.name);
    for (int i = 0; i < kNumParams; ++i) {
      EXPECT_DOUBLE_EQ(Value(i), kParameterTable[size_t(i)].min) << kParameterTable[size_t(i)].name;
    }
  }
}

// Names that mean no preset, and names the store cannot read: nothing applied, the name
// cleared, the state recorded in the next free host program slot until none is left.
TEST_F(PresetApplication, NamesWithoutAReadablePresetKeepTheParametersAndFillAProgramSlot) {
  // Files a lookup would find if one were made for "" or "default", and a preset outside the
  // preset folder that "../x" would reach if a name could leave it.
  const std::string values = R"({"params":{"dryWet":11,"listeningMode":1}})";
  WritePreset(".json", values);
  WritePreset("default.json", values);
  WriteBytes(settings.Settings() + "/x.json", values);
  WritePreset("Broken.json", R"({"params":{"dryWet":11)");
  // The length of 12 keeps the NUL byte and the byte after it in the string, so a lookup that
  // stopped at the NUL would find Hall: Club.
  const std::string withNul("Hall: Club\0x", 12);

  const std::string names[] = {"", "default", "No such room", "../x", "Broken", withNul};
  int expectedSlots = InitialisedProgramSlots(*plug);
  ASSERT_EQ(expectedSlots, 1);  // the start-up step with no default preset
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    plug->ApplyPresetByName("Hall: Club");
    ASSERT_EQ(plug->GetCurrentPresetName(), "Hall: Club");
    const std::vector<double> before = Values();
    plug->calls.clear();

    plug->ApplyPresetByName(name);

    EXPECT_EQ(plug->GetCurrentPresetName(), "");
    EXPECT_EQ(Values(), before);
    // No handler calls at all: nothing is applied, and unchanged values are not sent again either.
    EXPECT_TRUE(plug->calls.empty());
    // Each unreadable name fills one more program slot named Empty until all NPresets slots are
    // used; after that the count stays at NPresets.
    expectedSlots = std::min(expectedSlots + 1, plug->NPresets());
    EXPECT_EQ(InitialisedProgramSlots(*plug), expectedSlots);
    EXPECT_EQ(plug->GetPreset(expectedSlots - 1)->mName, "Empty");
  }
  EXPECT_EQ(expectedSlots, plug->NPresets());
}

TEST_F(PresetApplication, DefaultIsReservedOnlyInLowerCase) {
  WritePreset("Default.json", R"({"params":{"dryWet":11,"listeningMode":1}})");
  // Only the lower-case "default" is reserved, so "Default" is an ordinary name and its file is
  // loaded.
  plug->ApplyPresetByName("Default");
  EXPECT_EQ(plug->GetCurrentPresetName(), "Default");
  EXPECT_DOUBLE_EQ(Value(kDryWet), 11.0);
  EXPECT_DOUBLE_EQ(Value(kListeningMode), 1.0);
}

TEST_F(PresetApplication, HandlersRunForEveryIndexInOrderAfterAllValuesAreStored) {
  const PresetData club = Factory("Hall: Club");
  const double lastValue = club.getParam(kParameterTable[kNumParams - 1].key, -1.0);
  // A record with no values moves every parameter to its minimum, so the last parameter differs
  // from its Hall: Club value.
  plug->ApplyPresetData(PresetData{});  // every parameter at its minimum
  ASSERT_NE(Value(kNumParams - 1), lastValue);
  Access::ClearFullUIUpdatePending(*plug);
  plug->calls.clear();

  plug->ApplyPresetData(club);

  // There are two calls per index, in index order: a change handler and then its UI handler, both
  // tagged as a preset recall, with no sample offset.
  ASSERT_EQ(plug->calls.size(), size_t(2 * kNumParams));
  for (int i = 0; i < kNumParams; ++i) {
    const HandlerSpy::Call& change = plug->calls[size_t(2 * i)];
    const HandlerSpy::Call& ui = plug->calls[size_t(2 * i + 1)];
    SCOPED_TRACE(i);
    EXPECT_FALSE(change.ui);
    EXPECT_EQ(change.paramIdx, i);
    EXPECT_EQ(change.source, iplug::kPresetRecall);
    EXPECT_EQ(change.sampleOffset, -1);
    // Even the handler for index 0 already sees the last parameter's new value, which shows that
    // every value is stored before any handler runs.
    EXPECT_DOUBLE_EQ(change.lastParamValue, lastValue);
    EXPECT_TRUE(ui.ui);
    EXPECT_EQ(ui.paramIdx, i);
    EXPECT_EQ(ui.source, iplug::kPresetRecall);
  }
  EXPECT_TRUE(Access::FullUIUpdatePending(*plug));
  // The handlers configured the engine from the new values.
  double w = 0, d = 0, h = 0;
  Access::Room(*plug).GetRoomDimensions(w, d, h);
  EXPECT_DOUBLE_EQ(w, 15.0);
  EXPECT_DOUBLE_EQ(d, 25.0);
  EXPECT_DOUBLE_EQ(h, 4.5);
  // Applying a record never names the current preset; only applying by name does.
  EXPECT_EQ(plug->GetCurrentPresetName(), "");
}

TEST_F(PresetApplication, CurrentDataHoldsEveryKeyAndRestoresTheSameValues) {
  plug->ApplyPresetByName("Hall: Club");
  const std::vector<double> club = Values();

  const PresetData captured = plug->GetCurrentPresetData();
  EXPECT_EQ(captured.name, "");
  // The capture holds exactly one entry per parameter key and no name.
  ASSERT_EQ(captured.params.size(), size_t(kNumParams));
  for (int i = 0; i < kNumParams; ++i) {
    const char* key = kParameterTable[size_t(i)].key;
    ASSERT_TRUE(captured.hasParam(key)) << key;
    EXPECT_EQ(captured.getParam(key, -1.0), club[size_t(i)]) << key;
  }

  plug->ApplyPresetByName("Outdoor: Modern Stadium Bowl");
  ASSERT_NE(Values(), club);
  plug->ApplyPresetData(captured);
  // Capturing and then applying must reproduce every value exactly, not just approximately.
  EXPECT_EQ(Values(), club);
}

TEST_F(PresetApplication, SavedCurrentDataLoadsBackUnderTheGivenName) {
  plug->ApplyPresetByName("Hall: Club");
  const std::vector<double> club = Values();
  // savePreset stores the captured record under the name Mine; the stadium room applied next
  // changes the values, so the final load must bring them back.
  ASSERT_TRUE(Access::Store(*plug)->savePreset("Mine", plug->GetCurrentPresetData()));
  plug->ApplyPresetByName("default");
  plug->ApplyPresetByName("Outdoor: Modern Stadium Bowl");

  plug->ApplyPresetByName("Mine");

  EXPECT_EQ(plug->GetCurrentPresetName(), "Mine");
  EXPECT_EQ(Values(), club);
}

}  // namespace
}  // namespace tarvik::test
