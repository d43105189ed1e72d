#pragma once
// A guard for the tests of what must not hang: the work runs on a thread of its own and the
// test waits for it only so long. Not a measure of speed: the bound is far above what the
// work takes when it works, and only a hang reaches it.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace mirovar::test {

// Whether `work` ended within `bound`; what it threw is thrown here. Work that has not ended
// is left running on its thread, so it must own everything it touches (shared pointers,
// copies), and the test should end.
inline bool EndsWithin(std::chrono::seconds bound, std::function<void()> work) {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([ended, work = std::move(work)] {
        try {
            work();
            ended->set_value();
        } catch (...) {
            ended->set_exception(std::current_exception());
        }
    }).detach();
    if (done.wait_for(bound) != std::future_status::ready) return false;
    done.get();
    return true;
}

} // namespace mirovar::test
