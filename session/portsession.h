#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "session/listrunner.h"
#include "session/portlink.h"
#include "session/recorder.h"
#include "session/replywatch.h"
#include "session/statusboard.h"

struct ReadTime;

// The session at the port, beside the window: the link's life, what the user must notice (the
// status board), the recording of what arrives, the log of when each command left, the user's
// reply times and a running command list. The window shows it and hands it what the user does.
class PortSession {
public:
    PortSession(PortLink::Fields fields, PortLink::Host& host);
    ~PortSession();

    // A batch from the line, byte 0 included, with the time of each read that brought it: the
    // recording takes it first, as it came.
    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads);
    // A command's last byte was written at the time, typed or from a list.
    void CommandWritten(const QByteArray& command, std::int64_t at);
    // The port's part of releasing it: connecting stops, a list ends, a device is no longer
    // awaited, and the link closes.
    void ClosePort();

    StatusBoard Status;
    PortLink Link;
    std::unique_ptr<Recorder> Recording;
    SendLog Sent;
    ReplyWatch Replies;
    std::unique_ptr<CommandListRunner> ListRunner;
};
