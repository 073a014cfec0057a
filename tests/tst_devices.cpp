// The device policy without a system: which device counts as the one that went away, when a wait
// ends and what it opens, who holds a device, and what the command line asks for.
#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/commandline.h"
#include "pty.h"
#include "serial/devicewait.h"

namespace {

SerialDevice Adapter(const QString& kernelName, const QString& serial,
                     const QString& socket = QStringLiteral("1-2")) {
    SerialDevice device;
    device.node = QStringLiteral("/dev/") + kernelName;
    device.kernelName = kernelName;
    device.vendorId = QStringLiteral("0403");
    device.productId = QStringLiteral("6001");
    device.interfaceNumber = QStringLiteral("00");
    device.serial = serial;
    device.socket = socket;
    if (!serial.isEmpty())
        device.links
            << QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_%1-if00-port0").arg(serial);
    return device;
}

SerialDevice Uart(const QString& kernelName) {
    SerialDevice device;
    device.node = QStringLiteral("/dev/") + kernelName;
    device.kernelName = kernelName;
    return device;
}

}  // namespace

Q_DECLARE_METATYPE(SerialDevice)

class DevicesTest : public QObject {
    Q_OBJECT
private slots:
    void sameDevice_data();
    void sameDevice();
    void waitEndsOnlyForTheSameDevice();
    void waitForAnyPath();
    void holdersFromProcessesAndLockFiles();
    void holdersSeenInThisProcess();
    void deviceAtPath();
    void commandLine_data();
    void commandLine();
};

void DevicesTest::sameDevice_data() {
    QTest::addColumn<SerialDevice>("gone");
    QTest::addColumn<SerialDevice>("candidate");
    QTest::addColumn<bool>("same");
    QTest::newRow("same serial, new node")
        << Adapter("ttyUSB0", "A1") << Adapter("ttyUSB1", "A1", "1-3") << true;
    QTest::newRow("identical adapter, other serial, same node")
        << Adapter("ttyUSB0", "A1") << Adapter("ttyUSB0", "B2") << false;
    SerialDevice otherProduct = Adapter("ttyUSB0", "A1");
    otherProduct.productId = QStringLiteral("6015");
    QTest::newRow("same serial, other product")
        << Adapter("ttyUSB0", "A1") << otherProduct << false;
    SerialDevice secondPort = Adapter("ttyUSB1", "A1");
    secondPort.interfaceNumber = QStringLiteral("01");
    QTest::newRow("other port of the same adapter")
        << Adapter("ttyUSB0", "A1") << secondPort << false;
    QTest::newRow("no serial, same socket")
        << Adapter("ttyUSB0", "") << Adapter("ttyUSB3", "", "1-2") << true;
    QTest::newRow("no serial, other socket")
        << Adapter("ttyUSB0", "") << Adapter("ttyUSB0", "", "1-4") << false;
    QTest::newRow("no serial, no socket known")
        << Adapter("ttyUSB0", "", "") << Adapter("ttyUSB0", "", "") << false;
    QTest::newRow("UART, same node") << Uart("ttyS1") << Uart("ttyS1") << true;
    QTest::newRow("UART, other node") << Uart("ttyS1") << Uart("ttyS2") << false;
    QTest::newRow("UART, then an adapter at its name")
        << Uart("ttyUSB0") << Adapter("ttyUSB0", "A1") << false;
    // Without a serial number the adapter has no link: its stable name is the UART's node.
    QTest::newRow("UART, then an adapter without serial at its name")
        << Uart("ttyUSB0") << Adapter("ttyUSB0", "") << false;
}

void DevicesTest::sameDevice() {
    QFETCH(SerialDevice, gone);
    QFETCH(SerialDevice, candidate);
    QFETCH(bool, same);
    QCOMPARE(SameDevice(gone, candidate), same);
}

// A device the system knows is opened again only as itself, under its own stable name, whatever
// appears at the mapped path.
void DevicesTest::waitEndsOnlyForTheSameDevice() {
    const SerialDevice gone = Adapter("ttyUSB0", "A1");
    DeviceWait wait(QStringLiteral("/dev/ttyUSB0"), gone, true);
    // Another adapter at the mapped path and in the system's events: never.
    const SerialDevice other = Adapter("ttyUSB0", "B2");
    QCOMPARE(wait.PathChecked(false, nullptr), std::nullopt);
    QCOMPARE(wait.PathChecked(true, &other), std::nullopt);
    QCOMPARE(wait.Added(other), std::nullopt);
    // The path leading somewhere the system does not know (yet): its event decides.
    QCOMPARE(wait.PathChecked(true, nullptr), std::nullopt);
    // The same adapter under a new node is opened by its by-id name.
    const SerialDevice back = Adapter("ttyUSB1", "A1");
    QCOMPARE(wait.Added(back), std::optional<QString>(back.links[0]));
    // Or at the mapped path once the path leads to it.
    QCOMPARE(wait.PathChecked(true, &back), std::optional<QString>("/dev/ttyUSB0"));
}

