// Ports served over the network by the real ser2net on 127.0.0.1, once as raw bytes and once with
// telnet and the COM-PORT option, over a pty whose master the test holds: connecting off the main
// thread, the far port's line settings, exact bytes both ways, failures to connect, a lost
// connection and connecting again, release and closing during a flood.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/modemlamps.h"
#include "app/statusline.h"
#include "formfixture.h"
#include "pane/textpane.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "pty.h"
#include "serial/rfc2217.h"
#include "session/linecontroller.h"
#include "session/netlink.h"
#include "session/statusboard.h"

namespace {

// A loopback port nothing listens on now.
quint16 FreePort() {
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
bool Listening(quint16 port) {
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

// A loopback listener of the test, standing for a far end that ser2net would not be.
struct Listener {
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    }
    ~Listener() {
        for (const int client : clients)
            ::close(client);
        ::close(fd);
    }
    QString Device(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(QLatin1String(scheme))
            .arg(ntohs(address.sin_port));
    }
    // The window's connection, non-blocking, once it has come; -1 if it does not come.
    int Accept() {
        pollfd incoming{fd, POLLIN, 0};
        for (int waited = 0; ::poll(&incoming, 1, 0) != 1 && waited < 10000; waited += 10)
            QTest::qWait(10);
        const int server = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (server >= 0)
            clients.push_back(server);
        return server;
    }
    // A queue filled with connects never accepted: a further connect gets no answer.
    void FillBacklog() {
        for (bool full = false; !full && clients.size() < 64;) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            clients.push_back(client);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd wait{client, POLLOUT, 0};
            full = ::poll(&wait, 1, 3000) == 0;
        }
    }
    int fd = -1;
    sockaddr_in address{};
    std::vector<int> clients;
};

// What has arrived on the test's end of a connection within the time.
QByteArray ReadFor(int socket, int milliseconds) {
    QByteArray bytes;
    QElapsedTimer elapsed;
    elapsed.start();
    do {
        QTest::qWait(20);
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(socket, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, count);
    } while (elapsed.elapsed() < milliseconds);
    return bytes;
}

// ser2net serving the pty's slave on two loopback ports: raw, and telnet with the COM-PORT option.
struct Ser2net {
    PtyPair pty;
    QTemporaryDir dir;
    quint16 rawPort = FreePort();
    quint16 telnetPort = FreePort();
    QProcess process;

    // ser2net leaves the tty's software flow control as it finds it, and a new pty has it on: it
    // would take the XON and XOFF bytes of a binary flood out of the line.
    Ser2net() {
        const int slave = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        termios attributes{};
        ::tcgetattr(slave, &attributes);
        ::cfmakeraw(&attributes);
        ::tcsetattr(slave, TCSANOW, &attributes);
        ::close(slave);
        Start();
    }
    ~Ser2net() { Stop(); }

    QString Raw() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort); }
    QString Telnet() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnetPort); }

    void Start() {
        QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        const QByteArray device = pty.SlavePath().toLocal8Bit();
        config.write(
            "%YAML 1.1\n---\n"
            "connection: &raw\n  accepter: tcp,127.0.0.1," +
            QByteArray::number(rawPort) + "\n  connector: serialdev," + device +
            ",9600n81,local\n"
            "connection: &telnet\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
            QByteArray::number(telnetPort) + "\n  connector: serialdev," + device +
            ",9600n81,local\n");
        config.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("ser2net"),
                      {QStringLiteral("-n"), QStringLiteral("-c"), config.fileName(),
                       QStringLiteral("-P"), dir.filePath(QStringLiteral("ser2net.pid"))});
        QVERIFY2(process.waitForStarted(), "ser2net is needed: run scripts/setup --test");
        QTRY_VERIFY_WITH_TIMEOUT(Listening(rawPort) && Listening(telnetPort), 20000);
    }

    void Stop() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
};

// A window whose COM1 is the address.
struct NetBench {
    explicit NetBench(const QString& device)
        : fixture(SettingsWithDevice(device)), form(fixture.Open()) {
        form.TransPrefix->clear();
        form.TransSuffix->clear();
    }
    void Send(const QString& command) {
        form.Command->Edit()->setText(command);
        QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    }
    FormFixture fixture;
    TMainForm& form;
};

// Writes to the pty's master whatever happens to its slave: ser2net may be gone.
void WriteSome(int master, const QByteArray& bytes) {
    (void)!::write(master, bytes.constData(), bytes.size());
}

QByteArray EveryByte(int rounds) {
    QByteArray bytes;
    QRandomGenerator random(15);
    for (int round = 0; round < rounds; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            bytes += char(byte);
        bytes += QByteArray("\r\r\0\xFF\xFF\r\n", 7);
        for (int i = 0; i < 300; ++i)
            bytes += char(random.bounded(256));
    }
    return bytes;
}

// The rates of the window's list that ser2net 4.3 sets on a pty: all of them.
const char* const kSettableRates =
    "110 300 600 1200 2400 4800 9600 14400 19200 38400 56000 57600 115200 128000 256000";

// What the window shows of the far port.
QString FarPort(TMainForm& form) {
    return form.Port->toolTip().section(QLatin1String("far port: "), 1);
}

// The listener as a server that the test drives: it accepts on the event loop, notes when, and
// keeps each connection, or closes it at once.
struct PlainServer : Listener {
    std::vector<qint64> acceptedAt;  // milliseconds on the test's clock
    QElapsedTimer clock;
    bool closeAtOnce = false;

    PlainServer() { clock.start(); }
    quint16 Port() const { return ntohs(address.sin_port); }

