/*
 * Keeps, for each filter type and channel, a primary and a listen filter from the filter kit's
 * smoothed designs, plus a high-/low-pass pair for listening to the tilt; only the current type's
 * filters get values and run. Setters store a value and raise a flag, and DoSetFreq, DoSetQ and
 * DoSetGain push it, detuned per channel under analog emulation, into those filters. Process
 * applies pending flags first, then cleans samples, follows levels, filters and saturates.
 */
#include "eqBand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Butterworth.h"
#include "RBJ.h"

namespace {

namespace BW = Dsp::Butterworth::Design;
namespace RBJD = Dsp::RBJ::Design;
using FilterPtr = std::unique_ptr<Dsp::Filter>;

// One-channel smoothed Direct Form II design, so a stereo band keeps one object per channel; the
// transition length comes from InitFilters.
template <class D>
FilterPtr make(int transitionSamples) {
  return std::make_unique<Dsp::SmoothedFilterDesign<D, 1, Dsp::DirectFormII>>(transitionSamples);
}

// Factories of one type: the primary plays normally, the listen design in listen mode; for the
// tilt, filterStep plays a separate high-/low-pass pair instead.
struct TypeDesigns {
  FilterPtr (*primary)(int);
  FilterPtr (*listen)(int);
};

// Primary and listen design of each type, in the order of eqBand::EFilterType.
constexpr TypeDesigns kDesigns[eqBand::kNumFilterTypes] = {
    {make<RBJD::LowPass>, make<RBJD::HighPass>},    {make<BW::LowPass<8>>, make<BW::HighPass<8>>},
    {make<RBJD::HighPass>, make<RBJD::LowPass>},    {make<BW::HighPass<8>>, make<BW::LowPass<8>>},
    {make<RBJD::BandShelf>, make<RBJD::BandPass2>}, {make<BW::BandShelf<8>>, make<BW::BandPass<8>>},
    {make<RBJD::LowShelf>, make<RBJD::LowPass>},    {make<BW::LowShelf<8>>, make<BW::LowPass<8>>},
    {make<RBJD::HighShelf>, make<RBJD::HighPass>},  {make<BW::HighShelf<8>>, make<BW::HighPass<8>>},
    {make<RBJD::BandPass2>, make<RBJD::BandStop>},  {make<BW::BandPass<8>>, make<BW::BandPass<8>>},
    {make<RBJD::BandStop>, make<RBJD::BandPass2>},  {make<RBJD::AllPass>, make<RBJD::AllPass>},
    {make<RBJD::HighShelf>, make<RBJD::HighShelf>},
};

// Fixed corner of the tilt: DoSetFreq uses it instead of mFreq, also for the level followers'
// speed.
constexpr double kTiltFreq = 700;
constexpr double kTiltQ = 0.7;
// Level scale of the tilt: -G/2 dB for a shelf gain of G dB (ln 10 / 20 = 0.1151...).
constexpr double kDbToNeper = 0.1151292546497;
// tanh drive and make-up gain of the saturation; their product is 1.
constexpr double kSaturationDrive = 0.125893;
constexpr double kSaturationMakeUp = 7.94325339772664;

// Sets a parameter only on an existing filter that has it, so one call can serve designs with
// different parameter sets.
void setById(Dsp::Filter* f, int id, double value) {
  if (f != nullptr && f->findParamId(id) >= 0) f->setParamById(id, value);
}

}  // namespace

// Static: DoSetFreq, DoSetQ and DoSetGain of all eqBand objects wait on this one mutex.
std::mutex eqBand::mMutex;

eqBand::eqBand() {
  InitFilters();
}

eqBand::~eqBand() {
  DestroyFilters();
}

bool eqBand::isButterworth(EFilterType type) {
  return type == kLowPassButterworth || type == kHighPassButterworth ||
         type == kBandShelfButterworth || type == kLowShelfButterworth ||
         type == kHighShelfButterworth || type == kBandPassButterworth;
}

bool eqBand::hasQLike(const Dsp::Filter& f) {
  return f.findParamId(Dsp::idQ) >= 0 || f.findParamId(Dsp::idBandwidth) >= 0 ||
         f.findParamId(Dsp::idBandwidthHz) >= 0 || f.findParamId(Dsp::idSlope) >= 0;
}

bool eqBand::hasGain(const Dsp::Filter& f) {
  return f.findParamId(Dsp::idGain) >= 0;
}

