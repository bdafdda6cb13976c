// A light equaliser band: one RBJ cookbook section per channel (at most two), coefficients
// computed by the band, no smoothing. Setters may run on any thread; Process holds the band's
// mutex for a whole block, so a setter waits for the block to finish.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "RBJBiquadFilter.h"

class eqBandRBJ {
 public:
  // Only these six values select a filter; every other value leaves the audio untouched.
  enum EFilterType : int {
    kLowPass = 0,
    kHighPass = 2,
    kBandShelf = 4,  // peaking section
    kLowShelf = 6,
    kHighShelf = 8,
    kBandPass = 10,  // peak gain equals Q
  };

  eqBandRBJ();
  ~eqBandRBJ();
  eqBandRBJ(const eqBandRBJ&) = delete;
  eqBandRBJ& operator=(const eqBandRBJ&) = delete;

  void SetType(EFilterType type);
  EFilterType GetType() const { return mType; }
  // Hz. A rate that is not positive is ignored.
  void SetSampleRate(int rate);
  // Hz. Stored as given; the coefficients use it limited to 1 .. rate / 2 - 1.
  void SetFreq(int freq);
  int GetFreq() const { return mFreq; }
  // dB. Changes of 0.001 or less and NaN are ignored.
  void SetGainDB(double gainDB);
  double GetGainDB() const { return mGainDB; }
  // Changes of 0.001 or less, NaN and values that are not positive are ignored.
  void SetQ(double q);
  double GetQ() const { return mQ; }
  // At most 2; below 1 makes Process do nothing.
  void SetNumChans(int numChans);
  void Enable(bool enabled) { mEnabled = enabled; }
  bool IsEnabled() const { return mEnabled; }
  void SetMute(bool mute) { mMute = mute; }
  bool IsMute() const { return mMute; }
  int GetNumChans() const { return mNumChans; }
  // Recomputes the coefficients before the next block; the histories stay.
  void ResetState() { mNeedsUpdate = true; }

  void updateFilter();

  // In place, channels[c] holding n samples for each channel below the channel count.
  void Process(double** channels, int n);

 private:
  static int slotOf(EFilterType type);
  // The coefficient update with mFilterMutex held.
  void updateLocked();

  int mSampleRate = 44100;
  // The flags and the channel count are written without the lock.
  std::atomic<int> mNumChans{2};
  int mFreq = 1000;
  double mGainDB = 0;
  double mQ = 0.707;
  EFilterType mType = kBandShelf;
  std::atomic<bool> mEnabled{false};
  std::atomic<bool> mMute{false};
  std::atomic<bool> mNeedsUpdate{true};
  std::unique_ptr<RBJ::BiquadFilter> mFilters[6][2];
  std::mutex mFilterMutex;
};
