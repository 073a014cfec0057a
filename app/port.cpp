// Opening and closing the port of the main window.
#include <QComboBox>
#include <QPushButton>

#include "app/mainwindow.h"
#include "app/netport.h"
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
    const QString device = DeviceOf(PortInfo.PortName, IniFile.get());
    if (const std::optional<NetAddress> address = ParseNetAddress(device)) {
        NetLink().Connect(*address, PortInfo);  // the workers start once it is connected
        return;
    }
    PortHandle = OpenSerialPort(PortInfo, device);
    if (PortHandle == INVALID_HANDLE_VALUE)
        return;
    StartWorkers(nullptr, [](const QString& text) { ShowLinkError(text); });
}

void TMainForm::StartWorkers(std::shared_ptr<LineCodec> codec,
                             std::function<void(const QString&)> failed) {
    WriteThread = std::make_unique<TFileWriteThread>(PortHandle, codec);
    ReadThread = std::make_unique<TFileReadThread>(
        PortHandle,
        ReceiveSink{[this](const QByteArray& batch) { AppendReceived(batch); }, std::move(failed)},
        codec);
}

NetPortLink& TMainForm::NetLink() {
    if (!NetLink_)
        NetLink_ = new NetPortLink(*this);
    return *NetLink_;
}

// A batch from the receiver, as if each of its bytes had been appended on its own.
void TMainForm::AppendReceived(const QByteArray& batch) {
    const pane::TextPane::AppendResult stored = Receive->Append(batch);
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
    if (NetLink_)
        NetLink_->Stop();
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
    if (PortHandle == INVALID_HANDLE_VALUE && !(NetLink_ && NetLink_->Busy()))
        return;
    for (QWidget* control : PortControls())
        control->setEnabled(false);
    ReleasePort->setEnabled(true);
    Command->setFocus();
}

void TMainForm::ReleasePortClick() {
    ClosePort();
    for (QWidget* control : PortControls())
        control->setEnabled(true);
    ReleasePort->setEnabled(false);
}

QList<QWidget*> TMainForm::PortControls() const {
    return {ConfigPort, Port, Baud, Parity, DataBits, StopBits};
}

void TMainForm::ShowPortDevice() {
    const QString device = DeviceOf(Port->currentText(), IniFile.get());
    Port->setToolTip(ParseNetAddress(device) ? NetLink().ToolTipFor(device) : device);
}
