// Opening and closing the port of the main window.
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/mainwindow.h"
#include "app/netport.h"
#include "platform/inifile.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "platform/strtoint.h"
#include "serial/link.h"
#include "serial/workers.h"
#include "session/devicefollow.h"
#include "session/listrunner.h"
#include "session/recorder.h"
#include "settings/schema.h"

void TMainForm::CapturePortSettings() {
    PortInfo.PortName = Port->currentText();
    PortInfo.BaudRate = platform::StrToInt(Baud->currentText());
    PortInfo.ParityCode = static_cast<std::uint8_t>(Parity->currentIndex());
    PortInfo.ByteSize = static_cast<std::uint8_t>(platform::StrToInt(DataBits->currentText()));
    PortInfo.StopBitsCode = static_cast<std::uint8_t>(StopBits->currentIndex());
}

void TMainForm::OpenPort() {
    CapturePortSettings();
    const QString device = DeviceOfPort(PortInfo.PortName);
    if (const std::optional<NetAddress> address = ParseNetAddress(device)) {
        PortOpenedAt = MicrosecondsNow();
        NetLink().Connect(*address, PortInfo);  // the workers start once it is connected
        return;
    }
    PortHandle = OpenSerialPort(PortInfo, device,
                                QStringLiteral("the menu PortDevices, Assign Port Devices"));
    if (PortHandle == INVALID_HANDLE_VALUE)
        return;
    OpenedPath = device;
    PortOpenedAt = MicrosecondsNow();
    StartLocalWorkers();
}

void TMainForm::StartWorkers(std::shared_ptr<LineCodec> codec,
                             std::function<void(const QString&)> failed,
                             std::function<void(const QString&)> writeFailed) {
    WriteThread = std::make_unique<TFileWriteThread>(PortHandle, codec, std::move(writeFailed));
    ReadThread = std::make_unique<TFileReadThread>(
        PortHandle,
        ReceiveSink{[this](const QByteArray& batch, const std::vector<ReadTime>& reads) {
                        AppendReceived(batch, reads);
                    },
                    std::move(failed)},
        codec);
}

NetPortLink& TMainForm::NetLink() {
    if (!NetLink_)
        NetLink_ = MakeWindowNetLink(*this);
    return *NetLink_;
}

QString TMainForm::DeviceOfPort(const QString& portName) const {
    if (!CommandLineDevice.isEmpty() && portName == CommandLinePort)
        return CommandLineDevice;
    return DeviceOf(portName, IniFile.get());
}

bool TMainForm::FollowsDevices() const {
    return settings::OpensDevicesAgain(IniFile.get());
}

// The workers over PortHandle, and what the system knows of the device, to know it again.
void TMainForm::StartLocalWorkers() {
    const std::vector<SerialDevice> devices = ListSerialDevices(/*withHolders=*/false);
    const SerialDevice* device = DeviceAtPath(devices, OpenedPath);
    OpenedDevice = device ? std::optional<SerialDevice>(*device) : std::nullopt;
    StartWorkers(nullptr, [this](const QString& text) {
        // A list ends with the link, before the box.
        if (ListRunner)
            ListRunner->Stop();
        DeviceHungUp();
        ReportLinkFailure(text);
    });
}

// The box comes once the failed worker has ended, so that what follows the failure (the device
// opened again, the connection made again) goes on while it is up. One such box at a time; none
// for a port released before it came.
void TMainForm::ReportLinkFailure(const QString& text) {
    const int releases = portReleases_;
    QTimer::singleShot(0, this, [this, text, releases] {
        if (releases != portReleases_ || linkFailureShowing_)
            return;
        linkFailureShowing_ = true;
        ShowLinkError(text);
        linkFailureShowing_ = false;
    });
}

// The port stays open in the window: its controls locked, a command meeting the write failure.
// Its device is awaited, and opened again when it is back.
void TMainForm::DeviceHungUp() {
    const QString port = PortInfo.PortName;
    if (!FollowsDevices() || !DeviceWait::Followable(OpenedPath)) {
        Status.Set(QStringLiteral("device"), StatusBoard::Urgency::Attention,
                   QStringLiteral("%1 device gone").arg(port), QStringLiteral("%1 gone").arg(port));
        return;
    }
    Status.Set(QStringLiteral("device"), StatusBoard::Urgency::Attention,
               QStringLiteral("%1 device gone, waiting for it").arg(port),
               QStringLiteral("Waiting for %1").arg(port));
    Follower = std::make_unique<DeviceFollower>(
        DeviceWait(OpenedPath, OpenedDevice, QFileInfo::exists(OpenedPath)),
        [this](QString path, QString& reason) { return ReopenDevice(path, reason); },
        [this] { return !(WriteThread && WriteThread->Reporting()); },
        [this, port](const QString& reason) {
            Status.Set(QStringLiteral("device"), StatusBoard::Urgency::Attention,
                       QStringLiteral("%1 device back but not opened: %2").arg(port, reason),
                       QStringLiteral("%1 not opened").arg(port));
        });
}

