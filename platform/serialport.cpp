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

#include "platform/terminalstate.h"

namespace platform {
namespace {

SerialOpenResult Failure(int fd, int error, const QString& reason) {
    if (fd >= 0) {
        RestoreTerminalState(fd);
        ::close(fd);
    }
    return {-1, error, reason};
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

}  // namespace

void ApplyRawMode(termios& attributes) {
    ::cfmakeraw(&attributes);
    attributes.c_cflag |= CLOCAL | CREAD;
}

void ApplyLineSettings(termios& attributes, const LineSettings& settings) {
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    if (settings.byteSize >= 5 && settings.byteSize <= 8) {
        attributes.c_cflag &= ~CSIZE;
        attributes.c_cflag |= kSizes[settings.byteSize - 5];
    }
    static constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                           PARENB | CMSPAR};
    if (settings.parityCode <= 4) {
        attributes.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        attributes.c_cflag |= kParity[settings.parityCode];
    }
    // One and a half stop bits is CSTOPB: with 5-bit characters a UART sends 1.5 for it.
    if (settings.stopBitsCode == 0)
        attributes.c_cflag &= ~CSTOPB;
    else if (settings.stopBitsCode <= 2)
        attributes.c_cflag |= CSTOPB;
}

OpenObserver SetOpenObserver(OpenObserver observer) {
    return std::exchange(Observer(), std::move(observer));
}

SerialOpenResult OpenSerialDevice(const QString& path, const LineSettings& settings) {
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
    // A terminal echoes what arrives until raw mode is set, so it is set at once.
    ApplyRawMode(attributes);
    ApplyLineSettings(attributes, settings);
    ::tcsetattr(fd, TCSANOW, &attributes);
    SetBaudRate(fd, settings.baudRate);
    return {fd, 0, QString()};
}

void CloseSerialDevice(int fd) {
    if (fd < 0)
        return;
    ::tcflush(fd, TCOFLUSH);
    RestoreTerminalState(fd);
    ::close(fd);
}

}  // namespace platform