// Creates filters only for channels below mNumChans but sets defaults on every slot that holds
// one; a count below 1 leaves all slots empty.
void eqBand::InitFilters() {
  std::lock_guard<std::mutex> lock(mFilterMutex);
  if (mNumChans > 0) {
    const int transition = static_cast<int>(std::floor(mSampleRate * 0.1));
    for (int c = 0; c < mNumChans; ++c) {
      for (int t = 0; t < kNumFilterTypes; ++t) {
        mFilters[t][c] = kDesigns[t].primary(transition);
        mListenFilters[t][c] = kDesigns[t].listen(transition);
      }
      mTiltListenHighPass[c] = make<RBJD::HighPass>(transition);
      mTiltListenLowPass[c] = make<RBJD::LowPass>(transition);
    }
  }
  // Value 1 is a provisional frequency for the RBJ designs (replaced before first use) and the
  // order for the Butterworth designs.
  for (int t = 0; t < kNumFilterTypes; ++t) {
    for (int c = 0; c < 2; ++c) {
      for (Dsp::Filter* f : {mFilters[t][c].get(), mListenFilters[t][c].get()}) {
        if (f == nullptr) continue;
        Dsp::Params p = f->getDefaultParams();
        p[0] = mSampleRate;
        p[1] = 8;
        f->setParams(p);
      }
    }
  }
  // The tilt listen pair starts at the tilt's frequency and Q; DoSetFreq moves it only while
  // listen mode is on.
  for (int c = 0; c < 2; ++c) {
    for (Dsp::Filter* f : {mTiltListenHighPass[c].get(), mTiltListenLowPass[c].get()}) {
      if (f == nullptr) continue;
      Dsp::Params p = f->getDefaultParams();
      p[0] = mSampleRate;
      p[2] = kTiltQ;
      p[1] = kTiltFreq;
      f->setParams(p);
    }
  }
  // Drift in percent, 0 .. 5 with the C library's RAND_MAX of 2^31 - 1.
  mDrift[0] = std::rand() / 429496729.4;
  mDrift[1] = std::rand() / 429496729.4;
  mOrder = 2;
  for (auto& typeFilters : mFilters) {
    for (auto& f : typeFilters) setById(f.get(), Dsp::idOrder, mOrder);
  }
  mFreqChanged = mQChanged = mGainChanged = true;
}

void eqBand::DestroyFilters() {
  // Every slot, whatever the channel count, so a changed count can neither leak nor double-free.
  for (int c = 0; c < 2; ++c) {
    for (int t = 0; t < kNumFilterTypes; ++t) {
      mFilters[t][c].reset();
      mListenFilters[t][c].reset();
    }
    mTiltListenHighPass[c].reset();
    mTiltListenLowPass[c].reset();
  }
}

// The rebuild also draws a new drift per channel; follower attack and release follow the new rate
// only at the next DoSetFreq.
void eqBand::SetSampleRate(int rate) {
  mSampleRate = rate > 0 ? rate : 44100;
  DestroyFilters();
  InitFilters();
  SetType(mType);
  mFreqChanged = mQChanged = mGainChanged = true;
  for (int c = 0; c < std::min(mNumChans, 2); ++c) {
    mFollower[c].sampleRate = mSampleRate;
    mPeak[c] = 0;
  }
}

// A count of 0 or less is stored as is; InitFilters then creates no filters and the DoSet methods
// only clear flags.
void eqBand::SetNumChans(int numChans) {
  const int limited = std::min(numChans, 2);
  if (limited == mNumChans) return;
  DestroyFilters();
  mNumChans = limited;
  InitFilters();
  SetType(mType);
}

// Each type has its own filter objects, so all three values are flagged for the next Process to
// push into the new type's filters.
void eqBand::SetType(EFilterType type) {
  if (type < 0 || type >= kNumFilterTypes) return;
  mType = type;
  mFreqChanged = mQChanged = mGainChanged = true;
}

// Pushed at once. With the tilt selected the filters stay at the tilt's frequency, but under
// analog emulation the detune step still comes from this value.
void eqBand::SetFreq(int freq) {
  if (freq == mFreq) return;
  mFreq = freq;
  mFreqChanged = true;
  DoSetFreq();
}

void eqBand::SetQ(double q) {
  if (std::isnan(q) || q == mQ) return;
  mQ = q;
  mQChanged = true;
  DoSetQ();
}

double eqBand::GetQ() const {
  const Dsp::Filter* f = mFilters[mType][0].get();
  return (f != nullptr && hasQLike(*f)) ? mQ : -999.0;
}

