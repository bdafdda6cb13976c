#include <utility>

#include "plugin/TarvikRumoraMK2.h"

void TarvikRumoraMK2::ApplyPresetByName(const std::string& name) {
  // "default" and the empty name mean no room preset: nothing is read.
  if (!name.empty() && name != "default") {
    PresetData data;
    if (mPresetManager && mPresetManager->loadPreset(name, data)) {
      ApplyPresetData(data);
      SetCurrentPresetName(name);
      return;
    }
  }
  // Before the name is cleared, so the stored state still names the previous preset.
  MakeDefaultPreset(nullptr, 1);
  SetCurrentPresetName({});
}

void TarvikRumoraMK2::ApplyPresetData(const PresetData& data) {
  // Every value is stored before any handler runs, so each handler sees the complete new set.
  for (int i = 0; i < kNumParams; ++i) {
    // 0.0 lies at or below every minimum: a missing key gives the parameter's minimum.
    GetParam(i)->Set(data.getParam(kParameterTable[size_t(i)].key, 0.0));
  }
  runAllParamHandlers();
  mFullUIUpdatePending = true;
}

PresetData TarvikRumoraMK2::GetCurrentPresetData() const {
  PresetData data;
  for (int i = 0; i < kNumParams; ++i) {
    data.setParam(kParameterTable[size_t(i)].key, GetParam(i)->Value());
  }
  return data;
}

std::string TarvikRumoraMK2::GetCurrentPresetName() const {
  std::lock_guard lock(mPresetNameMutex);
  return mCurrentPresetName;
}

void TarvikRumoraMK2::SetCurrentPresetName(std::string name) {
  std::lock_guard lock(mPresetNameMutex);
  mCurrentPresetName = std::move(name);
}

void TarvikRumoraMK2::ApplyStartupPresetFromPreferences() {
  if (mDefaultRoomPreset.empty()) mDefaultRoomPreset = "default";
  ApplyPresetByName(mDefaultRoomPreset);
}
