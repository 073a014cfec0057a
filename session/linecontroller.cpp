// The open port's DTR, RTS, break and rate, and the watch of its input lines.
#include "session/linecontroller.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/serialport.h"
#include "platform/thread.h"
#include "serial/netport.h"
#include "session/portlink.h"
#include "session/statusboard.h"

namespace {

const QString kSource = QStringLiteral("lines");
const QString kFarSource = QStringLiteral("far port's lines");

using Control = Rfc2217Client::Control;

// The far port's modem state as the driver's bits.
int InputsOfModemState(std::uint8_t state) {
    int lines = 0;
    if (state & Rfc2217Client::kCts)
        lines |= platform::kLineCts;
    if (state & Rfc2217Client::kDsr)
        lines |= platform::kLineDsr;
    if (state & Rfc2217Client::kDcd)
        lines |= platform::kLineDcd;
    if (state & Rfc2217Client::kRi)
        lines |= platform::kLineRi;
    return lines;
}

// The kinds of control, each refused on its own: flow control, break, DTR, RTS.
std::size_t KindOf(Control control) {
    switch (control) {
        case Control::NoFlowControl:
        case Control::XonXoffFlowControl:
        case Control::HardwareFlowControl:
            break;
        case Control::BreakOn:
        case Control::BreakOff:
            return 1;
        case Control::DtrOn:
        case Control::DtrOff:
            return 2;
        case Control::RtsOn:
        case Control::RtsOff:
            return 3;
    }
    return 0;
}

// A SET-CONTROL state as the user knows it.
QString ControlName(std::uint8_t code) {
    switch (code) {
        case 1:
            return QStringLiteral("no flow control");
        case 2:
            return QStringLiteral("XON/XOFF flow control");
        case 3:
            return QStringLiteral("RTS/CTS flow control");
        case 5:
            return QStringLiteral("break on");
        case 6:
            return QStringLiteral("break off");
        case 8:
            return QStringLiteral("DTR on");
        case 9:
            return QStringLiteral("DTR off");
        case 11:
            return QStringLiteral("RTS on");
        case 12:
            return QStringLiteral("RTS off");
        case 17:
            return QStringLiteral("DCD flow control");
        case 19:
            return QStringLiteral("DSR flow control");
        default:
            break;
    }
    return QStringLiteral("state %1").arg(code);
}

constexpr Control kControls[] = {
    Control::NoFlowControl,
    Control::XonXoffFlowControl,
    Control::HardwareFlowControl,
    Control::BreakOn,
    Control::BreakOff,
    Control::DtrOn,
    Control::DtrOff,
    Control::RtsOn,
    Control::RtsOff,
};

}  // namespace

std::vector<LineController::Step> LineController::DefaultResetSteps() {
    return settings::DefaultResetSequence();
}

LineController::LineController(PortLink& link, StatusBoard& status, QObject* parent)
    : QObject(parent), link_(link), status_(status) {
    connect(&link_, &PortLink::FarPortChanged, this, [this] { FarPortChanged(); });
}

LineController::~LineController() {
    StopWatching();
}

bool LineController::Open() const {
    return attached_ && reach_ != PortLink::Reach::Closed;
}

void LineController::Attach() {
    Detach();
    attached_ = true;
    // Kept from now to the close: a network link forgets its codec and address before its
    // descriptor closes.
    reach_ = link_.LineReach();
    codec_ = link_.FarCodec();
    dtr_ = link_.Control().dtr;
    rts_ = link_.Control().rts;
    switch (reach_) {
        case PortLink::Reach::Local: {
            int lines = 0;
            // A device without lines (a pty) gets no watch at all: no thread, no timer.
            const platform::LineResult read = platform::GetModemLines(link_.PortHandle(), lines);
            if (read.done()) {
                dtr_ = lines & platform::kLineDtr;
                rts_ = lines & platform::kLineRts;
                inputs_ = lines & platform::kInputLines;
                StartWatching(link_.PortHandle());
            }
            noLines_ = read.status == platform::LineStatus::NotSupported;
            break;
        }
        case PortLink::Reach::Rfc2217:
            if (codec_) {
                codec_->WatchModemLines();
                watch_ = Watch::Network;
                FarPortChanged();
            }
            break;
        case PortLink::Reach::Raw:
        case PortLink::Reach::Closed:
            break;
    }
    emit Changed();
}

