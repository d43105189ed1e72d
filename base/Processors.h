#pragma once
// How many processors this process may run on: the threads of a build are sized by it.

#include <cstddef>

namespace mirovar {

// The processors of the process's affinity mask (taskset, a container's cpuset), at least 1;
// where there is no such mask, the processors online.
std::size_t UsableProcessors();

} // namespace mirovar
