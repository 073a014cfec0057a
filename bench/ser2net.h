#pragma once

// ser2net started by a benchmark on 127.0.0.1, serving a pty's slave on a free loopback port,
// raw or with telnet and the COM-PORT option, and stopped with it.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace bench {

// A loopback port nothing listens on now.
inline quint16 FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Whether something listens on the loopback port, as the kernel lists it.
inline bool ListeningOnLoopback(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    }
    return false;
}

class Ser2net {
public:
    // Ends the benchmark when ser2net cannot be started or does not listen within 20 s. A buffer
    // size other than 0 replaces ser2net's own (64 bytes) for the way from the device to the
    // network, which bounds its rate.
    Ser2net(const QByteArray& slavePath, bool telnet, int bufferSize = 0) : telnet_(telnet) {
        // ser2net leaves the tty's software flow control and echo as it finds them, and a new
        // pty has both on: XON and XOFF bytes would leave the flood, and echo would fill the
        // master's side that nobody reads.
        const int slave = ::open(slavePath.constData(), O_RDWR | O_NOCTTY);
        termios attributes{};
        ::tcgetattr(slave, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(slave, TCSANOW, &attributes);
        ::close(slave);

        QFile config(folder_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly))
            Fail("cannot write its configuration");
        config.write("%YAML 1.1\n---\nconnection: &bench\n  accepter: " +
                     QByteArray(telnet ? "telnet(rfc2217),tcp" : "tcp") + ",127.0.0.1," +
                     QByteArray::number(port_) + "\n  connector: serialdev," + slavePath +
                     ",115200n81,local\n" +
                     (bufferSize > 0 ? "  options:\n    dev-to-net-bufsize: " +
                                           QByteArray::number(bufferSize) + "\n"
                                     : QByteArray()));
        config.close();
        // What it says goes to a file, shown only when it fails: it complains of missing mDNS.
        process_.setStandardErrorFile(folder_.filePath(QStringLiteral("ser2net.log")));
        process_.start(QStringLiteral("ser2net"),
                       {QStringLiteral("-n"), QStringLiteral("-c"), config.fileName(),
                        QStringLiteral("-P"), folder_.filePath(QStringLiteral("ser2net.pid"))});
        if (!process_.waitForStarted())
            Fail("is needed: run scripts/setup --test");
        QElapsedTimer waiting;
        waiting.start();
        while (!ListeningOnLoopback(port_)) {
            if (waiting.elapsed() > 20000 || process_.state() == QProcess::NotRunning)
                Fail("does not listen");
            QThread::msleep(20);
        }
    }
    ~Ser2net() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(10000);
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    quint16 Port() const { return port_; }
    // The device a port name maps to in the window's settings.
    QByteArray Address() const {
        return (telnet_ ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + QByteArray::number(port_);
    }

private:
    [[noreturn]] void Fail(const char* what) {
        process_.kill();
        process_.waitForFinished(10000);
        QFile log(folder_.filePath(QStringLiteral("ser2net.log")));
        const QByteArray said = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        std::fprintf(stderr, "ser2net %s\n%s", what, said.constData());
        std::exit(1);
    }

    bool telnet_;
    quint16 port_ = FreeLoopbackPort();
    QTemporaryDir folder_;
    QProcess process_;
};

}  // namespace bench
