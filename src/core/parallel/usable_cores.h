#pragma once

#include <cstddef>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace tembro {

/// The cores this process may run on: those of its affinity mask where the
/// system tells (a runner limited to two of a machine's cores gets two), else
/// the machine's count, and at least one.
inline std::size_t usable_cores() {
#ifdef __linux__
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<std::size_t>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

}  // namespace tembro
