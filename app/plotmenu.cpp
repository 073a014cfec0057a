// ViewOptions / Plot...: the numbers of the lines in Received Content, in the window "Plot". The
// lines already there when it opens, then each line as it completes (when the next one starts),
// decoded in the encoding the pane shows them in, at the time the pane gave the line; when the
// encoding changes, the lines plotted are read again from the first in the new one. The window's
// polling sends its command as typed, at its interval, while the port is open and it is shown.
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/mainwindow.h"
#include "app/plotwindow.h"
#include "pane/textpane.h"
#include "serial/workers.h"
#include "session/listrunner.h"
#include "session/poller.h"

namespace {

// How long the plot is fed in one turn of the event loop, at most: with a redraw of the plot in
// the same turn, the window still answers within a frame.
constexpr qint64 kCatchUpNs = 4'000'000;

// The window as the port polling asks: its one way of sending a typed command, its reply wait,
// its transmitter and its command list.
class WindowPollPort : public PollPort {
public:
    explicit WindowPollPort(TMainForm& form) : form_(form) {}
    void SendCommand(const QString& command, bool first) override {
        const bool wait = form_.Wait->isChecked();
        form_.SendCommandText(command, wait, /*toHistory=*/first);
        if (wait)
            form_.ReplyReceived = false;
    }
    bool ReplyOutstanding() const override {
        return form_.Wait->isChecked() && !form_.ReplyReceived;
    }
    bool Busy() const override {
        return !form_.WriteThread || !form_.WriteThread->Idle() ||
               (form_.Session.ListRunner && form_.Session.ListRunner->Running());
    }

private:
    TMainForm& form_;
};

class PlotFeeder : public QObject {
public:
    PlotFeeder(TMainForm* form, pane::TextPane* receive, std::function<std::int64_t()> openedAt)
        : QObject(form),
          form_(form),
          receive_(receive),
          openedAt_(std::move(openedAt)),
          pollPort_(*form) {
        // Releasing the port, or losing it, ends polling.
        connect(&form_->Session.Link, &PortLink::Closing, this, [this] { StopPolling(); });
        // The pane stamps a batch's lines with their times after it stored the batch: the lines
        // are read once that is done.
        connect(receive_, &pane::TextPane::Appended, this, [this] {
            if (window_ && !pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, [this] { CatchUp(); });
            }
        });
        connect(receive_, &pane::TextPane::Cleared, this, [this] { next_ = 0; });
        // The names were decoded in the encoding before: every line already plotted is read anew
        // in the new one, a few milliseconds at a time as on opening.
        connect(receive_, &pane::TextPane::EncodingChanged, this, [this] {
            if (window_)
                window_->Reread();
        });
    }

    void Open() {
        if (!window_) {
            window_ = new PlotWindow(form_);
            window_->Restart(PlotView::TimeAxis::SincePortOpened, Origin());
            connect(window_, &PlotWindow::Restarted, this, [this] {
                next_ = 0;
                CatchUp();
            });
            poller_ = new Poller(pollPort_, window_);
            poller_->setObjectName(QStringLiteral("PlotPoller"));
            connect(poller_, &Poller::RunningChanged, window_, &PlotWindow::ShowPolling);
            connect(poller_, &Poller::Counted, window_, &PlotWindow::ShowPollCounts);
            connect(window_, &PlotWindow::PollClicked, this, [this] { PollClicked(); });
            connect(window_, &PlotWindow::Closed, this, [this] { StopPolling(); });
            // The lines already received from the next turn on: the window is built and shown
            // in this one.
            pending_ = true;
            QTimer::singleShot(0, this, [this] { CatchUp(); });
        }
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

private:
    void PollClicked() {
        if (poller_->Running()) {
            poller_->Stop();
            return;
        }
        const QString command = window_->PollCommand();
        if (command.isEmpty() || form_->RefusedUnconfigured())
            return;
        poller_->Start(command, window_->PollInterval());
    }

    void StopPolling() {
        if (poller_)
            poller_->Stop();
    }

    // When the port opened; before it ever did, the first line's time.
    std::int64_t Origin() const {
        const std::int64_t opened = openedAt_();
        if (opened != 0)
            return opened;
        const std::int64_t first = receive_->Times().At(0);
        return first == pane::ArrivalTimes::kNone ? 0 : first;
    }

    // Feeds the window the lines completed since the last call, a few milliseconds' worth at a
    // time (opening on a long session's lines must not stall the window), then goes on in the
    // next turn of the event loop.
    void CatchUp() {
        pending_ = false;
        if (!window_)
            return;
        const pane::ByteStore& text = receive_->Text();
        QElapsedTimer spent;
        spent.start();
        // A line is complete when the next one has begun.
        for (; next_ + 1 < text.LineCount(); ++next_) {
            if (next_ % 64 == 0 && spent.nsecsElapsed() > kCatchUpNs) {
                pending_ = true;
                window_->SetBehind(true);
                QTimer::singleShot(0, this, [this] { CatchUp(); });
                return;
            }
            std::int64_t time = receive_->Times().At(next_);
            if (time == pane::ArrivalTimes::kNone)
                time = receive_->Times().Before(next_);
            const QByteArray bytes =
                text.TextSlice(text.LineStart(next_), text.LineContentEnd(next_));
            window_->AddLine(encoding::Decode(text.TextEncoding(), bytes),
                             time == pane::ArrivalTimes::kNone ? 0 : time);
        }
        window_->SetBehind(false);
    }

    TMainForm* form_;
    pane::TextPane* receive_;
    std::function<std::int64_t()> openedAt_;
    WindowPollPort pollPort_;
    PlotWindow* window_ = nullptr;
    QPointer<Poller> poller_;
    pane::ByteStore::Offset next_ = 0;
    bool pending_ = false;
};

}  // namespace

void TMainForm::BuildPlotMenu() {
    auto* feeder = new PlotFeeder(this, Receive, [this] { return Session.Link.OpenedAt(); });
    QAction* plot = ViewOptions->addAction(QStringLiteral("Plot..."));
    plot->setObjectName(QStringLiteral("PlotAction"));
    plot->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G));
    connect(plot, &QAction::triggered, feeder, [feeder] { feeder->Open(); });
}
