/*
 * Builds the factory preset records from fixed tables, hands them to a PresetManager to save, and
 * finds which factory preset owns the file a given preset name maps to. Column tables spread each
 * room row over parameters. The shared values come first, then the seven room columns, the twenty
 * surface columns (each naming two parameters, both the same for every surface but the side walls)
 * and the seven position columns. Each value is stored under its parameter's key from
 * kParameterTable. getPresets rebuilds the whole list, in table order, on every call, and both
 * other functions call it.
 */
#include "FactoryPresets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "plugin/ParameterTable.h"

namespace {

// One factory room as its tables give it. Surface values come in the order
// left/right wall (the two walls are equal in every factory room), front wall,
// back wall, ceiling, floor, each as reflection low, reflection high,
// diffusion low, diffusion high.
struct FactoryRoom {
  // Becomes the record's name, from which the manager derives the preset's file path.
  const char* name;
  // listening mode, remove ceiling, width (m), depth (m), height (m),
  // global reflection (%), global diffusion (%)
  std::array<double, 7> room;
  // Five surfaces of four values each; the first four are each written to both side walls through
  // kSurfaceColumns.
  std::array<double, 20> surfaces;
  // source 0 Y and Z, source 1 Y and Z, left mic Z, right mic Z, head Z (%)
  std::array<double, 7> positions;
};

// Order must match FactoryRoom::room, since room[i] is written to kRoomColumns[i].
constexpr std::array<EParams, 7> kRoomColumns = {kListeningMode,  kRemoveCeiling, kRoomWidth,
                                                 kRoomDepth,      kRoomHeight,    kGlobalReflection,
                                                 kGlobalDiffusion};

// Each surface column with the parameters it sets (left and right walls share one).
constexpr std::array<std::array<EParams, 2>, 20> kSurfaceColumns = {{
    {kWallLeftReflectionLow, kWallRightReflectionLow},
    {kWallLeftReflectionHigh, kWallRightReflectionHigh},
    {kWallLeftDiffusionLow, kWallRightDiffusionLow},
    {kWallLeftDiffusionHigh, kWallRightDiffusionHigh},
    {kWallFrontReflectionLow, kWallFrontReflectionLow},
    {kWallFrontReflectionHigh, kWallFrontReflectionHigh},
    {kWallFrontDiffusionLow, kWallFrontDiffusionLow},
    {kWallFrontDiffusionHigh, kWallFrontDiffusionHigh},
    {kWallBackReflectionLow, kWallBackReflectionLow},
    {kWallBackReflectionHigh, kWallBackReflectionHigh},
    {kWallBackDiffusionLow, kWallBackDiffusionLow},
    {kWallBackDiffusionHigh, kWallBackDiffusionHigh},
    {kWallCeilingReflectionLow, kWallCeilingReflectionLow},
    {kWallCeilingReflectionHigh, kWallCeilingReflectionHigh},
    {kWallCeilingDiffusionLow, kWallCeilingDiffusionLow},
    {kWallCeilingDiffusionHigh, kWallCeilingDiffusionHigh},
    {kWallFloorReflectionLow, kWallFloorReflectionLow},
    {kWallFloorReflectionHigh, kWallFloorReflectionHigh},
    {kWallFloorDiffusionLow, kWallFloorDiffusionLow},
    {kWallFloorDiffusionHigh, kWallFloorDiffusionHigh},
}};

// Order must match FactoryRoom::positions. The X coordinates and the microphones' and head's Y
// come from kCommonValues instead.
constexpr std::array<EParams, 7> kPositionColumns = {
    kSource0PositionY, kSource0PositionZ, kSource1PositionY, kSource1PositionZ,
    kMicLPositionZ,    kMicRPositionZ,    kHeadPositionZ};

// A parameter with the one value it takes in every factory room.
struct CommonValue {
  EParams param;
  double value;
};

// Values shared by every factory room (percent).
constexpr std::array<CommonValue, 9> kCommonValues = {{
    {kDryWet, 50},
    {kSource0PositionX, 30},
    {kSource1PositionX, 70},
    {kMicLPositionX, 30},
    {kMicLPositionY, 70},
    {kMicRPositionX, 70},
    {kMicRPositionY, 70},
    {kHeadPositionX, 50},
    {kHeadPositionY, 60},
}};

// clang-format off
const FactoryRoom kFactoryRooms[] = {
      {"Studio: Control Room", {1, 0, 6, 5, 2.8, 10, 20}, {15, 10, 20, 25, 20, 15, 25, 30, 25, 20, 30, 35, 10, 5, 15, 20, 30, 25, 35, 40}, {30, 33, 30, 33, 50, 50, 50}},
      {"Studio: A", {0, 0, 15.8496, 28.0416, 12.192, 70, 78}, {72, 62, 70, 82, 75, 65, 74, 86, 78, 68, 76, 88, 60, 50, 78, 88, 68, 58, 55, 65}, {30, 33, 30, 33, 50, 50, 50}},
      {"Studio: B", {0, 0, 11.5824, 18.288, 7.3152, 55, 62}, {62, 52, 58, 68, 65, 55, 60, 72, 68, 58, 62, 74, 52, 42, 60, 70, 72, 66, 40, 52}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Hampstead Scoring", {0, 0, 21.5, 21.5, 9.5, 76, 88}, {68, 60, 82, 92, 70, 62, 84, 94, 73, 65, 86, 96, 45, 35, 92, 98, 72, 66, 40, 50}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Sunset Live A", {0, 0, 13.716, 19.812, 6.7056, 65, 72}, {72, 52, 70, 82, 74, 54, 72, 86, 76, 56, 74, 88, 48, 32, 85, 92, 80, 74, 30, 40}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Sunset Live B", {0, 0, 9.7536, 13.716, 6.7056, 60, 70}, {68, 48, 68, 80, 70, 50, 70, 84, 72, 52, 72, 86, 46, 30, 82, 90, 78, 72, 28, 38}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Hell's Kitchen Live A", {0, 0, 14, 18, 7, 66, 82}, {70, 56, 78, 90, 72, 58, 80, 92, 74, 60, 82, 94, 55, 45, 84, 94, 78, 72, 38, 48}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Barnes Live", {0, 0, 12, 16, 6, 60, 76}, {66, 52, 72, 86, 68, 54, 74, 88, 70, 56, 76, 90, 52, 42, 78, 90, 74, 68, 36, 46}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Village Curved A", {0, 0, 10, 12, 4.5, 54, 84}, {58, 46, 86, 94, 60, 48, 88, 95, 62, 50, 90, 96, 50, 38, 92, 98, 70, 64, 40, 52}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Detroit Soul", {0, 0, 8, 10, 3.5, 40, 58}, {44, 28, 55, 62, 46, 30, 56, 64, 48, 32, 58, 66, 34, 22, 50, 58, 55, 46, 42, 52}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Berlin Meister", {0, 0, 12, 22, 10, 74, 86}, {72, 60, 82, 92, 74, 62, 84, 94, 76, 64, 86, 95, 70, 60, 78, 90, 75, 68, 46, 58}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Culver Grand Stage", {0, 0, 18, 28, 12, 70, 90}, {68, 58, 85, 95, 70, 60, 88, 97, 72, 62, 90, 98, 55, 45, 92, 99, 70, 64, 42, 55}, {30, 33, 30, 33, 50, 50, 50}},
      {"Chamber: Hollywood Echo S", {0, 0, 3, 4, 3, 92, 14}, {96, 92, 8, 12, 98, 94, 6, 10, 98, 94, 6, 10, 94, 90, 7, 11, 92, 88, 10, 14}, {30, 33, 30, 33, 50, 50, 50}},
      {"Chamber: Hollywood Echo L", {0, 0, 4, 6, 4, 90, 18}, {94, 90, 10, 14, 96, 92, 8, 12, 96, 92, 8, 12, 92, 88, 10, 14, 90, 86, 12, 16}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Gothic Nave", {0, 0, 12, 40, 20, 86, 58}, {90, 78, 52, 64, 92, 80, 55, 68, 92, 80, 55, 68, 94, 84, 58, 72, 82, 74, 48, 60}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Concrete Stairwell", {0, 0, 4, 6, 12, 88, 22}, {92, 86, 18, 26, 94, 88, 16, 24, 94, 88, 16, 24, 90, 84, 18, 26, 88, 82, 20, 28}, {30, 10, 30, 10, 90, 90, 90}},
      {"Room: Tile Kitchen", {0, 0, 3, 4, 2.7, 78, 14}, {90, 84, 10, 14, 92, 86, 8, 12, 92, 86, 8, 12, 86, 80, 9, 13, 80, 74, 12, 16}, {30, 33, 30, 33, 50, 50, 50}},
      {"Arena: Docklands Dome", {0, 0, 120, 140, 45, 74, 68}, {80, 46, 60, 78, 82, 48, 62, 80, 82, 48, 62, 80, 84, 52, 68, 84, 78, 62, 28, 40}, {20, 20, 20, 20, 75, 75, 70}},
      {"Arena: Round Garden", {0, 0, 90, 95, 30, 68, 70}, {76, 44, 62, 80, 78, 46, 64, 82, 78, 46, 64, 82, 80, 50, 66, 82, 76, 60, 28, 40}, {25, 20, 25, 20, 70, 70, 65}},
      {"Outdoor: Ancient Amphitheatre", {0, 1, 160, 200, 35, 78, 64}, {86, 58, 55, 70, 88, 60, 56, 72, 88, 60, 56, 72, 0, 0, 0, 0, 74, 60, 34, 46}, {20, 15, 20, 15, 55, 55, 50}},
      {"Outdoor: Modern Stadium Bowl", {0, 1, 190, 280, 55, 62, 62}, {74, 40, 52, 68, 76, 42, 54, 70, 76, 42, 54, 70, 0, 0, 0, 0, 66, 52, 26, 38}, {20, 15, 20, 15, 60, 60, 55}},
      {"Studio: Recording Room", {0, 0, 5, 4.5, 3, 18, 35}, {25, 20, 35, 40, 30, 25, 40, 45, 35, 30, 45, 50, 20, 15, 30, 35, 40, 35, 45, 50}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Treated", {0, 0, 4.5, 5.5, 2.9, 22, 32}, {28, 22, 32, 38, 35, 28, 38, 45, 40, 35, 42, 48, 22, 18, 28, 34, 45, 40, 48, 55}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Untreated", {0, 0, 4, 4, 2.6, 45, 20}, {65, 55, 15, 25, 70, 60, 18, 28, 75, 65, 20, 30, 60, 50, 12, 22, 55, 45, 25, 35}, {30, 33, 30, 33, 50, 50, 50}},
      {"Room: Bathroom", {0, 0, 2.5, 3, 2.4, 70, 15}, {90, 85, 8, 12, 95, 90, 5, 10, 95, 90, 5, 10, 85, 80, 6, 10, 75, 70, 10, 15}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Club", {1, 0, 15, 25, 4.5, 55, 40}, {70, 60, 35, 45, 75, 65, 40, 50, 80, 70, 45, 55, 65, 55, 30, 40, 60, 50, 25, 35}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Concert Hall", {1, 0, 18, 28, 14, 65, 75}, {75, 65, 70, 80, 80, 70, 75, 85, 85, 75, 80, 90, 70, 60, 75, 85, 65, 55, 60, 70}, {30, 33, 30, 33, 50, 50, 50}},
      {"Arena: Classic", {1, 0, 40, 45, 20, 72, 55}, {82, 72, 50, 62, 85, 75, 55, 68, 88, 78, 58, 70, 78, 68, 52, 65, 70, 60, 45, 58}, {30, 33, 30, 33, 50, 50, 50}},
      {"Outdoor: Stadium", {1, 1, 80, 90, 35, 80, 45}, {88, 80, 38, 50, 90, 82, 42, 55, 92, 85, 45, 58, 85, 75, 35, 48, 75, 65, 30, 42}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Cathedral", {0, 0, 20, 50, 30, 88, 82}, {95, 88, 80, 90, 98, 92, 85, 95, 100, 95, 88, 98, 90, 82, 85, 95, 80, 72, 70, 82}, {30, 33, 30, 33, 50, 50, 50}},
      {"Hall: Castle", {0, 0, 12, 18, 10, 78, 50}, {88, 80, 45, 60, 90, 82, 50, 65, 92, 85, 55, 70, 75, 68, 48, 62, 70, 62, 42, 55}, {30, 33, 30, 33, 50, 50, 50}},
};
// clang-format on

void Set(PresetData& record, EParams param, double value) {
  // kParameterTable is indexed by the EParams value; setParam receives that entry's key together
  // with the value.
  record.setParam(kParameterTable[param].key, value);
}

}  // namespace

// One record per room, in table order. Example: for "Studio: Control Room", room[0] = 1 sets
// kListeningMode, surfaces[0] = 15 sets both kWallLeftReflectionLow and kWallRightReflectionLow,
// and positions[4] = 50 sets kMicLPositionZ.
std::vector<PresetData> FactoryPresets::getPresets() {
  std::vector<PresetData> records;
  records.reserve(std::size(kFactoryRooms));
  for (const FactoryRoom& room : kFactoryRooms) {
    PresetData record;
    record.name = room.name;
    // The shared values go first; no column below names any of these parameters, so none of them
    // is overwritten.
    for (const CommonValue& common : kCommonValues) Set(record, common.param, common.value);
    for (std::size_t i = 0; i < kRoomColumns.size(); ++i)
      Set(record, kRoomColumns[i], room.room[i]);
    for (std::size_t i = 0; i < kSurfaceColumns.size(); ++i) {
      // A column that names one parameter twice (every surface but the side walls) sets it twice
      // with the same value.
      for (EParams param : kSurfaceColumns[i]) Set(record, param, room.surfaces[i]);
    }
    for (std::size_t i = 0; i < kPositionColumns.size(); ++i) {
      Set(record, kPositionColumns[i], room.positions[i]);
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A null manager installs nothing. Otherwise every record goes to the manager in one savePresets
// call, and on failure the text it left in problem goes to standard error.
void FactoryPresets::installPresets(PresetManager* manager) {
  if (manager == nullptr) return;
  std::string problem;
  if (!manager->savePresets(getPresets(), &problem)) {
    // The files already there stay; the chooser lists them, and a later instance installs again.
    std::fprintf(stderr, "Factory presets not installed: %s\n", problem.c_str());
  }
}

namespace {

// Equal but for the case of ASCII letters: the desktop file systems the plug-in ships on take
// such names for one file.
bool SameFileName(const std::string& a, const std::string& b) {
  // Only the bytes A to Z are folded, so bytes of non-ASCII UTF-8 letters must match exactly. The
  // lengths are compared first, which also keeps std::equal within b.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Compares file paths rather than names, so a name the manager maps to the path of a factory
// preset finds that preset, even when the paths differ only in ASCII letter case. Returns the
// factory preset's own name, or nothing when no factory preset has that file.
std::optional<std::string> FactoryPresets::factoryPresetOwningFile(const PresetManager& manager,
                                                                   const std::string& name) {
  const std::string path = manager.getPresetFilePath(name);
  // Rebuilds all factory records just to read their names. The first match in table order wins,
  // and its name is moved out of the temporary list.
  for (PresetData& record : getPresets()) {
    if (SameFileName(manager.getPresetFilePath(record.name), path)) return std::move(record.name);
  }
  return std::nullopt;
}
