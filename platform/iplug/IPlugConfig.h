#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the compiled-in configuration a plug-in hands to its format
// base, and the per-instance information the factory builds.

#include <cstdint>
#include <string>

namespace iplug {

// Fields in the order the plug-in's configuration table lists them.
struct Config {
  int nParams = 0;
  int nPresets = 0;               // host program slots
  const char* channelIOStr = "";  // e.g. "1-1 1-2 2-2": inputs-outputs per configuration
  const char* pluginName = "";
  const char* productName = "";
  const char* mfrName = "";
  int vendorVersion = 0;  // major << 16 | minor << 8 | patch
  uint32_t uniqueID = 0;  // four-character codes, first character in the most significant byte
  uint32_t mfrID = 0;
  int latency = 0;  // samples
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;  // the host stores the plug-in's own state chunk
  int plugType = 0;             // 0 effect
  bool plugHasUI = false;
  int plugWidth = 0;  // editor size, pixels
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;  // the host may resize the editor window
  const char* bundleID = "";
  const char* appGroupID = "";
};

struct InstanceInfo {
  // Name of the view factory class that opens the editor (Audio Unit only; empty elsewhere).
  std::string cocoaViewFactoryClassName;
};

}  // namespace iplug
