// Command lists: running a prepared list of commands, each after the device has answered the last,
// and saving the command history as such a list.
#include "app/commandlistrunner.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/mainwindow.h"
#include "platform/encoding.h"
#include "platform/fileread.h"
#include "platform/filesave.h"
#include "platform/messagebox.h"
#include "platform/simplecombo.h"
#include "serial/workers.h"
#include "settings/paths.h"
#include "text/command.h"
#include "text/escapes.h"

namespace {

const QString kStatusSource = QStringLiteral("list");
const QString kCaption = QStringLiteral("Command List");
// Far more than any list a person writes; a larger file is some other file chosen by mistake.
constexpr qint64 kMostListBytes = qint64(64) << 20;

}  // namespace

CommandListRunner::CommandListRunner(TMainForm& form)
    : form_(form), replyEnding_([this](std::uint64_t begin, std::uint64_t end) {
          return form_.Receive->Text().Slice(begin, end);
      }) {
    connect(form_.Receive, &pane::TextPane::Appended, this,
            [this](const QByteArray& batch) { ReceiveChanged(batch); });
    connect(form_.Receive, &pane::TextPane::Cleared, this, [this] {
        replyEnding_.Restart();
        ReceiveChanged(QByteArray());
    });
    qApp->installEventFilter(this);
}

CommandListRunner::~CommandListRunner() = default;

void CommandListRunner::Start(const QString& name, std::vector<CommandListItem> items) {
    Stop();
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
    form_.WriteThread->SetFinishedReport([runner](bool written) {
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
    form_.Status.Set(kStatusSource, StatusBoard::Urgency::Note, note, shortNote);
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
                    ending_ = DecodeEscapes(platform::ToAnsi(item.text));
                ++next_;
                continue;
            case CommandListItem::Kind::Pause:
                ++next_;
                phase_ = Phase::Waiting;
                timer_.Start(item.milliseconds);
                return;
            case CommandListItem::Kind::Command:
                if (!form_.WriteThread) {
                    Stop();
                    return;
                }
                if (!form_.WriteThread->Idle()) {
                    // The user's own command is on its way; this one follows when it has left.
                    phase_ = Phase::AwaitingTransmitter;
                    return;
                }
                Hand(item);
                return;
        }
    }
    End(QStringLiteral("%1: done, %2 %3")
            .arg(name_, QString::number(commandCount_),
                 commandCount_ == 1 ? QStringLiteral("command") : QStringLiteral("commands")),
        QStringLiteral("done"));
}

