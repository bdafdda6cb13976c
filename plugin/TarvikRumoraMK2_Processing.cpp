// Block processing (audio thread): channel layout, parameter smoothing, throttled position
// pushes, the dry copy and input meter, the engine's renderer and the equal-power dry/wet mix.
// The whole block runs with subnormal numbers flushed to zero.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plugin/ScopedFlushDenormals.h"
#include "plugin/TarvikRumoraMK2.h"

namespace {

// Smallest change of a normalised coordinate, of the head rotation (degrees) and of the head
// width (metres) that counts as a movement worth a new trace.
constexpr double kPositionThreshold = 0.0015;
constexpr double kRotationThreshold = 0.2;
constexpr double kWidthThreshold = 0.001;

// Shortest interval between two position pushes: 50 ms of audio, at least 32 samples.
constexpr double kSpatialPushInterval = 0.05;
constexpr int kMinSpatialPushSamples = 32;

// Time constant of the input meter's decay, in seconds.
constexpr float kMeterDecaySeconds = 0.08f;

// Glides follow one curve in time at every rate and block size: mSmoothCoeff of the remaining
// distance per 64 samples at 48 kHz (90 % of the way in 0.305 s, -40 dB in 0.61 s).
constexpr double kGlideStepsPerSecond = 48000.0 / 64.0;

bool Moved(double current, double snapshot, double threshold) {
  return std::abs(current - snapshot) > threshold;
}

// One step of a glide: x moves the share k of the way to its target. A value that is not finite
// (after a non-finite target or an overflow) restarts at its target instead of staying stuck.
// A glide that no longer moves (the step is lost in rounding) or is within the smallest normal
// double of its target ends on the target: a gain gliding to 0 would otherwise stay subnormal
// for good, and a gain gliding to 1 one step of rounding short of it.
double SmoothingStep(double current, double target, double k) {
  const double next = current + (target - current) * k;
  if (!std::isfinite(next) || next == current ||
      std::abs(target - next) < std::numeric_limits<double>::min())
    return target;
  return next;
}

// io[i] = dry[i] x dry gain + io[i] x wet gain. While a gain glides it moves in a straight line
// from its value at the end of the previous block (start) to its value at the end of this one
// (end), reaching end on the last sample, so the glide makes no step at block boundaries.
void MixDryWet(const double* dry, double* io, int nFrames, double dryStart, double dryEnd,
               double wetStart, double wetEnd) {
  if (dryStart == dryEnd && wetStart == wetEnd) {
    for (int i = 0; i < nFrames; ++i) io[i] = dry[i] * dryEnd + io[i] * wetEnd;
    return;
  }
  const double dryDelta = dryEnd - dryStart;
  const double wetDelta = wetEnd - wetStart;
  const double n = static_cast<double>(nFrames);
  for (int i = 0; i < nFrames; ++i) {
    const double t = static_cast<double>(i + 1) / n;
    io[i] = dry[i] * (dryStart + dryDelta * t) + io[i] * (wetStart + wetDelta * t);
  }
}

}  // namespace

