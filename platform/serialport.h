#pragma once

#include <QString>
#include <cstdint>
#include <functional>

struct termios;

namespace platform {

// The four line settings of a port. The parity and stop-bit codes are list positions: parity
// 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one, 1 one and a half, 2 two. A code or a
// byte size outside these (255 for an empty list, 4 data bits) leaves that setting as it is.
struct LineSettings {
    int baudRate = 0;
    std::uint8_t parityCode = 0;
    std::uint8_t byteSize = 0;
    std::uint8_t stopBitsCode = 0;
};

// An open port's descriptor, or -1 with the system's error code and a reason a user can act on.
struct SerialOpenResult {
    int fd = -1;
    int error = 0;
    QString reason;
};

// Opens a serial device for exclusive use: open without becoming its controlling terminal and
// without blocking, take an advisory lock that every well-behaved program on the port takes too,
// claim exclusive use, make sure it is a terminal device (a regular file named by mistake is never
// written), then raw mode with the receiver on and modem control lines ignored, then the line
// settings. Everything else, hardware flow control included, stays as the driver had it. The
// terminal settings as they were are given back when the device is closed.
SerialOpenResult OpenSerialDevice(const QString& path, const LineSettings& settings);

// For tests: sees the device and the line settings of every open before the device is opened (a
// pty forces 8 data bits and no parity, so what was asked for is seen only here). An empty one
// sees nothing; the setter returns the one that was in place.
using OpenObserver = std::function<void(const QString& path, const LineSettings& settings)>;
OpenObserver SetOpenObserver(OpenObserver observer);

// Drops output not yet sent, so that closing never waits on a stalled line, gives the device its
// terminal settings back as they were at the open, and closes.
void CloseSerialDevice(int fd);

// Raw mode and the data bits, parity and stop bits, on a termios structure.
void ApplyRawMode(termios& attributes);
void ApplyLineSettings(termios& attributes, const LineSettings& settings);

// Any rate in bits per second, through the driver's arbitrary-rate interface; the rate set now.
bool SetBaudRate(int fd, int baudRate);
int BaudRateOf(int fd);

}  // namespace platform
