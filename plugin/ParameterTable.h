#pragma once

// The 47 host parameters of the plug-in in index order: display name, preset key, kind, plain
// range, default, step, unit label and display texts. The one table that the parameter
// definitions, presets, the state chunk, the command-line host and the tests all read.
// No framework dependency.

#include <array>
#include <string_view>

enum EParams : int {
  kListeningMode = 0,
  kDryWet,
  kRoomWidth,
  kRoomDepth,
  kRoomHeight,
  kRemoveCeiling,
  kGlobalReflection,
  kGlobalDiffusion,
  kWallLeftReflectionLow,
  kWallLeftReflectionHigh,
  kWallLeftDiffusionLow,
  kWallLeftDiffusionHigh,
  kWallRightReflectionLow,
  kWallRightReflectionHigh,
  kWallRightDiffusionLow,
  kWallRightDiffusionHigh,
  kWallFrontReflectionLow,
  kWallFrontReflectionHigh,
  kWallFrontDiffusionLow,
  kWallFrontDiffusionHigh,
  kWallBackReflectionLow,
  kWallBackReflectionHigh,
  kWallBackDiffusionLow,
  kWallBackDiffusionHigh,
  kWallCeilingReflectionLow,
  kWallCeilingReflectionHigh,
  kWallCeilingDiffusionLow,
  kWallCeilingDiffusionHigh,
  kWallFloorReflectionLow,
  kWallFloorReflectionHigh,
  kWallFloorDiffusionLow,
  kWallFloorDiffusionHigh,
  kSource0PositionX,
  kSource0PositionY,
  kSource0PositionZ,
  kSource1PositionX,
  kSource1PositionY,
  kSource1PositionZ,
  kMicLPositionX,
  kMicLPositionY,
  kMicLPositionZ,
  kMicRPositionX,
  kMicRPositionY,
  kMicRPositionZ,
  kHeadPositionX,
  kHeadPositionY,
  kHeadPositionZ,
  kNumParams
};

// How a parameter is defined towards the framework. Only the enumeration and the on/off kind
// are stepped (their plain values are rounded to whole steps); the steps of the other kinds are
// advertised to hosts and the page only.
enum class EParamKind { kEnum, kBool, kMetres, kPercent };

struct ParamDef {
  const char* name;  // display name; also the parameter's key in the state chunk
  const char* key;   // preset key
  EParamKind kind;
  double min;  // plain values, in the parameter's unit (metres, percent, 0/1)
  double max;
  double defaultValue;
  double step;
  const char* label;  // unit label shown after the value: "m", "%" or empty
  // Display texts of values 0 and 1 (enumeration and on/off only), else nullptr.
  const char* text0;
  const char* text1;
};

namespace tarvik_params_detail {
constexpr ParamDef Percent(const char* name, const char* key, double dflt) {
  return {name, key, EParamKind::kPercent, 0.0, 100.0, dflt, 1.0, "%", nullptr, nullptr};
}
constexpr ParamDef Metres(const char* name, const char* key, double min, double max, double dflt) {
  return {name, key, EParamKind::kMetres, min, max, dflt, 0.1, "m", nullptr, nullptr};
}
}  // namespace tarvik_params_detail

