// The menu "Line" and the lamps of the input lines: what the user asks of the open port's line
// goes to the session's LineController, with the lengths the port's settings give.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "app/mainwindow.h"
#include "app/modemlamps.h"
#include "platform/handler.h"
#include "platform/keys.h"
#include "session/linecontroller.h"
#include "settings/linecontrol.h"

void TMainForm::BuildLineMenu() {
    LineMenu = MainMenu1->addMenu(QStringLiteral("Line"));
    LineDtr = LineMenu->addAction(QStringLiteral("DTR"));
    LineDtr->setCheckable(true);
    LineDtr->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    LineRts = LineMenu->addAction(QStringLiteral("RTS"));
    LineRts->setCheckable(true);
    LineRts->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    LineMenu->addSeparator();
    PulseDtr = LineMenu->addAction(QStringLiteral("Pulse DTR"));
    PulseDtr->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    PulseRts = LineMenu->addAction(QStringLiteral("Pulse RTS"));
    PulseRts->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ResetDevice = LineMenu->addAction(QStringLiteral("Reset Device"));
    ResetDevice->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X));
    LineMenu->addSeparator();
    SendLineBreak = LineMenu->addAction(QStringLiteral("Send Break"));
    SendLineBreak->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));

    LineController& lines = Session.Lines;
    using Line = LineController::Line;
    // A check the port did not take goes back to the line as it is.
    connect(LineDtr, &QAction::triggered, this, [this, &lines](bool on) {
        platform::RunHandler([&] { lines.SetDtr(on); });
        ShowLine();
    });
    connect(LineRts, &QAction::triggered, this, [this, &lines](bool on) {
        platform::RunHandler([&] { lines.SetRts(on); });
        ShowLine();
    });
    const auto pulse = [this, &lines](Line line) {
        platform::RunHandler([&] {
            lines.Pulse(line,
                        settings::ReadPulseMilliseconds(IniFile.get(), Session.Link.PortName()));
        });
    };
    connect(PulseDtr, &QAction::triggered, this, [pulse] { pulse(Line::Dtr); });
    connect(PulseRts, &QAction::triggered, this, [pulse] { pulse(Line::Rts); });
    // The port's own steps, as its settings have them when asked.
    connect(ResetDevice, &QAction::triggered, this, [this, &lines] {
        platform::RunHandler([&] {
            const settings::ParsedSteps sequence =
                settings::ReadResetSequence(IniFile.get(), Session.Link.PortName());
            if (!sequence.error.isEmpty() && lines.Open()) {
                lines.RefuseReset(sequence.error);
                return;
            }
            lines.SetResetSteps(sequence.steps);
            lines.Reset();
        });
    });
    connect(SendLineBreak, &QAction::triggered, this, [this, &lines] {
        platform::RunHandler([&] {
            lines.SendBreak(
                settings::ReadBreakMilliseconds(IniFile.get(), Session.Link.PortName()));
        });
    });
    connect(&lines, &LineController::Changed, this, [this] {
        ShowLine();
        ShowStatus();
    });

    // The edit fields' own keys never take these.
    QList<QKeySequence> shortcuts;
    for (QAction* action : LineMenu->actions())
        if (!action->shortcut().isEmpty())
            shortcuts << action->shortcut();
    platform::GiveShortcutsPriority(this, shortcuts);

    Lamps = new ModemLamps(TrReLables);
    Lamps->hide();
    ShowLine();
}

void TMainForm::ShowLine() {
    const LineController& lines = Session.Lines;
    for (QAction* action : LineMenu->actions())
        action->setEnabled(lines.Open());
    LineDtr->setChecked(lines.Open() && lines.Dtr());
    LineRts->setChecked(lines.Open() && lines.Rts());
    Lamps->SetLit(lines.Inputs().value_or(0));
}

// Right of the status label, at the end of the strip, while the port's input lines are known; the
// room they take, which the label gives up.
int TMainForm::PlaceLamps() {
    if (!Lamps || !Session.Lines.Inputs()) {
        if (Lamps)
            Lamps->hide();
        return 0;
    }
    const QSize size = Lamps->sizeHint();
    Lamps->setGeometry(TrReLables->width() - 6 - size.width(), ReceiveLable->y(), size.width(),
                       ReceiveLable->height());
    Lamps->show();
    return size.width() + 8;
}
