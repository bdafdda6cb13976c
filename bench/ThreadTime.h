#pragma once
// Timing helpers of the trace benchmarks: the calling thread's processor time (steadier than
// wall-clock time on a busy machine) and the median of a few measurements.

#include <algorithm>
#include <ctime>
#include <vector>

namespace bench {

// Processor time of the calling thread, in milliseconds.
inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
