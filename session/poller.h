#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "platform/durationtimer.h"

// What polling needs of the port and of the way a typed command goes out; the window gives it.
class PollPort {
public:
    virtual ~PollPort() = default;
    // Sends the command as Enter does (prefix and suffix, escapes, echo, the reply awaited when
    // the user waits for replies); the history takes it only when `first`, the first command of a
    // start of polling.
    virtual void SendCommand(const QString& command, bool first) = 0;
    // Whether the user waits for replies and the last command's reply has not come.
    virtual bool ReplyOutstanding() const = 0;
    // Whether the transmitter holds a text, or a command list runs.
    virtual bool Busy() const = 0;
};

// Sends one command at an interval, as the user would type it again and again. A tick when the
// reply to the command before is still awaited, or the port is busy, sends nothing: it is
// skipped and counted, never kept for later. Ticks are never closer than the interval.
class Poller : public QObject {
    Q_OBJECT
public:
    static constexpr int kLeastInterval = 10;  // milliseconds

    enum class Tick { Send, SkipNoReply, SkipBusy };
    Q_ENUM(Tick)
    // What a tick does, the first of a start included.
    static Tick Decide(bool replyOutstanding, bool busy);

    explicit Poller(PollPort& port, QObject* parent = nullptr);

    // Sends the command now and then at every interval; polling under way starts afresh.
    void Start(const QString& command, int milliseconds);
    void Stop();
    bool Running() const { return running_; }

    int Sent() const { return sent_; }
    int Skipped() const { return skipped_; }
    // The monotonic time of the last command sent, in nanoseconds.
    qint64 LastSentAt() const { return lastSentAt_; }

signals:
    void RunningChanged(bool running);
    // After every tick: the commands sent and the ticks skipped since the start.
    void Counted(int sent, int skipped);

private:
    void Fire();

    PollPort& port_;
    platform::DurationTimer timer_;
    QElapsedTimer clock_;
    QString command_;
    int interval_ = 1000;
    bool running_ = false;
    int sent_ = 0;
    int skipped_ = 0;
    qint64 lastSentAt_ = -1;
};
