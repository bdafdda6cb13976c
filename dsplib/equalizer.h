// A parametric equaliser: an ordered list of bands run in series, in place, over the same block.
#pragma once

#include <memory>
#include <vector>

#include "eqBand.h"

class equalizer {
 public:
  explicit equalizer(int numBands = 0);
  ~equalizer();

  // Adds a disabled band-shelf band at 1000 Hz, Q 1, 0 dB; the equaliser keeps ownership.
  eqBand* addBand();
  // A bad index is ignored.
  void removeBand(int index);
  void removeAllBands();
  // nullptr for a bad index.
  eqBand* getBand(int index);
  int getNumBands() const { return static_cast<int>(mBands.size()); }

  void setSampleRate(int rate);
  void process(double** channels, int n);

 private:
  std::vector<std::unique_ptr<eqBand>> mBands;
  int mSampleRate = 44100;
};
