/*
 * Connects Audio Unit component calls to the plug-in. Factory allocates a block, Open constructs
 * the plug-in in it, IPlugAUEntry dispatches a selector through Lookup into kMethods, and Close
 * destroys the plug-in and frees the block. GetState and SetState map the class-info dictionary to
 * and from the plug-in's serialized state. Calls reached through the dispatcher, construction and
 * both state calls turn exceptions into kInternalFailure.
 */
#include "platform/formats/AudioUnitEntry.h"

#include <algorithm>
#include <array>

namespace iplug {

namespace {

Plugin* PlugOf(void* self) {
  // self is the factory block; a null block, or one whose construction failed and left mPlug null,
  // gives nullptr, which handlers report as kInvalidParameterError.
  return self != nullptr ? static_cast<AUInstanceBlock*>(self)->mPlug : nullptr;
}

OSStatus NoOp(void* self, void*) {
  // Initialize and uninitialize only check that a plug-in exists.
  return PlugOf(self) ? kNoErr : kInvalidParameterError;
}

OSStatus Unimplemented(void*, void*) {
  return kUnimplementedError;
}

OSStatus Reset(void* self, void*) {
  Plugin* plug = PlugOf(self);
  if (plug == nullptr) return kInvalidParameterError;
  plug->OnReset();
  return kNoErr;
}

OSStatus GetParameter(void* self, void* args) {
  Plugin* plug = PlugOf(self);
  auto* a = static_cast<AUGetParameterArgs*>(args);
  if (plug == nullptr || a == nullptr || a->value == nullptr) return kInvalidParameterError;
  const IParam* param = plug->GetParam(int(a->paramID));
  if (param == nullptr) return kInvalidParameterError;
  *a->value = float(param->Value());
  return kNoErr;
}

OSStatus SetParameter(void* self, void* args) {
  Plugin* plug = PlugOf(self);
  auto* a = static_cast<AUSetParameterArgs*>(args);
  if (plug == nullptr || a == nullptr) return kInvalidParameterError;
  const IParam* param = plug->GetParam(int(a->paramID));
  if (param == nullptr) return kInvalidParameterError;
  // The host sends a plain value, which is normalised before SetParameterFromHost; the sample
  // offset is passed along.
  plug->SetParameterFromHost(int(a->paramID), param->ToNormalized(a->value), int(a->sampleOffset));
  return kNoErr;
}

// Methods by selector (index 0 is selector 1). Property, listener and render selectors exist
// for the host to look up; this build answers them as not implemented.
constexpr std::array<AudioComponentMethod, IPlugAU::kLastSelector> kMethods = {
    &NoOp,           // 1 initialize
    &NoOp,           // 2 uninitialize
    &Unimplemented,  // 3 property info
    &Unimplemented,  // 4 get property
    &Unimplemented,  // 5 set property
    &GetParameter,   // 6
    &SetParameter,   // 7
    &Unimplemented,  // 8
    &Reset,          // 9
    &Unimplemented,  // 10 add property listener
    &Unimplemented,  // 11 remove property listener
    &Unimplemented,  // 12
    &Unimplemented,  // 13
    &Unimplemented,  // 14 render
    &Unimplemented,  // 15 add render notification
    &Unimplemented,  // 16 remove render notification
    &Unimplemented,  // 17 schedule parameters
    &Unimplemented,  // 18 remove property listener with user data
};

}  // namespace

AudioComponentMethod IPlugAU::Lookup(int16_t selector) {
  if (selector < kFirstSelector || selector > kLastSelector) return nullptr;
  // Selector 1 maps to index 0; e.g. selector 9 reads kMethods[8], which is Reset.
  return kMethods[size_t(selector - kFirstSelector)];
}

OSStatus IPlugAU::IPlugAUEntry(ComponentParameters* params, void* instance) {
  if (params == nullptr) return kBadComponentSelector;
  AudioComponentMethod method = Lookup(params->what);
  if (method == nullptr) return kBadComponentSelector;
  // The plug-in's hooks run behind these methods; no exception may reach the host.
  try {
    return method(instance, params->args);
  } catch (...) {
    return kInternalFailure;
  }
}

void IPlugAU::ConstructInBlock(AUInstanceBlock* block, AudioComponentInstance instance) {
  // The plug-in comes from MakePlug given the block's storage, and the host instance is attached
  // right after.
  block->mPlug = MakePlug(block->mStorage);
  block->mPlug->SetFormatInstance(instance);
}

void IPlugAU::DestructInBlock(AUInstanceBlock* block) {
  if (block->mPlug != nullptr) {
    // Only the destructor runs here; the memory is released when Close frees the whole block.
    block->mPlug->~Plugin();
    // Clearing mPlug lets a repeated Destruct skip the destructor.
    block->mPlug = nullptr;
  }
}

OSStatus IPlugAU::Open(void* self, AudioComponentInstance instance) {
  auto* block = static_cast<AUInstanceBlock*>(self);
  if (block == nullptr) return kInvalidParameterError;
  // No exception may reach the host: a failed construction leaves no object behind.
  try {
    block->Construct(block, instance);
  } catch (...) {
    // With mPlug cleared, the handlers see no plug-in and Close skips the destructor.
    block->mPlug = nullptr;
    return kInternalFailure;
  }
  block->mPlug->PruneUninitializedPresets();
  return kNoErr;
}

namespace {
// The component type written into, and required back from, the class-info dictionary.
constexpr uint32_t kAUTypeEffect = FourCC("aufx");
}  // namespace

OSStatus IPlugAU::GetState(Plugin& plug, AUClassInfo& info) {
  try {
    // Starting from an empty record leaves "data" absent when SerializeState returns false.
    info = AUClassInfo{};
    info.version = plug.GetPluginVersion();
    info.type = kAUTypeEffect;
    info.subtype = plug.GetUniqueID();
    info.manufacturer = plug.GetMfrID();
    const IPreset* program = plug.GetPreset(plug.GetCurrentPresetIdx());
    info.name = program != nullptr ? program->mName : std::string();
    IByteChunk chunk;
    if (plug.SerializeState(chunk)) {
      info.data = std::vector<uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size());
    }
    return kNoErr;
  } catch (...) {
    return kInternalFailure;
  }
}

