#include "base/Processors.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace mirovar {

std::size_t UsableProcessors() {
#if defined(__linux__)
    // The count of processors online ignores the mask: a process held to two of fifteen
    // would start fifteen threads that take turns on two, each handing the others its locks.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace mirovar
