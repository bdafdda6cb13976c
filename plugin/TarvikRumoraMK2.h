#pragma once

#include <vector>

#include "AdvancedRoomSimulation.h"
#include "platform/iplug/IPlugFormat.h"
#include "plugin/ParameterTable.h"
#include "plugin/RelaxedAtomic.h"

// The plug-in's view of the host's channel configuration (connected inputs, outputs).
enum EChannelLayout : int {
  kMonoToMono = 0,      // 1 in, 1 out
  kMonoToStereo = 1,    // 1 in, 2 out
  kStereoToStereo = 2,  // every other combination (normally 2 in, 2 out)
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

 private:
  friend struct TarvikRumoraMK2TestAccess;

  // Tag of the room numbers sent to the editor page.
  static constexpr int kRoomSimData = 1;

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
  // Sends the room numbers to the editor page (any thread; a concurrent call drops its message).
  void updateRoomView();

  // Audio thread: one smoothing step of gains and positions.
  void applySmoothing();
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
  // Smoothed mix gains; audio thread only.
  double mDryGain = 1.0;
  double mWetGain = 0.0;
  double mSmoothCoeff = 0.01;  // smoothing step per block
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
  // Copies of the dry input of the current block; sized in OnReset.
  std::vector<double> mDryL;
  std::vector<double> mDryR;
  AdvancedRoomSimulation mRoom;
};
