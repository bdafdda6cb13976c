// Shared helpers of the parameter-handling and block-processing tests: the plug-in driven
// through OfflineHost, plus read access to the plug-in's engine and audio-path state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/OfflineHost.h"
#include "plugin/TarvikRumoraMK2.h"

// Read access to what the host cannot see: the engine and the smoothed values.
struct TarvikRumoraMK2TestAccess {
  static AdvancedRoomSimulation& Room(TarvikRumoraMK2& p) { return p.mRoom; }
  static double DryGain(const TarvikRumoraMK2& p) { return p.mDryGain; }
  static double WetGain(const TarvikRumoraMK2& p) { return p.mWetGain; }
  static double DryTarget(const TarvikRumoraMK2& p) { return p.mDryTarget; }
  static double WetTarget(const TarvikRumoraMK2& p) { return p.mWetTarget; }
  static double SourceCurrent(const TarvikRumoraMK2& p, int s, int c) {
    return p.mSourceCurrent[s][c];
  }
  static float MeterValue(const TarvikRumoraMK2& p) { return p.mMeterValue; }
  static int SpatialCountdown(const TarvikRumoraMK2& p) { return p.mSpatialCountdown; }
};

namespace tarvik::test {

using Access = TarvikRumoraMK2TestAccess;

// Points the per-user settings folder at a fresh temporary folder for the whole test binary,
// so that constructing the plug-in never touches a real home folder.
void UseTemporarySettingsFolder();

struct HostSetup {
  double sampleRate = 48000.0;
  int blockSize = 64;
  int nInputs = 2;
  int nOutputs = 2;
  const char* hostName = "OfflineHost";
};

// One plug-in instance in an OfflineHost, with helpers to feed it audio.
class PluginHost {
 public:
  explicit PluginHost(const HostSetup& setup = {}, OfflineHost::Factory make = &iplug::MakePlug);

  OfflineHost& Host() { return *mHost; }
  TarvikRumoraMK2& Plugin() { return *mPlugin; }
  AdvancedRoomSimulation& Room() { return Access::Room(*mPlugin); }
  iplug::IParam& Param(int idx) { return *mPlugin->GetParam(idx); }

  // Host automation of a plain value on the calling thread.
  void SetPlain(int paramIdx, double plain);
  // Waits until the engine has published (or dropped) every requested trace.
  void WaitForTraces();
  std::uint64_t Generation() { return Room().GetRequestedGeneration(); }

  // Processes one block whose connected inputs all carry `in` (nFrames samples).
  void Process(const double* in, int nFrames);
  void Process(const double* inL, const double* inR, int nFrames);
  // Processes nFrames of silence.
  void ProcessSilence(int nFrames);

  const double* Out(int c) const { return mHost->Output(c); }

 private:
  std::unique_ptr<OfflineHost> mHost;
  TarvikRumoraMK2* mPlugin = nullptr;
  std::vector<double> mSilence;
};

// Deterministic white noise in [-amplitude, amplitude].
std::vector<double> Noise(size_t n, double amplitude, std::uint32_t seed = 1);

inline bool IsSubnormal(double v) {
  return std::fpclassify(v) == FP_SUBNORMAL;
}

}  // namespace tarvik::test