inline constexpr std::array<ParamDef, kNumParams> kParameterTable = [] {
  using namespace tarvik_params_detail;
  return std::array<ParamDef, kNumParams>{{
      {"Listening mode", "listeningMode", EParamKind::kEnum, 0.0, 1.0, 0.0, 1.0, "", "Stereo Mics",
       "Binaural"},
      Percent("Dry/Wet", "dryWet", 50.0),
      Metres("Room Width", "roomWidth", 2.0, 100.0, 5.0),
      Metres("Room Depth", "roomDepth", 2.0, 100.0, 6.0),
      Metres("Room Height", "roomHeight", 3.0, 30.0, 3.0),
      {"Remove Ceiling", "removeCeiling", EParamKind::kBool, 0.0, 1.0, 0.0, 1.0, "", "off", "on"},
      Percent("Global Reflection", "globalReflection", 100.0),
      Percent("Global Diffusion", "globalDiffusion", 100.0),
      Percent("Left Wall Reflection Low", "wallLeftReflectionLow", 50.0),
      Percent("Left Wall Reflection High", "wallLeftReflectionHigh", 50.0),
      Percent("Left Wall Diffusion Low", "wallLeftDiffusionLow", 50.0),
      Percent("Left Wall Diffusion High", "wallLeftDiffusionHigh", 50.0),
      Percent("Right Wall Reflection Low", "wallRightReflectionLow", 50.0),
      Percent("Right Wall Reflection High", "wallRightReflectionHigh", 50.0),
      Percent("Right Wall Diffusion Low", "wallRightDiffusionLow", 50.0),
      Percent("Right Wall Diffusion High", "wallRightDiffusionHigh", 50.0),
      Percent("Front Wall Reflection Low", "wallFrontReflectionLow", 50.0),
      Percent("Front Wall Reflection High", "wallFrontReflectionHigh", 50.0),
      Percent("Front Wall Diffusion Low", "wallFrontDiffusionLow", 50.0),
      Percent("Front Wall Diffusion High", "wallFrontDiffusionHigh", 50.0),
      Percent("Back Wall Reflection Low", "wallBackReflectionLow", 50.0),
      Percent("Back Wall Reflection High", "wallBackReflectionHigh", 50.0),
      Percent("Back Wall Diffusion Low", "wallBackDiffusionLow", 50.0),
      Percent("Back Wall Diffusion High", "wallBackDiffusionHigh", 50.0),
      Percent("Ceiling Reflection Low", "wallCeilingReflectionLow", 50.0),
      Percent("Ceiling Reflection High", "wallCeilingReflectionHigh", 50.0),
      Percent("Ceiling Diffusion Low", "wallCeilingDiffusionLow", 50.0),
      Percent("Ceiling Diffusion High", "wallCeilingDiffusionHigh", 50.0),
      Percent("Floor Reflection Low", "wallFloorReflectionLow", 50.0),
      Percent("Floor Reflection High", "wallFloorReflectionHigh", 50.0),
      Percent("Floor Diffusion Low", "wallFloorDiffusionLow", 50.0),
      Percent("Floor Diffusion High", "wallFloorDiffusionHigh", 50.0),
      Percent("Source 0 X", "source0PositionX", 70.0),
      Percent("Source 0 Y", "source0PositionY", 33.0),
      Percent("Source 0 Z", "source0PositionZ", 30.0),
      Percent("Source 1 X", "source1PositionX", 30.0),
      Percent("Source 1 Y", "source1PositionY", 33.0),
      Percent("Source 1 Z", "source1PositionZ", 30.0),
      Percent("Mic L X", "micLPositionX", 70.0),
      Percent("Mic L Y", "micLPositionY", 60.0),
      Percent("Mic L Z", "micLPositionZ", 50.0),
      Percent("Mic R X", "micRPositionX", 30.0),
      Percent("Mic R Y", "micRPositionY", 60.0),
      Percent("Mic R Z", "micRPositionZ", 50.0),
      Percent("Head X", "headPositionX", 50.0),
      Percent("Head Y", "headPositionY", 60.0),
      Percent("Head Z", "headPositionZ", 50.0),
  }};
}();

// True for the kinds whose plain values are rounded to whole steps.
constexpr bool IsStepped(EParamKind kind) {
  return kind == EParamKind::kEnum || kind == EParamKind::kBool;
}

// Type name of a parameter in the description the editor page receives: "enum", "bool", "float".
const char* PageTypeName(EParamKind kind);

// Index of the parameter with exactly this display name / preset key (byte-equal), or -1.
int FindParamByName(std::string_view name);
int FindParamByKey(std::string_view key);
