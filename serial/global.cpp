/*
 * Finds the device behind a port name and opens it with the parameters in the global PortInfo,
 * which must be filled before OpenSerialPort reads it. Settings are reached through the main form,
 * and a failed open ends in a message box and INVALID_HANDLE_VALUE.
 */
#include "serial/global.h"

#include "app/mainwindow.h"
#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/serialport.h"

Information PortInfo;

QString DeviceOf(const QString& portName) {
    if (portName.isEmpty())
        return QString();
    QString fallback;
    // The last digit less one gives the default: COM3 becomes /dev/ttyS2.
    if (portName.size() == 4 && portName.startsWith(QLatin1String("COM")) &&
        portName[3] >= QLatin1Char('1') && portName[3] <= QLatin1Char('9'))
        fallback = QStringLiteral("/dev/ttyS%1").arg(portName[3].digitValue() - 1);
    // Without a main form or its settings there is no entry to look up, so the default stands.
    if (!MainForm || !MainForm->IniFile)
        return fallback;
    return MainForm->IniFile->ReadString(QStringLiteral("port devices"), portName, fallback);
}

int OpenSerialPort() {
    const QString device = DeviceOf(PortInfo.PortName);
    const platform::SerialOpenResult opened = platform::OpenSerialDevice(
        device, {PortInfo.BaudRate, PortInfo.ParityCode, PortInfo.ByteSize, PortInfo.StopBitsCode});
    if (opened.fd >= 0)
        return opened.fd;
    const QString where = device.isEmpty() ? PortInfo.PortName : device;
    platform::MessageBox(QStringLiteral("串行口初始化错误"), QStringLiteral("错误信息"),
                         platform::Buttons::OkCancel,
                         QStringLiteral("%1: %2.").arg(
                             where.isEmpty() ? QStringLiteral("Port") : where, opened.reason));
    return INVALID_HANDLE_VALUE;
}
