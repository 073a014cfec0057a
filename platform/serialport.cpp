#include "platform/serialport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/modemlines.h"
#include "platform/terminalstate.h"

namespace platform {
namespace {

SerialOpenResult Failure(int fd, int error, const QString& reason) {
    if (fd >= 0) {
        RestoreTerminalState(fd);
        ::close(fd);
    }
    return {-1, error, reason, 0, {}};
}

OpenObserver& Observer() {
    static OpenObserver observer;
    return observer;
}

QString SystemReason(int error) {
    QString reason = QString::fromLocal8Bit(std::strerror(error));
    if (error == EACCES || error == EPERM)
        reason += QStringLiteral(
            ". The user must be allowed to use serial devices, for example "
            "as a member of the dialout group");
    return reason;
}

QString LineNames(int lines) {
    if (lines == kOutputLines)
        return QStringLiteral("DTR and RTS");
    return lines == kLineDtr ? QStringLiteral("DTR") : QStringLiteral("RTS");
}

// The lines held low, or why the driver did not hold them.
bool HoldLow(int fd, int lines, QList<OpenNote>& notes) {
    const LineResult lowered = LowerModemLines(fd, lines);
    if (lowered.status == LineStatus::NotSupported)
        notes.append({OpenNote::Kind::NoModemLines,
                      QStringLiteral("The driver has no modem lines: %1 could not be held low")
                          .arg(LineNames(lines))});
    else if (!lowered.done())
        notes.append({OpenNote::Kind::ModemLinesFailed,
                      QStringLiteral("%1 could not be held low: %2")
                          .arg(LineNames(lines), SystemReason(lowered.error))});
    return lowered.done();
}

QString Rs485Text(const Rs485Settings& settings) {
    if (!settings.enabled)
        return QStringLiteral("off");
    return QStringLiteral("RTS %1 while sending, %2 ms before and %3 ms after")
        .arg(settings.rtsHighOnSend ? QStringLiteral("high") : QStringLiteral("low"))
        .arg(settings.delayBeforeSendMs)
        .arg(settings.delayAfterSendMs);
}

// Whether the driver's RS-485 mode is on now.
bool ApplyRs485(int fd, const Rs485Settings& wanted, QList<OpenNote>& notes) {
    Rs485Settings taken;
    const LineResult set = SetRs485(fd, wanted, &taken);
    if (set.status == LineStatus::NotSupported) {
        // A driver without the mode has nothing to turn off.
        if (wanted.enabled)
            notes.append(
                {OpenNote::Kind::NoRs485, QStringLiteral("The driver has no RS-485 mode")});
        return false;
    }
    if (!set.done()) {
        notes.append({OpenNote::Kind::Rs485Failed,
                      QStringLiteral("The driver refused the RS-485 settings: %1")
                          .arg(SystemReason(set.error))});
        // The mode stays as the driver had it.
        Rs485Settings asLeft;
        return GetRs485(fd, asLeft).done() && asLeft.enabled;
    }
    if (wanted.enabled ? !(taken == wanted) : taken.enabled)
        notes.append({OpenNote::Kind::Rs485Taken,
                      QStringLiteral("The driver took RS-485 as: %1").arg(Rs485Text(taken))});
    return taken.enabled;
}

}  // namespace

void ApplyRawMode(termios& attributes) {
    ::cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
}

void ApplyLineSettings(termios& attributes, const LineSettings& settings) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (settings.byteSize >= 5 && settings.byteSize <= 8) {
        // The size is a field, not a single flag, and CS5 is zero on Linux, so 5 bits would have
        // no effect without this clearing.
        attributes.c_cflag &= ~CSIZE;
        attributes.c_cflag |= kSizes[settings.byteSize - 5];
    }
    static constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                           PARENB | CMSPAR};
    if (settings.parityCode <= 4) {
        // A PARODD left over from before would turn even parity into odd.
        attributes.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        attributes.c_cflag |= kParity[settings.parityCode];
    }
    // One and a half stop bits is CSTOPB: with 5-bit characters a UART sends 1.5 for it.
    if (settings.stopBitsCode == 0)
        attributes.c_cflag &= ~CSTOPB;
    else if (settings.stopBitsCode <= 2)
        attributes.c_cflag |= CSTOPB;
}

