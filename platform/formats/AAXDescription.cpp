/*
 * Builds the AAX effect description from the plug-in configuration. Each line of the plug-in name
 * becomes both an effect name and a package name. Each channel I/O pair from ParseChannelIO that
 * is mono or stereo on both sides, and that has a matching TypeIDs entry, becomes one component.
 */
#include "platform/formats/AAXDescription.h"

#include <sstream>

#include "platform/iplug/IPlugProcessor.h"

namespace iplug::aax {

EStemFormat StemFormatForChannels(int nChannels) {
  switch (nChannels) {
    case 1:
      return kStemFormatMono;
    case 2:
      return kStemFormatStereo;
    default:
      return kStemFormatNone;
  }
}

EffectDescription DescribeEffect(const Config& config, const char* effectID, uint32_t category,
                                 std::span<const TypeIDs> typeIDs) {
  EffectDescription desc;
  // A null plug-in name is read as empty text and so yields no names.
  std::istringstream names(config.pluginName ? config.pluginName : "");
  for (std::string line; std::getline(names, line);) {
    // Blank lines, e.g. from a trailing newline, add no name.
    if (line.empty()) continue;
    desc.effectNames.push_back(line);
    desc.packageNames.push_back(line);
  }
  desc.effectID = effectID ? effectID : "";
  desc.manufacturerName = config.mfrName ? config.mfrName : "";
  desc.packageVersion = uint32_t(config.vendorVersion);
  desc.category = category;
  desc.manufacturerID = config.mfrID;
  desc.productID = config.uniqueID;
  for (const IOConfig& io : ParseChannelIO(config.channelIOStr)) {
    const EStemFormat in = StemFormatForChannels(io.nIn), out = StemFormatForChannels(io.nOut);
    if (in == kStemFormatNone || out == kStemFormatNone) continue;
    for (const TypeIDs& ids : typeIDs) {
      if (ids.nIn == io.nIn && ids.nOut == io.nOut) {
        desc.components.push_back({in, out, ids.nativeID, ids.audioSuiteID});
        // Only the first TypeIDs entry with equal channel counts is used for a configuration.
        break;
      }
    }
  }
  return desc;
}

}  // namespace iplug::aax
