// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against: the polymorphic filter, the immediate and the
// smoothed filter classes.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

#include "Biquad.h"
#include "Params.h"

namespace Dsp {

// A design D used with FilterDesign or SmoothedFilterDesign provides:
//   static constexpr int NumParams;            values in its block, sample rate included
//   static constexpr int MaxStages;            most sections it ever uses
//   static ParamInfo getParamInfo(int index);  identifier and default of value `index`
//   static Kind getKind();
//   void applyParams(const Params&);           recomputes its sections
//   int getNumStages() const;
//   const BiquadBase& getStage(int index) const;

// Base of every filter: parameters, response and in-place processing of separate channels.
class Filter {
 public:
  virtual ~Filter() = default;

  virtual Kind getKind() const = 0;
  virtual int getNumParams() const = 0;
  virtual ParamInfo getParamInfo(int index) const = 0;
  virtual int getNumChannels() const = 0;

  // The design's defaults; value 0 is 44100 Hz.
  Params getDefaultParams() const;

  const Params& getParams() const { return m_params; }
  double getParam(int index) const { return m_params[index]; }

  // Index of the parameter with identifier `paramId`, or -1 when the design has none.
  int findParamId(int paramId) const;

  // Stores a block and applies it. A block holding a value that is not finite is ignored.
  void setParams(const Params& parameters);
  // Sets one value and applies the block. A bad index is ignored.
  void setParam(int index, double value);
  // Sets the parameter with that identifier and applies; ignored if the design lacks it.
  void setParamById(int paramId, double value);

  // Response of the design last applied (the target of a glide), frequency as a fraction of the
  // sample rate.
  virtual std::complex<double> response(double normalizedFrequency) const = 0;

  // Clears the filter state (and ends a glide).
  virtual void reset() = 0;

  // Filters numSamples samples of each channel in place; channels are independent.
  virtual void process(int numSamples, double* const* arrayOfChannels) = 0;

 protected:
  virtual void doSetParams(const Params& parameters) = 0;

  Params m_params;
};

namespace detail {

template <class DesignClass>
bool isUsable(const DesignClass& d) {
  for (int i = 0; i < d.getNumStages(); ++i) {
    if (!d.getStage(i).isUsable()) return false;
  }
  return true;
}

// Recomputes `d` from `params`; keeps the previous coefficients when the sample rate is not
// positive or the result is not finite or not stable.
template <class DesignClass>
void applyGuarded(DesignClass& d, const Params& params) {
  if (!(params[0] > 0)) return;
  const DesignClass previous = d;
  d.applyParams(params);
  if (!isUsable(d)) d = previous;
}

template <class DesignClass>
std::complex<double> cascadeResponse(const DesignClass& d, double normalizedFrequency) {
  std::complex<double> r = 1.0;
  for (int i = 0; i < d.getNumStages(); ++i) r *= d.getStage(i).response(normalizedFrequency);
  return r;
}

}  // namespace detail

// Shared plumbing of the two filter classes: parameter table and per-channel state.
template <class DesignClass, int Channels, class StateType>
class FilterDesignBase : public Filter {
  static_assert(Channels >= 1);

 public:
  Kind getKind() const override { return DesignClass::getKind(); }
  int getNumParams() const override { return DesignClass::NumParams; }
  ParamInfo getParamInfo(int index) const override { return DesignClass::getParamInfo(index); }
  int getNumChannels() const override { return Channels; }

  void reset() override {
    for (auto& channel : m_state) {
      for (auto& s : channel) s.reset();
    }
  }

 protected:
  void runDesign(const DesignClass& d, int offset, int n, double* const* channels) {
    const int stages = d.getNumStages();
    for (int c = 0; c < Channels; ++c) {
      double* x = channels[c];
      if (x == nullptr) continue;
      for (int i = offset; i < offset + n; ++i) {
        double v = x[i];
        for (int s = 0; s < stages; ++s) v = m_state[c][s].process(v, d.getStage(s));
        x[i] = v;
      }
    }
  }