    // Takes what is waiting to be accepted.
    void Serve() {
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            acceptedAt.push_back(clock.elapsed());
            if (closeAtOnce) {
                WriteSome(client, "Device open failure\r\n");
                ::close(client);
            } else {
                clients.push_back(client);
            }
        }
    }
    // Closes the connection with a reset rather than an orderly end.
    void Reset(int client) {
        const linger abort{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(client);
        clients.erase(std::find(clients.begin(), clients.end(), client));
    }
};

// Serves the server while waiting.
void ServeFor(PlainServer& server, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        server.Serve();
        QTest::qWait(10);
    }
}

// The test's own telnet client on a socket of its own, without a window: it writes what the client
// has to send and feeds it what comes, until the condition holds or 10 s have passed.
struct TelnetClient {
    explicit TelnetClient(quint16 port) : client(ComPortSettings{9600, 8, 1, 1}) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TelnetClient() { ::close(fd); }
    template <typename Condition>
    bool ExchangeUntil(Condition done) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!done()) {
            const QByteArray replies = client.TakeReplies();
            if (::write(fd, replies.constData(), replies.size()) != replies.size())
                return false;
            pollfd incoming{fd, POLLIN, 0};
            if (::poll(&incoming, 1, 20) == 1) {
                char buffer[4096];
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count <= 0)
                    return false;
                data += client.Receive(buffer, count);
            }
            if (elapsed.elapsed() > 10000)
                return false;
        }
        return true;
    }
    // Asks for the control, and answers come in the order asked: once the second has its answer,
    // the first's has come if it ever comes.
    bool Answered(Rfc2217Client::Control control, Rfc2217Client::Control after) {
        client.SetControl(control);
        client.SetControl(after);
        return ExchangeUntil([this, after] {
            return client.ControlAnswered(after) != Rfc2217Client::ControlAnswer::Waiting;
        });
    }
    int fd = -1;
    bool connected = false;
    Rfc2217Client client;
    QByteArray data;
};

// The link's host without a window: the port is the descriptor with a receiver over it, closed as
// the window closes it, and each call of the link is noted with the state it was made in.
struct BareHost : NetPortLink::Host {
    NetPortLink* link = nullptr;
    const StatusBoard* status = nullptr;
    int fd = -1;
    std::unique_ptr<TFileReadThread> receiver;
    QByteArray received;
    QStringList calls;
    QString toolTip;

    ~BareHost() override { CloseLink(); }

    void StartWorkers(int descriptor, std::shared_ptr<LineCodec> codec,
                      std::function<void(const QString&)> lost) override {
        calls << QStringLiteral("StartWorkers");
        fd = descriptor;
        receiver = std::make_unique<TFileReadThread>(
            fd,
            ReceiveSink{[this](const QByteArray& batch, const std::vector<ReadTime>&) {
                            received += batch;
                        },
                        std::move(lost)},
            std::move(codec));
    }
    void OpenFailed(const QString& address, const QString& reason) override {
        calls << QStringLiteral("OpenFailed %1: %2").arg(address, reason);
        ClosePort();
    }
    void ClosePort() override {
        calls << QStringLiteral("ClosePort");
        link->Stop();
        CloseLink();
    }
    // With what the status board shows and whether the port is open by then.
    void ReportLoss(const QString& text) override {
        calls << QStringLiteral("ReportLoss %1 (%2, %3)")
                     .arg(text, PortOpen() ? QStringLiteral("open") : QStringLiteral("closed"),
                          status->Details());
    }
    void ShowToolTip(const QString& tip) override { toolTip = tip; }
    bool PortOpen() const override { return fd >= 0; }

    void CloseLink() {
        if (receiver) {
            receiver->Stop();
            receiver->WaitFor();
            receiver->DeliverQueued();
            receiver.reset();
        }
        if (fd >= 0)
            platform::CloseSerialDevice(fd);
        fd = -1;
    }
};

}  // namespace

class NetPortTest : public QObject {
    Q_OBJECT
private slots:
    void addresses_data();
    void addresses();
    void bytesExactBothWays_data();
    void bytesExactBothWays();
    void lineSettingsGoToTheFarPort_data();
    void lineSettingsGoToTheFarPort();
    void baudRatesTheServerSets();
    void aDifferentAnswerIsANote();
    void controlsAndModemLinesAsSer2netAnswersThem();
    void aFarEndThatDoesNotSpeakRfc2217();
    void aFarEndThatNeverReadsItsAnswers();
    void connectFailures_data();
    void connectFailures();
    void connectKeepsItsDeadline();
    void lostConnectionAndBack();
    void serverThatClosesAtOnceGivesOneBox();
    void aLinkWithoutAWindowConnectsAgain();
    void connectedAgainWhileTheBoxIsUp();
    void oneBoxForAConnectionLostDuringAWrite();
    void releaseAndCloseDuringFlood();
    void theLineOverRfc2217();
    void aRawPortsLineIsTheServers();
    void aFarPortThatRefusesControls();
};

void NetPortTest::addresses_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("telnet");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addRow("raw") << "tcp://127.0.0.1:2000" << true << false << "127.0.0.1" << 2000;
    QTest::addRow("telnet, a name")
        << "rfc2217://lab-pi.local:7000" << true << true << "lab-pi.local" << 7000;
    QTest::addRow("IPv6 in brackets") << "rfc2217://[::1]:65535" << true << true << "::1" << 65535;
    QTest::addRow("a device path") << "/dev/ttyUSB0" << false << false << "" << 0;
    QTest::addRow("no port") << "tcp://127.0.0.1" << false << false << "" << 0;
    QTest::addRow("port 0") << "tcp://127.0.0.1:0" << false << false << "" << 0;
    QTest::addRow("port too high") << "tcp://127.0.0.1:65536" << false << false << "" << 0;
    QTest::addRow("other scheme") << "udp://127.0.0.1:7" << false << false << "" << 0;
    QTest::addRow("IPv6 without brackets") << "tcp://::1:7" << false << false << "" << 0;
}

