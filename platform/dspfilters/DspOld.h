// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against: the older kit's all-pass sections run in place on
// interleaved audio.
#pragma once

namespace DspOld {

// One second-order section with the state of up to kMaxChannels interleaved channels, processed
// in direct form II. A section that was never set up passes its input through.
class CascadeFilter {
 public:
  static constexpr int kMaxChannels = 2;

  // Filters `frames` interleaved frames of getNumChannels() samples in place; `skip` extra
  // samples between frames are left untouched (0: densely interleaved). State is kept between
  // calls.
  template <typename Sample>
  void ProcessII(int frames, Sample* data, int skip) {
    if (frames < 1 || data == nullptr) return;
    const int stride = m_numChannels + (skip > 0 ? skip : 0);
    for (int i = 0; i < frames; ++i) {
      Sample* frame = data + static_cast<long>(i) * stride;
      for (int c = 0; c < m_numChannels; ++c) {
        State& s = m_state[c];
        const double w = static_cast<double>(frame[c]) - m_a1 * s.v1 - m_a2 * s.v2;
        const double y = m_b0 * w + m_b1 * s.v1 + m_b2 * s.v2;
        s.v2 = s.v1;
        s.v1 = w;
        frame[c] = static_cast<Sample>(y);
      }
    }
  }

  void Reset();
  int getNumChannels() const { return m_numChannels; }

  double getB0() const { return m_b0; }
  double getB1() const { return m_b1; }
  double getB2() const { return m_b2; }
  double getA1() const { return m_a1; }
  double getA2() const { return m_a2; }

 protected:
  explicit CascadeFilter(int numChannels) : m_numChannels(numChannels) {}

  // Normalised coefficients: y = b0 w + b1 w1 + b2 w2 with w = x - a1 w1 - a2 w2.
  void SetCoefficients(double b0, double b1, double b2, double a1, double a2);

 private:
  struct State {
    double v1 = 0;
    double v2 = 0;
  };

  int m_numChannels;
  double m_b0 = 1;
  double m_b1 = 0;
  double m_b2 = 0;
  double m_a1 = 0;
  double m_a2 = 0;
  State m_state[kMaxChannels];
};

// Second-order all-pass: unit magnitude everywhere, phase -pi at the centre frequency.
class BiquadAp : public CascadeFilter {
 public:
  // `normalizedFrequency` is the centre as a fraction of the sample rate. A centre outside
  // (0, 0.5), a Q that is not positive or any non-finite value makes the section pass-through,
  // because the cookbook section would be unstable there. The state is kept.
  void Setup(double normalizedFrequency, double q);

 protected:
  explicit BiquadAp(int numChannels) : CascadeFilter(numChannels) {}
};

template <int Channels>
class BiquadAllPass : public BiquadAp {
  static_assert(Channels >= 1 && Channels <= CascadeFilter::kMaxChannels);

 public:
  BiquadAllPass() : BiquadAp(Channels) {}
};

}  // namespace DspOld