void eqBand::SetGainDB(double gainDB) {
  if (std::isnan(gainDB) || gainDB == mGainDB) return;
  mGainDB = gainDB;
  mGainChanged = true;
}

double eqBand::GetGainDB() const {
  const Dsp::Filter* f = mFilters[mType][0].get();
  return (f != nullptr && hasGain(*f)) ? mGainDB : -999.0;
}

void eqBand::SetOrder(int order) {
  mOrder = order;
  for (auto& typeFilters : mFilters) {
    for (auto& f : typeFilters) setById(f.get(), Dsp::idOrder, order);
  }
  mFreqChanged = mQChanged = mGainChanged = true;
}

// DoSetFreq touches listen filters only in listen mode, so switching re-applies every value to
// bring them level with the primaries.
void eqBand::SetHearOnlyFilter(bool hearOnlyFilter) {
  mHearOnlyFilter = hearOnlyFilter;
  mFreqChanged = mQChanged = mGainChanged = true;
  DoSetQ();
  DoSetFreq();
  DoSetGain();
}

void eqBand::SetSaturationAmount(double amount) {
  if (!std::isnan(amount)) mSaturationAmount = amount;
}

void eqBand::ResetState() {
  for (auto& f : mFilters[mType]) {
    if (f) f->reset();
  }
}

// Adds the drift in percent and 3 % per unit of peak level: value 1000, drift 2, peak 0.5 gives
// 1000 + 20 + 15 = 1035.
double eqBand::applyDetune(double value, int channel) const {
  if (!mAnalogEmulation) return value;
  return value + mDrift[channel] * value / 100 + 3 * (value / 100) * mPeak[channel];
}

void eqBand::DoSetFreq() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mNumChans < 1) {
    mFreqChanged = false;
    return;
  }
  const double reference = mType == kTilt ? kTiltFreq : mFreq;
  // Follower time constant, a thousandth of the reference period: at 1000 Hz and 44100 Hz the
  // coefficient exp(-1 / 0.0441) is about 1.4e-10, so the level tracks almost at once.
  const double t = (1 / std::max(1.0, reference)) / 1000;
  for (int c = 0; c < mNumChans; ++c) {
    mFollower[c].attack = mFollower[c].release = std::exp(-1 / (mFollower[c].sampleRate * t));
  }
  // 22049 Hz at 44100 Hz is capped to 20000; 32000 Hz gives 15999. Below a rate of 42 Hz this top
  // undercuts the 20 Hz floor and wins.
  const double top = std::min(mSampleRate * 0.5 - 1, 20000.0);
  for (int c = 0; c < mNumChans; ++c) {
    double f = mType == kTilt ? kTiltFreq : mFreq;
    if (mAnalogEmulation) {
      const double d = mFreq / 100.0;
      f = f + mDrift[c] * d + 3 * d * mPeak[c];
    }
    if (f < 20) f = 20;
    f = std::min(f, top);
    setById(mFilters[mType][c].get(), Dsp::idFrequency, f);
    if (mHearOnlyFilter) {
      if (mType == kTilt) {
        setById(mTiltListenHighPass[c].get(), Dsp::idFrequency, f);
        setById(mTiltListenLowPass[c].get(), Dsp::idFrequency, f);
      }
      // The tilt's listen entry (shown by GetMagAtFreq) is set like its primary.
      setById(mListenFilters[mType][c].get(), Dsp::idFrequency, f);
    }
  }
  mFreqChanged = false;
}

