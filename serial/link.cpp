/*
 * Turns a port name and its parameters into an open descriptor, and a failed open into a box that
 * explains it. DeviceOf supplies the device text, OpenSerialPort hands it to the platform layer,
 * and on failure the error code decides which help text goes to ShowOpenFailure. The help
 * functions list the devices anew at each call, so they describe the system just after the
 * failure.
 */
#include "serial/link.h"

#include <QFileInfo>

#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/serialport.h"
#include "serial/devices.h"
#include "settings/schema.h"

#include <cerrno>

Information PortInfo;

QString DeviceOf(const QString& portName, const platform::IniFile* file) {
    if (portName.isEmpty())
        return QString();
    // The setting carries its own default, so a port without a settings file still gets a device.
    const settings::Setting device = settings::PortDevice(portName);
    return file ? settings::Read(*file, device) : device.fallback;
}

QString PresentDevicesHelp(const QString& portName, const QString& whereToAssign) {
    QStringList present;
    // Holders are not shown here, and leaving them out saves the look through every process's
    // descriptors.
    for (const SerialDevice& device : ListSerialDevices(/*withHolders=*/false)) {
        const QString what = device.WhatItIs();
        present << (what.isEmpty() ? device.StableName()
                                   : QStringLiteral("%1 (%2)").arg(device.StableName(), what));
    }
    if (present.isEmpty())
        return QStringLiteral("No serial device is present.");
    QString help =
        QStringLiteral("Serial devices present: %1.").arg(present.join(QStringLiteral(", ")));
    if (!whereToAssign.isEmpty())
        help += QStringLiteral(" Assign one to %1 in %2.").arg(portName, whereToAssign);
    return help;
}

QString HoldersHelp(const QString& device) {
    SerialDevice held;
    const std::vector<SerialDevice> devices = ListSerialDevices(/*withHolders=*/false);
    // The pointer leads into `devices`, so the entry is copied while that vector lives.
    if (const SerialDevice* listed = DeviceAtPath(devices, device)) {
        held = *listed;
    } else {
        // A device the system does not list as serial (a pty, /dev/tty): its lock files bear the
        // name of the node the path leads to.
        held.node = device;
        // Links are resolved first, so a symlink to /dev/tty gives "tty"; a path that leads
        // nowhere gives an empty name.
        held.kernelName = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    }
    const QString holders = HoldersOf(held);
    return holders.isEmpty() ? QString() : QStringLiteral("Held by %1.").arg(holders);
}

int OpenSerialPort(const Information& port, const QString& device, const QString& whereToAssign,
                   const platform::LineControl& control, QList<platform::OpenNote>* notes,
                   int* rate) {
    const platform::SerialOpenResult opened = platform::OpenSerialDevice(
        device, {port.BaudRate, port.ParityCode, port.ByteSize, port.StopBitsCode}, control);
    if (opened.fd >= 0) {
        // Written only after a successful open; on failure `notes` and `rate` keep what the caller
        // had in them.
        if (notes)
            *notes = opened.notes;
        if (rate)
            *rate = opened.baudRate;
        return opened.fd;
    }
    QString help;
    if (opened.error == ENOENT && !device.isEmpty())
        help = PresentDevicesHelp(port.PortName, whereToAssign);
    else if (opened.error == EWOULDBLOCK || opened.error == EBUSY)
        help = HoldersHelp(device);
    ShowOpenFailure(device.isEmpty() ? port.PortName : device, opened.reason, help);
    return INVALID_HANDLE_VALUE;
}

void ShowOpenFailure(const QString& where, const QString& reason, const QString& help) {
    // Both texts go in through one arg call, so a "%2" inside a device name is not taken for a
    // place marker.
    QString informative =
        QStringLiteral("%1: %2.").arg(where.isEmpty() ? QStringLiteral("Port") : where, reason);
    if (!help.isEmpty())
        informative += QLatin1Char(' ') + help;
    platform::MessageBox(QStringLiteral("串行口初始化错误"), QStringLiteral("错误信息"),
                         platform::Buttons::OkCancel, informative);
}