void NetPortTest::addresses() {
    QFETCH(QString, device);
    const std::optional<NetAddress> address = ParseNetAddress(device);
    QFETCH(bool, valid);
    QCOMPARE(address.has_value(), valid);
    if (!address)
        return;
    QFETCH(bool, telnet);
    QCOMPARE(address->kind == NetAddress::Kind::Rfc2217, telnet);
    QFETCH(QString, host);
    QCOMPARE(address->host, host);
    QFETCH(int, port);
    QCOMPARE(int(address->port), port);
}

void NetPortTest::bytesExactBothWays_data() {
    QTest::addColumn<bool>("telnet");
    QTest::addRow("raw") << false;
    QTest::addRow("telnet") << true;
}

// Commands reach the device, and a binary flood the receive pane and the device byte for byte,
// 0x0D and 0xFF among them; the tooltip says where the line settings come from.
void NetPortTest::bytesExactBothWays() {
    QFETCH(bool, telnet);
    Ser2net server;
    NetBench bench(telnet ? server.Telnet() : server.Raw());
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.PortHandle != INVALID_HANDLE_VALUE, 10000);
    QVERIFY(form.ReleasePort->isEnabled());
    QVERIFY(!form.ConfigPort->isEnabled());
    if (telnet)
        QTRY_VERIFY_WITH_TIMEOUT(!FarPort(form).isEmpty() && !FarPort(form).contains('?'), 10000);
    else
        QVERIFY(form.Port->toolTip().contains(QLatin1String("line settings: the server's")));

    bench.Send(QStringLiteral("a\\r\\xFF\\x0D\\xFFb\\r\\n"));
    QCOMPARE(server.pty.Read(8, 10000), QByteArray("a\r\xFF\r\xFF"
                                                   "b\r\n"));

    const QByteArray flood = EveryByte(4000);
    QElapsedTimer elapsed;
    elapsed.start();
    server.pty.Write(flood);
    QByteArray stored = flood;  // the pane keeps every byte but 0
    stored.replace('\0', QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(qsizetype(form.Receive->Length()), stored.size(), 60000);
    qInfo("%.1f MB/s from the pty to the receive pane through ser2net",
          flood.size() / 1e6 / std::max<qint64>(elapsed.elapsed(), 1) * 1000);
    QCOMPARE(form.Receive->Bytes(), stored);

    // The other way, byte 0 included, as the transmitter writes any text.
    form.WriteThread->Send(flood);
    QCOMPARE(server.pty.Read(flood.size(), 60000), flood);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

void NetPortTest::lineSettingsGoToTheFarPort_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QString>("farPort");
    QTest::addColumn<bool>("differs");
    // ser2net answers the data bits and parity it was asked for, though a pty keeps 8 and none.
    // Data bits by list position: 0 is 4, 4 is 8.
    QTest::addRow("as asked") << "115200" << 0 << 4 << 0 << "115200 N 8 1" << false;
    QTest::addRow("two stop bits") << "19200" << 0 << 4 << 2 << "19200 N 8 2" << false;
    QTest::addRow("even parity, 7 bits") << "9600" << 2 << 3 << 0 << "9600 E 7 1" << false;
    QTest::addRow("empty choices and 4 bits ask the server")
        << "38400" << -1 << 0 << -1 << "38400 N 8 1" << false;
}

