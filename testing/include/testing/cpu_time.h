#pragma once
// Processor time for benchmarks that compare a run with a reference program:
// user + system time, which a busy machine disturbs far less than wall time.

#include <sys/resource.h>
#include <sys/time.h>

namespace wmtest {

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

/// User + system time of a usage record (of this process, or of a child from wait4).
inline double cpuSeconds(const rusage& usage) { return seconds(usage.ru_utime) + seconds(usage.ru_stime); }

/// User + system time of this process and of every child it has waited for.
inline double processCpuSeconds() {
  double total = 0.0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += cpuSeconds(usage);
  }
  return total;
}

}  // namespace wmtest
