#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "text/replyending.h"

// The user's wait for replies: the reply ending in what arrives, and the reply time of the
// commands the user awaits a reply to: the command awaited (its echo's line
// in the transmit pane), when it was written whole, and when its reply ended. The transmitter's
// report that a command was written and the end of its reply come in either order; a reply time
// is kept by the echo's line once both are known.
class ReplyWatch {
public:
    using Line = std::uint64_t;
    static constexpr std::int64_t kNone = INT64_MIN;

    // `stored` reads the receive store's bytes, for an ending split over batches.
    explicit ReplyWatch(ReplyEndingMatcher::StoreReader stored = {}) : Ending(std::move(stored)) {}

    // The user's reply ending, watched in every batch the receive store takes.
    ReplyEndingMatcher Ending;

    // A command that awaits its reply was echoed on the line; an earlier one is no longer awaited.
    void Await(Line echoLine);
    // The command echoed on the line was written whole at the time. True when that gave a reply
    // time.
    bool Written(Line echoLine, std::int64_t at);
    // The awaited reply ended with a byte read at the time. True when that gave a reply time.
    bool Ended(std::int64_t at);
    // The transmit pane was emptied: nothing is awaited, and no reply time is kept.
    void Clear();

    bool Awaiting() const { return awaited_ != kNoLine; }
    // Microseconds from the command's last byte written to its reply's last byte read, by the
    // command's echo line.
    const std::map<Line, std::int64_t>& ReplyTimes() const { return replyTimes_; }

private:
    static constexpr Line kNoLine = UINT64_MAX;
    void Settle();

    Line awaited_ = kNoLine;
    std::int64_t sentAt_ = kNone;
    std::int64_t endedAt_ = kNone;
    std::map<Line, std::int64_t> replyTimes_;
};

// When each command's last byte was written, typed or from a list, in rising order.
class SendLog {
public:
    void Add(std::int64_t at);
    // The last command written at or before the time; kNone when none was.
    std::int64_t LastAtOrBefore(std::int64_t time) const;
    std::size_t Count() const { return times_.size(); }
    std::int64_t At(std::size_t index) const { return times_[index]; }

private:
    std::vector<std::int64_t> times_;
};