void LineController::Detach() {
    stepTimer_.Stop();
    steps_.clear();
    if (breakTimer_.Active()) {
        breakTimer_.Stop();
        // A local break would outlast the descriptor otherwise; a far port ends its own with the
        // connection.
        if (reach_ == PortLink::Reach::Local)
            platform::StopBreak(link_.PortHandle());
    }
    breakEnded_ = nullptr;
    StopWatching();
    inputs_.reset();
    attached_ = false;
    reach_ = PortLink::Reach::Closed;
    codec_.reset();
    noLines_ = false;
    refusals_.fill({0, 0});
    status_.Clear(kSource);
    status_.Clear(kFarSource);
    emit Changed();
}

void LineController::StartWatching(int fd) {
    watch_ = Watch::Waiting;
    watchToken_ = std::make_shared<int>(0);
    std::weak_ptr<int> token = watchToken_;
    // Only the thread reads the driver; what it reads goes to the main thread, which alone
    // touches the controller.
    const auto hand = [this, token](int lines, bool polling) {
        platform::PostToMainThread([this, token, lines, polling] {
            if (!token.lock())
                return;
            if (polling)
                watch_ = Watch::Polling;
            InputsRead(lines);
        });
    };
    watcher_ = std::jthread([fd, hand](std::stop_token stop) {
        bool polling = false;
        std::mutex lock;
        std::condition_variable_any pause;
        while (!stop.stop_requested()) {
            int lines = 0;
            // A pulled adapter fails here or in the wait; the receiver reports it.
            if (!platform::GetModemLines(fd, lines).done())
                return;
            hand(lines, polling);
            if (polling) {
                std::unique_lock<std::mutex> held(lock);
                pause.wait_for(held, stop, std::chrono::milliseconds(kPollMilliseconds),
                               [] { return false; });
                continue;
            }
            // A change between the read above and the wait below would be waited past (the
            // wait counts changes from when it starts): read once more, with nothing in between,
            // and go round again when the lines moved meanwhile.
            int again = 0;
            if (!platform::GetModemLines(fd, again).done())
                return;
            if ((again & platform::kInputLines) != (lines & platform::kInputLines))
                continue;
            const platform::LineResult waited =
                platform::WaitForModemLines(fd, platform::kInputLines, stop);
            if (waited.status == platform::LineStatus::NotSupported)
                polling = true;
            else if (!waited.done())
                return;
        }
    });
}

void LineController::StopWatching() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    watchToken_.reset();
    watch_ = Watch::None;
}

void LineController::InputsRead(int lines) {
    const int inputs = lines & platform::kInputLines;
    if (inputs_ == inputs)
        return;
    inputs_ = inputs;
    emit Changed();
}

void LineController::FarPortChanged() {
    const std::shared_ptr<Rfc2217Codec> codec = codec_;
    if (!codec || watch_ != Watch::Network)
        return;
    codec->TakeModemChanges();
    if (const std::optional<std::uint8_t> state = codec->ModemState()) {
        const int inputs = InputsOfModemState(*state);
        if (inputs_ != inputs) {
            inputs_ = inputs;
            emit Changed();
        }
    }
    ShowRefusals();
}

