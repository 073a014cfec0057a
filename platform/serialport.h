#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/modemlines.h"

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

enum class FlowControl : std::uint8_t { None, RtsCts, XonXoff };

// The rest of the line, set at every open.
struct LineControl {
    // Always applied: None clears whatever flow control another program left on the port.
    FlowControl flow = FlowControl::None;
    // A rate in bits per second in place of the settings' rate (any rate the driver takes); 0 for
    // none.
    int customBaudRate = 0;
    // DTR and RTS after the open: on, as the driver raises them at every open, or held low. With
    // RS-485 on the driver drives RTS, and the choice for RTS is not applied.
    bool dtr = true;
    bool rts = true;
    // The driver's RS-485 mode, set when given; when not, it stays as the driver has it (a port the
    // device tree sets up for RS-485 at boot keeps it).
    std::optional<Rs485Settings> rs485;
};

// Something the driver did not do as asked. The port is open all the same; the text says it
// plainly, for the user.
struct OpenNote {
    enum class Kind {
        RateTaken,         // the driver runs the line at another rate than asked
        NoModemLines,      // DTR or RTS could not be held low: the driver has no modem lines
        ModemLinesFailed,  // the driver has them, and failed to lower them
        NoRs485,           // RS-485 was asked for, and the driver has no RS-485 mode
        Rs485Failed,       // the driver refused the RS-485 settings
        Rs485Taken,        // the driver took the RS-485 settings with changes
        NoHardwareFlow,    // RTS/CTS was asked for, and the driver kept it off
    };
    Kind kind;
    QString text;
};

// An open port's descriptor, or -1 with the system's error code and a reason a user can act on.
// For an open port: the rate the driver reports it runs at, and what it could not do.
struct SerialOpenResult {
    int fd = -1;
    int error = 0;
    QString reason;
    int baudRate = 0;
    QList<OpenNote> notes;
};

// Opens a serial device for exclusive use: open without becoming its controlling terminal and
// without blocking, take an advisory lock that every well-behaved program on the port takes too,
// claim exclusive use, make sure it is a terminal device (a regular file named by mistake is never
// written), then raw mode with the receiver on and modem control lines ignored (and HUPCL cleared
// when a line is to be held low). Right after raw mode come the driver's RS-485 mode, when given,
// and the lines held low; then the line settings and the flow control, then the rate, after which
// the lines held low are lowered again (a driver raises them when the rate leaves 0). What the
// driver cannot do is noted in the result; it never fails the open. The terminal settings as they
// were are given back when the device is closed.
SerialOpenResult OpenSerialDevice(const QString& path, const LineSettings& settings,
                                  const LineControl& control = LineControl());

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
// The flow control on a termios structure: RTS/CTS is CRTSCTS; XON/XOFF is IXON and IXOFF with
// DC1 and DC3 as the start and stop characters; IXANY (any byte restarts output) never.
void ApplyFlowControl(termios& attributes, FlowControl flow);

// Any rate in bits per second, through the driver's arbitrary-rate interface; the rate set now.
bool SetBaudRate(int fd, int baudRate);
int BaudRateOf(int fd);

}  // namespace platform
