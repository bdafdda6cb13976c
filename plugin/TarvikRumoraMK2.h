#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdvancedRoomSimulation.h"
#include "platform/iplug/IPlugFormat.h"
#include "plugin/ParameterTable.h"
#include "plugin/Preferences.h"
#include "plugin/PresetData.h"
#include "plugin/PresetManager.h"
#include "plugin/RelaxedAtomic.h"

// The plug-in's view of the host's channel configuration (connected inputs, outputs).
enum EChannelLayout : int {
  kMonoToMono = 0,      // 1 in, 1 out
  kMonoToStereo = 1,    // 1 in, 2 out
  kStereoToStereo = 2,  // every other combination (normally 2 in, 2 out)
};

// Tags of the tagged messages between the plug-in and its editor page.
enum EEditorMsgTag : int {
  // plug-in to page
  kMsgParamList = -1,      // JSON: the parameter descriptions
  kMsgPlugInfo = -2,       // JSON: name, version, build date, theme, ...
  kRoomSimData = 1,        // JSON: the room numbers
  kMsgGetPresetList = 11,  // JSON: the preset list (also page to plug-in: asks for it)
  kAudioInputLevel = 12,   // text: the input level, six decimals
  // page to plug-in
  kMsgSetDefaultRoomPreset = 7,  // text: a preset name, or empty for none
  kMsgUIReady = 8,               // text "READY"
  kMsgLoadPreset = 9,            // text: a preset name
  kMsgSavePreset = 10,           // text: a preset name
  kMsgResizeEditor = -99,        // JSON: {"x", "y"}, the editor size wanted
  kMsgSetPreferences = 999,      // JSON: {"dark": "0" | "1" | "2"}, the theme
};

// The room-simulation reverb plug-in: one object per plug-in instance, created through
// iplug::MakePlug by every format's factory.
class TarvikRumoraMK2 : public iplug::IPlugFormat {
 public:
  // Host's thread, under the process-wide construction lock.
  explicit TarvikRumoraMK2(const iplug::InstanceInfo& info);
  ~TarvikRumoraMK2() override;

  using iplug::IPlugFormat::OnParamChange;

  // ---- parameter handling ----
  // Thread that delivered the change: main thread (page, presets, state), host's parameter
  // thread (may be the audio thread). Sets gain and position targets, or pushes the room to
  // the engine.
  void OnParamChange(int paramIdx) override;