OSStatus IPlugAU::SetState(Plugin& plug, const AUClassInfo& info) {
  // A missing entry, or a type, subtype or manufacturer not matching this plug-in, is rejected
  // before the plug-in's state is touched.
  if (!info.version || !info.type || !info.subtype || !info.manufacturer || !info.name ||
      *info.type != kAUTypeEffect || *info.subtype != plug.GetUniqueID() ||
      *info.manufacturer != plug.GetMfrID()) {
    return kInvalidPropertyValueError;
  }
  try {
    // The program is restored first, so the data block read next is applied on top of it.
    plug.RestorePreset(*info.name);
    IByteChunk chunk;
    if (info.data && !info.data->empty()) {
      // An absent or empty data entry leaves the chunk empty; the size is capped at 0x7FFFFFFF so
      // the int cast cannot overflow.
      chunk.PutBytes(info.data->data(), int(std::min<size_t>(info.data->size(), 0x7FFFFFFF)));
    }
    if (plug.UnserializeState(chunk, 0) <= 0) return kInvalidPropertyValueError;
    plug.OnRestoreState();
    return kNoErr;
  } catch (...) {
    return kInternalFailure;
  }
}

OSStatus IPlugAU::Close(void* self) {
  auto* block = static_cast<AUInstanceBlock*>(self);
  if (block == nullptr) return kInvalidParameterError;
  // Destruct runs the plug-in's destructor first, while the block holding its storage still
  // exists.
  block->Destruct(block);
  // The block was placement-constructed in raw ::operator new memory, so it is destroyed
  // explicitly and freed with the matching ::operator delete.
  block->~AUInstanceBlock();
  ::operator delete(static_cast<void*>(block));
  return kNoErr;
}

}  // namespace iplug
