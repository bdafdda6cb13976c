// Project's own minimal implementation of the filter-kit API (namespaces Dsp and DspOld) that the
// auxiliary DSP components are written against; this header brings in all of it.
#pragma once

#include "Biquad.h"
#include "Butterworth.h"
#include "DspOld.h"
#include "Filter.h"
#include "Params.h"