// A path the system knows nothing of (a pty, a virtual port): it must go before its return counts.
void DevicesTest::waitForAnyPath() {
    DeviceWait stillThere(QStringLiteral("/tmp/port"), std::nullopt, true);
    QCOMPARE(stillThere.PathChecked(true, nullptr), std::nullopt);
    QCOMPARE(stillThere.Added(Adapter("ttyUSB0", "A1")), std::nullopt);
    QCOMPARE(stillThere.PathChecked(false, nullptr), std::nullopt);
    QCOMPARE(stillThere.PathChecked(true, nullptr), std::optional<QString>("/tmp/port"));

    // A pty's number is the next terminal's: never followed by that path.
    QVERIFY(!DeviceWait::Followable(QStringLiteral("/dev/pts/3")));
    QVERIFY(!DeviceWait::Followable(QStringLiteral("/dev//pts/3")));
    QVERIFY(DeviceWait::Followable(QStringLiteral("/tmp/port")));

    DeviceWait alreadyGone(QStringLiteral("/tmp/port"), std::nullopt, false);
    QCOMPARE(alreadyGone.PathChecked(true, nullptr), std::optional<QString>("/tmp/port"));

    // A device the system knows: its removal counts as gone as well.
    const SerialDevice gone = Adapter("ttyUSB0", "A1");
    DeviceWait removed(QStringLiteral("/dev/ttyUSB0"), gone, true);
    QCOMPARE(removed.PathChecked(true, &gone), std::nullopt);
    removed.Removed(Adapter("ttyUSB7", "C3"));
    QCOMPARE(removed.PathChecked(true, &gone), std::nullopt);
    removed.Removed(gone);
    QCOMPARE(removed.PathChecked(true, &gone), std::optional<QString>("/dev/ttyUSB0"));
}

