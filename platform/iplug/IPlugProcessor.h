#pragma once

// The project's own minimal implementation of the plug-in framework API (namespace iplug) that
// the plug-in is written against: the audio-processor side of a plug-in. The host sets the
// sample rate, block size and channel connections (any thread, read from the audio thread) and
// then calls OnReset and ProcessBlock.

#include <atomic>
#include <vector>

#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugConstants.h"

namespace iplug {

// One channel configuration of the configuration's channel I/O text ("1-2": 1 in, 2 out).
struct IOConfig {
  int nIn = 0;
  int nOut = 0;
};

// Parses "1-1 1-2 2-2"; malformed entries are skipped.
std::vector<IOConfig> ParseChannelIO(const char* channelIOStr);

class IPlugProcessor {
 public:
  // The tail size a plug-in reports until it sets one, in samples.
  static constexpr int kDefaultTailSize = 0;

  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor() = default;

  // Audio thread. inputs holds MaxNChannels(kInput) writable, distinct buffers (an unconnected
  // one holds silence), outputs MaxNChannels(kOutput) buffers; each has at least nFrames
  // samples. The default copies the connected inputs to the outputs.
  virtual void ProcessBlock(sample** inputs, sample** outputs, int nFrames);
  // Called when the sample rate, block size or connections may have changed.
  virtual void OnReset() {}

  // 0 or less while the host has not set one.
  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  int GetLatency() const { return mLatency; }
  int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
  void SetTailSize(int tailSize) { mTailSize.store(tailSize, std::memory_order_relaxed); }

  int NChannelsConnected(ERoute direction) const;
  bool IsChannelConnected(ERoute direction, int channel) const {
    return channel >= 0 && channel < NChannelsConnected(direction);
  }
  // Channels of the largest configuration in that direction.
  int MaxNChannels(ERoute direction) const;
  int NIOConfigs() const { return int(mIOConfigs.size()); }
  const IOConfig& GetIOConfig(int idx) const { return mIOConfigs.at(size_t(idx)); }
  bool LegalIO(int nIn, int nOut) const;

  // ---- called by the host / format wrapper ----
  void SetSampleRate(double sampleRate) {
    mSampleRate.store(sampleRate, std::memory_order_relaxed);
  }
  void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }
  // Clamped to 0 .. MaxNChannels(direction).
  void SetChannelConnections(ERoute direction, int nConnected);

 private:
  std::vector<IOConfig> mIOConfigs;
  int mMaxIn = 0;
  int mMaxOut = 0;
  int mLatency = 0;
  std::atomic<double> mSampleRate{0.0};
  std::atomic<int> mBlockSize{0};
  std::atomic<int> mTailSize{kDefaultTailSize};
  std::atomic<int> mConnectedIn{0};
  std::atomic<int> mConnectedOut{0};
};

}  // namespace iplug
