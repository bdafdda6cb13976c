#pragma once

// The project's own minimal implementation of the Audio Unit entry glue the plug-in's exports
// are written against: the component dispatcher, the selector table behind Lookup, and the
// factory block holding the plug-in interface record and storage for one plug-in object.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/iplug/MakePlug.h"

namespace iplug {

using OSStatus = int32_t;
using AudioComponentInstance = void*;
// A method behind a selector: self is the factory block, args the selector's argument record.
using AudioComponentMethod = OSStatus (*)(void* self, void* args);

inline constexpr OSStatus kNoErr = 0;
inline constexpr OSStatus kUnimplementedError = -4;
inline constexpr OSStatus kInvalidParameterError = -10878;
inline constexpr OSStatus kBadComponentSelector = -2003;
inline constexpr OSStatus kInvalidPropertyValueError = -10851;
// A plug-in hook (or its constructor) threw.
inline constexpr OSStatus kInternalFailure = -1;

// Component-manager call record handed to the dispatcher.
struct ComponentParameters {
  uint8_t flags = 0;
  uint8_t paramSize = 0;
  int16_t what = 0;  // selector
  void* args = nullptr;
};

// The plug-in interface record a factory returns.
struct AudioComponentPlugInInterface {
  OSStatus (*Open)(void* self, AudioComponentInstance instance);
  OSStatus (*Close)(void* self);
  AudioComponentMethod (*Lookup)(int16_t selector);
  void* reserved;
};

// Argument records of the parameter selectors (plain values).
struct AUGetParameterArgs {
  uint32_t paramID;
  float* value;
};
struct AUSetParameterArgs {
  uint32_t paramID;
  float value;
  uint32_t sampleOffset;
};

// One allocated block: the interface record, Construct and Destruct, two null words, the
// constructed plug-in and storage for it. Open constructs into the storage, Close destroys and
// frees the block.
struct AUInstanceBlock {
  AudioComponentPlugInInterface mInterface;
  void (*Construct)(AUInstanceBlock* block, AudioComponentInstance instance);
  void (*Destruct)(AUInstanceBlock* block);
  void* mReserved[2];
  Plugin* mPlug;
  void* mStorage;
};

// The entries of an Audio Unit's class-info dictionary (its saved state); an entry the host's
// dictionary lacks is empty.
struct AUClassInfo {
  std::optional<int32_t> version;
  std::optional<uint32_t> type;
  std::optional<uint32_t> subtype;
  std::optional<uint32_t> manufacturer;
  std::optional<std::string> name;          // the current host program's name
  std::optional<std::vector<uint8_t>> data;  // the plug-in's state block
};

class IPlugAU {
 public:
  static constexpr int16_t kFirstSelector = 1;
  static constexpr int16_t kLastSelector = 18;

  // Component dispatcher: runs the method of params->what on the block instance.
  static OSStatus IPlugAUEntry(ComponentParameters* params, void* instance);
  // The method of a selector; nullptr outside kFirstSelector .. kLastSelector.
  static AudioComponentMethod Lookup(int16_t selector);

  static OSStatus Open(void* self, AudioComponentInstance instance);
  static OSStatus Close(void* self);

  // The class-info dictionary: version, type ("aufx", an effect), subtype (the plug-in's unique
  // ID), manufacturer, the current program's name and, when SerializeState returned true, "data"
  // holding the block.
  static OSStatus GetState(Plugin& plug, AUClassInfo& info);
  // Requires version, type, subtype, manufacturer and name, with the three codes equal to the
  // plug-in's own. First restores the host program of that name (when one holds a block), then
  // reads "data" with UnserializeState(chunk, 0): a result of 0 or less fails the call without
  // OnRestoreState; otherwise OnRestoreState follows and the call succeeds. Nothing is thrown.
  static OSStatus SetState(Plugin& plug, const AUClassInfo& info);

  // Allocates a block with storage for one object of PlugClass; does not construct it.
  // nullptr when allocation fails.
  template <class PlugClass>
  static AudioComponentPlugInInterface* Factory() {
    void* memory = ::operator new(sizeof(AUInstanceBlock) + sizeof(PlugClass) + alignof(PlugClass),
                                  std::nothrow);
    if (memory == nullptr) return nullptr;
    auto* block = new (memory) AUInstanceBlock{};
    block->mInterface = {&Open, &Close, &Lookup, nullptr};
    block->Construct = &ConstructInBlock;
    block->Destruct = &DestructInBlock;
    std::size_t space = sizeof(PlugClass) + alignof(PlugClass);
    void* storage = static_cast<char*>(memory) + sizeof(AUInstanceBlock);
    block->mStorage = std::align(alignof(PlugClass), sizeof(PlugClass), storage, space);
    return &block->mInterface;
  }

 private:
  static void ConstructInBlock(AUInstanceBlock* block, AudioComponentInstance instance);
  static void DestructInBlock(AUInstanceBlock* block);
};

}  // namespace iplug