// Only an answer of another state is a refusal (ser2net never answers DTR and RTS, and answers
// a break's end as a break); DTR and RTS then show as the far port has them.
void LineController::ShowRefusals() {
    const std::shared_ptr<Rfc2217Codec> codec = codec_;
    if (!codec)
        return;
    bool changed = false;
    for (const Control control : kControls) {
        if (!codec->ControlRefused(control))
            continue;
        const std::uint8_t answered = codec->LastControlAnswer(control);
        refusals_[KindOf(control)] = {std::uint8_t(control), answered};
        bool* level = nullptr;
        if (KindOf(control) == KindOf(Control::DtrOn))
            level = &dtr_;
        else if (KindOf(control) == KindOf(Control::RtsOn))
            level = &rts_;
        const bool on =
            answered == std::uint8_t(Control::DtrOn) || answered == std::uint8_t(Control::RtsOn);
        if (level && *level != on) {
            *level = on;
            changed = true;
        }
    }
    QStringList refused;
    QString shortText;
    for (const auto& [control, answered] : refusals_) {
        if (control == 0)
            continue;
        refused
            << QStringLiteral("%1 (it has %2)").arg(ControlName(control), ControlName(answered));
        shortText = refused.size() == 1
                        ? QStringLiteral("far port refused %1").arg(ControlName(control))
                        : QStringLiteral("far port refused %1 controls").arg(refused.size());
    }
    if (refused.isEmpty())
        status_.Clear(kFarSource);
    else
        status_.Set(kFarSource, StatusBoard::Urgency::Attention,
                    QStringLiteral("%1: the far port refused %2")
                        .arg(link_.PortName(), refused.join(QStringLiteral(", "))),
                    shortText);
    if (changed)
        emit Changed();
}

// A request of the user's: the far port's refusal of the one before goes.
void LineController::AskAnew(Control control) {
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_) {
        refusals_[KindOf(control)] = {0, 0};
        codec->SetControl(control);
        ShowRefusals();
    }
}

// The user's or a list's note on why the request did nothing; the port stays open.
bool LineController::Refused(platform::LineResult result, const QString& what) {
    const QString port = link_.PortName();
    switch (result.status) {
        case platform::LineStatus::Done:
            status_.Clear(kSource);
            return false;
        case platform::LineStatus::NotSupported:
            status_.Set(kSource, StatusBoard::Urgency::Note,
                        QStringLiteral("%1 has no modem lines").arg(port),
                        QStringLiteral("no modem lines"));
            return true;
        case platform::LineStatus::Failed:
        case platform::LineStatus::Stopped:
            break;
    }
    status_.Set(kSource, StatusBoard::Urgency::Attention,
                QStringLiteral("%1: %2 failed: %3")
                    .arg(port, what, QString::fromLocal8Bit(std::strerror(result.error))),
                QStringLiteral("%1 failed").arg(what));
    return true;
}

// A port that is closed, or whose line is the server's, takes no request.
bool LineController::Unreachable() {
    if (!attached_)
        return true;
    switch (reach_) {
        case PortLink::Reach::Closed:
            return true;
        case PortLink::Reach::Raw:
            status_.Set(
                kSource, StatusBoard::Urgency::Note,
                QStringLiteral("%1: the line is the server's (tcp://)").arg(link_.PortName()),
                QStringLiteral("line is the server's"));
            return true;
        case PortLink::Reach::Local:
        case PortLink::Reach::Rfc2217:
            return false;
    }
    return true;
}

void LineController::EndSequence() {
    stepTimer_.Stop();
    steps_.clear();
    if (breakTimer_.Active())
        EndBreak();
}

bool LineController::SetDtr(bool on) {
    return SetLine(Line::Dtr, on);
}

bool LineController::SetRts(bool on) {
    return SetLine(Line::Rts, on);
}

bool LineController::SetLine(Line line, bool on) {
    EndSequence();
    if (Unreachable())
        return false;
    const QString name = line == Line::Dtr ? QStringLiteral("DTR") : QStringLiteral("RTS");
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_) {
        // ser2net over a device without lines never answers these: no answer is no failure.
        AskAnew(line == Line::Dtr ? (on ? Control::DtrOn : Control::DtrOff)
                                  : (on ? Control::RtsOn : Control::RtsOff));
    } else {
        const int bit = line == Line::Dtr ? platform::kLineDtr : platform::kLineRts;
        const int fd = link_.PortHandle();
        const platform::LineResult result =
            on ? platform::RaiseModemLines(fd, bit) : platform::LowerModemLines(fd, bit);
        if (Refused(result, name + (on ? QStringLiteral(" on") : QStringLiteral(" off"))))
            return false;
    }
    (line == Line::Dtr ? dtr_ : rts_) = on;
    emit Changed();
    return true;
}