// The window's settings go to the far port; what it answers is in the tooltip, and in the status
// label where it differs, with the port open and no box.
void NetPortTest::lineSettingsGoToTheFarPort() {
    Ser2net server;
    NetBench bench(server.Telnet());
    TMainForm& form = bench.form;
    QFETCH(QString, baud);
    form.Baud->setCurrentText(baud);
    QFETCH(int, parity);
    form.Parity->setCurrentIndex(parity);
    QFETCH(int, dataBits);
    form.DataBits->setCurrentIndex(dataBits);
    QFETCH(int, stopBits);
    form.StopBits->setCurrentIndex(stopBits);
    form.ConfigPort->click();
    QFETCH(QString, farPort);
    QTRY_COMPARE_WITH_TIMEOUT(FarPort(form), farPort, 10000);
    QCOMPARE(platform::BaudRateOf(server.pty.Master()), farPort.section(' ', 0, 0).toInt());
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QFETCH(bool, differs);
    QCOMPARE(form.Session.Status.Details().contains(QLatin1String("far port set to ") + farPort),
             differs);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

// Which of the window's rates ser2net sets on the far port: each answer is the rate the pty then
// has, and a rate it cannot set is answered with the one it kept.
void NetPortTest::baudRatesTheServerSets() {
    Ser2net server;
    NetBench bench(server.Telnet());
    TMainForm& form = bench.form;
    QStringList settable;
    for (int index = 0; index < form.Baud->count(); ++index) {
        form.Baud->setCurrentIndex(index);
        const QString asked = form.Baud->currentText();
        form.ConfigPort->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FarPort(form).isEmpty() && !FarPort(form).startsWith('?'), 10000);
        const int answered = FarPort(form).section(' ', 0, 0).toInt();
        QCOMPARE(platform::BaudRateOf(server.pty.Master()), answered);
        if (answered == asked.toInt())
            settable << asked;
        else
            QVERIFY(form.Session.Status.Details().contains(QLatin1String("far port set to")));
        form.ReleasePort->click();
        QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    }
    qInfo("ser2net sets: %s", qPrintable(settable.join(' ')));
    QCOMPARE(settable.join(' '), QString::fromLatin1(kSettableRates));
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

// A far port that keeps another rate (ser2net on a pty sets every rate, so a listener of the test
// answers here): the port is open, without a box, and the status label says what the far port has.
void NetPortTest::aDifferentAnswerIsANote() {
    Listener listener;
    NetBench bench(listener.Device("rfc2217"));
    TMainForm& form = bench.form;
    form.Baud->setCurrentText(QStringLiteral("115200"));
    form.ConfigPort->click();
    const int server = listener.Accept();
    QVERIFY(server >= 0);
    static const char kAnswers[] =
        "\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFD\x00"      // DO COM-PORT, binary
        "\xFF\xFA\x2C\x65\x00\x00\xE1\x00\xFF\xF0"  // 57600
        "\xFF\xFA\x2C\x66\x08\xFF\xF0\xFF\xFA\x2C\x67\x01\xFF\xF0"
        "\xFF\xFA\x2C\x68\x01\xFF\xF0";
    const QByteArray answers(kAnswers, sizeof kAnswers - 1);
    QCOMPARE(::write(server, answers.constData(), answers.size()), answers.size());
    QTRY_COMPARE_WITH_TIMEOUT(FarPort(form), QStringLiteral("57600 N 8 1"), 10000);
    // The tooltip can show the answers before the main thread has had the report of them, when
    // the receiver read them all before the port's opening was done.
    QTRY_VERIFY_WITH_TIMEOUT(
        form.Session.Status.Details().contains(QLatin1String("far port set to 57600 N 8 1")),
        10000);
    // A far end that agreed is one that speaks RFC 2217, also once its time to agree is over.
    QTest::qWait(NetPortLink::kAgreeMilliseconds + 500);
    QVERIFY(form.Session.Status.Details().contains(QLatin1String("far port set to 57600 N 8 1")));
    QVERIFY(!form.Session.Status.Details().contains(QLatin1String("RFC 2217")));
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(form.Session.Status.IsEmpty());
}

// What ser2net 4.3 answers to the controls and the modem lines over a pty, which has no modem
// lines: a state of none as it agrees and on each mask; flow control taken, onto the pty; a break
// answered as on, whether asked on or off; DTR and RTS never answered; any rate taken, 0xFF bytes
// both ways.
void NetPortTest::controlsAndModemLinesAsSer2netAnswersThem() {
    using Control = Rfc2217Client::Control;
    using Answer = Rfc2217Client::ControlAnswer;
    Ser2net server;
    TelnetClient telnet(server.telnetPort);
    QVERIFY(telnet.connected);
    Rfc2217Client& client = telnet.client;
    QVERIFY(telnet.ExchangeUntil([&client] {
        return client.ComPortAgreed() && client.ModemState() && client.Answered().stopSize != 0;
    }));
    QCOMPARE(*client.ModemState(), std::uint8_t(0));

    const std::uint32_t answers = client.AnswersRead();
    client.WatchModemLines();
    QVERIFY(telnet.ExchangeUntil([&client, answers] { return client.AnswersRead() > answers; }));
    QCOMPARE(client.ModemState(), std::optional<std::uint8_t>(0));
    QCOMPARE(client.TakeModemChanges(), std::uint8_t(0));

    struct Flow {
        Control control;
        tcflag_t iflag;
        tcflag_t cflag;
    };
    for (const Flow flow :
         {Flow{Control::HardwareFlowControl, 0, CRTSCTS},
          Flow{Control::XonXoffFlowControl, IXON | IXOFF, 0}, Flow{Control::NoFlowControl, 0, 0}}) {
        client.SetControl(flow.control);
        QVERIFY(telnet.ExchangeUntil(
            [&client, &flow] { return client.ControlAnswered(flow.control) != Answer::Waiting; }));
        QCOMPARE(client.ControlAnswered(flow.control), Answer::Taken);
        termios attributes{};
        QCOMPARE(::tcgetattr(server.pty.Master(), &attributes), 0);
        QCOMPARE(attributes.c_iflag & (IXON | IXOFF), flow.iflag);
        QCOMPARE(attributes.c_cflag & CRTSCTS, flow.cflag);
    }

    for (const Control line : {Control::DtrOn, Control::DtrOff, Control::RtsOn, Control::RtsOff}) {
        QVERIFY(telnet.Answered(line, Control::NoFlowControl));
        QCOMPARE(client.ControlAnswered(line), Answer::Waiting);
        QCOMPARE(client.LastControlAnswer(line), std::uint8_t(0));
    }

    client.SetControl(Control::BreakOn);
    QVERIFY(telnet.ExchangeUntil(
        [&client] { return client.ControlAnswered(Control::BreakOn) != Answer::Waiting; }));
    QCOMPARE(client.ControlAnswered(Control::BreakOn), Answer::Taken);
    client.SetControl(Control::BreakOff);
    QVERIFY(telnet.ExchangeUntil(
        [&client] { return client.ControlAnswered(Control::BreakOff) != Answer::Waiting; }));
    QCOMPARE(client.ControlAnswered(Control::BreakOff), Answer::Refused);
    QCOMPARE(client.LastControlAnswer(Control::BreakOff), std::uint8_t(5));

    for (const std::uint32_t rate : {250000u, 0x0001C2FFu, 0x00FF00FFu}) {
        client.SetBaudRate(rate);
        QVERIFY(telnet.ExchangeUntil([&client] { return client.Answered().baudRate != 0; }));
        QCOMPARE(client.Answered().baudRate, rate);
        QCOMPARE(platform::BaudRateOf(server.pty.Master()), int(rate));
    }
    QVERIFY(telnet.data.isEmpty());
    QCOMPARE(client.NegotiationEnded(), Rfc2217Client::Ended::No);
}

// A far end that takes the telnet requests as data (a raw port, echoing what it gets): once its
// time to agree is over, the status label says so and the client sends nothing more of the
// negotiation, not even an answer to its own requests echoed; the data go on, with no box.
void NetPortTest::aFarEndThatDoesNotSpeakRfc2217() {
    Listener listener;
    NetBench bench(listener.Device("rfc2217"));
    TMainForm& form = bench.form;
    QElapsedTimer elapsed;
    elapsed.start();
    form.ConfigPort->click();
    const int server = listener.Accept();
    QVERIFY(server >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(form.PortHandle != INVALID_HANDLE_VALUE, 10000);
    const QString says = QStringLiteral("does not speak RFC 2217: use tcp://");
    QTRY_VERIFY_WITH_TIMEOUT(form.Session.Status.Details().contains(says), 10000);
    QVERIFY2(elapsed.elapsed() >= NetPortLink::kAgreeMilliseconds * 19 / 20,
             qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(form.StatusLabel->isVisible());
    QVERIFY2(form.StatusLabel->text().contains(says), qPrintable(form.StatusLabel->text()));
    const QByteArray opening = ReadFor(server, 200);
    QCOMPARE(opening, QByteArray("\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x2C", 9));
    const QByteArray echo = opening + "up";
    QCOMPARE(::write(server, echo.constData(), echo.size()), echo.size());
    QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Bytes(), QByteArray("up"), 10000);
    bench.Send(QStringLiteral("hi"));
    QCOMPARE(ReadFor(server, 500), QByteArray("hi"));
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(form.Session.Status.IsEmpty());
}

// A far end that floods requests for every option and never reads: the window stops reading from
// it, so the kernel holds it back and no answers pile up; the status label says why, and the port
// is released without a box.
void NetPortTest::aFarEndThatNeverReadsItsAnswers() {
    Listener listener;
    NetBench bench(listener.Device("rfc2217"));
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    const int server = listener.Accept();
    QVERIFY(server >= 0);
    QByteArray requests;
    for (int option = 0; option < 256; ++option)
        requests += QByteArray("\xFF\xFB") + char(option) + QByteArray("\xFF\xFD") + char(option);
    requests = requests.repeated(64);
    // A window that reads on takes all of it, each request answered into a queue no one reads.
    constexpr qint64 kFarMoreThanTheKernelHolds = 64 << 20;
    qint64 written = 0;
    QElapsedTimer heldBack;
    while (written < kFarMoreThanTheKernelHolds) {
        const ssize_t count = ::write(server, requests.constData(), requests.size());
        if (count > 0) {
            written += count;
            heldBack.invalidate();
            continue;
        }
        QVERIFY(errno == EAGAIN);
        if (!heldBack.isValid())
            heldBack.start();
        else if (heldBack.elapsed() > 1500)
            break;
        QTest::qWait(50);
    }
    QVERIFY2(written < kFarMoreThanTheKernelHolds, "the window read on");
    QTRY_VERIFY_WITH_TIMEOUT(
        form.Session.Status.Details().contains(QLatin1String("without reading the answers")),
        10000);
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(form.Session.Status.IsEmpty());
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

void NetPortTest::connectFailures_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("fullBacklog");
    QTest::addRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(FreePort())
                             << "Connection refused" << false;
    QTest::addRow("a name that does not resolve") << "tcp://a..invalid:2217"
                                                  << "a..invalid: " << false;
    QTest::addRow("no answer") << ""
                               << "no answer within 5 s" << true;
}

// While connecting the port is neither open nor closed: ConfigPort is off, a command meets the
// "port not open" box, the window answers. A failure is the open-failure box with the reason, and
// the port is closed again.
void NetPortTest::connectFailures() {
    QFETCH(QString, device);
    QFETCH(bool, fullBacklog);
    std::optional<Listener> listener;
    if (fullBacklog) {
        listener.emplace();
        listener->FillBacklog();
        device = listener->Device("tcp");
    }
    NetBench bench(device);
    TMainForm& form = bench.form;
    QElapsedTimer elapsed;
    elapsed.start();
    form.ConfigPort->click();
    QVERIFY(!form.ConfigPort->isEnabled());
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    if (fullBacklog) {
        bench.Send(QStringLiteral("x"));
        QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
        QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("你必须首先配置串行口"));
        QVERIFY(form.Session.Status.Details().contains(QLatin1String("connecting to ") + device));
    }
    QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), fullBacklog ? 2 : 1, 20000);
    if (fullBacklog)  // the whole time given to connecting, less a coarse timer's error
        QVERIFY2(elapsed.elapsed() >= NetPortLink::kConnectMilliseconds * 9 / 10,
                 qPrintable(QString::number(elapsed.elapsed())));
    const platform::BoxRequest& box = bench.fixture.boxes.boxes.last();
    QCOMPARE(box.text, QStringLiteral("串行口初始化错误"));
    QVERIFY2(box.informative.startsWith(device + QLatin1String(": ")), qPrintable(box.informative));
    QFETCH(QString, reason);
    QVERIFY2(box.informative.contains(reason), qPrintable(box.informative));
    QTRY_VERIFY(form.ConfigPort->isEnabled());
    QVERIFY(!form.ReleasePort->isEnabled());
    QVERIFY(!form.WriteThread && !form.ReadThread);
    QVERIFY(form.Session.Status.IsEmpty());
}

