/*
 * Holds a plug-in's parameters and host program slots and records which host loads it.
 * ScopedHostIdentity sets a thread-local host name and version, and the IPluginBase constructor
 * reads them. The identity must therefore be in place on the same thread before construction.
 * MakeDefaultPreset fills program slots with the current serialized state, and RestorePreset reads
 * them back through UnserializeState and then OnRestoreState.
 */
#include "platform/iplug/IPluginBase.h"

#include <algorithm>
#include <cctype>

namespace iplug {

namespace {
// The host announced for constructions on this thread (ScopedHostIdentity).
thread_local const char* tHostName = nullptr;
thread_local int tHostVersion = 0;
}  // namespace

// The previous values are kept so that nested scopes bring back the outer host when they end.
ScopedHostIdentity::ScopedHostIdentity(const char* hostName, int hostVersion)
    : mPreviousName(tHostName), mPreviousVersion(tHostVersion) {
  tHostName = hostName;
  tHostVersion = hostVersion;
}

ScopedHostIdentity::~ScopedHostIdentity() {
  tHostName = mPreviousName;
  tHostVersion = mPreviousVersion;
}

IPluginBase::IPluginBase(const Config& config)
    : mConfig(config), mPresets(size_t(std::max(0, config.nPresets))) {
  mParams.reserve(size_t(std::max(0, config.nParams)));
  for (int i = 0; i < config.nParams; ++i) mParams.push_back(std::make_unique<IParam>());
  // Without an active ScopedHostIdentity the host stays kHostUnknown with an empty name.
  if (tHostName != nullptr) {
    mHostName = tHostName;
    mHostVersion = tHostVersion;
    mHost = HostFromName(mHostName);
  }
}

EHost IPluginBase::HostFromName(const std::string& hostName) {
  std::string lower(hostName);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Matching is a case-insensitive substring search, and Logic is tested first. A name containing
  // both words yields kHostLogic.
  if (lower.find("logic") != std::string::npos) return kHostLogic;
  if (lower.find("offlinehost") != std::string::npos) return kHostOffline;
  return kHostUnknown;
}

IParam* IPluginBase::GetParam(int paramIdx) {
  return paramIdx >= 0 && paramIdx < NParams() ? mParams[size_t(paramIdx)].get() : nullptr;
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
  return paramIdx >= 0 && paramIdx < NParams() ? mParams[size_t(paramIdx)].get() : nullptr;
}

void IPluginBase::OnParamChange(int paramIdx, EParamSource, int) {
  OnParamChange(paramIdx);
}

// The base writes nothing, so it returns true only for a chunk that already held data.
bool IPluginBase::SerializeState(IByteChunk& chunk) const {
  return chunk.Size() > 0;
}

int IPluginBase::UnserializeState(const IByteChunk&, int startPos) {
  return startPos;
}

const IPreset* IPluginBase::GetPreset(int idx) const {
  return idx >= 0 && idx < NPresets() ? &mPresets[size_t(idx)] : nullptr;
}

void IPluginBase::MakeDefaultPreset(const char* name, int nPresets) {
  for (int n = 0; n < nPresets; ++n) {
    auto slot = std::find_if(mPresets.begin(), mPresets.end(),
                             [](const IPreset& p) { return !p.mInitialized; });
    // Running out of slots stops the loop; slots already filled by this call stay filled.
    if (slot == mPresets.end()) return;
    IByteChunk chunk;
    SerializeState(chunk);
    // SerializeState may not touch the slots, but keep no reference across it anyway.
    slot = std::find_if(mPresets.begin(), mPresets.end(),
                        [](const IPreset& p) { return !p.mInitialized; });
    if (slot == mPresets.end()) return;
    slot->mInitialized = true;
    slot->mName = name ? name : "Empty";
    // The chunk is stored whatever SerializeState returned. With the base SerializeState the chunk
    // stays empty, and RestorePreset then refuses that slot because its size is 0.
    slot->mChunk = std::move(chunk);
  }
}

void IPluginBase::PruneUninitializedPresets() {
  // Later slots move down to close the gaps, so an index taken before pruning may name a different
  // slot afterwards.
  std::erase_if(mPresets, [](const IPreset& p) { return !p.mInitialized; });
}

bool IPluginBase::RestorePreset(int idx) {
  const IPreset* preset = GetPreset(idx);
  if (preset == nullptr || !preset->mInitialized || preset->mChunk.Size() == 0) return false;
  // A failing restore may itself fill a slot (MakeDefaultPreset): work on a copy.
  const IByteChunk chunk = preset->mChunk;
  // The slot becomes current before unserializing, and RestorePreset returns true whatever
  // UnserializeState returns.
  mCurrentPresetIdx = idx;
  UnserializeState(chunk, 0);
  OnRestoreState();
  return true;
}

bool IPluginBase::RestorePreset(const std::string& name) {
  for (int i = 0; i < NPresets(); ++i) {
    // The first slot with that name is used. If it cannot be restored, the result is false even
    // when a later slot has the same name.
    if (mPresets[size_t(i)].mName == name) return RestorePreset(i);
  }
  return false;
}

}  // namespace iplug