// Processes that have the device open, each once, and lock files in text and binary form.
void DevicesTest::holdersFromProcessesAndLockFiles() {
    QTemporaryDir root;
    const QString proc = root.path() + QStringLiteral("/proc");
    const auto process = [&](const QString& pid, const QByteArray& name,
                             const QStringList& targets) {
        QVERIFY(QDir().mkpath(proc + "/" + pid + "/fd"));
        QFile comm(proc + "/" + pid + "/comm");
        QVERIFY(comm.open(QIODevice::WriteOnly));
        comm.write(name + "\n");
        for (int fd = 0; fd < targets.size(); ++fd)
            QVERIFY(QFile::link(targets[fd], proc + "/" + pid + "/fd/" + QString::number(fd)));
    };
    process("100", "minicom", {"/dev/null", "/dev/ttyUSB0", "/dev/ttyUSB0"});
    process("200", "cat", {"/dev/ttyUSB1"});
    process("self", "self", {"/dev/ttyUSB0"});  // not a process number
    const QString locks = root.path() + QStringLiteral("/lock");
    QVERIFY(QDir().mkpath(locks));
    QFile text(locks + QStringLiteral("/LCK..ttyUSB0"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("      4242\n");
    text.close();
    QFile binary(locks + QStringLiteral("/LCK..ttyUSB1"));
    QVERIFY(binary.open(QIODevice::WriteOnly));
    const qint32 pid = 77;
    binary.write(reinterpret_cast<const char*>(&pid), 4);
    binary.close();

    QCOMPARE(HoldersOf(Adapter("ttyUSB0", "A1"), proc, {locks}),
             QStringLiteral("minicom (100), lock file (4242)"));
    QCOMPARE(HoldersOf(Adapter("ttyUSB1", "A1"), proc, {root.path() + "/none", locks}),
             QStringLiteral("cat (200), lock file (77)"));
    QCOMPARE(HoldersOf(Adapter("ttyUSB2", "A1"), proc, {locks}), QString());
    // /var/lock is a link to /run/lock on most systems: the same lock file is seen twice.
    const QString sameLocks = root.path() + QStringLiteral("/run-lock");
    QVERIFY(QFile::link(locks, sameLocks));
    QCOMPARE(HoldersOf(Adapter("ttyUSB0", "A1"), proc, {locks, sameLocks}),
             QStringLiteral("minicom (100), lock file (4242)"));
}

// A path that leads to a device's node through symlinks of its own (a link a user made) names that
// device, as its node and the system's links do.
void DevicesTest::deviceAtPath() {
    PtyPair pty;
    SerialDevice device = Uart(QStringLiteral("pts"));
    device.node = pty.SlavePath();
    device.links << QStringLiteral("/dev/serial/by-id/a-link");
    const std::vector<SerialDevice> devices = {Uart(QStringLiteral("ttyS1")), device};
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("port"));
    const QString linkToLink = folder.filePath(QStringLiteral("port-again"));
    QVERIFY(QFile::link(pty.SlavePath(), link));
    QVERIFY(QFile::link(link, linkToLink));
    QCOMPARE(DeviceAtPath(devices, pty.SlavePath()), &devices[1]);
    QCOMPARE(DeviceAtPath(devices, QStringLiteral("/dev/serial/by-id/a-link")), &devices[1]);
    QCOMPARE(DeviceAtPath(devices, link), &devices[1]);
    QCOMPARE(DeviceAtPath(devices, linkToLink), &devices[1]);
    QCOMPARE(DeviceAtPath(devices, folder.filePath(QStringLiteral("nothing"))), nullptr);
    QCOMPARE(DeviceAtPath(devices, QString()), nullptr);
}

// The real /proc: this test, holding a pty, is its holder; the device was only looked at.
void DevicesTest::holdersSeenInThisProcess() {
    PtyPair pty;
    SerialDevice device = Uart(QStringLiteral("pts"));
    device.node = pty.SlavePath();
    QCOMPARE(HoldersOf(device, QStringLiteral("/proc"), {}), QString());
    const int fd = ::open(QFile::encodeName(pty.SlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    QCOMPARE(HoldersOf(device, QStringLiteral("/proc"), {}),
             QStringLiteral("tst_devices (%1)").arg(::getpid()));
    ::close(fd);
}

void DevicesTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("early");  // the action before the application object
    QTest::addColumn<int>("late");   // the action of the rest
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("error");
    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList() << int(A::Run) << int(A::Run) << ""
                             << "";
    QTest::newRow("help") << QStringList{"--help"} << int(A::Help) << int(A::Fail) << ""
                          << "";
    QTest::newRow("-h after a device")
        << QStringList{"/dev/null", "-h"} << int(A::Help) << int(A::Fail) << ""
        << "";
    QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << int(A::Fail) << ""
                             << "";
    QTest::newRow("list") << QStringList{"--list"} << int(A::List) << int(A::Fail) << ""
                          << "";
    QTest::newRow("a path") << QStringList{"/dev/null"} << int(A::Run) << int(A::Run) << "/dev/null"
                            << "";
    QTest::newRow("a name in /dev")
        << QStringList{"null"} << int(A::Run) << int(A::Run) << "/dev/null"
        << "";
    QTest::newRow("after --") << QStringList{"--", "/dev/null"} << int(A::Run) << int(A::Run)
                              << "/dev/null"
                              << "";
    QTest::newRow("--help after --")
        << QStringList{"--", "--help"} << int(A::Run) << int(A::Fail) << ""
        << "no such device: /dev/--help";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << int(A::Run) << int(A::Fail) << ""
                                    << "unknown option --bogus (see --help)";
    QTest::newRow("missing device")
        << QStringList{"/dev/ttyNOTHERE"} << int(A::Run) << int(A::Fail) << ""
        << "no such device: /dev/ttyNOTHERE";
    QTest::newRow("two devices") << QStringList{"/dev/null", "/dev/zero"} << int(A::Run)
                                 << int(A::Fail) << ""
                                 << "one device at most, not also /dev/zero";
}

void DevicesTest::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, early);
    QFETCH(int, late);
    QFETCH(QString, device);
    QFETCH(QString, error);
    QCOMPARE(int(ParseEarlyOptions(arguments).action), early);
    if (early != int(CommandLine::Action::Run))
        return;
    const CommandLine line = ParseArguments(arguments);
    QCOMPARE(int(line.action), late);
    if (line.action == CommandLine::Action::Run)
        QCOMPARE(line.device, device);
    else
        QCOMPARE(line.error, error);
}

QTEST_GUILESS_MAIN(DevicesTest)
#include "tst_devices.moc"
