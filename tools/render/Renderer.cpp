#include "tools/render/Renderer.h"

#include <cmath>

namespace tarvik::render {

TailTracker::TailTracker(int sampleRate)
    : mQuietLimit(static_cast<int64_t>(std::llround(kTailQuietSeconds * sampleRate))),
      mMaxFrames(static_cast<int64_t>(std::llround(kMaxAutoTailSeconds * sampleRate))) {}

void TailTracker::Add(const double* const* channels, int numChannels, int64_t frames) {
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t frame = mSeen + i;
    if (frame >= mMaxFrames) break;
    for (int c = 0; c < numChannels; ++c) {
      // A non-finite sample counts as loud: it must not end the tail early.
      if (!(std::abs(channels[c][i]) < kTailThreshold)) {
        mKeep = frame + 1;
        break;
      }
    }
  }
  mSeen += frames;
}

bool TailTracker::Done() const {
  return mSeen >= mMaxFrames || mSeen - mKeep >= mQuietLimit;
}

int64_t TailTracker::KeepFrames() const {
  return std::min(mKeep, mMaxFrames);
}

bool RenderThroughPlugin(AudioSource&, AudioFileWriter&, const RenderRequest&, const ProgressFn&,
                         RenderResult&, std::string& error) {
  error = "the plug-in host is not available in this build";
  return false;
}

bool ListPresets(std::vector<std::string>&, std::string& error) {
  error = "no preset store is available in this build";
  return false;
}

}  // namespace tarvik::render
