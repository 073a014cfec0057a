#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/durationtimer.h"
#include "platform/modemlines.h"
#include "serial/rfc2217.h"
#include "session/portlink.h"
#include "settings/linecontrol.h"

class Rfc2217Codec;
class StatusBoard;

// The open port's line beyond its bytes: DTR and RTS set, pulsed or stepped through a reset, a
// break of a given length, the rate changed, and the input lines watched for the lamps. A local
// port goes through its driver, an RFC 2217 port through its codec; a raw network port's line is
// the server's. Every wait runs on a precise timer, never blocking the main thread. What the port
// cannot do is a note on the status board: the port stays open.
class LineController : public QObject {
    Q_OBJECT
public:
    enum class Line { Dtr, Rts };
    // One step of a sequence: both output lines set so (true: raised), then held for the time.
    using Step = settings::LineStep;
    // DTR low and RTS high for the time, then both low: the reset of a board whose DTR and RTS
    // drive its boot and enable pins through two transistors.
    static constexpr int kResetMilliseconds = settings::kResetMilliseconds;
    static std::vector<Step> DefaultResetSteps();

    // How the input lines are followed: not at all (no lines, or not open), a thread waiting on
    // the driver, a thread reading them every kPollMilliseconds (a driver that cannot wait), or
    // the far port's notifications. The poll is often enough for the lamps to follow a change
    // within 50 ms, and still one request where a driver that waits would have none: 25 a second.
    enum class Watch { None, Waiting, Polling, Network };
    static constexpr int kPollMilliseconds = 40;

    LineController(PortLink& link, StatusBoard& status, QObject* parent = nullptr);
    ~LineController() override;

    // The link has opened its port, or is about to close it: the watch starts, or stops before
    // the descriptor goes, with whatever sequence or break is under way.
    void Attach();
    void Detach();

    bool Open() const;
    // The open port's driver answered that it has no modem lines (a pty).
    bool LacksModemLines() const { return noLines_; }
    // The output lines as last set.
    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    // Each returns whether the port took it; if not, the status board says why. A new request
    // ends a pulse, reset or break under way.
    bool SetDtr(bool on);
    bool SetRts(bool on);
    bool SetLine(Line line, bool on);
    // The line goes to its other state for the time, then back.
    bool Pulse(Line line, int milliseconds);
    bool Reset();
    // The port's own sequence, as its settings give it; "Reset Device" runs it.
    void SetResetSteps(std::vector<Step> steps) { resetSteps_ = std::move(steps); }
    const std::vector<Step>& ResetSteps() const { return resetSteps_; }
    // The port's settings have a sequence that is none: the status board says why, and nothing
    // goes to the port.
    void RefuseReset(const QString& why);
    // A break of the given length; `ended` runs once it is over (also when cut short), unless
    // the port closed first.
    bool SendBreak(int milliseconds, std::function<void()> ended = {});
    // The line's rate from now on; a rate the driver refuses is a note.
    bool SetBaudRate(int rate);
    // A pulse, reset or break under way.
    bool Busy() const { return stepTimer_.Active() || breakTimer_.Active(); }

    // The input lines (platform::kLineCts and so on) while they are known; nothing when the port
    // has none, or is closed.
    std::optional<int> Inputs() const { return inputs_; }
    Watch Watching() const { return watch_; }

signals:
    // The outputs, the inputs or the port's state changed.
    void Changed();

private:
    bool RunSteps(std::vector<Step> steps);
    bool NextStep();
    void EndSequence();
    void EndBreak();
    bool SetLevels(bool dtr, bool rts);
    bool Refused(platform::LineResult result, const QString& what);
    bool Unreachable();
    void StartWatching(int fd);
    void StopWatching();
    void InputsRead(int lines);
    void FarPortChanged();
    // The controls the far port refused, each kept until the user asks anew of its kind.
    void ShowRefusals();
    void AskAnew(Rfc2217Client::Control control);

    PortLink& link_;
    StatusBoard& status_;
    bool attached_ = false;  // from the link's Opened to its Closing
    PortLink::Reach reach_ = PortLink::Reach::Closed;
    std::shared_ptr<Rfc2217Codec> codec_;
    bool noLines_ = false;
    bool dtr_ = true;
    bool rts_ = true;
    std::optional<int> inputs_;
    // By kind (flow control, break, DTR, RTS): the control refused and the state answered, or 0.
    std::array<std::pair<std::uint8_t, std::uint8_t>, 4> refusals_{};
    Watch watch_ = Watch::None;
    std::vector<Step> resetSteps_ = DefaultResetSteps();
    std::vector<Step> steps_;
    std::size_t nextStep_ = 0;
    platform::DurationTimer stepTimer_{[this] { NextStep(); }};
    platform::DurationTimer breakTimer_{[this] { EndBreak(); }};
    std::function<void()> breakEnded_;
    // The watcher thread, and a token it hands its readings back with: a reading that comes after
    // the watch it belongs to has ended finds the token gone.
    std::jthread watcher_;
    std::shared_ptr<int> watchToken_;
};
