/*
 * Turns room geometry in cm into two low-shelf gains and a reverb level, then applies them to
 * stereo blocks. Setters either retune the reverb's room size or rerun computeFilters. process
 * works in chunks of kMaxBlock frames: it shelves both channels, then the side signal, then adds
 * the scaled reverb tail to the dry frames, all in preallocated buffers.
 */
#include "roomResponse.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kThirtyDegrees = 0.5235987755982988;  // radians

Dsp::Params ShelfBlock(double rate, double frequency, double gainDb, double slope) {
  Dsp::Params p;
  p[0] = rate;
  p[1] = frequency;
  p[2] = gainDb;
  p[3] = slope;
  return p;
}
}  // namespace

// The buffers are sized once so processing allocates nothing; the frame buffers hold interleaved
// stereo, hence twice kMaxBlock.
roomResponse::roomResponse()
    : midSideScratch{std::vector<double>(kMaxBlock, 0.0), std::vector<double>(kMaxBlock, 0.0)},
      wetFrames(2 * kMaxBlock, 0.0),
      directFrames(2 * kMaxBlock, 0.0) {}

// Width and length only retune the reverb, in metres (cm / 100); the shelves keep the old geometry
// until computeFilters runs.
void roomResponse::setWidth(int cm) {
  width = cm;
  reverb.roomSize[1] = static_cast<double>(width) / 100.0;
  reverb.calcRoomModes();
}

void roomResponse::setLenght(int cm) {
  length = cm;
  reverb.roomSize[2] = static_cast<double>(length) / 100.0;
  reverb.calcRoomModes();
}

void roomResponse::setLstDistance(int cm) {
  lstDistance = cm;
  computeFilters();
}

void roomResponse::setSpkDistanceFromWall(int cm) {
  spkDistanceFromWall = cm;
  computeFilters();
}

void roomResponse::setSpkCutoff(int hz) {
  spkCutoff = hz;
  computeFilters();
}

void roomResponse::setRoomAmbience(double gain) {
  if (std::isfinite(gain)) roomAmbience = gain;
}

void roomResponse::setSamplerate(int fs) {
  if (fs <= 0) return;
  sampleRate = fs;
  reverb.setSamplerate(fs);
  reverb.linesPerGroup = 5;
  reverb.roomSize[0] = 3.0;
  reverb.calcRoomModes();
  reverb.roomSize[1] = static_cast<double>(width) / 100.0;
  reverb.calcRoomModes();
  reverb.roomSize[2] = static_cast<double>(length) / 100.0;
  reverb.calcRoomModes();
  reverb.branchGain = 0.612;
  reverb.feedback = 1.0;
  reverb.setHighAbsorption(0.7);  // low-pass at 5200 Hz
  reverb.setLowAbsorption(0.5);   // high-pass at 165 Hz
}

// A zero value returns here, before the divisions by the length and the geometry ratios below.
void roomResponse::computeFilters() {
  if (length == 0 || width == 0 || lstDistance == 0 || spkDistanceFromWall == 0 ||
      sampleRate == 0) {
    return;
  }
  const double w = width, l = length, d = lstDistance, s = spkDistanceFromWall;
  const double fs = sampleRate;
  sideShelf.setParams(ShelfBlock(fs, 400.0, -9.0, 0.7));
  roomGainShelf.setParams(ShelfBlock(fs, 40.0, 0.0, 0.7));

  // Loudspeakers on a 60-degree triangle whose sides span a third of the room length.
  const double x = w / 2.0 + (-0.33 * l) * std::tan(kThirtyDegrees);
  spkFromSide = static_cast<int>(x);
  const double h = w / 2.0 - x;

  // This is the listening angle in degrees, and r = min(60, theta) / 60. With d 300 and s 100,
  // theta is 25.5 and r is 0.425, so the side gain is 9 * (0.425 - 0.5) - 9 = -9.7 dB.
  const double theta = std::atan(h / (d - s)) * kDegreesPerRadian;
  const double r = std::min(60.0, theta) / 60.0;
  sideShelf.setParamById(Dsp::idGain, 9.0 * (r - 0.5) - 9.0);

  // In the same example, boundary is 3 * (1 - 100 / 200) = 1.5, angle is 2.3 and listener is 0
  // because d exceeds l / 2, so the room shelf gets 3.8 dB and reverbLevel is 0.82.
  const double boundary = 3.0 * (1.0 - std::min(0.4 * l, s) / (0.4 * l));
  const double angle = 4.0 * (1.0 - r);
  const double listener = 3.0 * (1.0 - std::min(l / 2.0, d) / (l / 2.0));
  reverbLevel = 0.1 + 0.9 * std::min(1.0, (d - s) / (l / 2.0));
  roomGainShelf.setParamById(Dsp::idGain, boundary + angle + listener);
}

void roomResponse::process(double** channels, int n) {
  if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr || n < 1) return;
  // The last pass takes the remainder: n 10000 runs 4096, 4096 and 1808 frames.
  for (int start = 0; start < n; start += kMaxBlock) {
    processChunk(channels[0] + start, channels[1] + start, std::min(kMaxBlock, n - start));
  }
}

void roomResponse::processChunk(double* left, double* right, int n) {
  // A non-finite sample would stay in the shelves' and the reverb's state for good.
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(left[i])) left[i] = 0.0;
    if (!std::isfinite(right[i])) right[i] = 0.0;
  }
  double* stereo[2] = {left, right};
  roomGainShelf.process(n, stereo);

  double* mid = midSideScratch[0].data();
  double* side = midSideScratch[1].data();
  for (int i = 0; i < n; ++i) {
    mid[i] = (left[i] + right[i]) * 0.5;
    side[i] = (left[i] - right[i]) * 0.5;
  }
  double* sideChannel[1] = {side};
  sideShelf.process(n, sideChannel);

  double* wet = wetFrames.data();
  double* direct = directFrames.data();
  for (int i = 0; i < n; ++i) {
    wet[2 * i] = direct[2 * i] = mid[i] + side[i];
    wet[2 * i + 1] = direct[2 * i + 1] = mid[i] - side[i];
  }
  reverb.process(wet, n);
  for (int k = 0; k < 2 * n; ++k) wet[k] = wet[k] * reverbLevel * roomAmbience + direct[k];
  for (int i = 0; i < n; ++i) {
    left[i] = wet[2 * i];
    right[i] = wet[2 * i + 1];
  }
}