  // ---- audio path ----
  // Audio thread.
  void ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) override;
  // Host's reset thread: sample rate, block size or connections may have changed.
  void OnReset() override;

  // ---- position API: metres unless named normalised ----
  // Setters change only the targets the block processor glides towards (the parameters keep
  // their values); with a slot other than 0 or 1 (or a room without size) they go straight to
  // the engine. Non-finite coordinates are ignored. Getters read the engine.
  void SetSourcePosition(int index, double x, double y, double z);
  void GetSourcePosition(int index, double& x, double& y, double& z) const;
  void SetListenerPosition(int index, double x, double y, double z);
  void GetListenerPosition(int index, double& x, double& y, double& z) const;
  void SetHeadPosition(double x, double y, double z);
  void GetHeadPosition(double& x, double& y, double& z) const;
  void SetHeadRotation(double degrees);
  double GetHeadRotation() const;
  void SetHeadWidth(double metres);
  double GetHeadWidth() const;
  void SetListenerRadius(double metres);
  double GetListenerRadius() const;
  void SetSourcePositionNormalized(int index, double x, double y, double z);
  void GetSourcePositionNormalized(int index, double& x, double& y, double& z) const;
  void SetListenerPositionNormalized(int index, double x, double y, double z);
  void GetListenerPositionNormalized(int index, double& x, double& y, double& z) const;

  // ---- room presets (constructing thread or main thread; never the audio thread) ----
  // Applies the stored preset of that name and makes it the current preset. The empty name,
  // "default" (exactly), a name the store cannot read and a missing store instead record the
  // current state in the next free host program slot ("Empty") and clear the current preset
  // name; the parameters then keep their values.
  void ApplyPresetByName(const std::string& name);
  // Sets all 47 parameters from the record (a missing key gives the parameter's minimum;
  // stepped values are rounded to whole steps, then every value is clamped to its range), then
  // runs the parameter handlers for every index in order with source kPresetRecall and marks
  // the editor page for a full refresh. The record's name is not used.
  void ApplyPresetData(const PresetData& data);
  // The current plain values under the 47 preset keys, with an empty name.
  PresetData GetCurrentPresetData() const;
  // Name of the room preset last applied; empty when none (any thread but the audio thread).
  std::string GetCurrentPresetName() const;

  // ---- state chunk (the host's saving or restoring thread) ----
  // Appends the state: a 32-bit little-endian length, then compact JSON text with every
  // parameter's plain value under its display name, the current room preset and the version.
  bool SerializeState(iplug::IByteChunk& chunk) const override;
  // Restores the parameters and the current room preset from state written at startPos; the
  // position after the text, or -1 when no complete text lies there. A text that cannot be read
  // in full keeps what was read, records the state as a host program and clears the room preset.
  int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
  // Sends every value, the plug-in information and the preset list to the page.
  void OnRestoreState() override;

  // ---- editor callbacks (main thread) ----
  // The page started: every parameter value, the plug-in information, the room numbers and the
  // preset list.
  void OnUIOpen() override;
  void OnUIClose() override;
  void OnParamChangeUI(int paramIdx, iplug::EParamSource source) override;
  // A tagged message from the page (EEditorMsgTag); nothing is thrown, the result is always true.
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData) override;
  // Every 50 ms: the refreshes due on the page, then the input level (at most every 33 ms, and
  // only when it changed).
  void OnIdle() override;

  // ---- offline hosts ----
  // Waits until the engine has traced and published (or dropped) its newest retrace request;
  // false when that took longer than timeout. For hosts that render offline, so the same input
  // gives the same output; never called on the audio path.
  bool WaitForTraces(std::chrono::milliseconds timeout) { return mRoom.WaitForTraces(timeout); }

 private:
  friend struct TarvikRumoraMK2TestAccess;
  friend struct TarvikRumoraMK2ConstructionTestAccess;
  friend struct TarvikRumoraMK2EditorTestAccess;

  // Tail reported to Logic, in samples (Logic cuts a plug-in's output after its tail).
  static constexpr int kLogicTailSize = 16777215;

  // ---- construction, preferences and the start-up preset ----
  // Reads the per-user preferences, creating the settings folder when missing; the defaults
  // (theme 0, "default") when the file is missing or invalid. Constructing thread.
  SPlugPref LoadPreferences();
  // Writes the `changed` value of pref into the preferences file, keeping the other value as
  // the file holds it (another instance may have changed it). False when it could not be
  // written (the settings lock held elsewhere, a read-only folder): the old file stays as it
  // was and one line on stderr says why. Main thread (editor messages), under mPrefsMutex.
  bool SavePreferences(SPlugPref pref, tarvik::PreferenceField changed);
  // Last step of the constructor: applies the default room preset of the preferences (an empty
  // one becomes "default").
  void ApplyStartupPresetFromPreferences();
  void SetCurrentPresetName(std::string name);
  // The editor-initialisation function: puts the editor page into the web view (main thread,
  // each time the editor opens).
  void LoadEditorDocument();

  // One surface's four material parameters and the engine wall they set.
  struct WallProperties {
    int reflectionLowParam;
    int reflectionHighParam;
    int diffusionLowParam;
    int diffusionHighParam;
    int wall;           // engine surface number
    double highpassHz;  // the engine's second frequency argument
    double lowpassHz;   // the engine's first frequency argument
  };
  static const WallProperties kWallTable[6];

  // Pushes the complete room description to the engine and requests a trace. Any thread that
  // handles parameters, resets or layouts (the audio thread included).
  void updateAdvancedRoomSimulation();
  // Sets the engine's source count and listener arrangement for a layout; with mono in and
  // stereo out forces "Listening mode" to "Stereo Mics" and informs the host.
  void configureAdvancedRoomForLayout(EChannelLayout layout);
  void ApplyWallProperties(const WallProperties& w, double reflectionScale, double diffusionScale);
  // ---- senders to the editor page (any thread) ----
  // Off the main thread each only marks its message due: the idle handler sends it, so nothing
  // is formatted, allocated or locked there (the audio thread may call updateRoomView).
  // The plug-in information (tag -2), then the room numbers.
  void updateFullUI();
  // The plug-in information (tag -2) alone. Main thread.
  void sendPluginInfo();
  // The room numbers (tag 1); a call that finds another one sending drops its message.
  void updateRoomView();
  // The preset list with the default and the selected preset (tag 11).
  void SendPresetListToUI();
  // Restores the state document: parameters, handlers, page values, room preset. False at the
  // first part that cannot be read; valuesChanged tells whether parameters were set before it.
  bool restoreStateDocument(const nlohmann::json& root, bool& valuesChanged,
                            bool& handlersRun);
  // Every parameter's handler in index order with source kPresetRecall.
  void runAllParamHandlers();
  // Every parameter's normalised value to the page.
  void sendAllParamValuesToUI();
  // Saves the current settings as a user preset named `name` (the page's save request); on
  // success sends the new preset list. Then answers the page with the outcome (tag 10); a
  // refusal also prints one line on stderr. Main thread.
  void savePresetFromPage(const std::string& name);

  // Audio thread: advances the glides of gains and positions by nFrames samples.
  void applySmoothing(int nFrames);
  // Share of the remaining distance a glide covers in nFrames samples at the engine's rate.
  double glideShare(int nFrames) const;
  // Audio thread: pushes gliding positions to the engine at most once per 50 ms of audio.
  void syncSpatialParamsToSimulation(int nFrames);
  // Configures the engine when the connected layout differs from the configured one (or none
  // was configured yet); true when it did.
  bool updateChannelLayout();

  // Constructor, after the parameters are defined: targets from the parameters, first full
  // engine update.
  void initEngineFromParameters();
  double plainValue(int paramIdx) const;
  void setDryWetTargets(double percent);
  void pushListenersToEngine(ARS_ListenerMode mode, double W, double D, double H);
  void takeSpatialSnapshot();
  bool roomDimensionsPositive(double& W, double& D, double& H) const;
  // The host's rate in whole hertz, 44100 while none is set.
  int sampleRateForEngine() const;
  // Outside the audio thread: sizes the dry copies for blocks of nFrames samples.
  void reserveDryBuffers(int nFrames);

  // Defines the 47 parameters from kParameterTable; each takes its default value.
  void InitParameters();

  // Values shared between the audio thread and other threads are relaxed atomics.
  RelaxedAtomic<int> mLastOutputChannels{2};  // outputs seen by the last processed block
  RelaxedAtomic<int> mLastBlockSize{0};       // framework block size at the last block
  RelaxedAtomic<int> mSampleRateInt{44100};   // rate given to the engine, whole hertz
  RelaxedAtomic<EChannelLayout> mChannelLayout{kStereoToStereo};  // layout last configured
  RelaxedAtomic<int> mLayoutInputChannels{2};  // connected inputs at the last layout check
  RelaxedAtomic<bool> mSendingRoomView{false};
  RelaxedAtomic<bool> mLayoutConfigured{false};
  // Smoothed mix gains as reached at the end of the last block; audio thread only.
  double mDryGain = 1.0;
  double mWetGain = 0.0;
  // Share of the remaining distance a glide covers per 64 samples at 48 kHz (1/750 s).
  double mSmoothCoeff = 0.01;
  // Equal-power gains for the "Dry/Wet" value.
  RelaxedAtomic<double> mDryTarget{0.70710678118654757};
  RelaxedAtomic<double> mWetTarget{0.70710678118654746};
  // Normalised positions (fractions of width, depth, height): targets set by the parameter
  // handler, current values gliding towards them once per block.
  RelaxedAtomic<double> mSourceTarget[2][3] = {{0.70, 0.33, 0.30}, {0.30, 0.33, 0.30}};
  RelaxedAtomic<double> mSourceCurrent[2][3] = {{0.70, 0.33, 0.30}, {0.30, 0.33, 0.30}};
  RelaxedAtomic<double> mMicTarget[2][3] = {{0.70, 0.60, 0.50}, {0.30, 0.60, 0.50}};
  RelaxedAtomic<double> mMicCurrent[2][3] = {{0.70, 0.60, 0.50}, {0.30, 0.60, 0.50}};
  RelaxedAtomic<double> mHeadTarget[3] = {0.50, 0.60, 0.50};
  RelaxedAtomic<double> mHeadCurrent[3] = {0.50, 0.60, 0.50};
  RelaxedAtomic<double> mHeadRotationTarget{0.0};  // degrees
  RelaxedAtomic<double> mHeadRotationCurrent{0.0};
  RelaxedAtomic<double> mHeadWidthTarget{0.18};  // metres
  RelaxedAtomic<double> mHeadWidthCurrent{0.18};
  RelaxedAtomic<bool> mSpatialDirty{false};  // a position target changed since the last push
  RelaxedAtomic<int> mSpatialCountdown{0};   // samples before the next push may happen
  // Values of the last push: sources (6), microphones (6), head (3), rotation, width.
  RelaxedAtomic<double> mSpatialSnapshot[17] = {0.70, 0.33, 0.30, 0.30, 0.33, 0.30,
                                                0.70, 0.60, 0.50, 0.30, 0.60, 0.50,
                                                0.50, 0.60, 0.50, 0.0,  0.18};
  RelaxedAtomic<float> mMeterValue{0.0f};  // input level for the page, 0..1
  float mMeterPeak = 0.0f;                 // decaying input peak; audio thread only
  float mMeterLastSent = -1.0f;            // meter value last sent to the page; main thread
  std::chrono::steady_clock::time_point mLastMeterSend;  // last level check; main thread
  // The idle handler's clock (tests replace it); main thread.
  std::function<std::chrono::steady_clock::time_point()> mMeterClock = [] {
    return std::chrono::steady_clock::now();
  };
  // Copies of the dry input of the current block; sized in OnReset.
  std::vector<double> mDryL;
  std::vector<double> mDryR;
  // Written by preset application and state restore, read when state is saved and by the
  // editor; every access holds mPresetNameMutex, which the audio thread never takes.
  std::string mCurrentPresetName;
  mutable std::mutex mPresetNameMutex;
  std::string mSettingsPath;  // per-user settings folder; the preset store's base folder
  std::mutex mPrefsMutex;     // held while the preferences file is written
  AdvancedRoomSimulation mRoom;
  // Preferences as loaded at construction and changed by the editor; main thread.
  int mDarkMode = 0;  // editor theme: 0 automatic, 1 light, 2 dark
  std::string mDefaultRoomPreset = "default";
  // Empty when no settings folder was found. Declared after the engine so that it is destroyed
  // before it.
  std::unique_ptr<PresetManager> mPresetManager;
  // Set when a preset was applied (or a full refresh was asked for off the main thread); the
  // idle handler then refreshes the whole editor page.
  RelaxedAtomic<bool> mFullUIUpdatePending{false};
  // Messages asked for off the main thread, sent by the idle handler.
  RelaxedAtomic<bool> mRoomViewDue{false};
  RelaxedAtomic<bool> mPresetListDue{false};
};