int TarvikRumoraMK2::sampleRateForEngine() const {
  const double rate = GetSampleRate();
  if (!(rate > 0.0)) return 44100;
  if (rate >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(rate);
}

bool TarvikRumoraMK2::updateChannelLayout() {
  const int nIn = NChannelsConnected(iplug::kInput);
  const int nOut = NChannelsConnected(iplug::kOutput);
  EChannelLayout layout = kStereoToStereo;
  if (nIn == 1 && nOut == 1)
    layout = kMonoToMono;
  else if (nIn == 1 && nOut == 2)
    layout = kMonoToStereo;

  // The input count steers the dry copy; it can change within one layout (0 to 2 inputs).
  mLayoutInputChannels = nIn;
  if (layout == mChannelLayout.load() && mLayoutConfigured) return false;
  mChannelLayout = layout;
  mLayoutConfigured = true;
  configureAdvancedRoomForLayout(layout);
  return true;
}

double TarvikRumoraMK2::glideShare(int nFrames) const {
  const double rate = std::max(mSampleRateInt.load(), 1);
  const double steps = static_cast<double>(nFrames) * (kGlideStepsPerSecond / rate);
  // 1 - (1 - mSmoothCoeff)^steps, accurate also for the tiny shares of one-sample blocks.
  return -std::expm1(steps * std::log1p(-mSmoothCoeff));
}

void TarvikRumoraMK2::applySmoothing(int nFrames) {
  // No time passes in an empty block (hosts send them to deliver parameter changes).
  if (nFrames <= 0) return;
  const double k = glideShare(nFrames);
  auto step = [k](RelaxedAtomic<double>& current, double target) {
    current = SmoothingStep(current.load(), target, k);
  };
  auto stepPlain = [k](double& current, double target) {
    current = SmoothingStep(current, target, k);
  };

  stepPlain(mDryGain, mDryTarget);
  stepPlain(mWetGain, mWetTarget);
  for (int s = 0; s < 2; ++s)
    for (int c = 0; c < 3; ++c) step(mSourceCurrent[s][c], mSourceTarget[s][c]);
  for (int m = 0; m < 2; ++m)
    for (int c = 0; c < 3; ++c) step(mMicCurrent[m][c], mMicTarget[m][c]);
  for (int c = 0; c < 3; ++c) step(mHeadCurrent[c], mHeadTarget[c]);
  step(mHeadRotationCurrent, mHeadRotationTarget);
  step(mHeadWidthCurrent, mHeadWidthTarget);
}

void TarvikRumoraMK2::syncSpatialParamsToSimulation(int nFrames) {
  if (nFrames <= 0) return;
  if (mSpatialCountdown > 0) {
    const int left = mSpatialCountdown - nFrames;
    mSpatialCountdown = left;
    if (left > 0) return;
  }

  const double W = plainValue(kRoomWidth);
  const double D = plainValue(kRoomDepth);
  const double H = plainValue(kRoomHeight);
  if (W <= 0.0 || D <= 0.0 || H <= 0.0) return;

  const ARS_ListenerMode mode = mRoom.GetListenerMode();
  if (!mSpatialDirty) {
    bool moved = false;
    for (int s = 0; s < 2 && !moved; ++s)
      for (int c = 0; c < 3 && !moved; ++c)
        moved = Moved(mSourceCurrent[s][c], mSpatialSnapshot[3 * s + c], kPositionThreshold);
    if (!moved && mode == ARS_LISTENER_BINAURAL) {
      for (int c = 0; c < 3 && !moved; ++c)
        moved = Moved(mHeadCurrent[c], mSpatialSnapshot[12 + c], kPositionThreshold);
      moved = moved || Moved(mHeadRotationCurrent, mSpatialSnapshot[15], kRotationThreshold) ||
              Moved(mHeadWidthCurrent, mSpatialSnapshot[16], kWidthThreshold);
    } else if (!moved) {
      for (int m = 0; m < 2 && !moved; ++m)
        for (int c = 0; c < 3 && !moved; ++c)
          moved = Moved(mMicCurrent[m][c], mSpatialSnapshot[6 + 3 * m + c], kPositionThreshold);
    }
    if (!moved) return;
  }

  for (int s = 0; s < 2; ++s)
    mRoom.SetSourcePosition(s, mSourceCurrent[s][0] * W, mSourceCurrent[s][1] * D,
                            mSourceCurrent[s][2] * H);
  pushListenersToEngine(mode, W, D, H);
  mRoom.UpdateRays();

  takeSpatialSnapshot();
  mSpatialDirty = false;
  mSpatialCountdown = std::max(static_cast<int>(std::lround(mSampleRateInt * kSpatialPushInterval)),
                               kMinSpatialPushSamples);
}

void TarvikRumoraMK2::reserveDryBuffers(int nFrames) {
  if (nFrames <= 0) return;
  const size_t n = static_cast<size_t>(nFrames);
  if (mDryL.size() < n) mDryL.resize(n);
  if (mDryR.size() < n) mDryR.resize(n);
}

void TarvikRumoraMK2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames) {
  const ScopedFlushDenormals flushDenormals;
  if (nFrames < 0) nFrames = 0;

  // A new layout leaves the engine with a batch traced for the old listener arrangement.
  if (updateChannelLayout()) updateAdvancedRoomSimulation();
  const double dryStart = mDryGain;
  const double wetStart = mWetGain;
  applySmoothing(nFrames);
  syncSpatialParamsToSimulation(nFrames);

  const int nOut = NChannelsConnected(iplug::kOutput);
  mLastOutputChannels = nOut;
  mLastBlockSize = GetBlockSize();
  const bool stereoOut = nOut >= 2;

  if (nFrames > 0) {
    // Sized in OnReset for the announced block size; grows here only for a longer block.
    const size_t n = static_cast<size_t>(nFrames);
    if (mDryL.size() < n) mDryL.resize(n);
    if (stereoOut && mDryR.size() < n) mDryR.resize(n);

    std::memcpy(mDryL.data(), inputs[0], n * sizeof(double));
    if (stereoOut) {
      // A mono input feeds both dry channels.
      const double* right = mLayoutInputChannels >= 2 ? inputs[1] : inputs[0];
      std::memcpy(mDryR.data(), right, n * sizeof(double));
    }

    float blockPeak = 0.0f;
    auto scanPeak = [&blockPeak, nFrames](const std::vector<double>& channel) {
      for (int i = 0; i < nFrames; ++i) {
        const float a = std::abs(static_cast<float>(channel[static_cast<size_t>(i)]));
        if (a > blockPeak && std::isfinite(a)) blockPeak = a;
      }
    };
    scanPeak(mDryL);
    if (stereoOut) scanPeak(mDryR);

    const double hostRate = GetSampleRate();
    const float rate = hostRate > 0.0 ? static_cast<float>(hostRate) : 44100.0f;
    const float decay = std::exp(static_cast<float>(nFrames) / (rate * -kMeterDecaySeconds));
    mMeterPeak = std::max(decay * mMeterPeak, std::min(blockPeak, 1.0f));
    mMeterValue = mMeterPeak;
  }

  // The engine reads the dry input and overwrites the buffers with the reflections alone.
  mRoom.Process(inputs, inputs, nFrames);

  if (nFrames > 0) {
    MixDryWet(mDryL.data(), inputs[0], nFrames, dryStart, mDryGain, wetStart, mWetGain);
    if (stereoOut)
      MixDryWet(mDryR.data(), inputs[1], nFrames, dryStart, mDryGain, wetStart, mWetGain);
  }

  for (int c = 0; c < std::min(nOut, 2); ++c)
    if (outputs[c] != inputs[c])
      std::memcpy(outputs[c], inputs[c], static_cast<size_t>(nFrames) * sizeof(double));
}

void TarvikRumoraMK2::OnReset() {
  const double hostRate = GetSampleRate();
  const double rate = hostRate > 0.0 ? hostRate : 44100.0;
  reserveDryBuffers(GetBlockSize());

  if (mLayoutConfigured && rate == static_cast<double>(mSampleRateInt.load()) &&
      GetBlockSize() == mLastBlockSize &&
      NChannelsConnected(iplug::kOutput) == mLastOutputChannels &&
      NChannelsConnected(iplug::kInput) == mLayoutInputChannels)
    return;

  mSampleRateInt = sampleRateForEngine();
  mRoom.SetSampleRate(static_cast<double>(mSampleRateInt.load()));
  updateChannelLayout();
  updateAdvancedRoomSimulation();
  if (GetHost() == iplug::kHostLogic) SetTailSize(kLogicTailSize);
}
