#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "session/recorder.h"
#include "session/replywatch.h"

struct ReadTime;

// What a session at the port keeps beside the panes: the recording of what arrives, the log of
// when each command left, and the user's reply times. The window hands it what the link reports.
class PortSession {
public:
    PortSession();
    ~PortSession();

    // A batch from the line, byte 0 included, with the time of each read that brought it: the
    // recording takes it first, as it came.
    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads);
    // A command's last byte was written at the time, typed or from a list.
    void CommandWritten(const QByteArray& command, std::int64_t at);

    std::unique_ptr<Recorder> Recording;
    SendLog Sent;
    ReplyWatch Replies;
};
