/*
 * Counts the CPUs this process may run on, falling back to the machine's count.
 */
#include "platform/cores.h"

#include <sched.h>

#include <thread>

namespace tessaro::platform {

unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    // A failed call or an empty set falls back to hardware_concurrency, which may itself return 0.
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace tessaro::platform