void ApplyFlowControl(termios& attributes, FlowControl flow) {
    attributes.c_cflag &= ~CRTSCTS;
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == FlowControl::RtsCts) {
        attributes.c_cflag |= CRTSCTS;
    } else if (flow == FlowControl::XonXoff) {
        attributes.c_iflag |= IXON | IXOFF;
        attributes.c_cc[VSTART] = 0x11;
        attributes.c_cc[VSTOP] = 0x13;
    }
}

OpenObserver SetOpenObserver(OpenObserver observer) {
    return std::exchange(Observer(), std::move(observer));
}

SerialOpenResult OpenSerialDevice(const QString& path, const LineSettings& settings,
                                  const LineControl& control) {
    if (Observer())
        Observer()(path, settings);
    if (path.isEmpty())
        return Failure(-1, ENOENT, QStringLiteral("No port is selected"));
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure(-1, errno, SystemReason(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        return Failure(fd, error,
                       error == EWOULDBLOCK
                           ? QStringLiteral("The port is in use by another program")
                           : SystemReason(error));
    }
    KeepTerminalState(fd);
    ::ioctl(fd, TIOCEXCL);
    termios attributes{};
    if (::tcgetattr(fd, &attributes) != 0)
        return Failure(fd, errno, QStringLiteral("This is not a serial port or terminal device"));
    // A terminal echoes what arrives until raw mode is set, so it is set at once. The driver
    // raised DTR and RTS in the open (unless the port was left at rate 0), so a line to be held
    // low is lowered right after; HUPCL is cleared first, so that a hang-up or a close that gives
    // nothing back does not move the lines either. It is given back with the rest at the close.
    const int wantedLow = (control.dtr ? 0 : kLineDtr) | (control.rts ? 0 : kLineRts);
    ApplyRawMode(attributes);
    if (wantedLow != 0)
        attributes.c_cflag &= ~HUPCL;
    ::tcsetattr(fd, TCSANOW, &attributes);
    SerialOpenResult result{fd, 0, QString(), 0, {}};
    // RS-485 before the lines: in it the driver drives RTS (the transceiver's enable), and RTS is
    // not held low then.
    bool rs485 = false;
    if (control.rs485) {
        rs485 = ApplyRs485(fd, *control.rs485, result.notes);
    } else if (wantedLow & kLineRts) {
        Rs485Settings asLeft;
        rs485 = GetRs485(fd, asLeft).done() && asLeft.enabled;
    }
    const int holdLow = rs485 ? wantedLow & ~kLineRts : wantedLow;
    const bool heldLow = holdLow != 0 && HoldLow(fd, holdLow, result.notes);
    ApplyLineSettings(attributes, settings);
    ApplyFlowControl(attributes, control.flow);
    ::tcsetattr(fd, TCSANOW, &attributes);
    if (control.flow == FlowControl::RtsCts) {
        termios now{};
        if (::tcgetattr(fd, &now) == 0 && !(now.c_cflag & CRTSCTS))
            result.notes.append({OpenNote::Kind::NoHardwareFlow,
                                 QStringLiteral("The driver has no RTS/CTS flow control")});
    }
    const int rate = control.customBaudRate > 0 ? control.customBaudRate : settings.baudRate;
    const bool rateSet = SetBaudRate(fd, rate);
    // A rate of its own that the driver refuses leaves the line at the list's rate, not at
    // whatever it had before.
    if (!rateSet && control.customBaudRate > 0)
        SetBaudRate(fd, settings.baudRate);
    // Leaving rate 0 raises DTR and RTS again; lowering a low line changes nothing.
    if (heldLow)
        LowerModemLines(fd, holdLow);
    result.baudRate = BaudRateOf(fd);
    // Only a rate of its own is told apart: a rate of the list that the driver refuses is left as
    // the driver has it, unreported, and a driver that cannot tell its rate says nothing wrong.
    if (control.customBaudRate > 0 && result.baudRate > 0 && (!rateSet || result.baudRate != rate))
        result.notes.append({OpenNote::Kind::RateTaken,
                             rateSet
                                 ? QStringLiteral("The driver runs the line at %1 baud, not %2")
                                       .arg(result.baudRate)
                                       .arg(rate)
                                 : QStringLiteral("The driver refused %1 baud: the line runs at %2")
                                       .arg(rate)
                                       .arg(result.baudRate)});
    return result;
}

void CloseSerialDevice(int fd) {
    if (fd < 0)
        return;
    ::tcflush(fd, TCOFLUSH);
    RestoreTerminalState(fd);
    ::close(fd);
}

}  // namespace platform
