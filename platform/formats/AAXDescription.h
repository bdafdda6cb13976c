#pragma once

// The project's own minimal implementation of the AAX effect description the framework's
// description callback builds from the plug-in's configuration: names, identifiers and one
// component per channel configuration with its stem formats and type IDs.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/iplug/IPlugConfig.h"

namespace iplug::aax {

enum EStemFormat { kStemFormatNone, kStemFormatMono, kStemFormatStereo };

// The native and AudioSuite type IDs of one channel configuration.
struct TypeIDs {
  int nIn;
  int nOut;
  uint32_t nativeID;
  uint32_t audioSuiteID;
};

struct ComponentDescription {
  EStemFormat inputStem = kStemFormatNone;
  EStemFormat outputStem = kStemFormatNone;
  uint32_t nativeTypeID = 0;
  uint32_t audioSuiteTypeID = 0;
};

struct EffectDescription {
  std::vector<std::string> effectNames;  // one per line of the plug-in name
  std::vector<std::string> packageNames;
  std::string effectID;
  std::string manufacturerName;
  uint32_t packageVersion = 0;
  uint32_t category = 0;
  uint32_t manufacturerID = 0;
  uint32_t productID = 0;
  std::vector<ComponentDescription> components;  // in the order of the channel I/O text
};

EStemFormat StemFormatForChannels(int nChannels);

// A channel configuration without type IDs, or with more than two channels, gets no component.
EffectDescription DescribeEffect(const Config& config, const char* effectID, uint32_t category,
                                 std::span<const TypeIDs> typeIDs);

}  // namespace iplug::aax
