#pragma once

// The embedded demo: a few seconds of dry material synthesised in code (percussive hits and a
// plucked tone), so a render needs no audio file. Deterministic: the same samples every call.

#include "tools/render/AudioBuffer.h"

namespace tarvik::render {

inline constexpr int kDemoSampleRate = 48000;
inline constexpr int kDemoChannels = 2;

// Stereo, kDemoSampleRate, about 4 s, peak at -3 dBFS.
AudioBuffer MakeDemoSignal();

}  // namespace tarvik::render