// As Enter in the command box, but for the command box's text, its selection and the focus.
void CommandListRunner::Hand(const CommandListItem& item) {
    // The pointer stays valid because items_ is not changed until the next Start, which clears it.
    current_ = &item;
    ++next_;
    ++commandsHanded_;
    ShowProgress();
    form_.Command->AddItem(item.text);
    const QByteArray composed =
        ComposeCommand(platform::ToAnsi(form_.TransPrefix->text()), platform::ToAnsi(item.text),
                       platform::ToAnsi(form_.TransSuffix->text()));
    // Settled when the command is handed over: ticking or clearing Wait later affects the next
    // command, not this one.
    awaitsReply_ = ending_.has_value() || form_.Wait->isChecked();
    // The reply and phase state is set before sending, since a quick device may answer before the
    // transmitter's report arrives.
    replied_ = false;
    phase_ = Phase::AwaitingWritten;
    // With false, EchoAndSend leaves the window's own record of an awaited reply alone.
    form_.EchoAndSend(composed, false);
    form_.Trans->CaretToEnd();
    if (composed.isEmpty())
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

// The report does not say whose text was finished, so the phase and the transmitter's state decide
// what it means for the run.
void CommandListRunner::TransmitterFinished(bool written) {
    if (phase_ != Phase::AwaitingWritten && phase_ != Phase::AwaitingTransmitter)
        return;
    if (!written) {
        Stop();  // the transmitter reports the failure itself
        return;
    }
    // Another text is still held, perhaps one the user sent meanwhile. The phase stays, and a
    // later report is examined again.
    if (!form_.WriteThread || !form_.WriteThread->Idle())
        return;
    if (phase_ == Phase::AwaitingWritten)
        Written();
    else
        Advance();
}

void CommandListRunner::ReceiveChanged(const QByteArray& batch) {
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
    return ending_ ? *ending_ : form_.DecodeEscapes(form_.WaitingText->text());
}

// One timer serves both uses, and the phase tells them apart: in Waiting an interval or pause is
// over, in AwaitingReply the device has not answered in time.
void CommandListRunner::TimerFired() {
    if (phase_ == Phase::Waiting) {
        Advance();
        return;
    }
    if (phase_ != Phase::AwaitingReply || !current_)
        return;
    // Copied before Stop, which sets current_ to null; the message still needs the line and the
    // text.
    const CommandListItem unanswered = *current_;
    const int waited = timeout_;
    Stop();
    platform::MessageBox(QStringLiteral("No reply within %1 ms to line %2 of %3:\n%4\nThe list was "
                                        "stopped there.")
                             .arg(waited)
                             .arg(unanswered.line)
                             .arg(name_, unanswered.text),
                         kCaption, platform::Buttons::Ok);
}

void CommandListRunner::ShowProgress() {
    const QString progress = QStringLiteral("%1 of %2").arg(commandsHanded_).arg(commandCount_);
    form_.Status.Set(kStatusSource, StatusBoard::Urgency::Activity,
                     QStringLiteral("%1 %2").arg(name_, progress), progress);
}

bool CommandListRunner::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && Running() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // An object that is no widget gives null here, and its event passes on. Returning true
        // below keeps the Esc that stopped the list from doing anything else.
        auto* widget = qobject_cast<QWidget*>(watched);
        // A message box is a window of its own: there Esc only answers the box.
        if (widget && widget->window() == &form_) {
            Stop();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TMainForm::BuildCommandListMenu() {
    ListRunner = std::make_unique<CommandListRunner>(*this);
    SaveCommandHistory = SaveData->addAction(QStringLiteral("Save Command History..."));
    CommandList = MainMenu1->addMenu(QStringLiteral("CommandList"));
    RunCommandList = CommandList->addAction(QStringLiteral("Run Command List..."));
    // Esc is no shortcut of the action: the runner takes it only while a list runs.
    StopCommandList = CommandList->addAction(QStringLiteral("Stop\tEsc"));
    StopCommandList->setEnabled(false);
    connect(SaveCommandHistory, &QAction::triggered, this,
            Handler(&TMainForm::SaveCommandHistoryClick));
    connect(RunCommandList, &QAction::triggered, this, Handler(&TMainForm::RunCommandListClick));
    connect(StopCommandList, &QAction::triggered, this, Handler(&TMainForm::StopCommandListClick));
    connect(ListRunner.get(), &CommandListRunner::RunningChanged, this, [this](bool running) {
        RunCommandList->setEnabled(!running);
        StopCommandList->setEnabled(running);
    });
    CommandListOpenDialog.Caption = QStringLiteral("Run Command List");
    CommandListOpenDialog.NameFilters = {QStringLiteral("Command Lists (*.txt)"),
                                         QStringLiteral("All Files (*)")};
    CommandListSaveDialog.FileName = QStringLiteral("commands.txt");
    CommandListSaveDialog.Filter = QStringLiteral("Command Lists(*.txt)|*.txt|All Files(*.*)|*.*");
}

void TMainForm::RunCommandListClick() {
    if (ListRunner->Running())
        return;
    if (PortHandle == INVALID_HANDLE_VALUE) {
        platform::MessageBox(QStringLiteral("你必须首先配置串行口"), QStringLiteral("Error Mesage"),
                             platform::Buttons::OkCancel);
        return;
    }
    if (CommandListOpenDialog.InitialDir.isEmpty())
        CommandListOpenDialog.InitialDir = SaveDialogFolder();
    if (!CommandListOpenDialog.Execute(this))
        return;
    const QString path = CommandListOpenDialog.FileName;
    const QString name = QFileInfo(path).fileName();
    const platform::FileContent file = platform::ReadRegularFile(path, kMostListBytes);
    if (!file.error.isEmpty()) {
        platform::MessageBox(QStringLiteral("Cannot read %1: %2").arg(path, file.error), kCaption,
                             platform::Buttons::Ok);
        return;
    }
    CommandListContent list = ReadCommandList(file.bytes);
    if (list.errorLine != 0) {
        platform::MessageBox(QStringLiteral("Line %1 of %2: %3.\nNothing was sent.")
                                 .arg(list.errorLine)
                                 .arg(name, list.error),
                             kCaption, platform::Buttons::Ok);
        return;
    }
    // The dialog may have taken long enough for the port to go.
    if (PortHandle == INVALID_HANDLE_VALUE || !WriteThread)
        return;
    ListRunner->Start(name, std::move(list.items));
}

void TMainForm::StopCommandListClick() {
    ListRunner->Stop();
}

void TMainForm::SaveCommandHistoryClick() {
    if (CommandListSaveDialog.InitialDir.isEmpty())
        CommandListSaveDialog.InitialDir = SaveDialogFolder();
    if (!CommandListSaveDialog.Execute(this))
        return;
    // Item 0 is the oldest command, so the saved list runs in the order of the history.
    QStringList commands;
    for (int i = 0; i < Command->ItemCount(); ++i)
        commands << Command->Item(i);
    const QByteArray list = WriteCommandList(commands);
    platform::SaveToFile(CommandListSaveDialog.FileName, [&](const platform::ByteSink& sink) {
        sink(list.constData(), std::size_t(list.size()));
    });
}
