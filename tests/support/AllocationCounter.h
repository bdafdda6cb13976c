#pragma once
// Counts calls to the global operator new in the current thread, so a test can
// prove that a stretch of audio-thread code allocates nothing.
//
//   tarvik::test::AllocationScope scope;
//   plugin.ProcessBlock(...);
//   EXPECT_EQ(scope.Count(), 0u);

#include <cstddef>

namespace tarvik::test {

// Allocations made by this thread since the process started.
std::size_t ThreadAllocationCount() noexcept;

class AllocationScope {
public:
  AllocationScope() noexcept : mStart(ThreadAllocationCount()) {}
  std::size_t Count() const noexcept { return ThreadAllocationCount() - mStart; }

private:
  std::size_t mStart;
};

}  // namespace tarvik::test
