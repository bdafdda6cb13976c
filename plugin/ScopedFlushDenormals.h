#pragma once

// Flush-to-zero and denormals-are-zero for the calling thread while an object of this class
// lives. Subnormal numbers (below 2.2e-308) then read as zero and results that would be
// subnormal become zero, so a signal fading through them costs no more than any other: on x86
// every arithmetic step that meets a subnormal otherwise takes a slow path many times longer.
// When the object ends, the two modes go back to what they were (a host that had them on keeps
// them on); the other MXCSR bits, raised exception flags included, stay as the scope left them.
// On processors other than x86 it does nothing.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define TARVIK_HAS_MXCSR 1
#else
#define TARVIK_HAS_MXCSR 0
#endif

class ScopedFlushDenormals {
 public:
#if TARVIK_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;      // MXCSR bit 15
  static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6
  static constexpr unsigned kModes = kFlushToZero | kDenormalsAreZero;

  ScopedFlushDenormals() noexcept : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kModes); }
  ~ScopedFlushDenormals() { _mm_setcsr((_mm_getcsr() & ~kModes) | (mSaved & kModes)); }

  // The calling thread's flush-to-zero and denormals-are-zero bits.
  static unsigned CurrentModes() noexcept { return _mm_getcsr() & kModes; }
#else
  static constexpr unsigned kModes = 0;
  ScopedFlushDenormals() noexcept {}
  ~ScopedFlushDenormals() {}
  static unsigned CurrentModes() noexcept { return 0; }
#endif

  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

 private:
#if TARVIK_HAS_MXCSR
  unsigned mSaved;
#endif
};
