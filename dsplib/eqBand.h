// One band of the parametric equaliser: fifteen filter types (RBJ and Butterworth designs of the
// filter kit, plus a tilt), parameter changes that glide over 100 ms, a listen mode that plays only
// what the band acts on, mid/side operation, analog emulation (detune by a random drift and the
// signal level) and tanh saturation. Process and the setters take no lock: a caller that sets
// parameters on one thread while another processes arranges the hand-over itself.
#pragma once

#include <memory>
#include <mutex>

#include "Filter.h"

class eqBand final {
 public:
  enum EFilterType {
    kLowPass = 0,
    kLowPassButterworth,
    kHighPass,
    kHighPassButterworth,
    kBandShelf,
    kBandShelfButterworth,
    kLowShelf,
    kLowShelfButterworth,
    kHighShelf,
    kHighShelfButterworth,
    kBandPass,
    kBandPassButterworth,
    kBandStop,
    kAllPass,
    kTilt,
    kNumFilterTypes
  };

  enum ESource { kStereo = 0, kMid = 1, kSide = 2 };

  // Follows the absolute signal level of one channel (analog emulation).
  struct LevelFollower {
    double level = 0;
    int sampleRate = 0;  // Hz; 0 makes attack and release 0 (the level follows at once)
    double attack = 0;
    double release = 0;
  };

  eqBand();
  ~eqBand();
  eqBand(const eqBand&) = delete;
  eqBand& operator=(const eqBand&) = delete;

  void InitFilters();
  void DestroyFilters();

  // Hz; 0 or less stands for 44100. Rebuilds the filter set.
  void SetSampleRate(int rate);
  // 1 or 2 (larger values are limited to 2; below 1 makes the band inert). Rebuilds the filter set
  // when the count changes.
  void SetNumChans(int numChans);
  int GetNumChans() const { return mNumChans; }

  // A value outside the fifteen types is ignored.
  virtual void SetType(EFilterType type);
  EFilterType GetType() const { return mType; }
  // Hz; applied at once, limited to 20 .. min(rate / 2 - 1, 20000) when applied.
  void SetFreq(int freq);
  int GetFreq() const { return mFreq; }
  // Applied at once; NaN is ignored. Returns -999 when the type has no Q-like parameter.
  void SetQ(double q);
  double GetQ() const;
  // dB; applied at the next Process or GetMagAtFreq; NaN is ignored. Returns -999 when the type
  // has no gain.
  void SetGainDB(double gainDB);
  double GetGainDB() const;
  // Butterworth order of every Butterworth primary (the current type's follows Q again at the
  // next re-application).
  void SetOrder(int order);

  void Enable(bool enabled) { mEnabled = enabled; }
  bool IsEnabled() const { return mEnabled; }
  void SetMute(bool mute) { mMute = mute; }
  bool IsMute() const { return mMute; }
  void SetHearOnlyFilter(bool hearOnlyFilter);
  bool IsHearOnlyFilter() const { return mHearOnlyFilter; }
  void SetSource(ESource source) { mSource = source; }
  ESource GetSource() const { return mSource; }
  void EnableAnalogEmulation(bool enabled) { mAnalogEmulation = enabled; }
  bool IsAnalogEmulationEnabled() const { return mAnalogEmulation; }
  void EnableSaturation(bool enabled) { mSaturation = enabled; }
  bool IsSaturationEnabled() const { return mSaturation; }
  // NaN is ignored; 0 gives the small-signal limit (unity).
  void SetSaturationAmount(double amount);

  // Clears the state of the current type's primary filters.
  void ResetState();

  // In place, channels[c] holding n samples for each channel below the channel count.
  void Process(double** channels, int n);

  // Linear magnitude of the band at freq Hz (1.0 when muted, disabled or without filter).
  double GetMagAtFreq(double freq, bool unused = false);

  virtual void DoSetFreq();
  virtual void DoSetQ();
  virtual void DoSetGain();

 private:
  static bool isButterworth(EFilterType type);
  // Q-like: a Q, bandwidth, bandwidth-in-Hz or slope parameter.
  static bool hasQLike(const Dsp::Filter& f);
  static bool hasGain(const Dsp::Filter& f);
  double applyDetune(double value, int channel) const;
  double tiltGain() const;
  void applyQ(Dsp::Filter& f, double qc, bool bandShelfLimit) const;
  void filterStep(int channel, double* samples, int n);

  static std::mutex mMutex;

  int mSampleRate = 44100;
  int mNumChans = 2;
  bool mFreqChanged = true;
  bool mQChanged = true;
  bool mGainChanged = true;
  int mFreq = 1000;
  int mOrder = 2;
  double mGainDB = 0;
  double mQ = 0.707;
  ESource mSource = kStereo;
  EFilterType mType = kBandShelf;
  bool mEnabled = false;
  bool mSaturation = false;
  bool mAnalogEmulation = false;
  bool mMute = false;
  bool mHearOnlyFilter = false;
  double mSaturationAmount = 1.0;
  double mDrift[2] = {0, 0};
  double mPeak[2] = {0, 0};
  LevelFollower mFollower[2];
  std::unique_ptr<Dsp::Filter> mFilters[kNumFilterTypes][2];
  std::unique_ptr<Dsp::Filter> mListenFilters[kNumFilterTypes][2];
  std::unique_ptr<Dsp::Filter> mTiltListenHighPass[2];
  std::unique_ptr<Dsp::Filter> mTiltListenLowPass[2];
  std::mutex mFilterMutex;
};
