// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against: parameter blocks and identifiers.
#pragma once

namespace Dsp {

// Identifiers by which a parameter is addressed, whatever its place in a design's block.
enum ParamID {
  idSampleRate = 0,   // Hz
  idFrequency = 1,    // Hz (cut-off, corner or centre)
  idQ = 2,            //
  idBandwidth = 3,    // octaves
  idBandwidthHz = 4,  // Hz
  idGain = 5,         // dB
  idSlope = 6,        // shelf slope
  idOrder = 7,        // Butterworth order
};

enum Kind {
  kindLowPass,
  kindHighPass,
  kindBandPass,
  kindBandStop,
  kindLowShelf,
  kindHighShelf,
  kindBandShelf,
  kindOther,
};

constexpr int maxParameters = 8;

// A design's parameter values in the design's own order; value 0 is always the sample rate.
struct Params {
  double value[maxParameters] = {};

  double& operator[](int index) { return value[index]; }
  const double& operator[](int index) const { return value[index]; }
};

// Where a parameter sits in a design's block and its default value.
struct ParamInfo {
  ParamID id;
  double defaultValue;
};

}  // namespace Dsp