// A connect that gets no answer ends at its deadline, not at the system's (minutes later).
void NetPortTest::connectKeepsItsDeadline() {
    Listener listener;
    listener.FillBacklog();
    const std::optional<NetAddress> address = ParseNetAddress(listener.Device("tcp"));
    QVERIFY(address);
    QElapsedTimer elapsed;
    elapsed.start();
    const NetConnectResult result = ConnectNetAddress(*address, 300);
    const qint64 took = elapsed.elapsed();
    QCOMPARE(result.fd, -1);
    QVERIFY2(result.reason.startsWith(QLatin1String("no answer")), qPrintable(result.reason));
    QVERIFY2(took >= 250 && took < 3000, qPrintable(QString::number(took)));
}

// A server that goes away mid-flood gives the one lost-connection box; the window then connects
// again every second, says so, and is back when the server is.
void NetPortTest::lostConnectionAndBack() {
    Ser2net server;
    NetBench bench(server.Telnet());
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    QTRY_VERIFY_WITH_TIMEOUT(!FarPort(form).isEmpty(), 10000);
    bench.Send(QStringLiteral("go"));
    QCOMPARE(server.pty.Read(2, 10000), QByteArray("go"));
    const QByteArray flood = EveryByte(50);
    while (qsizetype(form.Receive->Length()) < 4 * flood.size()) {
        WriteSome(server.pty.Master(), flood);
        QTest::qWait(1);
    }
    server.Stop();
    QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), 1, 20000);
    QVERIFY(bench.fixture.boxes.boxes[0].text.startsWith(QLatin1String("Error on read file")));
    QTRY_VERIFY_WITH_TIMEOUT(
        form.Session.Status.Details().contains(QLatin1String("connecting again")), 10000);
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(form.ReleasePort->isEnabled());
    QVERIFY(!form.ConfigPort->isEnabled());
    QTest::qWait(2500);  // a few attempts fail without a box
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);

    server.Start();
    QTRY_VERIFY_WITH_TIMEOUT(form.PortHandle != INVALID_HANDLE_VALUE, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!FarPort(form).isEmpty(), 10000);
    QVERIFY(!form.Session.Status.Details().contains(QLatin1String("connecting again")));
    form.Receive->Clear();
    bench.Send(QStringLiteral("back"));
    QCOMPARE(server.pty.Read(4, 10000), QByteArray("back"));
    server.pty.Write(QByteArray("\xFF\r\nhere"));
    QTRY_COMPARE_WITH_TIMEOUT(form.Receive->Bytes(), QByteArray("\xFF\r\nhere"), 10000);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);

    form.ReleasePort->click();
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(form.Session.Status.IsEmpty());
}

