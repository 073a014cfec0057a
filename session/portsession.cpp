/*
 * Ties the link's signals to the line controller and the list runner, and passes each received
 * batch to the recording, then to the store. While the store call runs, reads_ points at that
 * batch's reads, and ReplyEnded, called from within it, uses them to date the reply. Outside that
 * call reads_ is null and ReplyEnded returns false.
 */
#include "session/portsession.h"

#include "serial/workers.h"

PortSession::PortSession(PortLink::Fields fields, PortLink::Host& host,
                         ReplyEndingMatcher::StoreReader stored)
    : Link(fields, Status, host), Lines(Link, Status), Replies(std::move(stored)) {
    QObject::connect(&Link, &PortLink::Opened, &Lines, &LineController::Attach);
    QObject::connect(&Link, &PortLink::Closing, &Lines, &LineController::Detach);
    // A list ends with the link, before its box.
    QObject::connect(&Link, &PortLink::Failing, &Link, [this] {
        if (ListRunner)
            ListRunner->Stop();
    });
}

PortSession::~PortSession() = default;

void PortSession::Received(const QByteArray& batch, const std::vector<ReadTime>& reads,
                           const StoreBatch& store) {
    if (Recording)
        Recording->Received(batch, reads);
    places_.clear();
    times_.clear();
    for (const ReadTime& read : reads) {
        places_.push_back(std::uint64_t(read.offset));
        times_.push_back(read.microseconds);
    }
    reads_ = &reads;
    store(batch, places_, times_);
    reads_ = nullptr;
}

bool PortSession::ReplyEnded(std::uint64_t endPosition) {
    if (!Replies.Awaiting() || !reads_ || reads_->empty())
        return false;
    std::vector<pane::ArrivalTimes::Mark> marks;
    // By now the store has turned the offsets in places_ into store positions; it must keep one
    // entry per read.
    for (std::size_t i = 0; i < reads_->size(); ++i)
        marks.push_back({places_[i], (*reads_)[i].microseconds});
    // The end is exclusive: with reads placed at 100 and 140, an end of 140 looks up byte 139,
    // which the first read brought.
    const pane::ArrivalTimes::Mark* read =
        pane::ReadThatBrought(marks, &pane::ArrivalTimes::Mark::position, endPosition - 1);
    return Replies.Ended(read ? read->microseconds : marks.front().microseconds);
}

void PortSession::CommandWritten(const QByteArray& command, std::int64_t at) {
    Sent.Add(at);
    if (Recording)
        Recording->Sent(command, at);
}

void PortSession::ClosePort() {
    Link.StopConnecting();
    // Nothing of a list is handed on once the port is going.
    if (ListRunner)
        ListRunner->Stop();
    Link.Close();
}
