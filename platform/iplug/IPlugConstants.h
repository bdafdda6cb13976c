#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: shared enumerations and small helpers.

#include <cstdint>
#include <string>

namespace iplug {

using sample = double;

// Where a parameter change came from. Preset recall (2) and the editor page (3) are relied on by
// the plug-in; the other numbers are this layer's.
enum EParamSource {
  kReset = 0,
  kHost = 1,
  kPresetRecall = 2,
  kUI = 3,
  kDelegate = 4,
  kRecompile = 5,
  kUnknown = 6
};

// Direction of a channel connection: NChannelsConnected(kInput) / NChannelsConnected(kOutput).
enum ERoute { kInput = 0, kOutput = 1 };

// Hosts the plug-in tells apart. Only Logic changes the plug-in's behaviour.
enum EHost { kHostUninit = -1, kHostUnknown = 0, kHostLogic, kHostOffline };

// A four-character code as a 32-bit number, first character in the most significant byte:
// FourCC("rAV2") == 0x72415632.
constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The four characters of a code (inverse of FourCC).
std::string FourCCText(uint32_t code);

// "major.minor.patch" of a version number with the major number in the upper 16 bits and minor
// and patch in the next two bytes: 0x20000 -> "2.0.0".
std::string VersionText(int version);

}  // namespace iplug
