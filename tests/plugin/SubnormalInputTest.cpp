// Subnormal numbers on the audio path: the scoped flush-to-zero / denormals-are-zero modes, and
// ProcessBlock with input at subnormal level through OfflineHost.

#include <cfloat>
#include <string>
#include <vector>

#include "ProcessorFixture.h"
#include "plugin/ScopedFlushDenormals.h"

namespace tarvik::test {
namespace {

#if TARVIK_HAS_MXCSR

// The MXCSR without its six exception flags, which arithmetic may raise at any time.
unsigned ControlBits() {
  return _mm_getcsr() & ~0x3Fu;
}

// Restores the calling thread's MXCSR when a test ends, whatever it set.
struct MxcsrGuard {
  unsigned saved = _mm_getcsr();
  ~MxcsrGuard() { _mm_setcsr(saved); }
};

// Whatever the host had set (neither mode, one, both; another rounding mode), the scope flushes
// subnormal operands and results, and gives the host back exactly its own control bits.
TEST(ScopedFlushDenormals, FlushesInsideAndRestoresTheHostsModes) {
  constexpr unsigned kRoundTowardZero = 0x6000;
  const unsigned hostStates[] = {0u,
                                 ScopedFlushDenormals::kFlushToZero,
                                 ScopedFlushDenormals::kDenormalsAreZero,
                                 ScopedFlushDenormals::kModes,
                                 kRoundTowardZero};
  MxcsrGuard guard;
  for (unsigned state : hostStates) {
    SCOPED_TRACE(state);
    _mm_setcsr((guard.saved & ~(ScopedFlushDenormals::kModes | kRoundTowardZero)) | state);
    const unsigned before = ControlBits();
    {
      const ScopedFlushDenormals scope;
      EXPECT_EQ(ScopedFlushDenormals::CurrentModes(), ScopedFlushDenormals::kModes);
      volatile double subnormal = 1e-309;
      volatile double smallestNormal = DBL_MIN;
      volatile double product = subnormal * 1.0;  // the operand reads as zero
      EXPECT_EQ(product, 0.0);
      product = smallestNormal * 0.5;  // the result would be subnormal
      EXPECT_EQ(product, 0.0);
      // Nested scopes (a host that already set the modes) leave them on.
      { const ScopedFlushDenormals inner; }
      EXPECT_EQ(ScopedFlushDenormals::CurrentModes(), ScopedFlushDenormals::kModes);
    }
    EXPECT_EQ(ControlBits(), before);
  }
}

#endif

// Input at subnormal level (a fade's last samples, or another plug-in's leftovers) in every
// layout and mix: no output sample is subnormal, and the host's own modes come back after every
// block.
TEST(SubnormalInput, GivesNoSubnormalOutputAndLeavesTheHostsModes) {
#if !TARVIK_HAS_MXCSR
  GTEST_SKIP() << "no flush-to-zero control on this processor";
#else
  struct Layout {
    int nIn, nOut;
  };
  MxcsrGuard guard;
  constexpr int kBlocks = 60;
  const std::vector<double> loud = Noise(64 * 20, 0.5, 3);
  const std::vector<double> tiny = Noise(64 * kBlocks, 1e-309, 4);
  int run = 0;
  for (const Layout layout : {Layout{1, 1}, Layout{1, 2}, Layout{2, 2}})
    for (double dryWet : {0.0, 50.0, 100.0}) {
      // Every other run with a host that has the modes on already.
      const unsigned hostModes = run++ % 2 == 0 ? 0u : ScopedFlushDenormals::kModes;
      SCOPED_TRACE(std::to_string(layout.nIn) + "-" + std::to_string(layout.nOut) +
                   " Dry/Wet " + std::to_string(dryWet) + " host modes " +
                   std::to_string(hostModes));
      PluginHost p({48000.0, 64, layout.nIn, layout.nOut});
      p.SetPlain(kDryWet, dryWet);
      p.Host().Reset();
      p.WaitForTraces();
      _mm_setcsr((guard.saved & ~ScopedFlushDenormals::kModes) | hostModes);
      // Normal signal first, so the room's tail decays while the subnormal input runs.
      for (int b = 0; b < 20; ++b) p.Process(loud.data() + b * 64, 64);
      for (int b = 0; b < kBlocks; ++b) {
        p.Process(tiny.data() + b * 64, tiny.data() + (kBlocks - 1 - b) * 64, 64);
        ASSERT_EQ(ScopedFlushDenormals::CurrentModes(), hostModes);
        for (int c = 0; c < layout.nOut; ++c)
          for (int i = 0; i < 64; ++i)
            ASSERT_FALSE(IsSubnormal(p.Out(c)[i])) << "block " << b << " ch " << c << " " << i;
      }
      _mm_setcsr(guard.saved);
    }
#endif
}

}  // namespace
}  // namespace tarvik::test
