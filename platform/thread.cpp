#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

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

// Lives on the main thread for as long as the application; queued calls to it run in whatever
// event loop the main thread is in.
QObject* MainThreadReceiver() {
    static QObject* receiver = [] {
        auto* object = new QObject;
        object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return receiver;
}

}  // namespace

void PostToMainThread(std::function<void()> call) {
    QMetaObject::invokeMethod(MainThreadReceiver(), std::move(call), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(
        MainThreadReceiver(),
        [slot = slot_] {
            std::unique_lock<std::mutex> pendingLock(slot->mutex);
            if (slot->state == Slot::State::Pending)
                slot->RunPending(pendingLock);
        },
        Qt::QueuedConnection);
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
