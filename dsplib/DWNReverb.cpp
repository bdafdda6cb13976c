/*
 * Runs a stereo waveguide reverb in which each frame passes through an input all-pass bank, then
 * up to 70 pairs of delay lines that share one junction value, then an output all-pass bank.
 * setSamplerate sizes every line and sets up both banks. calcRoomModes sets each line's delay
 * period from roomSize, and the two absorption setters design each line's filters; all of these
 * must run before process. Inside process, branchOutLeft/Right carry each branch's last output
 * into the next frame, while outSum and branchIndex are scratch state that is reset every frame.
 */
#include "DWNReverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// Half of c gives each first axial mode directly: a 5 m side gives 171.5 / 5 = 34.3 Hz.
constexpr double kHalfSpeedOfSound = 171.5;  // m/s: c / 2 with c = 343 m/s
// Every line holds 2 s, which is 88200 samples at 44.1 kHz.
constexpr double kLineMs = 2000.0;
}  // namespace

// Visits all 140 lines: 60 axial, then 60 tangential, then 10 left and 10 right oblique lines.
template <typename Fn>
void DWNReverb::forEachLine(Fn&& fn) {
  for (SimpleDelay& line : axialLines) fn(line);
  for (SimpleDelay& line : tangentialLines) fn(line);
  for (SimpleDelay& line : obliqueLinesLeft) fn(line);
  for (SimpleDelay& line : obliqueLinesRight) fn(line);
}

void DWNReverb::setSamplerate(int fs) {
  // A rate of 0 or below would give unstable line filters; it changes nothing.
  if (fs <= 0) return;
  // prepare() resizes each buffer and resets its write position and fill count, but the filter
  // coefficients keep the old rate, so run the absorption setters again afterwards.
  sampleRate = fs;
  forEachLine([fs](SimpleDelay& line) { line.prepare(fs, kLineMs); });
  branchIndex = 0;
  const double rate = static_cast<double>(fs);
  for (int k = 0; k < kAllPassSections; ++k) {
    // Centres above Nyquist (low rates) make the kit's section pass-through.
    inputAllPass[k].Setup((150.0 + 895.0 * k) / rate, 0.5);
    // Centres step by 895 Hz: input sections run from 150 to 17155 Hz and output sections from 100
    // to 17105 Hz.
    outputAllPass[k].Setup((100.0 + 895.0 * k) / rate, 0.5);
  }
}

void DWNReverb::setHighAbsorption(double a) {
  // a = 0 gives 15000 Hz and a = 1 gives 1000 Hz; a above about 1.07 gives 0 Hz or less, which
  // switches the low-pass off.
  const double fc = 15000.0 - 14000.0 * a;
  forEachLine([fc](SimpleDelay& line) {
    line.lowpassHz = fc;
    line.highpassOn = line.highpassHz > 0.0;
    const double rate = static_cast<double>(line.sampleRate);
    // The limit uses each line's own rate: 21609 Hz at 44.1 kHz, so a = 0 stays on there.
    line.lowpassOn = fc > 0.0 && fc < 0.5 * rate * 0.98;
    if (line.lowpassOn) {
      line.lowpass.setLowpass(fc, rate);
    } else {
      line.lowpass.reset();
    }
  });
}

void DWNReverb::setLowAbsorption(double a) {
  // a = 0 gives 20 Hz, 0.5 gives 165 Hz and 1 gives 600 Hz, so for finite a the high-pass is on.
  const double fc = 580.0 * (a * a) + 20.0;
  forEachLine([fc](SimpleDelay& line) {
    line.highpassHz = fc;
    const double rate = static_cast<double>(line.sampleRate);
    // Both setters refresh both switches from the stored cut-offs, so they can be called in either
    // order.
    line.lowpassOn = line.lowpassHz > 0.0 && line.lowpassHz < 0.5 * rate * 0.98;
    line.highpassOn = fc > 0.0;
    if (line.highpassOn) {
      line.highpass.setHighpass(fc, rate);
    } else {
      line.highpass.reset();
    }
  });
}

void DWNReverb::tuneLine(SimpleDelay& line, double frequency) {
  line.delayMs = 1000.0 / frequency;
  // Mode period in samples, halves away from zero. A period that cannot be represented
  // (a room dimension of 0, negative or not finite) means "no period".
  const double period = std::round(static_cast<double>(line.sampleRate) * line.delayMs / 1000.0);
  // Example: 34.3 Hz gives 29.15 ms, which is 1285.7 samples at 44100 Hz and rounds to 1286;
  // larger values are clamped to the uint32 range.
  uint32_t p = 0;
  if (std::isfinite(period) && period > 0.0) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<uint32_t>::max());
    p = static_cast<uint32_t>(std::min(period, kMax));
  }
  // processSample reads clearInterval as the delay length; 0 makes it read the slot about to be
  // overwritten.
  line.clearInterval = p;
  line.clearCountdown = p;
}

