/*
 * Checks that AllocationScope counts one for each heap allocation of the current thread and
 * nothing for stack work.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AllocationCounter.h"

TEST(AllocationCounter, CountsHeapAllocationsOfThisThread) {
  tarvik::test::AllocationScope scope;
  auto p = std::make_unique<int>(3);
  std::vector<double> v(100);
  // One for the int and one for the vector's storage.
  EXPECT_EQ(scope.Count(), 2u);
}

TEST(AllocationCounter, StackWorkCountsNothing) {
  tarvik::test::AllocationScope scope;
  double sum = 0;
  for (int i = 0; i < 100; ++i) sum += i;
  EXPECT_EQ(sum, 4950.0);
  EXPECT_EQ(scope.Count(), 0u);
}