// A server that accepts and closes at once, as ser2net does when its device is missing: one box
// for the first lost connection, then a new attempt every second at the soonest, no box for those
// that fail the same way, the address in the status, and ReleasePort stops it.
void NetPortTest::serverThatClosesAtOnceGivesOneBox() {
    PlainServer server;
    server.closeAtOnce = true;
    NetBench bench(server.Device("tcp"));
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    ServeFor(server, 4500);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QVERIFY2(server.acceptedAt.size() >= 3, qPrintable(QString::number(server.acceptedAt.size())));
    for (std::size_t i = 1; i < server.acceptedAt.size(); ++i)
        QVERIFY2(server.acceptedAt[i] - server.acceptedAt[i - 1] >= NetPortLink::kRetryMilliseconds,
                 qPrintable(QString::number(server.acceptedAt[i] - server.acceptedAt[i - 1])));
    QVERIFY(form.Session.Status.Details().contains(
        QStringLiteral("127.0.0.1:%1 lost, connecting again").arg(server.Port())));
    // Where the strip has no room for the whole entry, its shorter form still names the address.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    const QFontMetrics metrics = form.StatusLabel->fontMetrics();
    const QString narrow = StatusLine(form.Session.Status, metrics,
                                      metrics.horizontalAdvance(form.Session.Status.Details()) - 1);
    QVERIFY2(narrow.contains(address), qPrintable(narrow));

    form.ReleasePort->click();
    QVERIFY(form.ConfigPort->isEnabled());
    const std::size_t accepted = server.acceptedAt.size();
    ServeFor(server, 1500);
    QCOMPARE(server.acceptedAt.size(), accepted);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QVERIFY(form.Session.Status.IsEmpty());
}

// The link over a host that is no window, and a server that first closes each connection at once:
// the first loss closes the port, then says on the status board that it connects again, then asks
// for the one box; the link connects again every second at the soonest, with no box for the same
// loss again, and says when it is back; closing the port ends it.
void NetPortTest::aLinkWithoutAWindowConnectsAgain() {
    PlainServer server;
    server.closeAtOnce = true;
    const std::optional<NetAddress> address = ParseNetAddress(server.Device("tcp"));
    QVERIFY(address);
    StatusBoard status;
    auto owned = std::make_unique<BareHost>();
    BareHost& host = *owned;
    NetPortLink link(status, std::move(owned));
    host.link = &link;
    host.status = &status;

    link.Connect(*address, Information{});
    QVERIFY(link.Busy());
    QVERIFY(!host.PortOpen());
    QCOMPARE(status.Details(), QStringLiteral("connecting to ") + address->text);
    QCOMPARE(host.toolTip, address->text + QLatin1String("\nline settings: the server's"));
    ServeFor(server, 3500);
    QVERIFY2(server.acceptedAt.size() >= 3, qPrintable(QString::number(server.acceptedAt.size())));
    for (std::size_t i = 1; i < server.acceptedAt.size(); ++i)
        QVERIFY2(server.acceptedAt[i] - server.acceptedAt[i - 1] >= NetPortLink::kRetryMilliseconds,
                 qPrintable(QString::number(server.acceptedAt[i] - server.acceptedAt[i - 1])));
    const QString lost = address->text + QLatin1String(" lost, connecting again");
    const QStringList first{
        QStringLiteral("StartWorkers"), QStringLiteral("ClosePort"),
        QStringLiteral("ReportLoss Error on read file 5 (closed, connection to %1)").arg(lost)};
    QCOMPARE(host.calls.mid(0, 3), first);
    QCOMPARE(host.calls.filter(QLatin1String("ReportLoss")).size(), 1);
    QVERIFY(host.calls.filter(QLatin1String("OpenFailed")).isEmpty());
    QVERIFY(host.received.startsWith("Device open failure\r\n"));
    QVERIFY(link.Busy());
    QTRY_VERIFY(!host.PortOpen());
    QCOMPARE(status.Details(), QStringLiteral("connection to ") + lost);

    server.closeAtOnce = false;
    QTRY_VERIFY_WITH_TIMEOUT((server.Serve(), !server.clients.empty()), 5000);
    QTRY_VERIFY(host.PortOpen());
    QCOMPARE(status.Details(), QStringLiteral("connection to %1 back").arg(address->text));
    QCOMPARE(status.Ordered().front().shortText, QStringLiteral("connected again"));

    host.ClosePort();
    QVERIFY(status.IsEmpty());
    QVERIFY(!link.Busy());
    const std::size_t accepted = server.acceptedAt.size();
    ServeFor(server, 1500);
    QCOMPARE(server.acceptedAt.size(), accepted);
    QCOMPARE(host.calls.filter(QLatin1String("ReportLoss")).size(), 1);
}

