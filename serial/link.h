#pragma once

#include <QString>
#include <cstdint>

#include "platform/serialport.h"

namespace platform {
class IniFile;
}

// The port parameters as captured from the window when the port is opened.
struct Information {
    QString PortName;  // "COM1" to "COM4"; empty when no port is selected
    int BaudRate = 0;
    std::uint8_t ParityCode = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space; 255 none selected
    std::uint8_t ByteSize = 0;      // data bits
    std::uint8_t StopBitsCode = 0;  // 0 one, 1 one and a half, 2 two; 255 none selected
};

extern Information PortInfo;

// The descriptor of no open port.
constexpr int INVALID_HANDLE_VALUE = -1;

// The device a port name opens: its entry in section [port devices] of the settings file, or
// /dev/ttyS0 to /dev/ttyS3 for COM1 to COM4 without one; nothing for an empty name. Without a
// settings file, only the default.
QString DeviceOf(const QString& portName, const platform::IniFile* file);

// Opens the device and configures it with the port parameters. The descriptor, or
// INVALID_HANDLE_VALUE after the failure box has been shown. The box's informative line names the
// device and the reason; for a device that is not there, also the serial devices that are, and
// `whereToAssign` (where the user assigns one to the port); for a device in use, who holds it.
// The line control is applied at the open; what the driver could not do as asked goes to `notes`,
// and the rate it runs the line at to `rate`, for the caller to tell the user.
int OpenSerialPort(const Information& port, const QString& device,
                   const QString& whereToAssign = QString(),
                   const platform::LineControl& control = platform::LineControl(),
                   QList<platform::OpenNote>* notes = nullptr, int* rate = nullptr);

// That line's help for a device that is not there.
QString PresentDevicesHelp(const QString& portName, const QString& whereToAssign);

// That line's help for a device in use: who holds it ("Held by comterm (17488)."), as the device
// list names holders; empty when nobody can be seen.
QString HoldersHelp(const QString& device);

// The open-failure box: where (a device, or the port's name), why, and what may help.
void ShowOpenFailure(const QString& where, const QString& reason, const QString& help = QString());
