// Running a prepared list of commands, each after the device has answered the last.
#include "session/listrunner.h"

#include <QPointer>
#include <QTimer>

#include "platform/encoding.h"
#include "session/statusboard.h"
#include "text/escapes.h"

namespace {

const QString kStatusSource = QStringLiteral("list");

}  // namespace

QByteArray ListPort::TypedBytes(const QString& text) const {
    return DecodeEscapes(platform::ToAnsi(text));
}

CommandListRunner::CommandListRunner(ListPort& port, StatusBoard& status,
                                     ReplyEndingMatcher::StoreReader stored)
    : port_(port), status_(status), replyEnding_(std::move(stored)) {}

CommandListRunner::~CommandListRunner() = default;

void CommandListRunner::Start(const QString& name, std::vector<CommandListItem> items) {
    Stop();
    ++runs_;
    name_ = name;
    items_ = std::move(items);
    next_ = 0;
    commandCount_ = 0;
    for (const CommandListItem& item : items_)
        commandCount_ += item.kind == CommandListItem::Kind::Command;
    commandsHanded_ = 0;
    if (commandCount_ == 0) {
        items_.clear();
        ShowNote(QStringLiteral("%1: no commands in it, nothing sent").arg(name_),
                 QStringLiteral("no commands"));
        return;
    }
    timeout_ = kDefaultTimeout;
    ending_.reset();
    current_ = nullptr;
    // A report of a text that the transmitter finished before the run started finds it busy with
    // nothing of the run's, and is passed over.
    QPointer<CommandListRunner> runner(this);
    port_.SetFinishedReport([runner](bool written) {
        if (runner)
            runner->TransmitterFinished(written);
    });
    phase_ = Phase::Waiting;
    emit RunningChanged(true);
    Advance();
}

void CommandListRunner::Stop() {
    if (phase_ == Phase::Idle)
        return;
    const QString handed = QString::number(commandsHanded_);
    const QString count = QString::number(commandCount_);
    End(QStringLiteral("%1: stopped at %2 of %3").arg(name_, handed, count),
        QStringLiteral("stopped %1/%2").arg(handed, count));
}

// The run is over: its progress gives way to how it ended, which stays until the next run.
void CommandListRunner::End(const QString& note, const QString& shortNote) {
    phase_ = Phase::Idle;
    timer_.Stop();
    current_ = nullptr;
    ShowNote(note, shortNote);
    emit RunningChanged(false);
}

void CommandListRunner::ShowNote(const QString& note, const QString& shortNote) {
    status_.Set(kStatusSource, StatusBoard::Urgency::Note, note, shortNote);
}

// Runs the items from the next one on until one has to be waited for, or the list has ended.
void CommandListRunner::Advance() {
    while (next_ < items_.size()) {
        const CommandListItem& item = items_[next_];
        switch (item.kind) {
            case CommandListItem::Kind::Timeout:
                timeout_ = item.milliseconds;
                ++next_;
                continue;
            case CommandListItem::Kind::Ending:
                if (item.text.isEmpty())
                    ending_.reset();
                else
                    ending_ = port_.TypedBytes(item.text);
                ++next_;
                continue;
            case CommandListItem::Kind::Dtr:
            case CommandListItem::Kind::Rts:
            case CommandListItem::Kind::Break:
            case CommandListItem::Kind::Baud:
                // The line changes after the command before has left, never under it.
                if (!TransmitterReady())
                    return;
                if (!ActOnLine(item))
                    return;
                continue;
            case CommandListItem::Kind::Pause:
                ++next_;
                phase_ = Phase::Waiting;
                timer_.Start(item.milliseconds);
                return;
            case CommandListItem::Kind::Command:
                // The user's own command may be on its way; this one follows when it has left.
                if (!TransmitterReady())
                    return;
                Hand(item);
                return;
        }
    }
    End(QStringLiteral("%1: done, %2 %3")
            .arg(name_, QString::number(commandCount_),
                 commandCount_ == 1 ? QStringLiteral("command") : QStringLiteral("commands")),
        QStringLiteral("done"));
}

