#include "plugin/TarvikRumoraMK2.h"

#include "platform/iplug/INIPath.h"
#include "plugin/FactoryPresets.h"
#include "plugin/TarvikRumoraMK2_Config.h"

TarvikRumoraMK2::TarvikRumoraMK2(const iplug::InstanceInfo& info)
    : iplug::IPlugFormat(info, kConfig) {
  // mRoom's worker thread is running from here on.
  mLastMeterSend = std::chrono::steady_clock::now();
  iplug::INIPath(mSettingsPath, kPluginName);
  InitParameters();
  // Targets from the parameters, then the first full engine update (requests the first trace).
  initEngineFromParameters();

  SetEditorInitFunc([this] { LoadEditorDocument(); });
  EnableScroll(false);
  if (GetHost() == iplug::kHostLogic) SetTailSize(kLogicTailSize);

  // The preferences create the settings folder the preset store then creates "Presets" in.
  const SPlugPref pref = LoadPreferences();
  mDarkMode = pref.dark;
  mDefaultRoomPreset = pref.defaultRoomPreset;
  // Without a settings folder there is no store: its folder would otherwise be "Presets" in
  // whatever folder the host happens to run in. Preset loads then fall back to the defaults.
  if (!mSettingsPath.empty()) mPresetManager = std::make_unique<PresetManager>(mSettingsPath);
  // Rewritten on every construction, so edited or deleted factory files come back.
  FactoryPresets::installPresets(mPresetManager.get());
  ApplyStartupPresetFromPreferences();
}

// Members go in reverse declaration order: the preset store, then the engine, whose destructor
// returns only after its worker thread has finished its trace and joined.
TarvikRumoraMK2::~TarvikRumoraMK2() = default;
