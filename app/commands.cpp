// Sending commands, the command history, the reply wait, and keys typed in the panes.
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

#include "app/mainwindow.h"
#include "platform/encoding.h"
#include "platform/handler.h"
#include "platform/keys.h"
#include "platform/messagebox.h"
#include "platform/simplecombo.h"
#include "serial/workers.h"
#include "text/command.h"
#include "text/escapes.h"
#include "text/replyending.h"

QByteArray TMainForm::DecodeEscapes(const QString& text) const {
    return ::DecodeEscapes(encoding::Encode(textEncoding_, text), textEncoding_);
}

void TMainForm::CommandKeyDown(int& Key) {
    if (Key == platform::VK_RETURN) {
        if (Wait->isChecked() && !ReplyReceived &&
            platform::MessageBox(QStringLiteral("上一条命令尚未收到回应,继续发送吗"),
                                 QStringLiteral("Error Mesage"),
                                 platform::Buttons::YesNo) == platform::IDNO)
            return;
        if (RefusedUnconfigured())
            return;
        const QString command = Command->Text();
        if (command.isEmpty())
            return;
        SendCommandText(command, Wait->isChecked());
        Command->SetItemIndex(Command->ItemCount() - 1);
        if (Wait->isChecked())
            ReplyReceived = false;
        Command->setFocus();
        Key = 0;
    } else if (Key == platform::VK_UP || Key == platform::VK_PRIOR) {
        // From the oldest command, or from none, to the newest; otherwise the list moves up.
        const int selected = Command->ItemIndex();
        if (selected == 0 || selected == -1) {
            Command->SetItemIndex(Command->ItemCount() - 1);
            Key = 0;
        }
    }
}

bool TMainForm::RefusedUnconfigured() {
    if (PortHandle != INVALID_HANDLE_VALUE)
        return false;
    platform::MessageBox(QStringLiteral("你必须首先配置串行口"), QStringLiteral("Error Mesage"),
                         platform::Buttons::OkCancel);
    return true;
}

QByteArray TMainForm::SendCommandText(const QString& command, bool awaitsReply, bool toHistory) {
    if (toHistory)
        Command->AddItem(command);
    const QByteArray composed =
        ComposeCommand(encoding::Encode(textEncoding_, TransPrefix->text()),
                       encoding::Encode(textEncoding_, command),
                       encoding::Encode(textEncoding_, TransSuffix->text()), textEncoding_);
    EchoAndSend(composed, awaitsReply);
    Trans->CaretToEnd();
    return composed;
}

void TMainForm::EchoAndSend(const QByteArray& composed, bool awaitsReply) {
    const pane::TextPane::Offset echoLine = Trans->Text().LineOf(Trans->Text().Size());
    Trans->Append(composed + '\n');
    if (awaitsReply)
        Session.Replies.Await(echoLine);
    WriteThread->Send(composed, [window = QPointer<TMainForm>(this), echoLine, awaitsReply,
                                 clearings = transClearings_, composed](std::int64_t at) {
        if (window)
            platform::RunHandler(
                [&] { window->CommandWritten(echoLine, clearings, awaitsReply, composed, at); });
    });
}

// Every change of the receive pane: the text of a batch as stored, or the pane emptied (an
// empty batch).
void TMainForm::ReceiveChange(const QByteArray& appended) {
    if (appended.isEmpty())
        Session.Replies.Ending.Restart();
    if (!Wait->isChecked()) {
        Session.Replies.Ending.Pass(appended);
        return;
    }
    qsizetype endInBatch = 0;
    if (Session.Replies.Ending.Feed(appended, DecodeEscapes(WaitingText->text()), &endInBatch)) {
        // The reply time runs to the read that brought the ending's last byte.
        if (!ReplyReceived && !appended.isEmpty())
            ReplyArrived(Receive->Text().StorePosition(
                Receive->Length() - std::uint64_t(appended.size() - endInBatch)));
        ReplyReceived = true;
    }
}

// Keys typed in a pane go to the command box, but for the eight that scroll the pane.
void TMainForm::ReceiveKeyDown(int& Key) {
    if (Key >= platform::VK_PRIOR && Key <= platform::VK_DOWN)
        return;
    HandKeyDownToCommand(Key);
    Command->setFocus();
    Command->Edit()->setCursorPosition(Command->Text().size());
    Key = 0;
}

void TMainForm::ReceiveKeyPress(char32_t& Key) {
    Command->Edit()->setCursorPosition(Command->Text().size());
    HandCharacterToCommand(Key);
    Command->setFocus();
    Command->Edit()->setCursorPosition(Command->Text().size());
    Key = 0;
}

// As if the key had been pressed in the command box: its key-down handler, then of the edit
// field's own handling what a key-down does that is no character: Delete.
void TMainForm::HandKeyDownToCommand(int key) {
    CommandKeyDown(key);
    if (key == platform::VK_DELETE)
        Command->Edit()->del();
}

// As if the character had been typed in the command box: a printable character is inserted at
// the caret, Backspace deletes the character before it, other control characters do nothing.
void TMainForm::HandCharacterToCommand(char32_t character) {
    if (character == U'\b')
        Command->Edit()->backspace();
    else if (character >= 0x20 && character != 0x7F)
        Command->Edit()->insert(QString::fromUcs4(&character, 1));
}
