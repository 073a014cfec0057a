#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "platform/durationtimer.h"
#include "text/commandlist.h"
#include "text/replyending.h"

class TMainForm;

// Runs a command list through the main window: each command composed, echoed and added to the
// history as Enter does, but leaving the command box's text and the focus to the user. A command
// is handed to the transmitter only when it holds no text (it keeps one pending text, and a newer
// one would replace it); then the runner waits for the reply, or for the interval, from the moment
// the command has been written whole. When a run ends, the status label says how (done, or stopped
// at which command); a list without commands runs nothing and says so.
class CommandListRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeout = 5000;  // milliseconds
    static constexpr int kInterval = 100;         // between commands that await no reply

    explicit CommandListRunner(TMainForm& form);
    ~CommandListRunner() override;

    // Runs the items of the list named `name`; the port must be open. Returns at once.
    void Start(const QString& name, std::vector<CommandListItem> items);
    // Ends the run: nothing more is handed to the transmitter. A command handed before is still
    // written.
    void Stop();
    bool Running() const { return phase_ != Phase::Idle; }

signals:
    void RunningChanged(bool running);

protected:
    // Esc pressed in the main window while a list runs stops it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase {
        Idle,
        AwaitingTransmitter,  // the next command waits until the transmitter holds no text
        AwaitingWritten,      // the command handed over is being written
        AwaitingReply,
        Waiting,  // the interval after a command, or a pause
    };

    void Advance();
    void Hand(const CommandListItem& item);
    void Written();
    void TransmitterFinished(bool written);
    void ReceiveChanged(const QByteArray& batch);
    void TimerFired();
    void ShowProgress();
    void End(const QString& note, const QString& shortNote);
    void ShowNote(const QString& note, const QString& shortNote);
    QByteArray AwaitedEnding() const;

    TMainForm& form_;
    QString name_;
    std::vector<CommandListItem> items_;
    std::size_t next_ = 0;  // the next item to run
    int commandCount_ = 0;
    int commandsHanded_ = 0;
    Phase phase_ = Phase::Idle;
    int timeout_ = kDefaultTimeout;
    std::optional<QByteArray> ending_;          // set by @ending: awaited after every command
    const CommandListItem* current_ = nullptr;  // the command handed last
    bool awaitsReply_ = false;
    bool replied_ = false;
    platform::DurationTimer timer_{[this] { TimerFired(); }};  // the interval, a pause, a timeout
    // The runner's own watch of the receive pane, so that the window's reply state stays the
    // user's.
    ReplyEndingMatcher replyEnding_;
};
