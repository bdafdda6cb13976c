/*
 * Computes biquad coefficients itself for six of the band types. Each setter takes mFilterMutex,
 * stores a changed value (gain and Q only when they move by more than 0.001) and recomputes at
 * once; Process holds the same lock for a whole block. Types without a slot leave the audio
 * untouched, and a non-finite or unstable coefficient set is never stored.
 */
#include "eqBandRBJ.h"

#include <algorithm>
#include <cmath>

namespace {

// Slot 2 uses a peaking design for the band shelf; slot 5 and any other value get a band-pass.
std::unique_ptr<RBJ::BiquadFilter> makeFilter(int slot) {
  switch (slot) {
    case 0:
      return std::make_unique<RBJ::LowPass>();
    case 1:
      return std::make_unique<RBJ::HighPass>();
    case 2:
      return std::make_unique<RBJ::PeakingEQ>();
    case 3:
      return std::make_unique<RBJ::LowShelf>();
    case 4:
      return std::make_unique<RBJ::HighShelf>();
    default:
      return std::make_unique<RBJ::BandPass>();
  }
}

}  // namespace

eqBandRBJ::eqBandRBJ() {
  updateFilter();
}

eqBandRBJ::~eqBandRBJ() = default;

// Only even types up to kBandPass have a slot: 0, 2, 4, 6, 8, 10 map to 0 .. 5; Butterworth,
// band-stop, all-pass and tilt give -1.
int eqBandRBJ::slotOf(EFilterType type) {
  const int v = static_cast<int>(type);
  if (v < 0 || v > 10 || v % 2 != 0) return -1;
  return v / 2;
}

void eqBandRBJ::SetType(EFilterType type) {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  if (type == mType) return;
  mType = type;
  updateLocked();
}

void eqBandRBJ::SetSampleRate(int rate) {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  if (rate <= 0 || rate == mSampleRate) return;
  mSampleRate = rate;
  updateLocked();
}

void eqBandRBJ::SetFreq(int freq) {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  if (freq == mFreq) return;
  mFreq = freq;
  updateLocked();
}

// The negated test also rejects NaN.
void eqBandRBJ::SetGainDB(double gainDB) {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  if (!(std::fabs(gainDB - mGainDB) > 0.001)) return;
  mGainDB = gainDB;
  updateLocked();
}

void eqBandRBJ::SetQ(double q) {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  // Q must be above 0, which also rejects NaN, since alpha divides by 2Q.
  if (!(q > 0) || !(std::fabs(q - mQ) > 0.001)) return;
  mQ = q;
  updateLocked();
}

// Takes no lock and creates no filters; updateLocked makes them for the current slot.
void eqBandRBJ::SetNumChans(int numChans) {
  mNumChans = std::min(numChans, 2);
}

// Does nothing once mNeedsUpdate is false; updateLocked clears it.
void eqBandRBJ::updateFilter() {
  if (!mNeedsUpdate) return;
  std::lock_guard<std::mutex> lock(mFilterMutex);
  updateLocked();
}

void eqBandRBJ::updateLocked() {
  mNeedsUpdate = false;
  const int slot = slotOf(mType);
  if (slot < 0) return;
  for (auto& filter : mFilters[slot]) {
    if (!filter) filter = makeFilter(slot);
  }

  const double fs = mSampleRate;
  // Frequencies at or beyond Nyquist would put the poles outside the unit circle.
  if (fs / 2 - 1 < 1) return;
  const double f = std::clamp(static_cast<double>(mFreq), 1.0, fs / 2 - 1);
  // At 1000 Hz, 44100 Hz and Q 0.707: w0 0.1425, sin 0.1420, cos 0.9899, alpha 0.1004. 0 dB gives
  // A = 1, which makes the band shelf unity.
  const double w0 = f * 6.283185307179586 / fs;
  const double sn = std::sin(w0), cs = std::cos(w0);
  const double alpha = sn / (mQ + mQ);
  const double A = std::pow(10.0, mGainDB / 40);

  double a0 = 1, a1 = 0, a2 = 0, b0 = 1, b1 = 0, b2 = 0;
  switch (mType) {
    case kLowPass:
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      b0 = 0.5 * (1 - cs), b1 = 1 - cs, b2 = 0.5 * (1 - cs);
      break;
    case kHighPass:
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      b0 = 0.5 * (1 + cs), b1 = -(1 + cs), b2 = 0.5 * (1 + cs);
      break;
    case kBandShelf:
      a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
      b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
      break;
    case kLowShelf:
    case kHighShelf: {
      // Shelves limit Q to 0.1 .. 10 in their own slope term.
      const double qs = std::max(std::min(mQ, 10.0), 0.1);
      const double sq = (std::sqrt(A) / qs) * sn;
      if (mType == kLowShelf) {
        a0 = (A + 1) + (A - 1) * cs + sq, a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - sq;
        b0 = A * ((A + 1) - (A - 1) * cs + sq), b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - sq);
      } else {
        a0 = (A + 1) - (A - 1) * cs + sq, a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - sq;
        b0 = A * ((A + 1) + (A - 1) * cs + sq), b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - sq);
      }
      break;
    }
    case kBandPass:
      a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
      b0 = 0.5 * sn, b1 = 0, b2 = -0.5 * sn;
      break;
  }
  const double c[5] = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  // A set that is not finite or not strictly stable (an infinite gain or Q) is not stored: the
  // filters keep their previous coefficients.
  for (double v : c) {
    if (!std::isfinite(v)) return;
  }
  // The 1000 Hz low-pass above has a1 -1.799 and a2 0.817; 1.799 < 1.817, so it passes.
  if (!(std::fabs(c[4]) < 1 && std::fabs(c[3]) < 1 + c[4])) return;
  for (auto& filter : mFilters[slot]) {
    filter->b0 = c[0];
    filter->b1 = c[1];
    filter->b2 = c[2];
    filter->a1 = c[3];
    filter->a2 = c[4];
  }
}

// The lock spans the whole block, so a setter on another thread waits until it is done.
void eqBandRBJ::Process(double** channels, int n) {
  if (!mEnabled || mMute) return;
  updateFilter();
  std::lock_guard<std::mutex> lock(mFilterMutex);
  const int numChans = mNumChans;
  const int slot = slotOf(mType);
  if (numChans < 1 || slot < 0 || channels == nullptr) return;
  for (int c = 0; c < numChans; ++c) {
    RBJ::BiquadFilter* filter = mFilters[slot][c].get();
    double* x = channels[c];
    if (filter == nullptr || x == nullptr) continue;
    for (int i = 0; i < n; ++i) {
      // A non-finite sample enters as 0, so one bad sample cannot leave the history NaN for good.
      const double in = std::isfinite(x[i]) ? x[i] : 0.0;
      x[i] = filter->processSample(in);
    }
  }
}
