#include "tree/Workers.h"

#include "base/Processors.h"

#include <algorithm>
#include <system_error>

namespace mirovar {

namespace {

// The parse of one element takes microseconds; past a dozen threads the hand-over and the
// allocator's and the kernel's locks eat what more threads would win.
constexpr unsigned kMaxThreads = 12;

} // namespace

TWorkers::~TWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void TWorkers::Start() {
    const auto helpers =
        static_cast<unsigned>(std::min<std::size_t>(UsableProcessors(), kMaxThreads) - 1);
    threads_.reserve(helpers);
    try {
        for (unsigned i = 0; i < helpers; ++i)
            threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started, and the calling thread, do the work.
    }
}

void TWorkers::Drain() {
    // Called with the lock held; runs steps until none is left.
    std::unique_lock lock(mutex_, std::adopt_lock);
    while (next_ < count_) {
        // Steps are claimed a few at a time, so that thousands of short ones do not queue up
        // on the lock.
        const std::size_t first = next_;
        const std::size_t last = std::min(count_, first + grain_);
        next_ = last;
        const auto* step = step_;
        lock.unlock();
        for (std::size_t i = first; i < last; ++i)
            (*step)(i);
        lock.lock();
        finished_ += last - first;
        if (finished_ == count_) done_.notify_all();
    }
    lock.release();
}

void TWorkers::Work() {
    std::unique_lock lock(mutex_);
    std::size_t seen = 0;
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        lock.release();
        Drain();
        lock = std::unique_lock(mutex_, std::adopt_lock);
    }
}

void TWorkers::Run(std::size_t count, const std::function<void(std::size_t)>& step,
                   std::size_t minParallel) {
    if (count < std::max<std::size_t>(minParallel, 2)) {
        for (std::size_t i = 0; i < count; ++i)
            step(i);
        return;
    }
    if (threads_.empty()) Start();
    std::unique_lock lock(mutex_);
    step_ = &step;
    count_ = count;
    // A claim of about a sixteenth of a thread's share keeps the threads evenly loaded.
    grain_ = std::max<std::size_t>(1, count / ((threads_.size() + 1) * 16));
    next_ = 0;
    finished_ = 0;
    ++generation_;
    wake_.notify_all();
    lock.release();
    Drain();
    lock = std::unique_lock(mutex_, std::adopt_lock);
    done_.wait(lock, [&] { return finished_ == count_; });
    step_ = nullptr;
    count_ = 0;
}

} // namespace mirovar
