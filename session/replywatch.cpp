/*
 * Times replies by letting whichever of Written() and Ended() comes second call Settle(), and
 * keeps write times sorted for binary search.
 */
#include "session/replywatch.h"

#include <algorithm>

void ReplyWatch::Await(Line echoLine) {
    awaited_ = echoLine;
    sentAt_ = endedAt_ = kNone;
}

bool ReplyWatch::Written(Line echoLine, std::int64_t at) {
    // A late report for a replaced or cleared command stops here.
    if (echoLine != awaited_)
        return false;
    sentAt_ = at;
    return endedAt_ != kNone && (Settle(), true);
}

bool ReplyWatch::Ended(std::int64_t at) {
    if (!Awaiting())
        return false;
    // A second end before Written() overwrites the first, so the latest counts.
    endedAt_ = at;
    return sentAt_ != kNone && (Settle(), true);
}

// Both ends are known: the time is kept, and nothing is awaited any more.
void ReplyWatch::Settle() {
    // Sent at 1000 and ended at 990 gives 0, not -10.
    replyTimes_[awaited_] = std::max<std::int64_t>(0, endedAt_ - sentAt_);
    awaited_ = kNoLine;
}

void ReplyWatch::Clear() {
    awaited_ = kNoLine;
    replyTimes_.clear();
}

void SendLog::Add(std::int64_t at) {
    // Adding 40 after 50 stores 50, as upper_bound needs sorted times.
    times_.push_back(times_.empty() ? at : std::max(at, times_.back()));
}

std::int64_t SendLog::LastAtOrBefore(std::int64_t time) const {
    const auto after = std::upper_bound(times_.begin(), times_.end(), time);
    return after != times_.begin() ? *std::prev(after) : ReplyWatch::kNone;
}