// The connection is lost and the server is still there: the port connects again while the box is
// up, and what the server sends then reaches the pane before anyone answers.
void NetPortTest::connectedAgainWhileTheBoxIsUp() {
    PlainServer server;
    NetBench bench(server.Device("tcp"));
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    QTRY_VERIFY((server.Serve(), !server.clients.empty()));
    QByteArray underTheBox;
    QString statusUnderTheBox;
    bench.fixture.boxes.answerer = [&](const platform::BoxRequest&) {
        (void)QTest::qWaitFor([&] {
            server.Serve();
            return !server.clients.empty() && form.PortHandle != INVALID_HANDLE_VALUE;
        });
        if (!server.clients.empty())
            WriteSome(server.clients.back(), "again");
        (void)QTest::qWaitFor([&] { return !form.Receive->Bytes().isEmpty(); });
        underTheBox = form.Receive->Bytes();
        statusUnderTheBox = form.Session.Status.Details();
        return int(platform::IDOK);
    };
    ::close(server.clients.front());
    server.clients.clear();
    QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(underTheBox, QByteArray("again"), 10000);
    QVERIFY(statusUnderTheBox.contains(QStringLiteral("127.0.0.1:%1 back").arg(server.Port())));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    form.ReleasePort->click();
}

// The far end resets the connection while a long text is being written: the transmitter and the
// receiver both fail, and the user sees one box for the one lost connection.
void NetPortTest::oneBoxForAConnectionLostDuringAWrite() {
    PlainServer server;
    NetBench bench(server.Device("tcp"));
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    QTRY_VERIFY((server.Serve(), !server.clients.empty() && form.WriteThread));
    form.WriteThread->Send(QByteArray(32 << 20, 'x'));  // more than the socket buffers hold
    QTest::qWait(300);
    QVERIFY(!form.WriteThread->Idle());
    server.Reset(server.clients.front());
    QTRY_COMPARE_WITH_TIMEOUT(bench.fixture.boxes.boxes.size(), 1, 10000);
    QTest::qWait(1500);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    form.ReleasePort->click();
}

