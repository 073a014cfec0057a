// The clear commands and the saving of received data.
#include "app/mainwindow.h"
#include "pane/textpane.h"
#include "platform/filesave.h"
#include "platform/messagebox.h"
#include "platform/simplecombo.h"

void TMainForm::ClearTransmitDisplayClick() {
    Trans->Clear();
}

void TMainForm::ClearReceiveDisplayClick() {
    Receive->Clear();
}

void TMainForm::ClearCommandHistoryClick() {
    Command->ClearItems();
    Command->SetText(QString());
}

void TMainForm::ClearAllClick() {
    ClearTransmitDisplayClick();
    ClearReceiveDisplayClick();
    ClearCommandHistoryClick();
}

void TMainForm::SaveReceivedDataClick() {
    if (!SaveDialog.Execute(this))
        return;
    // What the pane holds when the dialog closes, bytes that arrived meanwhile included.
    SaveReceived(0, Receive->Text().Size());
}

void TMainForm::SaveReceiveSelect1Click() {
    pane::TextPane::Offset begin = Receive->StoredSelectionStart();
    pane::TextPane::Offset end = Receive->StoredSelectionEnd();
    if (begin == end) {
        platform::MessageBox(QStringLiteral("没有选中任何内容"), QStringLiteral("错误"),
                             platform::Buttons::OkCancel);
        return;
    }
    if (!SaveDialog.Execute(this))
        return;
    // A line feed that arrives while the dialog is open moves the caret to the end and so drops
    // the selection; the selection made before the dialog is saved then. The pane only grows
    // meanwhile, so it still holds those bytes.
    if (Receive->StoredSelectionStart() != Receive->StoredSelectionEnd()) {
        begin = Receive->StoredSelectionStart();
        end = Receive->StoredSelectionEnd();
    }
    SaveReceived(begin, end, Receive->HexView());
}

// The received text, without the hidden bytes; a selection made in the hex view as it shows it,
// every byte.
void TMainForm::SaveReceived(pane::TextPane::Offset begin, pane::TextPane::Offset end,
                             bool everyByte) {
    platform::SaveToFile(SaveDialog.FileName, [&](const platform::ByteSink& sink) {
        if (everyByte)
            Receive->Text().ForEachPiece(begin, end, sink);
        else
            Receive->Text().ForEachTextPiece(begin, end, sink);
    });
}
