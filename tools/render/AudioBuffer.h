#pragma once

// Planar audio in memory: one vector of samples per channel.

#include <cstdint>
#include <vector>

namespace tarvik::render {

struct AudioBuffer {
  int sampleRate = 0;                     // Hz
  std::vector<std::vector<double>> data;  // [channel][frame], full scale = 1.0

  int Channels() const { return static_cast<int>(data.size()); }
  int64_t Frames() const { return data.empty() ? 0 : static_cast<int64_t>(data[0].size()); }
};

}  // namespace tarvik::render
