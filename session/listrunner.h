#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/durationtimer.h"
#include "text/commandlist.h"
#include "text/replyending.h"

class StatusBoard;

// What a command list needs of the port and of the way a typed command goes out; the window
// gives it.
class ListPort {
public:
    virtual ~ListPort() = default;
    // Whether the port is open, with a transmitter to hand commands to.
    virtual bool Open() const = 0;
    // Whether the transmitter holds no text: it keeps one pending text, and a newer one would
    // replace it.
    virtual bool TransmitterIdle() const = 0;
    // The transmitter's report of each text it finished, written whole or failed.
    virtual void SetFinishedReport(std::function<void(bool written)> report) = 0;
    // Sends the command as Enter does (history, prefix and suffix, escapes, echo, the one path to
    // the line), but leaves the command box's text and the focus to the user and awaits no reply
    // of the user's. Returns the bytes composed.
    virtual QByteArray SendCommand(const QString& command) = 0;
    // The bytes a typed text stands for, its escapes decoded, in the port's encoding.
    virtual QByteArray TypedBytes(const QString& text) const;
    // The reply ending the user awaits, as bytes, and whether the user waits for replies.
    virtual QByteArray AwaitedEnding() const = 0;
    virtual bool WaitsForReplies() const = 0;
    // The port's line, for @dtr, @rts, @break and @baud: each returns whether the port took it;
    // when it did not, the status board says why. A port that has no line of its own takes none.
    virtual bool SetLine(bool dtr, bool on) {
        (void)dtr, (void)on;
        return false;
    }
    // Starts a break of the length; `ended` runs once it is over.
    virtual bool SendBreak(int milliseconds, std::function<void()> ended) {
        (void)milliseconds, (void)ended;
        return false;
    }
    virtual bool SetBaudRate(int rate) {
        (void)rate;
        return false;
    }
};

// Runs a command list over a ListPort: each command sent as a typed one is. A command is handed
// to the transmitter only when it holds no text; then the runner waits for the reply, or for the
// interval, from the moment the command has been written whole. When a run ends, the status board
// says how (done, or stopped at which command); a list without commands runs nothing and says so.
// What arrives reaches it through Received, in the order the session hands each batch on. The
// line's directives (@dtr, @rts, @break, @baud) act in their place among the commands, once the
// command before has left; the item after a break waits for its end, and a rate the port refuses
// stops the run.
class CommandListRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeout = 5000;  // milliseconds
    static constexpr int kInterval = 100;         // between commands that await no reply

    // `stored` reads the receive store's bytes, for a reply ending split over batches.
    CommandListRunner(ListPort& port, StatusBoard& status, ReplyEndingMatcher::StoreReader stored);
    ~CommandListRunner() override;

    // Runs the items of the list named `name`; the port must be open. Returns at once.
    void Start(const QString& name, std::vector<CommandListItem> items);
    // Ends the run: nothing more is handed to the transmitter. A command handed before is still
    // written.
    void Stop();
    bool Running() const { return phase_ != Phase::Idle; }

    // A batch as the receive store keeps it; an empty one when the store was emptied.
    void Received(const QByteArray& batch);
    void Cleared();

signals:
    void RunningChanged(bool running);
    // No reply came in time: the run has stopped, and the user is to be told this text.
    void NoReply(const QString& text);

private:
    enum class Phase {
        Idle,
        AwaitingTransmitter,  // the next command waits until the transmitter holds no text
        AwaitingWritten,      // the command handed over is being written
        AwaitingReply,
        Waiting,  // the interval after a command, or a pause
        AwaitingBreak,
    };

    void Advance();
    bool TransmitterReady();
    void Hand(const CommandListItem& item);
    bool ActOnLine(const CommandListItem& item);
    void Written();
    void TransmitterFinished(bool written);
    void TimerFired();
    void ShowProgress();
    void End(const QString& note, const QString& shortNote);
    void ShowNote(const QString& note, const QString& shortNote);
    QByteArray AwaitedEnding() const;

    ListPort& port_;
    StatusBoard& status_;
    QString name_;
    std::vector<CommandListItem> items_;
    std::size_t next_ = 0;  // the next item to run
    int commandCount_ = 0;
    int commandsHanded_ = 0;
    int runs_ = 0;  // so that a break's end from a run before is passed over
    Phase phase_ = Phase::Idle;
    int timeout_ = kDefaultTimeout;
    std::optional<QByteArray> ending_;          // set by @ending: awaited after every command
    const CommandListItem* current_ = nullptr;  // the command handed last
    bool awaitsReply_ = false;
    bool replied_ = false;
    platform::DurationTimer timer_{[this] { TimerFired(); }};  // the interval, a pause, a timeout
    // The runner's own watch of what arrives, so that the user's reply state stays the user's.
    ReplyEndingMatcher replyEnding_;
};
