#pragma once
// A few threads that run the independent steps of one model build: the elements of the
// container are parsed and their objects built side by side, and taken in their order.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mirovar {

class TWorkers {
public:
    // Below this many steps a batch runs on the calling thread alone: threads cost more than
    // they save.
    static constexpr std::size_t kMinParallel = 32;

    TWorkers() = default;
    ~TWorkers();
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;

    // Runs step(0) .. step(count - 1), the calling thread taking part, and returns when all
    // have finished; fewer than `minParallel` steps run on the calling thread alone. A step
    // must not throw.
    void Run(std::size_t count, const std::function<void(std::size_t)>& step,
             std::size_t minParallel = kMinParallel);

private:
    void Start();
    void Work();
    void Drain();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(std::size_t)>* step_ = nullptr;
    std::size_t count_ = 0;
    std::size_t grain_ = 1;
    std::size_t next_ = 0;
    std::size_t finished_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
};

// Builds results 0 .. count - 1 with `build` on the workers, `batch` at a time so that only a
// batch of them is held at once, and hands each to `take` in order on the calling thread. The
// first failure in that order is rethrown when its turn comes, after the results before it
// were taken: the same failure, at the same point, as a loop over them would meet.
template <class R, class Build, class Take>
void BuildInOrder(TWorkers& workers, std::size_t count, Build&& build, Take&& take,
                  std::size_t batch = 16384) {
    std::vector<R> results;
    std::vector<std::exception_ptr> errors;
    for (std::size_t begin = 0; begin < count; begin += batch) {
        const std::size_t n = std::min(batch, count - begin);
        results.clear();
        results.resize(n);
        errors.assign(n, nullptr);
        workers.Run(n, [&](std::size_t i) {
            try {
                results[i] = build(begin + i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        });
        for (std::size_t i = 0; i < n; ++i) {
            if (errors[i]) std::rethrow_exception(errors[i]);
            take(std::move(results[i]));
        }
    }
}

} // namespace mirovar
