#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <deque>

namespace platform {

// What the worker and the main thread share: the one call a worker can have pending, and whether
// the worker has ended.
struct TThread::Slot {
    enum class State { Empty, Pending, Ran, Dropped };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Empty;
    std::function<void()> call;
    bool runWhenStopping = false;
    bool finished = false;

    // Runs the pending call on the main thread, if there still is one.
    void RunPending(std::unique_lock<std::mutex>& lock) {
        std::function<void()> pending = std::move(call);
        lock.unlock();
        pending();
        lock.lock();
        state = State::Ran;
        changed.notify_all();
    }
};

namespace {

// The calls handed to the main thread, in order. They pass through a queue of our own; the event
// loop is only woken by name, so that every call and what it captures is handed over under our
// own lock (also where a checker of data races cannot see inside Qt). Each wake-up runs one call
// and wakes the loop again first when more wait, so a call that opens a nested event loop (a
// modal box) does not hold back the calls after it.
class MainThreadCalls : public QObject {
    Q_OBJECT
public:
    void Post(std::function<void()> call) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            calls_.push_back(std::move(call));
            wake = !wakePosted_;
            wakePosted_ = true;
        }
        if (wake)
            QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
    }

    Q_INVOKABLE void RunNext() {
        std::function<void()> call;
        bool more = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (calls_.empty()) {
                wakePosted_ = false;
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
            more = !calls_.empty();
            wakePosted_ = more;
        }
        if (more)
            QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
        call();
    }

private:
    std::mutex lock_;
    std::deque<std::function<void()>> calls_;
    bool wakePosted_ = false;
};

// Lives on the main thread for as long as the application.
MainThreadCalls* MainThreadReceiver() {
    static MainThreadCalls* receiver = [] {
        auto* object = new MainThreadCalls;
        object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return receiver;
}

}  // namespace

void PostToMainThread(std::function<void()> call) {
    MainThreadReceiver()->Post(std::move(call));
}

TThread::TThread() : slot_(std::make_shared<Slot>()) {
    MainThreadReceiver();
}

TThread::~TThread() {
    if (thread_.joinable())
        thread_.join();
}

void TThread::Resume() {
    thread_ = std::thread([this, slot = slot_] {
        Execute();
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->finished = true;
        slot->changed.notify_all();
    });
}

bool TThread::Synchronize(std::function<void()> call, bool runWhenStopping) {
    std::unique_lock<std::mutex> lock(slot_->mutex);
    slot_->call = std::move(call);
    slot_->runWhenStopping = runWhenStopping;
    slot_->state = Slot::State::Pending;
    slot_->changed.notify_all();  // a WaitFor may be waiting for just this
    PostToMainThread([slot = slot_] {
        std::unique_lock<std::mutex> pendingLock(slot->mutex);
        if (slot->state == Slot::State::Pending)
            slot->RunPending(pendingLock);
    });
    slot_->changed.wait(lock, [this] { return slot_->state != Slot::State::Pending; });
    const bool ran = slot_->state == Slot::State::Ran;
    slot_->state = Slot::State::Empty;
    return ran;
}

void TThread::WaitFor() {
    {
        std::unique_lock<std::mutex> lock(slot_->mutex);
        while (!slot_->finished) {
            if (slot_->state == Slot::State::Pending) {
                if (slot_->runWhenStopping) {
                    slot_->RunPending(lock);
                } else {
                    slot_->call = nullptr;
                    slot_->state = Slot::State::Dropped;
                    slot_->changed.notify_all();
                }
                continue;
            }
            slot_->changed.wait(lock);
        }
    }
    if (thread_.joinable())
        thread_.join();
}

}  // namespace platform

#include "thread.moc"
