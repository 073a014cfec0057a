// Opening and closing the port of the main window.
#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "app/mainwindow.h"
#include "app/recording.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "platform/strtoint.h"
#include "serial/link.h"
#include "serial/workers.h"

void TMainForm::CapturePortSettings() {
    PortInfo.PortName = Port->currentText();
    PortInfo.BaudRate = platform::StrToInt(Baud->currentText());
    PortInfo.ParityCode = static_cast<std::uint8_t>(Parity->currentIndex());
    PortInfo.ByteSize = static_cast<std::uint8_t>(platform::StrToInt(DataBits->currentText()));
    PortInfo.StopBitsCode = static_cast<std::uint8_t>(StopBits->currentIndex());
}

void TMainForm::OpenPort() {
    CapturePortSettings();
    PortHandle = OpenSerialPort(PortInfo, DeviceOf(PortInfo.PortName, IniFile.get()));
    if (PortHandle == INVALID_HANDLE_VALUE)
        return;
    PortOpenedAt = MicrosecondsNow();
    WriteThread = std::make_unique<TFileWriteThread>(PortHandle);
    ReadThread = std::make_unique<TFileReadThread>(
        PortHandle,
        ReceiveSink{[this](const QByteArray& batch, const std::vector<ReadTime>& reads) {
                        AppendReceived(batch, reads);
                    },
                    [](const QString& text) { ShowLinkError(text); }});
}

// A batch from the receiver, as if each of its bytes had been appended on its own. The recording
// gets the bytes as they came from the line; the pane, its lines stamped with their reads' times.
void TMainForm::AppendReceived(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    if (Recording)
        Recording->Received(batch, reads);
    // Where each read's bytes go in the store, which keeps no byte 0.
    const pane::TextPane::Offset before = Receive->Length();
    receivedMarks_.clear();
    if (!batch.contains('\0')) {
        for (const ReadTime& read : reads)
            receivedMarks_.push_back({before + read.offset, read.microseconds});
    } else {
        pane::TextPane::Offset zeros = 0;
        qsizetype counted = 0;
        for (const ReadTime& read : reads) {
            zeros += std::count(batch.constData() + counted, batch.constData() + read.offset, '\0');
            counted = read.offset;
            receivedMarks_.push_back({before + read.offset - zeros, read.microseconds});
        }
    }
    const pane::TextPane::AppendResult stored = Receive->Append(batch);
    Receive->Times().StampLines(Receive->Text(), receivedMarks_);
    receivedMarks_.clear();
    // The line-feed rule: after the last line feed of the batch the caret goes to where the pane
    // then ended, that place comes into view, and the command box has the focus, whatever had it
    // before.
    if (stored.afterLastLineFeed < 0)
        return;
    Receive->PlaceCaret(pane::TextPane::Offset(stored.afterLastLineFeed));
    Command->setFocus();
}

// Stops both workers and waits for them, so that no request is ever made on a closed or reused
// descriptor; every batch already read is still delivered, an error report still pending is
// dropped. Then unsent output is dropped and the port closed.
void TMainForm::ClosePort() {
    if (WriteThread)
        WriteThread->Stop();
    if (ReadThread)
        ReadThread->Stop();
    if (WriteThread)
        WriteThread->WaitFor();
    if (ReadThread) {
        ReadThread->WaitFor();
        ReadThread->DeliverQueued();
    }
    WriteThread.reset();
    ReadThread.reset();
    if (PortHandle != INVALID_HANDLE_VALUE)
        platform::CloseSerialDevice(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
}

void TMainForm::ConfigPortClick() {
    OpenPort();
    if (PortHandle == INVALID_HANDLE_VALUE)
        return;
    for (QWidget* control : PortControls())
        control->setEnabled(false);
    ReleasePort->setEnabled(true);
    Command->setFocus();
}

void TMainForm::ReleasePortClick() {
    ClosePort();
    StopRecording();
    for (QWidget* control : PortControls())
        control->setEnabled(true);
    ReleasePort->setEnabled(false);
}

QList<QWidget*> TMainForm::PortControls() const {
    return {ConfigPort, Port, Baud, Parity, DataBits, StopBits};
}

void TMainForm::ShowPortDevice() {
    Port->setToolTip(DeviceOf(Port->currentText(), IniFile.get()));
}
