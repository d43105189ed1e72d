#include "tree/Workers.h"
#include "base/Processors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sched.h>
#include <set>
#include <thread>
#include <vector>

namespace mirovar {
namespace {

// Held to some processors, as taskset or a container's cpuset holds a process, the count is
// theirs and not that of the processors online; the workers started then run there too.
TEST(Workers, ThreadsAreCountedByTheProcessorsTheProcessMayUse) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    // The mask goes back however the test ends, for the tests after it on this thread.
    struct TRestore {
        const cpu_set_t& mask;
        ~TRestore() { ::sched_setaffinity(0, sizeof mask, &mask); }
    } restore{original};
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
    EXPECT_EQ(UsableProcessors(), allowed.size());

    for (std::size_t held : {std::size_t{1}, std::size_t{2}}) {
        if (allowed.size() < held) continue;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < held; ++i)
            CPU_SET(allowed[i], &set);
        // A sandbox may refuse to change the mask; then there is nothing to count.
        if (::sched_setaffinity(0, sizeof set, &set) != 0) GTEST_SKIP() << "mask not changed";
        EXPECT_EQ(UsableProcessors(), held);

        // Threads inherit the mask: the steps run on the processors held, on as many threads.
        TWorkers workers;
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<bool> outside = false;
        workers.Run(4096, [&](std::size_t) {
            if (!CPU_ISSET(::sched_getcpu(), &set)) outside = true;
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_FALSE(outside);
        EXPECT_LE(threads.size(), held);
    }
}

} // namespace
} // namespace mirovar
