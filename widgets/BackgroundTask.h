#pragma once
// Work of a window done on a thread of its own, whose results come back to the window's
// thread in the order they were sent. The window may give the work up at any moment: from
// then on nothing sent reaches it, and the thread, which owns everything it uses, ends on
// its own in the background.

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace mirovar {

class TTaskChannel : public std::enable_shared_from_this<TTaskChannel> {
public:
    // `receiver` takes the deliveries on its own thread; it closes the channel before it goes.
    static std::shared_ptr<TTaskChannel> Open(QObject* receiver);

    // From any thread: `delivery` runs on the receiver's thread after everything sent before
    // it, unless the channel has been closed by then.
    void Send(std::function<void()> delivery);
    // On the receiver's thread: nothing sent is delivered from now on, also what is on its
    // way already.
    void Close();
    bool IsOpen() const;

private:
    explicit TTaskChannel(QObject* receiver) : receiver_(receiver) {}

    mutable std::mutex mutex_;
    QObject* receiver_;
};

// Runs `work` on a thread that nobody waits for; an error when no thread can be started.
void StartDetached(std::function<void()> work);
// How many threads started by StartDetached have not ended yet.
int DetachedThreadsRunning();

} // namespace mirovar
