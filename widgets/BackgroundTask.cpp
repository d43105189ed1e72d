#include "widgets/BackgroundTask.h"

#include "base/Errors.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

std::atomic<int>& Running() {
    static std::atomic<int> running{0};
    return running;
}

} // namespace

std::shared_ptr<TTaskChannel> TTaskChannel::Open(QObject* receiver) {
    return std::shared_ptr<TTaskChannel>(new TTaskChannel(receiver));
}

void TTaskChannel::Send(std::function<void()> delivery) {
    // Posted under the lock: once Close has returned, nothing more is posted, and what was
    // posted before is dropped by the check on arrival (or with the receiver, when it goes).
    const std::lock_guard lock(mutex_);
    if (!receiver_) return;
    QMetaObject::invokeMethod(
        receiver_,
        [self = shared_from_this(), delivery = std::move(delivery)] {
            if (self->IsOpen()) delivery();
        },
        Qt::QueuedConnection);
}

void TTaskChannel::Close() {
    const std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

bool TTaskChannel::IsOpen() const {
    const std::lock_guard lock(mutex_);
    return receiver_ != nullptr;
}

void StartDetached(std::function<void()> work) {
    ++Running();
    try {
        std::thread([work = std::move(work)]() mutable {
            // The count falls once the work and all it holds are gone; the work catches its
            // own errors.
            struct TCounted {
                ~TCounted() { --Running(); }
            } counted;
            std::function<void()> own = std::move(work);
            own();
        }).detach();
    } catch (const std::system_error&) {
        --Running();
        Fail("Не удалось запустить поток обработки");
    }
}

int DetachedThreadsRunning() {
    return Running();
}

} // namespace mirovar
