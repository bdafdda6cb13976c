#pragma once

// The render loop: drives the plug-in through OfflineHost as a host would and streams the
// result into an output file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/render/AudioFile.h"
#include "tools/render/RenderOptions.h"

namespace tarvik::render {

struct RenderRequest {
  Layout layout = Layout::kStereoToStereo;
  int blockSize = 512;
  std::optional<double> tailSeconds;  // none: until the tail falls below -90 dBFS, at most 10 s
  // A factory or user room preset, or "default" for every parameter at its default. None: the
  // plug-in keeps what its construction applied (the default preset starred in the editor).
  std::optional<std::string> preset;
  std::vector<std::pair<int, double>> parameters;  // index, plain value; applied in order
};

struct RenderResult {
  int64_t frames = 0;  // frames written
  int channels = 0;
  int sampleRate = 0;
  double peak = 0.0;           // largest absolute sample written
  double wallSeconds = 0.0;    // time the render took
  int64_t nonFiniteInput = 0;  // input samples that were NaN or infinite, fed as silence
  std::string preset;          // the room preset applied; empty when none was
  // Why the preset folder could not be used for the requested preset (the factory presets
  // were offered from memory), or empty.
  std::string presetWarning;
};

// Called on the rendering thread with the share done so far, 0 to 1.
using ProgressFn = std::function<void(double)>;

// Level below which the automatic tail ends: -90 dBFS.
inline constexpr double kTailThreshold = 3.1622776601683795e-5;
// Longest automatic tail, seconds.
inline constexpr double kMaxAutoTailSeconds = 10.0;
// The automatic tail ends once the output stayed below the threshold this long, seconds.
inline constexpr double kTailQuietSeconds = 1.0;

// Tracks where an automatic tail ends: after the last frame at or above the threshold, once
// kTailQuietSeconds of quiet follow it, or at kMaxAutoTailSeconds.
class TailTracker {
 public:
  explicit TailTracker(int sampleRate);
  // Feeds the next `frames` tail frames of every channel.
  void Add(const double* const* channels, int numChannels, int64_t frames);
  bool Done() const;
  // Frames of tail to keep: up to and including the last loud frame, within the limit.
  int64_t KeepFrames() const;
  int64_t SeenFrames() const { return mSeen; }

 private:
  int64_t mQuietLimit;
  int64_t mMaxFrames;
  int64_t mSeen = 0;
  int64_t mKeep = 0;
};

// Most frames a render of `inputFrames` frames writes: the input and the tail (the explicit
// one, else the longest automatic one).
int64_t MaxRenderFrames(int64_t inputFrames, int sampleRate,
                        const std::optional<double>& tailSeconds);

// Renders `input` through a new plug-in instance into `output` (already open, with the layout's
// output channel count and the input's sample rate). `output` is not committed here. Returns
// false with `error` set when a preset is unknown or reading or writing fails.
bool RenderThroughPlugin(AudioSource& input, AudioFileWriter& output, const RenderRequest& request,
                         const ProgressFn& progress, RenderResult& result, std::string& error);

// The room presets a new plug-in instance offers (factory and user presets, in the store's
// order). When the preset folder is unusable, `warning` says why and the factory presets it
// cannot provide are listed all the same: they need no file to be applied. False with `error`
// set when no plug-in can be created.
bool ListPresets(std::vector<std::string>& names, std::string& warning, std::string& error);

}  // namespace tarvik::render