// Released during a flood, opened again, then closed during a flood.
void NetPortTest::releaseAndCloseDuringFlood() {
    Ser2net server;
    NetBench bench(server.Telnet());
    TMainForm& form = bench.form;
    for (int round = 0; round < 2; ++round) {
        form.ConfigPort->click();
        QTRY_VERIFY_WITH_TIMEOUT(!FarPort(form).isEmpty(), 10000);
        bench.Send(QStringLiteral("go"));
        QCOMPARE(server.pty.Read(2, 10000), QByteArray("go"));
        const pane::TextPane::Offset before = form.Receive->Length();
        while (form.Receive->Length() < before + (1 << 20)) {
            WriteSome(server.pty.Master(), EveryByte(20));
            QTest::qWait(1);
        }
        if (round == 1) {
            QVERIFY(bench.fixture.Close());
            QVERIFY(!form.isVisible());
            QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
            break;
        }
        form.ReleasePort->click();
        QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
        QVERIFY(form.ConfigPort->isEnabled());
        server.pty.ReadFor(200);
    }
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

// DTR, a break and a rate through the far port's codec, and the lamps from its notifications:
// ser2net over a pty notifies a state of none and never answers DTR, which is no failure.
void NetPortTest::theLineOverRfc2217() {
    Ser2net server;
    NetBench bench(server.Telnet());
    TMainForm& form = bench.form;
    QVERIFY(!form.LineDtr->isEnabled());
    form.ConfigPort->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.PortHandle != INVALID_HANDLE_VALUE, 10000);
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::Network);
    QTRY_VERIFY_WITH_TIMEOUT(form.Lamps->isVisible(), 10000);
    QCOMPARE(form.Lamps->Lit(), 0);
    QVERIFY(form.LineDtr->isEnabled());
    QVERIFY(form.LineDtr->isChecked());
    QTest::keyClick(form.Command->Edit(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!form.LineDtr->isChecked());
    int ended = 0;
    QVERIFY(form.Session.Lines.SendBreak(100, [&ended] { ++ended; }));
    QTRY_COMPARE(ended, 1);
    QVERIFY(form.Session.Lines.SetBaudRate(250000));
    QTRY_COMPARE_WITH_TIMEOUT(platform::BaudRateOf(server.pty.Master()), 250000, 10000);
    // ser2net answers the break's end as on and never answers DTR: neither is a refusal.
    QTest::keyClick(form.Command->Edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    const std::shared_ptr<Rfc2217Codec> codec = form.Session.Link.FarCodec();
    QVERIFY(codec);
    QTRY_COMPARE_WITH_TIMEOUT(codec->ControlAnswered(Rfc2217Client::Control::BreakOff),
                              Rfc2217Client::ControlAnswer::Refused, 10000);
    QTest::qWait(100);  // the answer's report on the main thread
    QVERIFY2(!form.Session.Status.Details().contains(QLatin1String("failed")) &&
                 !form.Session.Status.Details().contains(QLatin1String("refused")),
             qPrintable(form.Session.Status.Details()));
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(!form.Lamps->isVisible());
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
    QVERIFY(!form.LineDtr->isEnabled());
}

// Waits for the bytes from the window's connection, as they come; what came before them is read.
bool ReadUntil(int server, const QByteArray& bytes) {
    QByteArray came;
    for (int waited = 0; waited < 10000; waited += 10) {
        char buffer[4096];
        const ssize_t count = ::read(server, buffer, sizeof buffer);
        if (count > 0)
            came += QByteArray(buffer, count);
        if (came.contains(bytes))
            return true;
        QTest::qWait(10);
    }
    return false;
}

// A far port (a listener of the test) that answers the flow control, DTR and a break with other
// states than asked: each refusal is said in the caption strip, never in a box, and stays until
// its kind is asked anew; DTR's tick shows the far port's line; the port stays open and its bytes
// go on.
void NetPortTest::aFarPortThatRefusesControls() {
    Listener listener;
    NetBench bench(listener.Device("rfc2217"));
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    const int server = listener.Accept();
    QVERIFY(server >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(form.Session.Lines.Open(), 10000);
    // Agreed, then no flow control answered with RTS/CTS.
    const QByteArray agreed("\xFF\xFD\x2C\xFF\xFB\x00\xFF\xFD\x00", 9);
    QCOMPARE(::write(server, agreed.constData(), agreed.size()), agreed.size());
    QVERIFY(ReadUntil(server, QByteArray("\xFF\xFA\x2C\x05\x01\xFF\xF0", 7)));
    const QByteArray flow("\xFF\xFA\x2C\x69\x03\xFF\xF0", 7);
    QCOMPARE(::write(server, flow.constData(), flow.size()), flow.size());
    QTRY_COMPARE_WITH_TIMEOUT(
        form.Session.Status.Details(),
        QStringLiteral("COM1: the far port refused no flow control (it has RTS/CTS flow control)"),
        10000);
    QTRY_VERIFY(form.StatusLabel->isVisible());

    QVERIFY(form.LineDtr->isChecked());
    QTest::keyClick(form.Command->Edit(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!form.LineDtr->isChecked());
    QVERIFY(ReadUntil(server, QByteArray("\xFF\xFA\x2C\x05\x09\xFF\xF0", 7)));
    const QByteArray dtr("\xFF\xFA\x2C\x69\x08\xFF\xF0", 7);
    QCOMPARE(::write(server, dtr.constData(), dtr.size()), dtr.size());
    QTRY_VERIFY_WITH_TIMEOUT(form.LineDtr->isChecked(), 10000);
    QCOMPARE(form.Session.Status.Details(),
             QStringLiteral("COM1: the far port refused no flow control (it has RTS/CTS flow "
                            "control), DTR off (it has DTR on)"));

    // A break answered as off: the refusal outlasts the break's end.
    int ended = 0;
    QVERIFY(form.Session.Lines.SendBreak(50, [&ended] { ++ended; }));
    QVERIFY(ReadUntil(server, QByteArray("\xFF\xFA\x2C\x05\x05\xFF\xF0", 7)));
    const QByteArray breakOff("\xFF\xFA\x2C\x69\x06\xFF\xF0", 7);
    QCOMPARE(::write(server, breakOff.constData(), breakOff.size()), breakOff.size());
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        form.Session.Status.Details().contains(QLatin1String("break on (it has break off)")),
        10000);
    // ser2net's answer to a break's end, a break on, is no refusal.
    QVERIFY(ReadUntil(server, QByteArray("\xFF\xFA\x2C\x05\x06\xFF\xF0", 7)));
    const QByteArray breakOn("\xFF\xFA\x2C\x69\x05\xFF\xF0", 7);
    QCOMPARE(::write(server, breakOn.constData(), breakOn.size()), breakOn.size());
    const std::shared_ptr<Rfc2217Codec> codec = form.Session.Link.FarCodec();
    QVERIFY(codec);
    QTRY_COMPARE_WITH_TIMEOUT(codec->ControlAnswered(Rfc2217Client::Control::BreakOff),
                              Rfc2217Client::ControlAnswer::Refused, 10000);
    QTest::qWait(100);  // the answer's report on the main thread
    QVERIFY(form.Session.Status.Details().contains(QLatin1String("break on (it has break off)")));

    // DTR asked anew: its refusal goes while the far port has not answered.
    QTest::keyClick(form.Command->Edit(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!form.LineDtr->isChecked());
    QVERIFY(!form.Session.Status.Details().contains(QLatin1String("DTR")));
    bench.Send(QStringLiteral("still here"));
    QVERIFY(ReadUntil(server, QByteArray("still here")));
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(form.Session.Status.IsEmpty());
}

// No lamps and no watch; a request is a note, the port stays open.
void NetPortTest::aRawPortsLineIsTheServers() {
    Ser2net server;
    NetBench bench(server.Raw());
    TMainForm& form = bench.form;
    form.ConfigPort->click();
    QTRY_VERIFY_WITH_TIMEOUT(form.PortHandle != INVALID_HANDLE_VALUE, 10000);
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
    QVERIFY(!form.Lamps->isVisible());
    QTest::keyClick(form.Command->Edit(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(form.Session.Status.Details(),
             QStringLiteral("COM1: the line is the server's (tcp://)"));
    QVERIFY(!form.Session.Lines.Busy());
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(form.Session.Status.IsEmpty());
}

QTEST_MAIN(NetPortTest)
#include "tst_netport.moc"