bool LineController::SetLevels(bool dtr, bool rts) {
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_) {
        AskAnew(dtr ? Control::DtrOn : Control::DtrOff);
        AskAnew(rts ? Control::RtsOn : Control::RtsOff);
    } else {
        // Both lines in one request, so that they change together.
        const int lines = (dtr ? platform::kLineDtr : 0) | (rts ? platform::kLineRts : 0);
        if (Refused(platform::SetModemLines(link_.PortHandle(), lines),
                    QStringLiteral("DTR and RTS")))
            return false;
    }
    dtr_ = dtr;
    rts_ = rts;
    emit Changed();
    return true;
}

bool LineController::Pulse(Line line, int milliseconds) {
    EndSequence();
    if (Unreachable())
        return false;
    Step pulsed{dtr_, rts_, milliseconds};
    (line == Line::Dtr ? pulsed.dtr : pulsed.rts) = !(line == Line::Dtr ? dtr_ : rts_);
    return RunSteps({pulsed, {dtr_, rts_, 0}});
}

bool LineController::Reset() {
    EndSequence();
    if (Unreachable() || resetSteps_.empty())
        return false;
    return RunSteps(resetSteps_);
}

void LineController::RefuseReset(const QString& why) {
    status_.Set(kSource, StatusBoard::Urgency::Attention,
                QStringLiteral("%1: the Reset Device steps of the settings cannot be run (%2): "
                               "nothing was sent")
                    .arg(link_.PortName(), why),
                QStringLiteral("reset steps cannot be run"));
}

bool LineController::RunSteps(std::vector<Step> steps) {
    steps_ = std::move(steps);
    nextStep_ = 0;
    return NextStep();
}

// Each step as its time comes; a step the port refuses ends the sequence, with its note.
bool LineController::NextStep() {
    while (nextStep_ < steps_.size()) {
        const Step step = steps_[nextStep_++];
        if (!SetLevels(step.dtr, step.rts)) {
            steps_.clear();
            return false;
        }
        if (step.milliseconds > 0 && nextStep_ < steps_.size()) {
            stepTimer_.Start(step.milliseconds);
            return true;
        }
    }
    steps_.clear();
    return true;
}

bool LineController::SendBreak(int milliseconds, std::function<void()> ended) {
    EndSequence();
    if (Unreachable())
        return false;
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_) {
        // ser2net answers a break's end as if it were on: the answer is not looked at.
        AskAnew(Control::BreakOn);
    } else if (Refused(platform::StartBreak(link_.PortHandle()), QStringLiteral("break"))) {
        return false;
    }
    breakEnded_ = std::move(ended);
    breakTimer_.Start(std::max(milliseconds, 1));
    emit Changed();
    return true;
}

void LineController::EndBreak() {
    breakTimer_.Stop();
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_)
        codec->SetControl(Control::BreakOff);
    else if (reach_ == PortLink::Reach::Local)
        Refused(platform::StopBreak(link_.PortHandle()), QStringLiteral("break"));
    emit Changed();
    if (const std::function<void()> ended = std::exchange(breakEnded_, nullptr))
        ended();
}

bool LineController::SetBaudRate(int rate) {
    if (Unreachable())
        return false;
    if (const std::shared_ptr<Rfc2217Codec> codec = codec_) {
        codec->SetBaudRate(std::uint32_t(rate));
        return true;
    }
    if (!platform::SetBaudRate(link_.PortHandle(), rate)) {
        status_.Set(
            kSource, StatusBoard::Urgency::Attention,
            QStringLiteral("%1: the driver refused %2 baud").arg(link_.PortName()).arg(rate),
            QStringLiteral("%1 baud refused").arg(rate));
        return false;
    }
    status_.Clear(kSource);
    return true;
}
