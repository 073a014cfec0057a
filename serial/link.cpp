#include "serial/link.h"

#include "platform/inifile.h"
#include "platform/messagebox.h"
#include "platform/serialport.h"

Information PortInfo;

QString DeviceOf(const QString& portName, const platform::IniFile* settings) {
    if (portName.isEmpty())
        return QString();
    QString fallback;
    if (portName.size() == 4 && portName.startsWith(QLatin1String("COM")) &&
        portName[3] >= QLatin1Char('1') && portName[3] <= QLatin1Char('9'))
        fallback = QStringLiteral("/dev/ttyS%1").arg(portName[3].digitValue() - 1);
    if (!settings)
        return fallback;
    return settings->ReadString(QStringLiteral("port devices"), portName, fallback);
}

int OpenSerialPort(const Information& port, const QString& device) {
    const platform::SerialOpenResult opened = platform::OpenSerialDevice(
        device, {port.BaudRate, port.ParityCode, port.ByteSize, port.StopBitsCode});
    if (opened.fd >= 0)
        return opened.fd;
    ShowOpenFailure(device.isEmpty() ? port.PortName : device, opened.reason);
    return INVALID_HANDLE_VALUE;
}

void ShowOpenFailure(const QString& where, const QString& reason) {
    platform::MessageBox(
        QStringLiteral("串行口初始化错误"), QStringLiteral("错误信息"), platform::Buttons::OkCancel,
        QStringLiteral("%1: %2.").arg(where.isEmpty() ? QStringLiteral("Port") : where, reason));
}
