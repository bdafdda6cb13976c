/*
 * Tests the render tool's name lookup. FindParameter must accept a parameter's display name or key
 * in any letter case, and nothing looser. ClosestNames must put the best match first and give a
 * typo at most three suggestions. The parameter table and a small preset list are the fixtures.
 */
#include <gtest/gtest.h>

#include "plugin/ParameterTable.h"
#include "tools/render/NameMatch.h"

namespace tarvik::render {
namespace {

TEST(NameMatch, FindsParametersByDisplayNameOrKeyIgnoringCase) {
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {
      {"Room Width", kRoomWidth},
      {"roomWidth", kRoomWidth},
      {"room width", kRoomWidth},
      {"ROOMWIDTH", kRoomWidth},
      {"Dry/Wet", kDryWet},
      {"dryWet", kDryWet},
      {"Listening mode", kListeningMode},
      {"Head Z", kHeadPositionZ},
      {"headPositionZ", kHeadPositionZ},
      {"Room Widt", -1},
      {"", -1},
      {"Room Width ", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindParameter(c.name), c.index) << c.name;
  // Every entry must round-trip by name and by key, so two parameters sharing either would fail
  // here.
  for (int i = 0; i < kNumParams; ++i) {
    EXPECT_EQ(FindParameter(kParameterTable[i].name), i);
    EXPECT_EQ(FindParameter(kParameterTable[i].key), i);
  }
}

TEST(NameMatch, OffersTheClosestNamesFirst) {
  const std::vector<std::string> presets = {"Hall: Castle", "Hall: Cathedral",
                                            "Studio: Control Room", "Studio: Drum Room",
                                            "Small: Bathroom"};
  auto close = ClosestNames("Hall: Castel", presets);
  ASSERT_FALSE(close.empty());
  EXPECT_EQ(close[0], "Hall: Castle");
  EXPECT_LE(close.size(), 3u);

  // Letter case does not hurt the ranking.
  close = ClosestNames("hall: castle", presets);
  ASSERT_FALSE(close.empty());
  EXPECT_EQ(close[0], "Hall: Castle");

  close = ClosestNames("Studio", presets);
  ASSERT_EQ(close.size(), 2u);

  // A query far from every name, and an empty candidate list, give no suggestions.
  EXPECT_TRUE(ClosestNames("zzzzzzzzzzzzzzzzzzz", presets).empty());
  EXPECT_TRUE(ClosestNames("anything", {}).empty());
  EXPECT_EQ(QuotedList({"a", "b"}), "'a', 'b'");
  EXPECT_EQ(QuotedList({}), "");
}

}  // namespace
}  // namespace tarvik::render
