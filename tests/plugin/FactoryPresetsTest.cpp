/*
 * Checks the factory presets returned by FactoryPresets::getPresets and their installation into a
 * PresetManager store rooted in a temporary settings folder. The record tests compare each
 * record's key set with kParameterTable, check that names and file names are unique, and pin every
 * value through two checksums per record. The install tests check the folder listing, the exact
 * bytes of one file, a lossless save and load of every record, the replacement of edited or
 * deleted factory files, and a silent skip when the folder cannot be made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "FactoryPresets.h"
#include "TempFolder.h"
#include "plugin/ParameterTable.h"

namespace {

using tarvik::test::ReadBytes;
using tarvik::test::TempFolder;
using tarvik::test::WriteBytes;

// Keeps the order of getPresets, so the install test can add the user preset and sort the list
// itself.
std::vector<std::string> FactoryNames() {
  std::vector<std::string> names;
  for (const PresetData& record : FactoryPresets::getPresets()) names.push_back(record.name);
  return names;
}

TEST(FactoryPresets, ThirtyOneRecordsWithEveryPresetKey) {
  std::set<std::string> keys;
  for (const ParamDef& def : kParameterTable) keys.insert(def.key);
  // Counting distinct keys through a set also catches a key that appears twice in the table, since
  // a duplicate would leave fewer than 47.
  ASSERT_EQ(keys.size(), 47u);

  const std::vector<PresetData> records = FactoryPresets::getPresets();
  ASSERT_EQ(records.size(), 31u);
  EXPECT_EQ(records.front().name, "Studio: Control Room");
  EXPECT_EQ(records.back().name, "Hall: Castle");
  std::set<std::string> names, fileNames;
  TempFolder settings;
  // File names go through the store's own mapping, so two names that map to one file would leave
  // fewer than 31 entries in fileNames even though the names differ.
  PresetManager paths(settings.Path());  // for the file-name rule only
  for (const PresetData& record : records) {
    SCOPED_TRACE(record.name);
    names.insert(record.name);
    fileNames.insert(paths.getPresetFilePath(record.name));
    std::set<std::string> recordKeys;
    for (const auto& [key, value] : record.params) recordKeys.insert(key);
    EXPECT_EQ(recordKeys, keys);
    // The right wall equals the left wall in every factory room.
    for (const char* quantity :
         {"ReflectionLow", "ReflectionHigh", "DiffusionLow", "DiffusionHigh"}) {
      // The defaults differ (-1 and -2), so a key missing from either wall makes the values
      // unequal instead of letting two equal fallbacks pass.
      EXPECT_EQ(record.getParam(std::string("wallLeft") + quantity, -1),
                record.getParam(std::string("wallRight") + quantity, -2));
    }
  }
  EXPECT_EQ(names.size(), 31u);
  EXPECT_EQ(fileNames.size(), 31u);
}

// Sum of the 47 values of each record, computed from the published tables
// independently of the code's table: any mistyped value changes its sum.
TEST(FactoryPresets, ValuesMatchThePublishedTables) {
  // Indexed by position in getPresets, so reordering the records breaks this table as surely as
  // changing a value.
  const double sums[31] = {1340.8, 2684.0832, 2378.1856, 2724.5, 2566.2336, 2484.1752, 2677.0,
                           2560.0, 2601.5,    2032.5,    2772.0, 2765.0,    2130.0,    2138.0,
                           2722.0, 2306.0,    2039.7,    2815.0, 2694.0,    2572.0,    2529.0,
                           1651.5, 1683.9,    1841.6,    2009.9, 2176.5,    2737.0,    2614.0,
                           2624.0, 3159.0,    2561.0};
  // Sum of (parameter index + 1) x value: catches two values swapped within a record.
  const double weightedSums[31] = {
      41262.0, 65633.6752, 60253.4752, 65955.0, 63424.924, 62078.6528, 65603.0, 63513.0,
      64629.5, 53943.5,    67336.0,    66866.0, 54768.0,   54905.0,    66157.0, 60448.0,
      53084.5, 64970.0,    63826.0,    55009.0, 52897.0,   47328.0,    48107.0, 49972.0,
      52456.5, 55602.5,    66771.0,    63393.0, 61521.0,   74177.0,    63119.0};
  const std::vector<PresetData> records = FactoryPresets::getPresets();
  ASSERT_EQ(records.size(), 31u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    double sum = 0;
    for (const auto& [key, value] : records[i].params) sum += value;
    EXPECT_NEAR(sum, sums[i], 1e-9) << records[i].name;
    double weighted = 0;
    for (std::size_t p = 0; p < kParameterTable.size(); ++p) {
      // A missing key adds 0 here; key presence is checked by the test above. The weight is p + 1
      // so the first parameter still counts: swapping a at index 0 with b at index 1 changes the
      // sum by (1b + 2a) - (1a + 2b) = a - b.
      weighted += double(p + 1) * records[i].getParam(kParameterTable[p].key, 0.0);
    }
    EXPECT_NEAR(weighted, weightedSums[i], 1e-6) << records[i].name;
  }

  // Binaural rooms, rooms without ceiling, and every value outside the parameter ranges.
  std::vector<std::string> binaural, open, outOfRange;
  for (const PresetData& record : records) {
    // The default of -1 never equals 1, so a record without the key is never listed; the lists
    // keep record order.
    if (record.getParam("listeningMode", -1) == 1) binaural.push_back(record.name);
    if (record.getParam("removeCeiling", -1) == 1) open.push_back(record.name);
    for (const ParamDef& def : kParameterTable) {
      const double v = record.getParam(def.key, -1);
      // Entries go in record order and then table order, and std::to_string prints six decimals,
      // which gives strings such as "roomHeight 2.800000".
      if (v < def.min || v > def.max) {
        outOfRange.push_back(record.name + " " + def.key + " " + std::to_string(v));
      }
    }
  }
  EXPECT_EQ(binaural,
            (std::vector<std::string>{"Studio: Control Room", "Hall: Club", "Hall: Concert Hall",
                                      "Arena: Classic", "Outdoor: Stadium"}));
  EXPECT_EQ(open, (std::vector<std::string>{"Outdoor: Ancient Amphitheatre",
                                            "Outdoor: Modern Stadium Bowl", "Outdoor: Stadium"}));
  EXPECT_EQ(outOfRange, (std::vector<std::string>{
                            "Studio: Control Room roomHeight 2.800000",
                            "Room: Tile Kitchen roomHeight 2.700000",
                            "Arena: Docklands Dome roomWidth 120.000000",
                            "Arena: Docklands Dome roomDepth 140.000000",
                            "Arena: Docklands Dome roomHeight 45.000000",
                            "Outdoor: Ancient Amphitheatre roomWidth 160.000000",
                            "Outdoor: Ancient Amphitheatre roomDepth 200.000000",
                            "Outdoor: Ancient Amphitheatre roomHeight 35.000000",
                            "Outdoor: Modern Stadium Bowl roomWidth 190.000000",
                            "Outdoor: Modern Stadium Bowl roomDepth 280.000000",
                            "Outdoor: Modern Stadium Bowl roomHeight 55.000000",
                            "Room: Treated roomHeight 2.900000",
                            "Room: Untreated roomHeight 2.600000",
                            "Room: Bathroom roomHeight 2.400000",
                            "Outdoor: Stadium roomHeight 35.000000",
                        }));
}

TEST(FactoryPresets, InstallingWithoutAStoreDoesNothing) {
  // Passes only if a null store is accepted without crashing; nothing else is observable.
  FactoryPresets::installPresets(nullptr);
}

// Each test gets a fresh temporary folder, and FileIn builds the path of a file inside its Presets
// subfolder.
class FactoryInstall : public ::testing::Test {
 protected:
  std::string FileIn(const std::string& fileName) const {
    return settings.Path() + "/Presets/" + fileName;
  }
  TempFolder settings;
  // Declared after settings, so the folder exists and has a path when the store is constructed
  // from it.
  PresetManager store{settings.Path()};
};

TEST_F(FactoryInstall, WritesTheThirtyOneFilesListedAmongUserPresets) {
  PresetData mine;
  mine.setParam("dryWet", 12);
  // The user preset is saved first, so the test also shows that installing keeps files it did not
  // write.
  ASSERT_TRUE(store.savePreset("room of my own", mine));
  FactoryPresets::installPresets(&store);

  std::vector<std::string> expected = FactoryNames();
  expected.push_back("room of my own");
  // Case-insensitive order with a case-sensitive tie-break: "Studio" and "studio" compare equal
  // when lowered, then uppercase sorts first by byte value.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    std::string la = a, lb = b;
    for (char& c : la) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return la != lb ? la < lb : a < b;
  });
  const std::vector<std::string> list = store.getPresetList();
  EXPECT_EQ(list, expected);
  // 31 factory records plus the one user preset; the folder count below shows that no other files
  // were written.
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list[0], "Arena: Classic");
  EXPECT_EQ(list[4], "Chamber: Hollywood Echo S");
  EXPECT_EQ(tarvik::test::FolderEntries(settings / "Presets").size(), 32u);
}

TEST_F(FactoryInstall, WritesTheExactFile) {
  FactoryPresets::installPresets(&store);
  // The file name replaces the colon with an underscore. Params are written with sorted keys,
  // two-space indents and one decimal per value.
  EXPECT_EQ(ReadBytes(FileIn("Hall_ Castle.json")), std::optional<std::string>(R"({
  "name": "Hall: Castle",
  "params": {
    "dryWet": 50.0,
    "globalDiffusion": 50.0,
    "globalReflection": 78.0,
    "headPositionX": 50.0,
    "headPositionY": 60.0,
    "headPositionZ": 50.0,
    "listeningMode": 0.0,
    "micLPositionX": 30.0,
    "micLPositionY": 70.0,
    "micLPositionZ": 50.0,
    "micRPositionX": 70.0,
    "micRPositionY": 70.0,
    "micRPositionZ": 50.0,
    "removeCeiling": 0.0,
    "roomDepth": 18.0,
    "roomHeight": 10.0,
    "roomWidth": 12.0,
    "source0PositionX": 30.0,
    "source0PositionY": 30.0,
    "source0PositionZ": 33.0,
    "source1PositionX": 70.0,
    "source1PositionY": 30.0,
    "source1PositionZ": 33.0,
    "wallBackDiffusionHigh": 70.0,
    "wallBackDiffusionLow": 55.0,
    "wallBackReflectionHigh": 85.0,
    "wallBackReflectionLow": 92.0,
    "wallCeilingDiffusionHigh": 62.0,
    "wallCeilingDiffusionLow": 48.0,
    "wallCeilingReflectionHigh": 68.0,
    "wallCeilingReflectionLow": 75.0,
    "wallFloorDiffusionHigh": 55.0,
    "wallFloorDiffusionLow": 42.0,
    "wallFloorReflectionHigh": 62.0,
    "wallFloorReflectionLow": 70.0,
    "wallFrontDiffusionHigh": 65.0,
    "wallFrontDiffusionLow": 50.0,
    "wallFrontReflectionHigh": 82.0,
    "wallFrontReflectionLow": 90.0,
    "wallLeftDiffusionHigh": 60.0,
    "wallLeftDiffusionLow": 45.0,
    "wallLeftReflectionHigh": 80.0,
    "wallLeftReflectionLow": 88.0,
    "wallRightDiffusionHigh": 60.0,
    "wallRightDiffusionLow": 45.0,
    "wallRightReflectionHigh": 80.0,
    "wallRightReflectionLow": 88.0
  }
})"));
}

TEST_F(FactoryInstall, EveryRecordRoundTripsThroughSaveAndLoad) {
  FactoryPresets::installPresets(&store);
  for (const PresetData& record : FactoryPresets::getPresets()) {
    PresetData loaded;
    ASSERT_TRUE(store.loadPreset(record.name, loaded)) << record.name;
    EXPECT_EQ(loaded.name, record.name);
    // Compares the whole params maps with exact equality, so a value written with too few digits
    // would fail here.
    EXPECT_EQ(loaded.params, record.params) << record.name;  // exact doubles
  }
  PresetData bowl;
  ASSERT_TRUE(store.loadPreset("Outdoor: Modern Stadium Bowl", bowl));
  // The largest room width is read back from the file as well as compared through the map above.
  EXPECT_EQ(bowl.getParam("roomWidth", 0), 190.0);
}

TEST_F(FactoryInstall, RestoresEditedAndDeletedFactoryFiles) {
  FactoryPresets::installPresets(&store);
  // Keeps the installed bytes so the second install can be compared with them byte for byte.
  const std::optional<std::string> original = ReadBytes(FileIn("Studio_ A.json"));
  ASSERT_TRUE(original);
  PresetData edited;
  edited.setParam("dryWet", 1);
  ASSERT_TRUE(store.savePreset("Studio: A", edited));
  // A user preset whose name maps to a factory file is replaced too.
  WriteBytes(FileIn("Studio_ B.json"), R"({"name":"Studio? B","params":{"dryWet":1.0}})");
  ASSERT_TRUE(std::filesystem::remove(FileIn("Hall_ Club.json")));

  FactoryPresets::installPresets(&store);
  EXPECT_EQ(ReadBytes(FileIn("Studio_ A.json")), original);
  PresetData b;
  ASSERT_TRUE(store.loadPreset("Studio: B", b));
  // 11.5824 is the factory room width of "Studio: B", so the hand-written file was replaced by the
  // record.
  EXPECT_EQ(b.getParam("roomWidth", 0), 11.5824);
  EXPECT_TRUE(store.presetExists("Hall: Club"));
  // Back to 31: neither the edited file nor the "Studio? B" file is left as an extra preset.
  EXPECT_EQ(store.getPresetList().size(), 31u);
}

TEST(FactoryInstallFailure, AnUnwritableFolderIsSkippedSilently) {
  TempFolder settings;
  // The store is rooted in a folder that does not exist; the comment in the code says its preset
  // folder cannot be created.
  PresetManager store(settings / "missing");  // its preset folder cannot be created
  FactoryPresets::installPresets(&store);
  EXPECT_TRUE(store.getPresetList().empty());
  // Installing neither throws nor creates the root folder, and the store lists no presets.
  EXPECT_FALSE(std::filesystem::exists(settings / "missing"));
}

}  // namespace