  StateType m_state[Channels][DesignClass::MaxStages];
};

// A filter whose coefficients change at once when parameters are applied; the state is kept.
template <class DesignClass, int Channels = 1, class StateType = DirectFormII>
class FilterDesign : public FilterDesignBase<DesignClass, Channels, StateType> {
 public:
  FilterDesign() { this->setParams(this->getDefaultParams()); }

  std::complex<double> response(double normalizedFrequency) const override {
    return detail::cascadeResponse(m_design, normalizedFrequency);
  }

  void process(int numSamples, double* const* arrayOfChannels) override {
    if (numSamples < 1 || arrayOfChannels == nullptr) return;
    this->runDesign(m_design, 0, numSamples, arrayOfChannels);
  }

  const DesignClass& getDesign() const { return m_design; }

 protected:
  void doSetParams(const Params& parameters) override {
    detail::applyGuarded(m_design, parameters);
  }

 private:
  DesignClass m_design;
};

// A filter that glides to newly applied parameters over a transition length in samples: the
// continuous parameters move linearly from where the glide stands to the target, and the sections
// are redesigned every kUpdateInterval samples. The sample rate and the order change at once.
// Parameters applied before the first processed sample take effect at once.
template <class DesignClass, int Channels = 1, class StateType = DirectFormII>
class SmoothedFilterDesign : public FilterDesignBase<DesignClass, Channels, StateType> {
 public:
  static constexpr int kUpdateInterval = 32;

  explicit SmoothedFilterDesign(int transitionSamples)
      : m_transitionSamples(std::max(0, transitionSamples)) {
    this->setParams(this->getDefaultParams());
  }

  std::complex<double> response(double normalizedFrequency) const override {
    return detail::cascadeResponse(m_target, normalizedFrequency);
  }

  void reset() override {
    FilterDesignBase<DesignClass, Channels, StateType>::reset();
    endGlide();
  }

  void process(int numSamples, double* const* arrayOfChannels) override {
    if (numSamples < 1 || arrayOfChannels == nullptr) return;
    m_started = true;
    int offset = 0;
    while (offset < numSamples) {
      int n = numSamples - offset;
      if (m_remaining > 0) {
        n = std::min({n, kUpdateInterval, m_remaining});
        stepGlide(n);
      }
      this->runDesign(m_running, offset, n, arrayOfChannels);
      offset += n;
    }
  }

  bool isGliding() const { return m_remaining > 0; }
  // The design last applied (the glide's target) and the one processing now.
  const DesignClass& getDesign() const { return m_target; }
  const DesignClass& getRunningDesign() const { return m_running; }

 protected:
  void doSetParams(const Params& parameters) override {
    detail::applyGuarded(m_target, parameters);
    if (!m_started || m_transitionSamples == 0) {
      m_current = parameters;
      endGlide();
      return;
    }
    // Values that must not glide jump to the target now.
    for (int i = 0; i < DesignClass::NumParams; ++i) {
      const ParamID id = DesignClass::getParamInfo(i).id;
      if (id == idSampleRate || id == idOrder) m_current[i] = parameters[i];
    }
    m_remaining = m_transitionSamples;
    detail::applyGuarded(m_running, m_current);
  }

 private:
  void endGlide() {
    m_remaining = 0;
    m_current = this->m_params;
    m_running = m_target;
  }

  // Moves the running parameters `n` samples further towards the target, then redesigns.
  void stepGlide(int n) {
    const double fraction = static_cast<double>(n) / m_remaining;
    for (int i = 0; i < DesignClass::NumParams; ++i) {
      m_current[i] += (this->m_params[i] - m_current[i]) * fraction;
    }
    m_remaining -= n;
    if (m_remaining == 0) {
      m_current = this->m_params;
      m_running = m_target;
    } else {
      detail::applyGuarded(m_running, m_current);
    }
  }

  int m_transitionSamples;
  int m_remaining = 0;
  bool m_started = false;
  Params m_current;
  DesignClass m_target;
  DesignClass m_running;
};

// A single-section design built on a section class that offers its own setup.
template <class SectionClass>
struct SingleStageDesign : SectionClass {
  static constexpr int MaxStages = 1;
  int getNumStages() const { return 1; }
  const BiquadBase& getStage(int) const { return *this; }
};

}  // namespace Dsp
