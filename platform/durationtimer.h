#pragma once

#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

namespace platform {

// A single wait for a duration the user set (a pause, a timeout): it never ends before its time.
// Qt's default timers may fire up to 5 % early; this one is precise, measured against the monotonic
// clock, and when it still wakes early it waits again for what is left.
class DurationTimer {
public:
    explicit DurationTimer(std::function<void()> elapsed);
    DurationTimer(const DurationTimer&) = delete;
    DurationTimer& operator=(const DurationTimer&) = delete;

    // Starts the wait afresh; a wait under way is dropped.
    void Start(int milliseconds);
    void Stop();
    bool Active() const { return timer_.isActive(); }

private:
    void Fired();

    std::function<void()> elapsed_;
    QTimer timer_;
    QDeadlineTimer deadline_;
};

}  // namespace platform