void DWNReverb::calcRoomModes() {
  const double lx = roomSize[0], ly = roomSize[1], lz = roomSize[2];
  const double fx = kHalfSpeedOfSound / lx;
  const double fy = kHalfSpeedOfSound / ly;
  const double fz = kHalfSpeedOfSound / lz;
  // Example: 5 m by 4 m gives 171.5 * sqrt(0.04 + 0.0625) ≈ 54.9 Hz.
  const double fyz = kHalfSpeedOfSound * std::sqrt(1.0 / (ly * ly) + 1.0 / (lz * lz));
  const double fxz = kHalfSpeedOfSound * std::sqrt(1.0 / (lx * lx) + 1.0 / (lz * lz));
  const double fxy = kHalfSpeedOfSound * std::sqrt(1.0 / (lx * lx) + 1.0 / (ly * ly));
  const double axial[3] = {fx, fy, fz};
  const double tangential[3] = {fyz, fxz, fxy};
  // All 10 lines of a group share one frequency; tangential group g takes the two dimensions other
  // than g.
  for (int g = 0; g < 3; ++g) {
    for (int j = 0; j < 10; ++j) {
      tuneLine(axialLines[10 * g + j], axial[g]);
      tuneLine(axialLines[30 + 10 * g + j], axial[g]);
      tuneLine(tangentialLines[10 * g + j], tangential[g]);
      tuneLine(tangentialLines[30 + 10 * g + j], tangential[g]);
    }
  }
  for (int j = 0; j < 10; ++j) {
    const double n = static_cast<double>(j + 1);
    const double f = kHalfSpeedOfSound *
                     std::sqrt((n / lx) * (n / lx) + (n / ly) * (n / ly) + (n / lz) * (n / lz));
    tuneLine(obliqueLinesLeft[j], f);
    tuneLine(obliqueLinesRight[j], f);
  }
  // Old branch outputs would otherwise reach the junction at the new periods.
  std::fill(std::begin(branchOutLeft), std::end(branchOutLeft), 0.0);
  std::fill(std::begin(branchOutRight), std::end(branchOutRight), 0.0);
  outSum[0] = outSum[1] = 0.0;
}

void DWNReverb::process(double* frames, int n) {
  if (frames == nullptr || n < 1) return;
  const int samples = 2 * n;
  // A non-finite sample would stay in the all-pass state and the feedback network for good.
  for (int k = 0; k < samples; ++k) {
    if (!std::isfinite(frames[k])) frames[k] = 0.0;
  }
  for (auto& section : inputAllPass) section.ProcessII<double>(n, frames, 0);

  // Clamping keeps branch indices inside the 70-entry arrays; a value of 0 yields silence.
  const int lines = std::clamp(linesPerGroup, 0, kLinesPerGroupMax);
  const int branches = 7 * lines;
  // Twice the mean of the 2M incoming branch values: the lossless junction.
  const double junctionScale = branches > 0 ? 2.0 / (2.0 * branches) : 0.0;

  outSum[0] = outSum[1] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xL = frames[2 * i];
    const double xR = frames[2 * i + 1];
    double s = 0.0;
    for (int k = 0; k < branches; ++k) {
      // The decay is applied before the sum, so the junction and each branch's own subtraction
      // both see damped previous outputs.
      branchOutLeft[k] *= branchGain;
      branchOutRight[k] *= branchGain;
      s += branchOutLeft[k] + branchOutRight[k];
    }
    const double junction = s * junctionScale * feedback;

    outSum[0] = outSum[1] = 0.0;
    branchIndex = 0;
    auto runBranch = [&](SimpleDelay& left, SimpleDelay& right) {
      const int p = branchIndex++;
      // Each line receives the dry sample, minus its own damped last output, plus the shared
      // junction value.
      const double yL = left.processSample(xL - branchOutLeft[p] + junction);
      const double yR = right.processSample(xR - branchOutRight[p] + junction);
      branchOutLeft[p] = yL;
      branchOutRight[p] = yR;
      outSum[0] += yL;
      outSum[1] += yR;
    };
    for (int g = 0; g < 3; ++g) {
      for (int j = 0; j < lines; ++j)
        runBranch(axialLines[10 * g + j], axialLines[30 + 10 * g + j]);
    }
    for (int g = 0; g < 3; ++g) {
      for (int j = 0; j < lines; ++j) {
        runBranch(tangentialLines[10 * g + j], tangentialLines[30 + 10 * g + j]);
      }
    }
    for (int j = 0; j < lines; ++j) runBranch(obliqueLinesLeft[j], obliqueLinesRight[j]);
    branchIndex = 0;

    // The output is the mean of all branch outputs of this frame.
    frames[2 * i] = branches > 0 ? outSum[0] / branches : 0.0;
    frames[2 * i + 1] = branches > 0 ? outSum[1] / branches : 0.0;
  }

  for (auto& section : outputAllPass) section.ProcessII<double>(n, frames, 0);
}
