/*
 * A wait is checked against the deadline set at its start, and the callback runs only once that
 * has passed.
 */
#include "platform/durationtimer.h"

namespace platform {

DurationTimer::DurationTimer(std::function<void()> elapsed) : elapsed_(std::move(elapsed)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Fired(); });
}

void DurationTimer::Start(int milliseconds) {
    deadline_ = QDeadlineTimer(milliseconds, Qt::PreciseTimer);
    timer_.start(milliseconds);
}

void DurationTimer::Stop() {
    timer_.stop();
}

void DurationTimer::Fired() {
    const qint64 left = deadline_.remainingTimeNSecs();
    // With 1,200,000 ns left the timer runs 2 ms more; even 1 ns left gives 1 ms, not 0.
    if (left > 0) {
        // Whole milliseconds, rounded up: a wait never ends short.
        timer_.start(int((left + 999999) / 1000000));
        return;
    }
    elapsed_();
}

}  // namespace platform
