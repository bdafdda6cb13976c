/*
 * Owns an ordered list of eqBand objects, creates each with the current sample rate and fixed
 * defaults, and runs the enabled ones in series over one in-place block. Pointers from addBand and
 * getBand become invalid once removeBand or removeAllBands destroys their band.
 */
#include "equalizer.h"

equalizer::equalizer(int numBands) {
  for (int i = 0; i < numBands; ++i) addBand();
}

equalizer::~equalizer() = default;

eqBand* equalizer::addBand() {
  auto band = std::make_unique<eqBand>();
  band->SetSampleRate(mSampleRate);
  band->SetType(eqBand::kBandShelf);
  band->Enable(false);
  band->SetQ(1.0);
  band->SetFreq(1000);
  band->SetGainDB(0.0);
  mBands.push_back(std::move(band));
  return mBands.back().get();
}

void equalizer::removeBand(int index) {
  if (index < 0 || index >= getNumBands()) return;
  mBands.erase(mBands.begin() + index);
}

void equalizer::removeAllBands() {
  mBands.clear();
}

eqBand* equalizer::getBand(int index) {
  if (index < 0 || index >= getNumBands()) return nullptr;
  return mBands[index].get();
}

void equalizer::setSampleRate(int rate) {
  mSampleRate = rate;
  for (auto& band : mBands) band->SetSampleRate(rate);
}

void equalizer::process(double** channels, int n) {
  // Each enabled band filters the previous band's output.
  for (auto& band : mBands) {
    if (band->IsEnabled()) band->Process(channels, n);
  }
}
