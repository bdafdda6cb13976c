#include "tools/render/DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tarvik::render {
namespace {

constexpr double kLengthSeconds = 4.0;
constexpr double kPeak = 0.70794578438413791;  // -3 dBFS

// Deterministic white noise in [-1, 1): a 32-bit linear congruential generator.
class Noise {
 public:
  explicit Noise(uint32_t seed) : mState(seed) {}
  double Next() {
    mState = mState * 1664525u + 1013904223u;
    return static_cast<double>(mState >> 8) / 8388608.0 - 1.0;
  }

 private:
  uint32_t mState;
};

// Adds a mono voice into the stereo buffer at `start` seconds, panned with equal power
// (pan 0 = left, 0.5 = centre, 1 = right).
void Mix(AudioBuffer& out, const std::vector<double>& voice, double start, double pan) {
  const double gl = std::cos(pan * std::numbers::pi / 2.0);
  const double gr = std::sin(pan * std::numbers::pi / 2.0);
  const auto first = static_cast<int64_t>(std::llround(start * out.sampleRate));
  for (size_t i = 0; i < voice.size(); ++i) {
    const int64_t n = first + static_cast<int64_t>(i);
    if (n >= out.Frames()) break;
    out.data[0][n] += gl * voice[i];
    out.data[1][n] += gr * voice[i];
  }
}

// A pitch-swept sine with a short noise click: a bass drum.
std::vector<double> Kick(int rate) {
  std::vector<double> v(static_cast<size_t>(0.5 * rate));
  Noise noise(7);
  double phase = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double freq = 48.0 + 110.0 * std::exp(-t / 0.03);
    phase += 2.0 * std::numbers::pi * freq / rate;
    const double click = t < 0.003 ? 0.4 * noise.Next() * (1.0 - t / 0.003) : 0.0;
    v[i] = std::sin(phase) * std::exp(-t / 0.16) + click;
  }
  return v;
}

// High-passed noise with a damped tone under it: a snare-like hit.
std::vector<double> Snare(int rate) {
  std::vector<double> v(static_cast<size_t>(0.35 * rate));
  Noise noise(11);
  double previous = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double n = noise.Next();
    const double bright = n - 0.6 * previous;
    previous = n;
    const double tone = std::sin(2.0 * std::numbers::pi * 185.0 * t) * std::exp(-t / 0.04);
    v[i] = 0.55 * bright * std::exp(-t / 0.06) + 0.5 * tone;
  }
  return v;
}

// A very short burst of differentiated noise: a closed hi-hat.
std::vector<double> Hat(int rate) {
  std::vector<double> v(static_cast<size_t>(0.08 * rate));
  Noise noise(23);
  double previous = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double n = noise.Next();
    v[i] = 0.3 * (n - previous) * std::exp(-t / 0.012);
    previous = n;
  }
  return v;
}

// A plucked string (a noise burst circulating in a damped, averaging delay loop).
std::vector<double> Pluck(int rate, double frequency, double seconds, uint32_t seed) {
  std::vector<double> v(static_cast<size_t>(seconds * rate));
  const auto period = static_cast<size_t>(std::lround(rate / frequency));
  std::vector<double> loop(period);
  Noise noise(seed);
  double smooth = 0.0;
  for (double& s : loop) {
    smooth = 0.5 * smooth + 0.5 * noise.Next();  // a softer attack than raw noise
    s = smooth;
  }
  size_t pos = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const size_t next = (pos + 1) % period;
    const double out = loop[pos];
    loop[pos] = 0.4985 * (loop[pos] + loop[next]);
    pos = next;
    // A 20 ms fade at the end keeps the cut-off click-free.
    const double remaining = static_cast<double>(v.size() - i) / rate;
    v[i] = out * std::min(1.0, remaining / 0.02);
  }
  return v;
}

}  // namespace

AudioBuffer MakeDemoSignal() {
  const int rate = kDemoSampleRate;
  AudioBuffer out;
  out.sampleRate = rate;
  out.data.assign(kDemoChannels,
                  std::vector<double>(static_cast<size_t>(kLengthSeconds * rate), 0.0));

  const auto kick = Kick(rate);
  const auto snare = Snare(rate);
  const auto hat = Hat(rate);
  for (double t : {0.0, 1.0, 2.0}) Mix(out, kick, t, 0.5);
  for (double t : {0.5, 1.5, 2.5}) Mix(out, snare, t, 0.42);
  for (double t : {0.25, 0.75, 1.25, 1.75, 2.25, 2.75}) Mix(out, hat, t, 0.65);

  struct Note {
    double start;
    double frequency;
    double pan;
  };
  const Note notes[] = {{0.0, 220.0, 0.3},
                        {0.75, 261.63, 0.7},
                        {1.5, 329.63, 0.3},
                        {2.25, 440.0, 0.7},
                        {3.0, 220.0, 0.5}};
  uint32_t seed = 101;
  for (const Note& note : notes) {
    // The last note is cut short so that the final hit stands alone.
    const double length = note.start < 3.0 ? 0.95 : 0.5;
    Mix(out, Pluck(rate, note.frequency, length, seed++), note.start, note.pan);
  }
  // An isolated hit near the end lets the room's decay be heard on its own.
  Mix(out, snare, 3.6, 0.5);

  double peak = 0.0;
  for (const auto& channel : out.data) {
    for (double s : channel) peak = std::max(peak, std::abs(s));
  }
  if (peak > 0.0) {
    for (auto& channel : out.data) {
      for (double& s : channel) s *= kPeak / peak;
    }
  }
  return out;
}

}  // namespace tarvik::render
