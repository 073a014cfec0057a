// Opening and closing the port of the main window.
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/mainwindow.h"
#include "app/probe.h"
#include "platform/inifile.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "platform/strtoint.h"
#include "serial/link.h"
#include "serial/netport.h"
#include "serial/workers.h"
#include "session/devicefollow.h"
#include "session/listrunner.h"
#include "session/recorder.h"
#include "settings/linecontrol.h"
#include "settings/schema.h"

namespace {

// The window as the link's host: the receive pane, the boxes, the port list's tooltip, and the
// settings file's say on following a device back.
class WindowLinkHost final : public PortLink::Host {
public:
    explicit WindowLinkHost(TMainForm& form) : form_(form) {}

    void Received(const QByteArray& batch, const std::vector<ReadTime>& reads) override {
        form_.AppendReceived(batch, reads);
    }
    void ReportFailure(const QString& text) override { form_.ReportLinkFailure(text); }
    void OpenFailed(const QString& address, const QString& reason) override {
        ShowOpenFailure(address, reason);
        form_.ReleasePortClick();
    }
    void ClosePort() override { form_.ClosePort(); }
    void ShowToolTip(const QString& tip) override { form_.Port->setToolTip(tip); }
    bool FollowsDevices() const override {
        return settings::OpensDevicesAgain(form_.IniFile.get());
    }

private:
    TMainForm& form_;
};

}  // namespace

std::unique_ptr<PortLink::Host> TMainForm::MakeLinkHost() {
    return std::make_unique<WindowLinkHost>(*this);
}

void TMainForm::CapturePortSettings() {
    PortInfo.PortName = Port->currentText();
    PortInfo.BaudRate = platform::StrToInt(Baud->currentText());
    PortInfo.ParityCode = static_cast<std::uint8_t>(Parity->currentIndex());
    PortInfo.ByteSize = static_cast<std::uint8_t>(platform::StrToInt(DataBits->currentText()));
    PortInfo.StopBitsCode = static_cast<std::uint8_t>(StopBits->currentIndex());
}

void TMainForm::OpenPort() {
    CapturePortSettings();
    platform::LineControl control = settings::ReadLineControl(IniFile.get(), PortInfo.PortName);
    CommandLineLine.ApplyTo(control);
    Session.Link.Open(DeviceOfPort(PortInfo.PortName), PortInfo,
                      QStringLiteral("the menu PortDevices, Assign Port Devices"), control);
}

QString TMainForm::DeviceOfPort(const QString& portName) const {
    if (!CommandLineDevice.isEmpty() && portName == CommandLinePort)
        return CommandLineDevice;
    return DeviceOf(portName, IniFile.get());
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

// A batch from the receiver, as if each of its bytes had been appended on its own. The session
// walks it through the recording and the receive pane's store, which stamps the lines that began
// in it with their reads' times; the store's change goes to the user's reply watch and then to a
// running list's (see BuildWorkArea).
void TMainForm::AppendReceived(const QByteArray& batch, const std::vector<ReadTime>& reads) {
    pane::TextPane::AppendResult stored{};
    Session.Received(batch, reads,
                     [&](const QByteArray& bytes, std::vector<std::uint64_t>& places,
                         const std::vector<std::int64_t>& readTimes) {
                         stored = Receive->Append(bytes, places, readTimes);
                     });
    probe::Received(qint64(Receive->Length()));
    // The line-feed rule: after the last line feed of the batch the caret goes to where the pane
    // then ended, that place comes into view, and the command box has the focus, whatever had it
    // before.
    if (stored.afterLastLineFeed < 0)
        return;
    Receive->PlaceCaretStored(pane::TextPane::Offset(stored.afterLastLineFeed));
    Command->setFocus();
}

void TMainForm::ClosePort() {
    ++portReleases_;
    Session.ClosePort();
}

void TMainForm::ConfigPortClick() {
    OpenPort();
    if (PortHandle == INVALID_HANDLE_VALUE && !Session.Link.Connecting())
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
        Port->setToolTip(Session.Link.ToolTipFor(path));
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
