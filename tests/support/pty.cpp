/*
 * Plays the device on the master side of a pseudo-terminal. The master is non-blocking, so Write
 * and Read loop on the test's thread, running the event loop and polling for up to 5 ms whenever
 * the line is not ready.
 */
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cerrno>
#include <cstdlib>

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        qFatal("no pseudo-terminal");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
}

PtyPair::~PtyPair() {
    CloseMaster();
}

void PtyPair::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part: if 4 of 10 bytes go, the next starts at offset 4.
        const ssize_t count = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (count > 0) {
            done += count;
        } else if (errno == EAGAIN) {
            // The program drains the line on its own thread; let the window take what it read.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd wait{master_, POLLOUT, 0};
            ::poll(&wait, 1, 5);
        } else if (errno != EINTR) {
            qFatal("write to the pseudo-terminal failed");
        }
    }
}

// May return more than count, since one read takes whatever is there, up to the buffer's size.
// With 0 milliseconds it reads nothing.
QByteArray PtyPair::Read(qsizetype count, int milliseconds) {
    QByteArray bytes;
    const QDeadlineTimer deadline(milliseconds);
    while (bytes.size() < count && !deadline.hasExpired()) {
        char buffer[65536];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, got);
            continue;
        }
        // End of file and errors count as nothing yet, so they too last until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd wait{master_, POLLIN, 0};
        ::poll(&wait, 1, 5);
    }
    return bytes;
}

QByteArray PtyPair::ReadFor(int milliseconds) {
    // No array reaches this count, so only the time ends the read.
    return Read(std::numeric_limits<qsizetype>::max(), milliseconds);
}

void PtyPair::CloseMaster() {
    if (master_ >= 0)
        ::close(master_);
    // Makes a second call harmless, as when the destructor follows a test's own hang-up.
    master_ = -1;
}
