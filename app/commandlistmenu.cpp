// The menu "CommandList": running a prepared list of commands, each after the device has answered
// the last, and saving the command history as such a list. The run itself is the session's
// CommandListRunner; the window gives it the port and the way a typed command goes out.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "app/mainwindow.h"
#include "platform/encoding.h"
#include "platform/fileread.h"
#include "platform/filesave.h"
#include "platform/messagebox.h"
#include "platform/simplecombo.h"
#include "serial/workers.h"
#include "session/linecontroller.h"
#include "session/listrunner.h"
#include "settings/paths.h"

namespace {

const QString kCaption = QStringLiteral("Command List");
// Far more than any list a person writes; a larger file is some other file chosen by mistake.
constexpr qint64 kMostListBytes = qint64(64) << 20;

// The window as a list's port: its transmitter, and its way of sending a typed command.
class WindowListPort : public ListPort {
public:
    explicit WindowListPort(TMainForm& form) : form_(form) {}
    bool Open() const override { return form_.WriteThread != nullptr; }
    bool TransmitterIdle() const override { return form_.WriteThread && form_.WriteThread->Idle(); }
    void SetFinishedReport(std::function<void(bool)> report) override {
        if (form_.WriteThread)
            form_.WriteThread->SetFinishedReport(std::move(report));
    }
    QByteArray SendCommand(const QString& command) override {
        return form_.SendCommandText(command, /*awaitsReply=*/false);
    }
    QByteArray TypedBytes(const QString& text) const override { return form_.DecodeEscapes(text); }
    QByteArray AwaitedEnding() const override {
        return form_.DecodeEscapes(form_.WaitingText->text());
    }
    bool WaitsForReplies() const override { return form_.Wait->isChecked(); }
    // A device without modem lines (a pty) passes a list's DTR and RTS over: the note that it has
    // none is for the user's own request.
    bool SetLine(bool dtr, bool on) override {
        if (form_.Session.Lines.LacksModemLines())
            return false;
        return form_.Session.Lines.SetLine(
            dtr ? LineController::Line::Dtr : LineController::Line::Rts, on);
    }
    bool SendBreak(int milliseconds, std::function<void()> ended) override {
        return form_.Session.Lines.SendBreak(milliseconds, std::move(ended));
    }
    bool SetBaudRate(int rate) override { return form_.Session.Lines.SetBaudRate(rate); }

private:
    TMainForm& form_;
};

// Esc pressed in the main window while a list runs stops it. A message box is a window of its
// own: there Esc only answers the box.
class ListEscape : public QObject {
public:
    ListEscape(TMainForm& form, CommandListRunner& runner)
        : QObject(&form), form_(form), runner_(runner) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && runner_.Running() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == &form_) {
                runner_.Stop();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm& form_;
    CommandListRunner& runner_;
};

}  // namespace

void TMainForm::BuildCommandListMenu() {
    listPort_ = std::make_unique<WindowListPort>(*this);
    Session.ListRunner = std::make_unique<CommandListRunner>(
        *listPort_, Session.Status,
        [this](std::uint64_t begin, std::uint64_t end) { return Receive->TextSlice(begin, end); });
    new ListEscape(*this, *Session.ListRunner);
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
    connect(Session.ListRunner.get(), &CommandListRunner::RunningChanged, this,
            [this](bool running) {
                RunCommandList->setEnabled(!running);
                StopCommandList->setEnabled(running);
            });
    connect(Session.ListRunner.get(), &CommandListRunner::NoReply, this, [](const QString& text) {
        platform::MessageBox(text, kCaption, platform::Buttons::Ok);
    });
    CommandListOpenDialog.Caption = QStringLiteral("Run Command List");
    CommandListOpenDialog.NameFilters = {QStringLiteral("Command Lists (*.txt)"),
                                         QStringLiteral("All Files (*)")};
    CommandListSaveDialog.FileName = QStringLiteral("commands.txt");
    CommandListSaveDialog.Filter = QStringLiteral("Command Lists(*.txt)|*.txt|All Files(*.*)|*.*");
}

void TMainForm::RunCommandListClick() {
    if (Session.ListRunner->Running())
        return;
    if (RefusedUnconfigured())
        return;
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
    Session.ListRunner->Start(name, std::move(list.items));
}

void TMainForm::StopCommandListClick() {
    Session.ListRunner->Stop();
}

void TMainForm::SaveCommandHistoryClick() {
    if (CommandListSaveDialog.InitialDir.isEmpty())
        CommandListSaveDialog.InitialDir = SaveDialogFolder();
    if (!CommandListSaveDialog.Execute(this))
        return;
    QStringList commands;
    for (int i = 0; i < Command->ItemCount(); ++i)
        commands << Command->Item(i);
    const QByteArray list = WriteCommandList(commands, textEncoding_);
    platform::SaveToFile(CommandListSaveDialog.FileName, [&](const platform::ByteSink& sink) {
        sink(list.constData(), std::size_t(list.size()));
    });
}
