/*
 * Every setter funnels into setParams, which stores a whole block and hands it to the subclass's
 * doSetParams; lookups walk the design's parameter table by index.
 */
#include "Filter.h"

namespace Dsp {

Params Filter::getDefaultParams() const {
  Params p;
  for (int i = 0; i < getNumParams(); ++i) p[i] = getParamInfo(i).defaultValue;
  return p;
}

int Filter::findParamId(int paramId) const {
  for (int i = 0; i < getNumParams(); ++i) {
    if (getParamInfo(i).id == paramId) return i;
  }
  return -1;
}

void Filter::setParams(const Params& parameters) {
  for (int i = 0; i < getNumParams(); ++i) {
    // One non-finite value rejects the whole block, leaving m_params and the design as they were.
    if (!std::isfinite(parameters[i])) return;
  }
  m_params = parameters;
  doSetParams(m_params);
}

void Filter::setParam(int index, double value) {
  if (index < 0 || index >= getNumParams()) return;
  Params p = m_params;
  p[index] = value;
  setParams(p);
}

void Filter::setParamById(int paramId, double value) {
  // An unknown identifier yields -1, which setParam's range check drops.
  setParam(findParamId(paramId), value);
}

}  // namespace Dsp