// The line's directive; false when the run waits for it (a break) or has ended with it. DTR, RTS
// or a break that the port cannot do leave its note, and the run goes on; a rate it refuses would
// garble every reply after, and stops the run.
bool CommandListRunner::ActOnLine(const CommandListItem& item) {
    ++next_;
    switch (item.kind) {
        case CommandListItem::Kind::Dtr:
        case CommandListItem::Kind::Rts:
            port_.SetLine(item.kind == CommandListItem::Kind::Dtr, item.on);
            return true;
        case CommandListItem::Kind::Break: {
            QPointer<CommandListRunner> runner(this);
            const int run = runs_;
            phase_ = Phase::AwaitingBreak;
            // The end may come from inside another request to the line (one that cuts the break
            // short): the run goes on once that has returned.
            const bool started = port_.SendBreak(item.milliseconds, [runner, run] {
                if (runner && runner->runs_ == run && runner->phase_ == Phase::AwaitingBreak)
                    QTimer::singleShot(0, runner, [runner, run] {
                        if (runner && runner->runs_ == run &&
                            runner->phase_ == Phase::AwaitingBreak)
                            runner->Advance();
                    });
            });
            if (started)
                return false;
            phase_ = Phase::Waiting;
            return true;
        }
        case CommandListItem::Kind::Baud:
            if (port_.SetBaudRate(item.baudRate))
                return true;
            End(QStringLiteral("%1: stopped at line %2, %3 baud refused")
                    .arg(name_)
                    .arg(item.line)
                    .arg(item.baudRate),
                QStringLiteral("stopped: %1 baud refused").arg(item.baudRate));
            return false;
        default:
            return true;
    }
}

// Whether the next item may go to the transmitter now. Without a port the run stops; while the
// transmitter holds a text, the run waits until it has left.
bool CommandListRunner::TransmitterReady() {
    if (!port_.Open()) {
        Stop();
        return false;
    }
    if (!port_.TransmitterIdle()) {
        phase_ = Phase::AwaitingTransmitter;
        return false;
    }
    return true;
}

// As Enter in the command box, but for the command box's text, its selection and the focus.
void CommandListRunner::Hand(const CommandListItem& item) {
    current_ = &item;
    ++next_;
    ++commandsHanded_;
    ShowProgress();
    awaitsReply_ = ending_.has_value() || port_.WaitsForReplies();
    replied_ = false;
    phase_ = Phase::AwaitingWritten;
    if (port_.SendCommand(item.text).isEmpty())
        Written();  // nothing to write: it has left at once
}

// The command has left: the wait for its reply, or the interval, counts from now.
void CommandListRunner::Written() {
    if (!awaitsReply_) {
        phase_ = Phase::Waiting;
        timer_.Start(kInterval);
        return;
    }
    if (replied_) {
        Advance();
        return;
    }
    phase_ = Phase::AwaitingReply;
    if (timeout_ > 0)
        timer_.Start(timeout_);
}

void CommandListRunner::TransmitterFinished(bool written) {
    if (phase_ != Phase::AwaitingWritten && phase_ != Phase::AwaitingTransmitter)
        return;
    if (!written) {
        Stop();  // the transmitter reports the failure itself
        return;
    }
    if (!port_.Open() || !port_.TransmitterIdle())
        return;
    if (phase_ == Phase::AwaitingWritten)
        Written();
    else
        Advance();
}

void CommandListRunner::Cleared() {
    replyEnding_.Restart();
    Received(QByteArray());
}

void CommandListRunner::Received(const QByteArray& batch) {
    const bool watching = (phase_ == Phase::AwaitingWritten || phase_ == Phase::AwaitingReply) &&
                          awaitsReply_ && !replied_;
    if (!watching) {
        replyEnding_.Pass(batch);
        return;
    }
    if (!replyEnding_.Feed(batch, AwaitedEnding()))
        return;
    replied_ = true;
    if (phase_ == Phase::AwaitingReply) {
        timer_.Stop();
        Advance();
    }
}

// The list's own ending when it set one, otherwise the one the window awaits, read afresh.
QByteArray CommandListRunner::AwaitedEnding() const {
    return ending_ ? *ending_ : port_.AwaitedEnding();
}

void CommandListRunner::TimerFired() {
    if (phase_ == Phase::Waiting) {
        Advance();
        return;
    }
    if (phase_ != Phase::AwaitingReply || !current_)
        return;
    const CommandListItem unanswered = *current_;
    const int waited = timeout_;
    Stop();
    emit NoReply(
        QStringLiteral("No reply within %1 ms to line %2 of %3:\n%4\nThe list was stopped there.")
            .arg(waited)
            .arg(unanswered.line)
            .arg(name_, unanswered.text));
}

void CommandListRunner::ShowProgress() {
    const QString progress = QStringLiteral("%1 of %2").arg(commandsHanded_).arg(commandCount_);
    status_.Set(kStatusSource, StatusBoard::Urgency::Activity,
                QStringLiteral("%1 %2").arg(name_, progress), progress);
}
