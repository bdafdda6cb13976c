// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against: Butterworth designs of orders 1 to MaxOrder,
// made from the analog prototype through the bilinear transform with prewarping.
#pragma once

#include "Biquad.h"
#include "Params.h"

namespace Dsp {
namespace Butterworth {

constexpr int kMaxSupportedOrder = 16;

// Sections of one Butterworth design; the kinds differ only in how they place poles and zeros.
class Cascade {
 public:
  int getNumStages() const { return m_numStages; }
  const BiquadBase& getStage(int index) const { return m_stages[index]; }

 protected:
  // Frequencies in Hz; gainDb only for the shelves; widthHz only for the band designs.
  void setupLowPass(int maxOrder, double order, double sampleRate, double freq);
  void setupHighPass(int maxOrder, double order, double sampleRate, double freq);
  void setupLowShelf(int maxOrder, double order, double sampleRate, double freq, double gainDb);
  void setupHighShelf(int maxOrder, double order, double sampleRate, double freq, double gainDb);
  void setupBandPass(int maxOrder, double order, double sampleRate, double centre, double widthHz);
  void setupBandShelf(int maxOrder, double order, double sampleRate, double centre, double widthHz,
                      double gainDb);

 private:
  enum class Shape { LowPass, HighPass, LowShelf, HighShelf };
  void setupLowKind(Shape shape, int maxOrder, double order, double sampleRate, double freq,
                    double gainDb);
  void setupBandKind(bool shelf, int maxOrder, double order, double sampleRate, double centre,
                     double widthHz, double gainDb);

  BiquadBase m_stages[kMaxSupportedOrder];
  int m_numStages = 0;
};

namespace Design {

// Parameter blocks: LowPass, HighPass (sample rate, order, frequency); LowShelf, HighShelf
// (sample rate, order, frequency, gain dB); BandPass (sample rate, order, centre, width Hz);
// BandShelf (sample rate, order, centre, width Hz, gain dB).

template <int MaxOrder>
struct LowPass : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 3;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindLowPass; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {{idSampleRate, 44100}, {idOrder, 2}, {idFrequency, 1000}};
    return t[i];
  }
  void applyParams(const Params& p) { setupLowPass(MaxOrder, p[1], p[0], p[2]); }
};

template <int MaxOrder>
struct HighPass : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 3;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindHighPass; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {{idSampleRate, 44100}, {idOrder, 2}, {idFrequency, 1000}};
    return t[i];
  }
  void applyParams(const Params& p) { setupHighPass(MaxOrder, p[1], p[0], p[2]); }
};

template <int MaxOrder>
struct LowShelf : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 4;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindLowShelf; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {
        {idSampleRate, 44100}, {idOrder, 2}, {idFrequency, 1000}, {idGain, 0}};
    return t[i];
  }
  void applyParams(const Params& p) { setupLowShelf(MaxOrder, p[1], p[0], p[2], p[3]); }
};

template <int MaxOrder>
struct HighShelf : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 4;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindHighShelf; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {
        {idSampleRate, 44100}, {idOrder, 2}, {idFrequency, 1000}, {idGain, 0}};
    return t[i];
  }
  void applyParams(const Params& p) { setupHighShelf(MaxOrder, p[1], p[0], p[2], p[3]); }
};

template <int MaxOrder>
struct BandPass : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 4;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindBandPass; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {
        {idSampleRate, 44100}, {idOrder, 2}, {idFrequency, 1000}, {idBandwidthHz, 1000}};
    return t[i];
  }
  void applyParams(const Params& p) { setupBandPass(MaxOrder, p[1], p[0], p[2], p[3]); }
};

template <int MaxOrder>
struct BandShelf : Cascade {
  static_assert(MaxOrder >= 1 && MaxOrder <= kMaxSupportedOrder);
  static constexpr int NumParams = 5;
  static constexpr int MaxStages = MaxOrder;
  static Kind getKind() { return kindBandShelf; }
  static ParamInfo getParamInfo(int i) {
    constexpr ParamInfo t[] = {{idSampleRate, 44100},
                               {idOrder, 2},
                               {idFrequency, 1000},
                               {idBandwidthHz, 1000},
                               {idGain, 0}};
    return t[i];
  }
  void applyParams(const Params& p) { setupBandShelf(MaxOrder, p[1], p[0], p[2], p[3], p[4]); }
};

}  // namespace Design
}  // namespace Butterworth
}  // namespace Dsp
