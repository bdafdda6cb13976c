/*
 * Parses the channel I/O text into configurations and supplies the default audio processing. The
 * constructor takes the largest input and output counts of the parsed configurations and starts
 * with that many channels connected. ProcessBlock passes inputs through to outputs.
 */
#include "platform/iplug/IPlugProcessor.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

namespace iplug {

std::vector<IOConfig> ParseChannelIO(const char* channelIOStr) {
  std::vector<IOConfig> configs;
  std::istringstream words(channelIOStr ? channelIOStr : "");
  std::string word;
  while (words >> word) {
    const auto dash = word.find('-');
    // Rejects a word without a dash or with an empty side, such as "-2" or "1-".
    if (dash == std::string::npos || dash == 0 || dash + 1 >= word.size()) continue;
    const std::string in = word.substr(0, dash), out = word.substr(dash + 1);
    // With at most two digits, all checked below, stoi always gets a valid number in int range.
    if (in.size() > 2 || out.size() > 2) continue;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(in.begin(), in.end(), isDigit) ||
        !std::all_of(out.begin(), out.end(), isDigit))
      continue;
    configs.push_back({std::stoi(in), std::stoi(out)});
  }
  return configs;
}

IPlugProcessor::IPlugProcessor(const Config& config)
    : mIOConfigs(ParseChannelIO(config.channelIOStr)), mLatency(config.latency) {
  for (const auto& io : mIOConfigs) {
    mMaxIn = std::max(mMaxIn, io.nIn);
    mMaxOut = std::max(mMaxOut, io.nOut);
  }
  mConnectedIn.store(mMaxIn);
  mConnectedOut.store(mMaxOut);
}

void IPlugProcessor::ProcessBlock(sample** inputs, sample** outputs, int nFrames) {
  const int nOut = NChannelsConnected(kOutput);
  // nIn is at least 1, so the index below stays non-negative when no input is connected. The input
  // buffers still exist then and hold silence.
  const int nIn = std::max(1, NChannelsConnected(kInput));
  for (int c = 0; c < nOut && nFrames > 0; ++c) {
    // Without any input configuration every connected output is silenced.
    if (mMaxIn == 0) {
      std::memset(outputs[c], 0, sizeof(sample) * size_t(nFrames));
      continue;
    }
    // Outputs beyond the inputs reuse the last usable input. With 1 input and 2 outputs, min(1,
    // min(1, 1) - 1) is 0 for output 1, so both outputs copy input 0.
    const sample* in = inputs[std::min(c, std::min(nIn, mMaxIn) - 1)];
    // When the host processes in place, output and input are the same buffer and nothing is
    // copied.
    if (outputs[c] != in) std::memcpy(outputs[c], in, sizeof(sample) * size_t(nFrames));
  }
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const {
  return direction == kInput ? mConnectedIn.load(std::memory_order_relaxed)
                             : mConnectedOut.load(std::memory_order_relaxed);
}

int IPlugProcessor::MaxNChannels(ERoute direction) const {
  return direction == kInput ? mMaxIn : mMaxOut;
}

bool IPlugProcessor::LegalIO(int nIn, int nOut) const {
  return std::any_of(mIOConfigs.begin(), mIOConfigs.end(),
                     [&](const IOConfig& io) { return io.nIn == nIn && io.nOut == nOut; });
}

void IPlugProcessor::SetChannelConnections(ERoute direction, int nConnected) {
  const int n = std::clamp(nConnected, 0, MaxNChannels(direction));
  (direction == kInput ? mConnectedIn : mConnectedOut).store(n, std::memory_order_relaxed);
}

}  // namespace iplug