// Uses the first Q-like parameter the design has: Q as is, octave bandwidth derived from Q,
// bandwidth in Hz set to the band's frequency, or slope as is.
void eqBand::applyQ(Dsp::Filter& f, double qc, bool bandShelfLimit) const {
  if (f.findParamId(Dsp::idQ) >= 0) {
    f.setParamById(Dsp::idQ, qc);
  } else if (f.findParamId(Dsp::idBandwidth) >= 0) {
    const double x = f.getKind() == Dsp::kindBandPass ? 3 * qc : qc;
    // qc 0.707 gives b = 1 and log2(3), about 1.58 octaves; band-pass designs use three times Q
    // and come out narrower.
    const double b = 1 / (2 * x * x);
    double bw = std::log2(1 + b + std::sqrt(b));
    if (bandShelfLimit) {
      // Keep the band's edges between 1 Hz and the top frequency.
      const double b1 = std::max(bw, 1e-6);
      const double hi = std::min(mSampleRate * 0.5 - 1, 20000.0);
      const double fl = std::min(static_cast<double>(mFreq), hi);
      const double fc = std::max(fl, 1.0);
      // h is the ratio from centre to each edge: centre 10000 Hz, top 20000 Hz and 3 octaves give
      // h = 2.83 and an upper edge of 28284 Hz, so the width drops to 2 octaves.
      const double h = std::pow(2.0, b1 / 2);
      double r = b1;
      if (fl > 1 && fc / h < 1) r = std::min(2 * std::log2(fc), b1);
      if (hi > fc && h * fc > hi) r = std::min(2 * std::log2(hi / fc), r);
      bw = std::max(r, 1e-6);
    }
    f.setParamById(Dsp::idBandwidth, bw);
  } else if (f.findParamId(Dsp::idBandwidthHz) >= 0) {
    f.setParamById(Dsp::idBandwidthHz, mFreq);
  } else if (f.findParamId(Dsp::idSlope) >= 0) {
    f.setParamById(Dsp::idSlope, qc);
  }
}

// Each channel gets its own detuned Q, limited to 0.1 .. 8, on primary and listen filter; the tilt
// always uses kTiltQ.
void eqBand::DoSetQ() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mNumChans < 1) {
    mQChanged = false;
    return;
  }
  for (int c = 0; c < mNumChans; ++c) {
    double q = applyDetune(mQ, c);
    if (mType == kTilt) q = kTiltQ;
    const double qc = std::max(std::min(q, 8.0), 0.1);
    Dsp::Filter* primary = mFilters[mType][c].get();
    Dsp::Filter* listen = mListenFilters[mType][c].get();
    for (Dsp::Filter* f : {primary, listen}) {
      if (f != nullptr) applyQ(*f, qc, mType == kBandShelf);
    }
    if (isButterworth(mType) && std::isfinite(qc)) {
      // Butterworth types read Q as order: 2.6 gives 3, anything below 1.5 gives 1.
      const double order = std::max(1.0, std::round(qc));
      setById(primary, Dsp::idOrder, order);
      setById(listen, Dsp::idOrder, order);
    }
  }
  mQChanged = false;
}

void eqBand::DoSetGain() {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mNumChans < 1) {
    mGainChanged = false;
    return;
  }
  for (int c = 0; c < mNumChans; ++c) {
    double g = applyDetune(mGainDB, c);
    // The shelf gets twice the band gain and filterStep scales down by half the shelf gain: 6 dB
    // gives a 12 dB shelf and a -6 dB scale, so -6 dB below and +6 dB above the corner.
    if (mType == kTilt) g = 2 * g;
    setById(mFilters[mType][c].get(), Dsp::idGain, g);
    setById(mListenFilters[mType][c].get(), Dsp::idGain, g);
  }
  mGainChanged = false;
}

// Reads back channel 0's stored tilt gain, the doubled and possibly detuned value; 0 without that
// filter or parameter.
double eqBand::tiltGain() const {
  const Dsp::Filter* f = mFilters[kTilt][0].get();
  if (f == nullptr) return 0;
  const int i = f->findParamId(Dsp::idGain);
  return i >= 0 ? f->getParam(i) : 0;
}

// In listen mode the tilt plays its high-pass for a positive gain and its low-pass otherwise,
// without the level scale; other types play their listen design.
void eqBand::filterStep(int channel, double* samples, int n) {
  double* ch[] = {samples};
  if (mHearOnlyFilter) {
    Dsp::Filter* f = mType == kTilt ? (tiltGain() > 0 ? mTiltListenHighPass[channel].get()
                                                      : mTiltListenLowPass[channel].get())
                                    : mListenFilters[mType][channel].get();
    if (f != nullptr) f->process(n, ch);
    return;
  }
  Dsp::Filter* f = mFilters[mType][channel].get();
  if (f == nullptr) return;
  f->process(n, ch);
  if (mType == kTilt) {
    const double scale = std::exp(-0.5 * tiltGain() * kDbToNeper);
    for (int i = 0; i < n; ++i) samples[i] *= scale;
  }
}

