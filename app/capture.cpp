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
    SaveReceived(0, Receive->Length());
}

void TMainForm::SaveReceiveSelect1Click() {
    pane::TextPane::Offset begin = Receive->SelectionStart();
    pane::TextPane::Offset end = Receive->SelectionEnd();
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
    if (Receive->SelectionStart() != Receive->SelectionEnd()) {
        begin = Receive->SelectionStart();
        end = Receive->SelectionEnd();
    }
    SaveReceived(begin, end);
}

void TMainForm::SaveReceived(pane::TextPane::Offset begin, pane::TextPane::Offset end) {
    platform::SaveToFile(SaveDialog.FileName, [&](const platform::ByteSink& sink) {
        Receive->Text().ForEachPiece(begin, end, sink);
    });
}
