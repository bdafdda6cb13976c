/*
 * Defines out of line the defaulted virtual destructors of the biquad base and each derived band
 * class.
 */
#include "RBJBiquadFilter.h"

namespace RBJ {

BiquadFilter::~BiquadFilter() = default;
LowPass::~LowPass() = default;
HighPass::~HighPass() = default;
PeakingEQ::~PeakingEQ() = default;
LowShelf::~LowShelf() = default;
HighShelf::~HighShelf() = default;
BandPass::~BandPass() = default;

}  // namespace RBJ
