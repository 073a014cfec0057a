#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pane/arrivaltimes.h"
#include "session/linecontroller.h"
#include "session/listrunner.h"
#include "session/portlink.h"
#include "session/recorder.h"
#include "session/replywatch.h"
#include "session/statusboard.h"

struct ReadTime;

// The session at the port, beside the window: the link's life, what the user must notice (the
// status board), the recording of what arrives, the log of when each command left, the user's
// reply times, the port's line (DTR, RTS, break, the input lines) and a running command list.
// The window shows it and hands it what the user does.
class PortSession {
public:
    // `stored` reads the receive store's bytes, for a reply ending split over batches.
    PortSession(PortLink::Fields fields, PortLink::Host& host,
                ReplyEndingMatcher::StoreReader stored);
    ~PortSession();

    // Stores a batch in the receive pane: the store takes the bytes without byte 0, turns each
    // read's offset in the batch into its place in the store, stamps each line that began in the
    // batch with its read's time, and tells its listeners (the user's reply watch, then a running
    // list's).
    using StoreBatch =
        std::function<void(const QByteArray& batch, std::vector<std::uint64_t>& places,
                           const std::vector<std::int64_t>& readTimes)>;
    // A batch from the line, byte 0 included, with the time of each read that brought it. It
    // passes once, in this order: the recording (the bytes as they came), then the store.
    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads,
                  const StoreBatch& store);
    // While a batch is stored: the awaited reply ended with the byte before the position of the
    // store; its time is the time of the read that brought that byte. True when that gave a reply
    // time.
    bool ReplyEnded(std::uint64_t endPosition);
    // A command's last byte was written at the time, typed or from a list.
    void CommandWritten(const QByteArray& command, std::int64_t at);
    // The port's part of releasing it: connecting stops, a list ends, a device is no longer
    // awaited, and the link closes.
    void ClosePort();

    StatusBoard Status;
    PortLink Link;
    // Follows the link: attached once its workers run, detached before its descriptor closes.
    LineController Lines;
    std::unique_ptr<Recorder> Recording;
    SendLog Sent;
    ReplyWatch Replies;
    std::unique_ptr<CommandListRunner> ListRunner;

private:
    // The batch being stored: where each of its reads' bytes go in the store, and their times.
    std::vector<std::uint64_t> places_;
    std::vector<std::int64_t> times_;
    const std::vector<ReadTime>* reads_ = nullptr;
};