// Opens the device that came back with the current line settings; on success the dead workers
// and descriptor go the way ClosePort takes them, and the new ones take their place.
bool TMainForm::ReopenDevice(const QString& path, QString& reason) {
    const platform::SerialOpenResult opened = platform::OpenSerialDevice(
        path, {PortInfo.BaudRate, PortInfo.ParityCode, PortInfo.ByteSize, PortInfo.StopBitsCode});
    if (opened.fd < 0) {
        reason = opened.reason;
        return false;
    }
    StopFollowing();
    CloseLink();
    PortHandle = opened.fd;
    OpenedPath = path;
    StartLocalWorkers();
    Status.Set(QStringLiteral("device"), StatusBoard::Urgency::Note,
               QStringLiteral("%1 device back, open again").arg(PortInfo.PortName),
               QStringLiteral("%1 back").arg(PortInfo.PortName));
    return true;
}

void TMainForm::StopFollowing() {
    if (!Follower)
        return;
    Follower->Stop();
    // When the follower is the caller, it goes once the event loop next runs.
    if (Follower->Opening())
        Follower.release()->deleteLater();
    else
        Follower.reset();
}

// A batch from the receiver, as if each of its bytes had been appended on its own. It passes once,
// in this order: the session (the recording gets the bytes as they came from the line); the
// receive pane's store, whose change goes to the user's reply watch and then to a running list's
// (see BuildWorkArea); then the lines that began in it are stamped with their reads' times.
void TMainForm::AppendReceived(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    Session.Received(batch, reads);
    // Where each read's bytes go in the store, which keeps no byte 0; the reply-ending check
    // reads them while the batch is appended.
    receivedPlaces_.clear();
    for (const ReadTime& read : reads)
        receivedPlaces_.push_back(pane::TextPane::Offset(read.offset));
    receivedReads_ = &reads;
    const pane::TextPane::AppendResult stored = Receive->Append(batch, &receivedPlaces_);
    receivedReads_ = nullptr;
    receivedMarks_.clear();
    for (std::size_t i = 0; i < reads.size(); ++i)
        receivedMarks_.push_back({receivedPlaces_[i], reads[i].microseconds});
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

// Stops the waiting for a device that hung up, then closes the link.
void TMainForm::ClosePort() {
    ++portReleases_;
    if (NetLink_)
        NetLink_->Stop();
    // Nothing of a list is handed on once the port is going.
    if (ListRunner)
        ListRunner->Stop();
    StopFollowing();
    Status.Clear(QStringLiteral("device"));
    CloseLink();
}

// Stops both workers and waits for them, so that no request is ever made on a closed or reused
// descriptor; every batch already read is still delivered, an error report still pending is
// dropped. Then unsent output is dropped and the port closed.
void TMainForm::CloseLink() {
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
    StopRecording();
    for (QWidget* control : PortControls())
        control->setEnabled(true);
    ReleasePort->setEnabled(false);
}

QList<QWidget*> TMainForm::PortControls() const {
    return {ConfigPort, Port, Baud, Parity, DataBits, StopBits};
}

// The tooltip names the device and, where the system knows it, what it is.
void TMainForm::ShowPortDevice() {
    const QString path = DeviceOfPort(Port->currentText());
    if (ParseNetAddress(path)) {
        Port->setToolTip(NetLink().ToolTipFor(path));
        return;
    }
    QString tip = path;
    if (!path.isEmpty()) {
        const std::vector<SerialDevice> devices = ListSerialDevices(/*withHolders=*/false);
        if (const SerialDevice* device = DeviceAtPath(devices, path)) {
            const QString what = device->WhatItIs();
            tip += QStringLiteral(" (%1%2)").arg(
                device->kernelName, what.isEmpty() ? QString() : QStringLiteral(": ") + what);
        }
    }
    Port->setToolTip(tip);
}

void TMainForm::OpenCommandLineDevice(const QString& device) {
    if (Port->currentIndex() < 0)
        Port->setCurrentIndex(0);
    CommandLinePort = Port->currentText();
    CommandLineDevice = device;
    ShowPortDevice();
    ConfigPort->click();
}