// Pending values are pushed first, even for a null channels pointer; a null channel below the
// count leaves the whole block untouched.
void eqBand::Process(double** channels, int n) {
  if (mMute || !mEnabled) return;
  if (mFreqChanged) DoSetFreq();
  if (mQChanged) DoSetQ();
  if (mGainChanged) DoSetGain();
  if (channels == nullptr) return;
  // An empty block still re-applies the detuned values under analog emulation.
  n = std::max(n, 0);
  const int numChans = std::min(mNumChans, 2);
  for (int c = 0; c < numChans; ++c) {
    if (channels[c] == nullptr) return;
  }

  // A non-finite sample enters the filters as 0, so one bad sample cannot leave their state NaN.
  for (int c = 0; c < numChans; ++c) {
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(channels[c][i])) channels[c][i] = 0;
    }
  }

  // Each follower smooths |x| with one pole; mPeak keeps its highest level in this block.
  if (mAnalogEmulation) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < numChans; ++c) {
        LevelFollower& fl = mFollower[c];
        const double x = std::fabs(channels[c][i]);
        const double k = x > fl.level ? fl.attack : fl.release;
        fl.level = fl.level * k + (1 - k) * x;
        mPeak[c] = std::max(mPeak[c], fl.level);
      }
    }
    // That peak detunes gain, Q and frequency before this block is filtered, then is cleared so
    // the next block starts from 0.
    const Dsp::Filter* primary = mFilters[mType][0].get();
    if (primary != nullptr && hasGain(*primary)) DoSetGain();
    if (primary != nullptr && hasQLike(*primary) && mQ > -999.0) DoSetQ();
    DoSetFreq();
    for (int c = 0; c < numChans; ++c) mPeak[c] = 0;
  }

  if (numChans == 2) {
    double* l = channels[0];
    double* r = channels[1];
    // Mid and side replace left and right in place: L 1, R 0.5 give mid 0.75, side 0.25, and the
    // sum and difference below restore 1 and 0.5.
    const bool midSide = mSource == kMid || mSource == kSide;
    if (midSide) {
      for (int i = 0; i < n; ++i) {
        const double m = (l[i] + r[i]) * 0.5;
        const double s = (l[i] - r[i]) * 0.5;
        l[i] = m;
        r[i] = s;
      }
    }
    // Mid runs through channel 0's filters, side through channel 1's; the other part passes
    // unfiltered, and kStereo filters both channels.
    if (mSource != kSide) filterStep(0, l, n);
    if (mSource != kMid) filterStep(1, r, n);
    if (midSide) {
      if (mHearOnlyFilter) {
        if (mSource == kMid) {
          std::copy(l, l + n, r);
        } else {
          std::copy(r, r + n, l);
        }
      } else {
        for (int i = 0; i < n; ++i) {
          const double m = l[i], s = r[i];
          l[i] = m + s;
          r[i] = m - s;
        }
      }
    }
  } else {
    for (int c = 0; c < numChans; ++c) filterStep(c, channels[c], n);
  }

  // The curve is odd in x and even in the amount, so a negative amount acts like its absolute
  // value; amount 1 maps 1.0 to about 0.995.
  if (mSaturation && numChans >= 1) {
    const double a = mSaturationAmount;
    if (!std::isfinite(a)) return;
    for (int c = 0; c < numChans; ++c) {
      double* x = channels[c];
      for (int i = 0; i < n; ++i) {
        // For an amount near 0 the curve tends to x * drive * make-up, i.e. x.
        x[i] = std::fabs(a) < 1e-12
                   ? x[i] * kSaturationDrive * kSaturationMakeUp
                   : std::tanh(x[i] * kSaturationDrive * a) / a * kSaturationMakeUp;
      }
    }
  }
}

// Uses channel 0's filter of the current type (the listen design in listen mode) after applying
// pending values, so the curve matches what Process plays.
double eqBand::GetMagAtFreq(double freq, bool) {
  if (mMute || mFilters[mType][0] == nullptr || !mEnabled) return 1.0;
  double f = std::isnan(freq) ? 1.0 : std::max(freq, 1.0);
  f = std::min(f, std::min(mSampleRate * 0.5 - 1, 20000.0));
  if (mQChanged) DoSetQ();
  if (mFreqChanged) DoSetFreq();
  if (mGainChanged) DoSetGain();
  const Dsp::Filter* filter =
      mHearOnlyFilter ? mListenFilters[mType][0].get() : mFilters[mType][0].get();
  if (filter == nullptr) return 1.0;
  // The response takes a fraction of the rate: 1000 Hz at 44100 Hz is about 0.0227.
  const std::complex<double> r = filter->response(f / mSampleRate);
  double m = std::hypot(r.real(), r.imag());
  if (mType == kTilt) m *= std::exp(-0.5 * tiltGain() * kDbToNeper);
  return m;
}
