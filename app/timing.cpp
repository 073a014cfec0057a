// Arrival times: the gutters of the two panes, their formats, and the reply time of a command.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "app/mainwindow.h"
#include "pane/gutter.h"
#include "platform/handler.h"
#include "platform/inifile.h"
#include "serial/workers.h"
#include "session/recorder.h"
#include "settings/schema.h"

namespace {

constexpr int kTimeCells = 12;   // 12:34:56.789, +12345.678
constexpr int kReplyCells = 12;  // a reply time beside it

}  // namespace

void TMainForm::BuildArrivalTimes() {
    ShowArrivalTimes = ViewOptions->addAction(QStringLiteral("Show Arrival Times"));
    ShowArrivalTimes->setCheckable(true);
    QMenu* formats = ViewOptions->addMenu(QStringLiteral("Arrival Time Format"));
    auto* group = new QActionGroup(this);
    const QString captions[] = {QStringLiteral("Time Of Day"), QStringLiteral("Since Port Opened"),
                                QStringLiteral("Since Previous Line"),
                                QStringLiteral("Since Last Command")};
    for (int i = 0; i < 4; ++i) {
        QAction* format = formats->addAction(captions[i]);
        format->setCheckable(true);
        format->setChecked(i == 0);
        group->addAction(format);
        TimeFormats << format;
        connect(format, &QAction::triggered, this, [this, i] {
            platform::RunHandler([this, i] { TimeFormatClick(pane::TimeFormat(i)); });
        });
    }
    connect(ShowArrivalTimes, &QAction::triggered, this, Handler(&TMainForm::ArrivalTimesClick));

    ReceiveGutter = new pane::Gutter(Receive);
    ReceiveGutter->setObjectName(QStringLiteral("ReceiveGutter"));
    ReceiveGutter->SetLabeller(
        [this](pane::TextPane::Offset line) { return ReceiveTimeLabel(line); });
    TransGutter = new pane::Gutter(Trans);
    TransGutter->setObjectName(QStringLiteral("TransGutter"));
    TransGutter->SetLabeller([this](pane::TextPane::Offset line) { return TransTimeLabel(line); });
    connect(Trans, &pane::TextPane::Cleared, this, [this] {
        ++transClearings_;
        Session.Replies.Clear();
        ShowGutters();
    });
}

void TMainForm::LoadArrivalTimesSettings() {
    const int format = settings::Read(*IniFile, settings::kArrivalTimeFormat).toInt();
    ArrivalTimeFormat = pane::TimeFormat(std::clamp(format, 0, 3));
    TimeFormats[int(ArrivalTimeFormat)]->setChecked(true);
    ShowArrivalTimes->setChecked(settings::Read(*IniFile, settings::kArrivalTimesShown) ==
                                 QStringLiteral("1"));
    ShowGutters();
}

void TMainForm::ArrivalTimesClick() {
    ShowGutters();
    if (IniFile)
        settings::Write(*IniFile, settings::kArrivalTimesShown,
                        ShowArrivalTimes->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMainForm::TimeFormatClick(pane::TimeFormat format) {
    ArrivalTimeFormat = format;
    TimeFormats[int(format)]->setChecked(true);
    ShowGutters();
    if (IniFile)
        settings::Write(*IniFile, settings::kArrivalTimeFormat, QString::number(int(format)));
}

// Shown or hidden, the gutters change only the room of the text areas: the bytes and their times
// stay as they are, so turning them on costs as much as a resize.
void TMainForm::ShowGutters() {
    const bool shown = ShowArrivalTimes->isChecked();
    ReceiveGutter->SetCells(shown ? kTimeCells : 0);
    TransGutter->SetCells(
        shown ? kTimeCells + (Session.Replies.ReplyTimes().empty() ? 0 : kReplyCells) : 0);
}

namespace {

// What a label counts from: nothing for the time of day, the port's opening, or the earlier
// time that the pane finds for the other two formats.
template <typename PreviousLine, typename LastCommand>
std::int64_t ReferenceTime(pane::TimeFormat format, std::int64_t portOpenedAt,
                           PreviousLine previousLine, LastCommand lastCommand) {
    switch (format) {
        case pane::TimeFormat::TimeOfDay:
            break;
        case pane::TimeFormat::SincePortOpened:
            return portOpenedAt;
        case pane::TimeFormat::SincePreviousLine:
            return previousLine();
        case pane::TimeFormat::SinceLastCommand:
            return lastCommand();
    }
    return pane::ArrivalTimes::kNone;
}

}  // namespace

QString TMainForm::ReceiveTimeLabel(pane::TextPane::Offset line) const {
    const std::int64_t time = Receive->Times().At(line);
    const std::int64_t reference = ReferenceTime(
        ArrivalTimeFormat, Session.Link.OpenedAt(), [&] { return Receive->Times().Before(line); },
        [&] { return Session.Sent.LastAtOrBefore(time); });
    return pane::FormatTime(ArrivalTimeFormat, time, reference);
}

QString TMainForm::TransTimeLabel(pane::TextPane::Offset line) const {
    const std::int64_t time = Trans->Times().At(line);
    if (time == pane::ArrivalTimes::kNone)
        return QString();
    // In the transmit pane the previous line is the last command.
    const auto previousLine = [&] { return Trans->Times().Before(line); };
    const std::int64_t reference =
        ReferenceTime(ArrivalTimeFormat, Session.Link.OpenedAt(), previousLine, previousLine);
    QString label = pane::FormatTime(ArrivalTimeFormat, time, reference);
    const auto reply = Session.Replies.ReplyTimes().find(line);
    if (reply != Session.Replies.ReplyTimes().end())
        label += QStringLiteral(" ") + pane::FormatDuration(reply->second);
    return label;
}

// The transmitter wrote a command's last byte: the session logs it, its echo gets the time, and a
// reply that already ended gets its time from it.
void TMainForm::CommandWritten(pane::TextPane::Offset echoLine, int transClearings,
                               bool awaitsReply, const QByteArray& command, std::int64_t at) {
    Session.CommandWritten(command, at);
    if (transClearings != transClearings_)
        return;
    Trans->Times().Set(echoLine, at);
    if (awaitsReply)
        Session.Replies.Written(echoLine, at);
    ShowGutters();
}

// The awaited reply ended at the byte before the position of the receive pane's store.
void TMainForm::ReplyArrived(std::uint64_t endPosition) {
    if (Session.ReplyEnded(endPosition))
        ShowGutters();
}
