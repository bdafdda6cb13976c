#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the part of a plug-in that holds its configuration, its
// parameters, its host program slots, its state hooks and the identity of the host.

#include <memory>
#include <string>
#include <vector>

#include "platform/iplug/IByteChunk.h"
#include "platform/iplug/IParam.h"
#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugConstants.h"

namespace iplug {

// One host program slot: a name and the state chunk stored in it.
struct IPreset {
  bool mInitialized = false;
  std::string mName;
  IByteChunk mChunk;
};

// Tells plug-ins constructed on the calling thread, while this object lives, which host loads
// them (a format wrapper learns this from the host process before construction).
class ScopedHostIdentity {
 public:
  ScopedHostIdentity(const char* hostName, int hostVersion = 0);
  ~ScopedHostIdentity();
  ScopedHostIdentity(const ScopedHostIdentity&) = delete;
  ScopedHostIdentity& operator=(const ScopedHostIdentity&) = delete;

 private:
  const char* mPreviousName;
  int mPreviousVersion;
};

class IPluginBase {
 public:
  explicit IPluginBase(const Config& config);
  virtual ~IPluginBase() = default;
  IPluginBase(const IPluginBase&) = delete;
  IPluginBase& operator=(const IPluginBase&) = delete;

  // ---- configuration and identity ----
  const Config& GetConfig() const { return mConfig; }
  const char* GetPluginName() const { return mConfig.pluginName; }
  const char* GetProductName() const { return mConfig.productName; }
  const char* GetMfrName() const { return mConfig.mfrName; }
  int GetPluginVersion() const { return mConfig.vendorVersion; }
  std::string GetPluginVersionStr() const { return VersionText(mConfig.vendorVersion); }
  uint32_t GetUniqueID() const { return mConfig.uniqueID; }
  uint32_t GetMfrID() const { return mConfig.mfrID; }

  // ---- host identification (fixed at construction) ----
  EHost GetHost() const { return mHost; }
  const std::string& GetHostName() const { return mHostName; }
  int GetHostVersion() const { return mHostVersion; }
  // Logic is recognised by its name.
  static EHost HostFromName(const std::string& hostName);

  // ---- parameters ----
  int NParams() const { return int(mParams.size()); }
  // nullptr for an index outside 0 .. NParams()-1.
  IParam* GetParam(int paramIdx);
  const IParam* GetParam(int paramIdx) const;

  // Called after a parameter value changed. The three-argument form is what the framework
  // calls; it forwards to the one-argument form, which plug-ins override. Runs on the thread
  // that delivered the change.
  virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
  virtual void OnParamChange(int paramIdx) { (void)paramIdx; }

  // ---- state ----
  // Appends the plug-in's state to chunk; true when the chunk is not empty afterwards.
  virtual bool SerializeState(IByteChunk& chunk) const;
  // Reads state written by SerializeState at startPos; the position after it, or -1.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos);
  // After a restore: refresh everything that shows the state.
  virtual void OnRestoreState() {}

  // ---- host program slots ----
  int NPresets() const { return int(mPresets.size()); }
  // nullptr for an index out of range.
  const IPreset* GetPreset(int idx) const;
  // For each of nPresets: takes the first slot not yet initialised, names it (name, or "Empty"
  // when null) and stores the current state in it; does nothing when none is left. Never
  // changes a parameter.
  void MakeDefaultPreset(const char* name = nullptr, int nPresets = 1);
  // Removes every slot not initialised.
  void PruneUninitializedPresets();
  // Restores an initialised slot holding state: UnserializeState, then OnRestoreState; the slot
  // becomes the current one.
  bool RestorePreset(int idx);
  bool RestorePreset(const std::string& name);
  // The slot last restored (0 until one is); may lie outside the slots after pruning.
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }

  // The handle of the format's component instance (Audio Unit: the component instance).
  void SetFormatInstance(void* instance) { mFormatInstance = instance; }
  void* GetFormatInstance() const { return mFormatInstance; }

 private:
  Config mConfig;
  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<IPreset> mPresets;
  int mCurrentPresetIdx = 0;
  EHost mHost = kHostUnknown;
  std::string mHostName;
  int mHostVersion = 0;
  void* mFormatInstance = nullptr;
};

}  // namespace iplug
