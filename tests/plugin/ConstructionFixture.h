// Shared helpers of the construction and preset-application tests: a fresh per-user settings
// folder for each test, read access to the plug-in's private state, and a plug-in that records
// its parameter handler calls.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TempFolder.h"
#include "platform/iplug/IPluginBase.h"
#include "plugin/TarvikRumoraMK2.h"

struct TarvikRumoraMK2ConstructionTestAccess {
  static int DarkMode(const TarvikRumoraMK2& p) { return p.mDarkMode; }
  static std::string DefaultRoomPreset(const TarvikRumoraMK2& p) { return p.mDefaultRoomPreset; }
  static std::string SettingsPath(const TarvikRumoraMK2& p) { return p.mSettingsPath; }
  static bool FullUIUpdatePending(const TarvikRumoraMK2& p) { return p.mFullUIUpdatePending; }
  static void ClearFullUIUpdatePending(TarvikRumoraMK2& p) { p.mFullUIUpdatePending = false; }
  static AdvancedRoomSimulation& Room(TarvikRumoraMK2& p) { return p.mRoom; }
  static PresetManager* Store(TarvikRumoraMK2& p) { return p.mPresetManager.get(); }
  static void SavePreferences(TarvikRumoraMK2& p, SPlugPref pref, tarvik::PreferenceField changed) {
    p.SavePreferences(std::move(pref), changed);
  }
};

namespace tarvik::test {

using Access = TarvikRumoraMK2ConstructionTestAccess;

inline constexpr const char* kSettingsFolderName = "TarvikRumoraMK2";

// Points the per-user settings folder ($XDG_DATA_HOME) at a fresh temporary folder while it
// lives. Not for use while another thread constructs a plug-in.
class ScopedSettingsFolder {
 public:
  // <root>/TarvikRumoraMK2: the plug-in's settings folder.
  std::string Settings() const { return mRoot / kSettingsFolderName; }
  std::string Presets() const { return Settings() + "/Presets"; }
  std::string PreferencesFile() const { return Settings() + "/preferences.json"; }

 private:
  TempFolder mRoot;
  ScopedEnv mDataHome{"XDG_DATA_HOME", mRoot.Path().c_str()};
};

// The plug-in with its parameter handler calls recorded (calls made after construction).
class HandlerSpy : public TarvikRumoraMK2 {
 public:
  struct Call {
    bool ui;  // OnParamChangeUI, else the three-argument OnParamChange
    int paramIdx;
    iplug::EParamSource source;
    int sampleOffset;
    double lastParamValue;  // value of the last parameter when the call was made
  };

  explicit HandlerSpy(const iplug::InstanceInfo& info) : TarvikRumoraMK2(info) {}

  using TarvikRumoraMK2::OnParamChange;
  void OnParamChange(int paramIdx, iplug::EParamSource source, int sampleOffset) override {
    calls.push_back({false, paramIdx, source, sampleOffset, GetParam(kNumParams - 1)->Value()});
    TarvikRumoraMK2::OnParamChange(paramIdx, source, sampleOffset);
  }
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override {
    calls.push_back({true, paramIdx, source, 0, GetParam(kNumParams - 1)->Value()});
    TarvikRumoraMK2::OnParamChangeUI(paramIdx, source);
  }

  std::vector<Call> calls;
};

// A plug-in constructed on the calling thread as the framework's factory would, for the host
// named (none: an unknown host).
template <class Plug = TarvikRumoraMK2>
std::unique_ptr<Plug> MakePlugin(const char* hostName = nullptr) {
  if (hostName != nullptr) {
    iplug::ScopedHostIdentity host(hostName);
    return std::make_unique<Plug>(iplug::InstanceInfo{});
  }
  return std::make_unique<Plug>(iplug::InstanceInfo{});
}

inline int InitialisedProgramSlots(const TarvikRumoraMK2& plug) {
  int n = 0;
  for (int i = 0; i < plug.NPresets(); ++i) n += plug.GetPreset(i)->mInitialized ? 1 : 0;
  return n;
}

}  // namespace tarvik::test
