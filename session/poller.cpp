/*
 * Repeats one command on a timer: Start sends at once through Fire, which rearms the timer itself,
 * so ticks go on until Stop clears running_.
 */
#include "session/poller.h"

#include <algorithm>

Poller::Tick Poller::Decide(bool replyOutstanding, bool busy) {
    if (busy)
        return Tick::SkipBusy;
    if (replyOutstanding)
        return Tick::SkipNoReply;
    return Tick::Send;
}

Poller::Poller(PollPort& port, QObject* parent)
    : QObject(parent), port_(port), timer_([this] { Fire(); }) {
    clock_.start();
}

void Poller::Start(const QString& command, int milliseconds) {
    timer_.Stop();
    command_ = command;
    // A request for 3 ms becomes 10, and zero or a negative interval is raised likewise.
    interval_ = std::max(milliseconds, kLeastInterval);
    sent_ = 0;
    skipped_ = 0;
    lastSentAt_ = -1;
    const bool was = running_;
    running_ = true;
    if (!was)
        emit RunningChanged(true);
    Fire();
}

void Poller::Stop() {
    timer_.Stop();
    if (!running_)
        return;
    running_ = false;
    emit RunningChanged(false);
}

void Poller::Fire() {
    if (!running_)
        return;
    // The next tick is timed from this one, before the command goes out.
    timer_.Start(interval_);
    if (Decide(port_.ReplyOutstanding(), port_.Busy()) == Tick::Send) {
        lastSentAt_ = clock_.nsecsElapsed();
        const bool first = sent_ == 0;
        ++sent_;
        port_.SendCommand(command_, first);
    } else {
        ++skipped_;
    }
    // Sending may itself have led to Stop; then no count follows RunningChanged(false).
    if (running_)
        emit Counted(sent_, skipped_);
}
