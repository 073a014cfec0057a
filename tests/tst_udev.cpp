// The system's serial devices through libudev, in a umockdev testbed (run under umockdev-wrapper):
// what the list shows and leaves out, the device dialog following plug and unplug and writing its
// assignments, the failure box naming the devices present, and a port whose adapter is pulled and
// plugged in again opened again, never in place of another adapter.
#include <fcntl.h>
#include <umockdev.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/devicedialog.h"
#include "pane/textpane.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "serial/devices.h"
#include "serial/workers.h"
#include "session/devicefollow.h"

namespace {

UMockdevTestbed* testbed = nullptr;

const QString kFtdiLink =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
const QString kAcmLink = QStringLiteral("/dev/serial/by-id/usb-Arduino_Uno_7543-if00");

QString Root() {
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    const QString path = QString::fromUtf8(root);
    g_free(root);
    return path;
}

// umockdev ignores the symlink lines of a record: the by-id links are made here.
void MakeLink(const QString& link, const QString& kernelName) {
    const QString file = Root() + link;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    QVERIFY(QFile::link(QStringLiteral("../../") + kernelName, file));
}

void Add(const QByteArray& record) {
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, record.constData(), &error))
        qFatal("testbed record: %s", error->message);
}

// A USB serial adapter: its USB device, interface and tty, the tty backed by a pty.
QByteArray UsbAdapter(const QByteArray& socket, const QByteArray& kernelName,
                      const QByteArray& serial, const QByteArray& link) {
    const QByteArray usb = "/devices/pci0000:00/0000:00:14.0/usb1/" + socket;
    return "P: " + usb +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=0403\nA: idProduct=6001\n"
           "A: manufacturer=FTDI\nA: product=FT232R USB UART\n" +
           (serial.isEmpty() ? QByteArray() : "A: serial=" + serial + "\n") + "\nP: " + usb + "/" +
           socket +
           ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n"
           "\nP: " +
           usb + "/" + socket + ":1.0/" + kernelName + "/tty/" + kernelName + "\nN: " + kernelName +
           "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + kernelName +
           "\nE: ID_USB_DRIVER=ftdi_sio\nE: ID_PATH=pci-0000:00:14.0-usb-0:" + socket + ":1.0\n" +
           (link.isEmpty() ? QByteArray() : "E: DEVLINKS=" + link + "\n") +
           "A: dev=188:" + kernelName.mid(kernelName.indexOf("USB") + 3) + "\n\n";
}

QString TtyPath(const QByteArray& socket, const QByteArray& kernelName) {
    return QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/%1/%1:1.0/%2/tty/%2")
        .arg(QString::fromLatin1(socket), QString::fromLatin1(kernelName));
}

void Event(const QString& sysPath, const char* action) {
    umockdev_testbed_uevent(testbed, sysPath.toUtf8().constData(), action);
}

void Unplug(const QString& sysPath) {
    Event(sysPath, "remove");
    // The testbed leaves its map entry of the device's pty behind; a new device that gets the same
    // pty number would find it taken.
    const QString node = Root() + QStringLiteral("/dev/") + sysPath.section(QLatin1Char('/'), -1);
    const QString pty = QFile::symLinkTarget(node);
    umockdev_testbed_remove_device(testbed, sysPath.toUtf8().constData());
    if (!pty.isEmpty())
        QFile::remove(Root() + QStringLiteral("/dev/.ptymap/") +
                      QString(pty).replace(QLatin1Char('/'), QLatin1Char('_')));
}

// The device's end of the line goes away, as when an adapter is pulled. The testbed owns the
// descriptor and closes it at its end: its number stays taken, by /dev/null.
void HangUp(int master) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    QVERIFY(null >= 0);
    QVERIFY(::dup2(null, master) == master);
    ::close(null);
}

const SerialDevice* Find(const std::vector<SerialDevice>& devices, const QString& kernelName) {
    for (const SerialDevice& device : devices)
        if (device.kernelName == kernelName)
            return &device;
    return nullptr;
}

QByteArray ReadSome(int fd) {
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    return got > 0 ? QByteArray(buffer, got) : QByteArray();
}

// Runs the script while the device dialog is up, then makes sure it is gone.
void WithDeviceDialog(TMainForm& form, const std::function<void(DeviceDialog&)>& script) {
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<DeviceDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            dialog = form.findChild<DeviceDialog*>();
        if (!dialog) {
            QFAIL("no device dialog");
            return;
        }
        script(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    form.AssignPortDevices->trigger();
}

}  // namespace

class UdevTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listShowsSerialDevicesOnly();
    void listOnTheCommandLine();
    void dialogFollowsDevicesAndAssigns();
    void missingDeviceNamesThosePresent();
    void adapterPluggedBackOpensAgain();
    void sameAdapterBackAgainAndAgain();
    void openerKeepsItsPathWhenItStopsTheFollower();
};

void UdevTest::initTestCase() {
    testbed = umockdev_testbed_new();
    QVERIFY2(umockdev_in_mock_environment(), "run under umockdev-wrapper");
    Add(UsbAdapter("1-2", "ttyUSB0", "A1", kFtdiLink.toUtf8()));
    MakeLink(kFtdiLink, QStringLiteral("ttyUSB0"));
    Add("P: /devices/pci0000:00/0000:00:14.0/usb1/1-3\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
        "A: idVendor=2341\nA: idProduct=0043\nA: manufacturer=Arduino\nA: product=Uno\n"
        "A: serial=7543\n\n"
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0\nE: SUBSYSTEM=usb\n"
        "E: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\nA: interface=CDC Abstract Control "
        "Model\n\n"
        "P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0\nN: ttyACM0\n"
        "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyACM0\nE: ID_USB_DRIVER=cdc_acm\n"
        "E: DEVLINKS=" +
        kAcmLink.toUtf8() +
        "\nA: dev=166:0\n\n"
        // A ttyS without a UART behind it, and one with.
        "P: /devices/platform/serial8250/tty/ttyS0\nN: ttyS0\nE: SUBSYSTEM=tty\n"
        "E: DEVNAME=/dev/ttyS0\nA: type=0\nA: dev=4:64\n\n"
        "P: /devices/pnp0/00:04/tty/ttyS1\nN: ttyS1\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/ttyS1\n"
        "A: type=4\nA: dev=4:65\n\n"
        // A ttyS whose UART type the system does not tell: not known to be there.
        "P: /devices/platform/serial8250/tty/ttyS2\nN: ttyS2\nE: SUBSYSTEM=tty\n"
        "E: DEVNAME=/dev/ttyS2\nA: dev=4:66\n\n"
        // A virtual terminal is no serial device.
        "P: /devices/virtual/tty/tty1\nN: tty1\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/tty1\n"
        "A: dev=4:1\n\n");
    MakeLink(kAcmLink, QStringLiteral("ttyACM0"));
}

void UdevTest::listShowsSerialDevicesOnly() {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    QStringList names;
    for (const SerialDevice& device : devices)
        names << device.StableName();
    QCOMPARE(names, QStringList({kAcmLink, kFtdiLink, QStringLiteral("/dev/ttyS1")}));

    const SerialDevice* ftdi = Find(devices, QStringLiteral("ttyUSB0"));
    QVERIFY(ftdi);
    QCOMPARE(ftdi->node, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(ftdi->WhatItIs(), QStringLiteral("FT232R USB UART, FTDI"));
    QCOMPARE(ftdi->VidPid(), QStringLiteral("0403:6001"));
    QCOMPARE(ftdi->serial, QStringLiteral("A1"));
    QCOMPARE(ftdi->driver, QStringLiteral("ftdi_sio"));
    const SerialDevice* acm = Find(devices, QStringLiteral("ttyACM0"));
    QVERIFY(acm);
    QCOMPARE(acm->WhatItIs(), QStringLiteral("Uno, Arduino, CDC Abstract Control Model"));
    QCOMPARE(acm->VidPid(), QStringLiteral("2341:0043"));
    QCOMPARE(acm->driver, QStringLiteral("cdc_acm"));
    // Found by its link as well as by its node.
    QCOMPARE(DeviceAtPath(devices, kFtdiLink), ftdi);
    QCOMPARE(DeviceAtPath(devices, QStringLiteral("/dev/ttyUSB0")), ftdi);
}

// --list prints what the dialog lists, without a display.
void UdevTest::listOnTheCommandLine() {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(COMTERM_PROGRAM), {QStringLiteral("--list")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(program.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].startsWith(QStringLiteral("Stable name")));
    const QRegularExpression columns(QStringLiteral("\\s{2,}"));
    QCOMPARE(lines[1].split(columns),
             QStringList({kAcmLink, "ttyACM0", "Uno, Arduino, CDC Abstract Control Model",
                          "2341:0043", "7543", "cdc_acm"}));
    QCOMPARE(lines[2].split(columns), QStringList({kFtdiLink, "ttyUSB0", "FT232R USB UART, FTDI",
                                                   "0403:6001", "A1", "ftdi_sio"}));
    QCOMPARE(lines[3].split(columns), QStringList({"/dev/ttyS1", "ttyS1"}));
}

void UdevTest::dialogFollowsDevicesAndAssigns() {
    FormFixture fixture(DefaultSettingsFile());
    TMainForm& form = fixture.Open();
    int rowsAtFirst = 0;
    int rowsPlugged = 0;
    int rowsUnplugged = 0;
    WithDeviceDialog(form, [&](DeviceDialog& dialog) {
        rowsAtFirst = dialog.DeviceList->rowCount();
        // A second adapter plugged in and pulled out again while the dialog is open.
        Add(UsbAdapter("1-4", "ttyUSB1", "B1", {}));
        Event(TtyPath("1-4", "ttyUSB1"), "add");
        QTRY_COMPARE(dialog.DeviceList->rowCount(), rowsAtFirst + 1);
        rowsPlugged = dialog.DeviceList->rowCount();
        QCOMPARE(dialog.PortDevice[0]->findText(QStringLiteral("/dev/ttyUSB1")), 4);
        Unplug(TtyPath("1-4", "ttyUSB1"));
        QTRY_COMPARE(dialog.DeviceList->rowCount(), rowsAtFirst);
        rowsUnplugged = dialog.DeviceList->rowCount();
        QCOMPARE(dialog.PortDevice[0]->findText(QStringLiteral("/dev/ttyUSB1")), -1);

        // COM1: the FTDI adapter, picked with the keyboard; COM2: a typed path; the switch off.
        dialog.PortDevice[0]->setFocus();
        const int steps = dialog.PortDevice[0]->findText(kFtdiLink);
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(dialog.PortDevice[0]->currentText(), kFtdiLink);
        dialog.PortDevice[1]->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/tmp/socat-port"));
        // COM3: a device typed by its node is written by its stable name.
        dialog.PortDevice[2]->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("/dev/ttyACM0"));
        QTest::mouseClick(dialog.OpenAgain, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!dialog.OpenAgain->isChecked());
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QCOMPARE(rowsAtFirst, 3);
    QCOMPARE(rowsPlugged, 4);
    QCOMPARE(rowsUnplugged, 3);
    QCOMPARE(fixture.IniBytes(), DefaultSettingsFile() +
                                     "[port devices]\r\nCOM1=" + kFtdiLink.toUtf8() +
                                     "\r\nCOM2=/tmp/socat-port\r\nCOM3=" + kAcmLink.toUtf8() +
                                     "\r\n"
                                     "[device return]\r\nOpen again=0\r\n");
    // The tooltip names the device and what it is.
    QCOMPARE(form.Port->currentText(), QStringLiteral("COM1"));
    QCOMPARE(form.Port->toolTip(), kFtdiLink + QStringLiteral(" (ttyUSB0: FT232R USB UART, FTDI)"));

    // Opened again and cancelled: nothing is written. Confirmed unchanged: nothing either.
    const QByteArray before = fixture.IniBytes();
    WithDeviceDialog(form, [](DeviceDialog& dialog) {
        QCOMPARE(dialog.PortDevice[0]->currentText(), kFtdiLink);
        QCOMPARE(dialog.PortDevice[1]->currentText(), QStringLiteral("/tmp/socat-port"));
        QCOMPARE(dialog.PortDevice[2]->currentText(), kAcmLink);
        QCOMPARE(dialog.PortDevice[3]->currentIndex(), 0);
        QVERIFY(!dialog.OpenAgain->isChecked());
        dialog.PortDevice[0]->setCurrentIndex(0);
        dialog.reject();
    });
    WithDeviceDialog(form, [](DeviceDialog& dialog) { dialog.accept(); });
    QCOMPARE(fixture.IniBytes(), before);
}

// The device named is not there: the box stays as it is, its informative line names the devices
// that are and where to assign them.
void UdevTest::missingDeviceNamesThosePresent() {
    FormFixture fixture(SettingsWithDevice(QStringLiteral("/dev/ttyUSB9")));
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QCOMPARE(fixture.boxes.boxes.size(), 1);
    const platform::BoxRequest& box = fixture.boxes.boxes[0];
    QCOMPARE(box.text, QStringLiteral("串行口初始化错误"));
    QCOMPARE(box.caption, QStringLiteral("错误信息"));
    QCOMPARE(box.buttons, platform::Buttons::OkCancel);
    QCOMPARE(box.informative,
             QStringLiteral("/dev/ttyUSB9: No such file or directory. Serial devices present: ") +
                 kAcmLink + QStringLiteral(" (Uno, Arduino, CDC Abstract Control Model), ") +
                 kFtdiLink +
                 QStringLiteral(" (FT232R USB UART, FTDI), /dev/ttyS1. Assign one to COM1 in the "
                                "menu PortDevices, Assign Port Devices."));
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
}

// The FTDI adapter on COM1 is pulled: the box, then the port waits, still open in the window. An
// identical adapter with another serial number is not opened; the adapter
// itself, back under a new node, is, with the window's line settings, and bytes flow again.
void UdevTest::adapterPluggedBackOpensAgain() {
    FormFixture fixture(SettingsWithDevice(kFtdiLink, "Baud=12\r\n"));
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    int master = umockdev_testbed_get_dev_fd(testbed, "/dev/ttyUSB0");
    QVERIFY(master >= 0);
    QCOMPARE(::write(master, "before", 6), 6);
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("before"));

    Unplug(TtyPath("1-2", "ttyUSB0"));
    QFile::remove(Root() + kFtdiLink);
    HangUp(master);
    QTRY_COMPARE(fixture.boxes.boxes.size(), 1);
    QCOMPARE(fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QTRY_COMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device gone, waiting for it"));
    QVERIFY(form.ReleasePort->isEnabled());
    QVERIFY(!form.ConfigPort->isEnabled());
    const int deadHandle = form.PortHandle;

    // Another adapter of the same make.
    Add(UsbAdapter("1-6", "ttyUSB3", "B2",
                   "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B2-if00-port0"));
    MakeLink(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B2-if00-port0"),
             QStringLiteral("ttyUSB3"));
    Event(TtyPath("1-6", "ttyUSB3"), "add");
    QTest::qWait(500);
    QCOMPARE(form.PortHandle, deadHandle);

    // The adapter itself, in another socket, under a new node.
    Add(UsbAdapter("1-5", "ttyUSB2", "A1", kFtdiLink.toUtf8()));
    MakeLink(kFtdiLink, QStringLiteral("ttyUSB2"));
    Event(TtyPath("1-5", "ttyUSB2"), "add");
    QTRY_COMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device back, open again"));
    QVERIFY(form.PortHandle != deadHandle);
    master = umockdev_testbed_get_dev_fd(testbed, "/dev/ttyUSB2");
    QVERIFY(master >= 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QCOMPARE(::write(master, "after", 5), 5);
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("beforeafter"));
    form.WriteThread->Send("ping");
    QByteArray sent;
    QTRY_COMPARE(sent += ReadSome(master), QByteArray("ping"));
    QVERIFY(form.ReleasePort->isEnabled());
    QCOMPARE(fixture.boxes.boxes.size(), 1);

    form.ReleasePort->click();
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    Unplug(TtyPath("1-6", "ttyUSB3"));
    Unplug(TtyPath("1-5", "ttyUSB2"));
}

// The adapter on COM1 is pulled while it talks, another adapter of its make comes, then the adapter
// itself under a new node, again and again: each time it is opened again, by the path it came back
// under, and bytes flow both ways. In even rounds its stable link comes back too, and the link's
// return and the system's event race to open it; in odd rounds it comes back without one, so the
// system's event alone opens it, by its new node. Freed memory is filled (the test's environment
// asks the allocator to), so a path read after it was freed shows in what the window opened.
void UdevTest::sameAdapterBackAgainAndAgain() {
    const QString link =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
    const QString otherLink =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B2-if00-port0");
    const int rounds = qEnvironmentVariableIntValue("COMTERM_REPLUG_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("COMTERM_REPLUG_ROUNDS")
                           : 6;
    // Each round plugs three adapters of its own: the testbed keeps what it once had.
    const auto socket = [](int number) { return "2-" + QByteArray::number(number); };
    const auto node = [](int number) { return "ttyUSB" + QByteArray::number(10 + number); };
    for (int round = 0; round < rounds; ++round) {
        const bool linkComesBack = round % 2 == 0;
        const int first = 3 * round, other = first + 1, back = first + 2;
        Add(UsbAdapter(socket(first), node(first), "A10K1234", link.toUtf8()));
        MakeLink(link, QString::fromLatin1(node(first)));
        FormFixture fixture(SettingsWithDevice(link, "Baud=12\r\n"));
        TMainForm& form = fixture.Open();
        form.ConfigPort->click();
        QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
        int master = umockdev_testbed_get_dev_fd(testbed, "/dev/" + node(first));
        QVERIFY(master >= 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        form.Command->SetText(QString());
        form.Command->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AT"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QByteArray sent;
        QTRY_COMPARE(sent += ReadSome(master), QByteArray("<1/AT\r"));
        QCOMPARE(::write(master, "OK\r\n", 4), 4);
        QTRY_COMPARE(form.Receive->Bytes(), QByteArray("OK\r\n"));

        Unplug(TtyPath(socket(first), node(first)));
        QFile::remove(Root() + link);
        HangUp(master);
        QTRY_COMPARE(fixture.boxes.boxes.size(), 1);

        Add(UsbAdapter(socket(other), node(other), "B2", otherLink.toUtf8()));
        MakeLink(otherLink, QString::fromLatin1(node(other)));
        Event(TtyPath(socket(other), node(other)), "add");
        QTest::qWait(1500);
        Add(UsbAdapter(socket(back), node(back), "A10K1234",
                       linkComesBack ? link.toUtf8() : QByteArray()));
        if (linkComesBack)
            MakeLink(link, QString::fromLatin1(node(back)));
        Event(TtyPath(socket(back), node(back)), "add");
        QTRY_COMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 device back, open again"));
        QCOMPARE(form.Session.Link.OpenedPath(),
                 linkComesBack ? link : QStringLiteral("/dev/") + QString::fromLatin1(node(back)));
        master = umockdev_testbed_get_dev_fd(testbed, "/dev/" + node(back));
        QVERIFY(master >= 0);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QCOMPARE(::write(master, "back\r\n", 6), 6);
        QTRY_COMPARE(form.Receive->Bytes(), QByteArray("OK\r\nback\r\n"));
        form.WriteThread->Send("ping");
        sent.clear();
        QTRY_COMPARE(sent += ReadSome(master), QByteArray("ping"));

        form.ReleasePort->click();
        QVERIFY(fixture.Close());
        Unplug(TtyPath(socket(other), node(other)));
        Unplug(TtyPath(socket(back), node(back)));
        QFile::remove(Root() + link);
        QFile::remove(Root() + otherLink);
    }
}

// The window's opener stops the follower once the device is open, and then keeps the path it was
// given; the path that the system's event brought must still be there (freed memory is filled).
void UdevTest::openerKeepsItsPathWhenItStopsTheFollower() {
    const QString link = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_C3-if00-port0");
    Add(UsbAdapter("3-1", "ttyUSB40", "C3", link.toUtf8()));
    const std::vector<SerialDevice> devices = ListSerialDevices(false);
    const SerialDevice* gone = Find(devices, QStringLiteral("ttyUSB40"));
    QVERIFY(gone);
    const SerialDevice awaited = *gone;
    Unplug(TtyPath("3-1", "ttyUSB40"));

    QStringList opened;
    std::unique_ptr<DeviceFollower> follower;
    follower = std::make_unique<DeviceFollower>(
        DeviceWait(link, awaited, false),
        [&](const QString& path, QString&) {
            follower->Stop();
            opened << QString(path);
            return true;
        },
        [] { return true; }, [](const QString&) {});
    Add(UsbAdapter("3-2", "ttyUSB41", "C3", {}));
    Event(TtyPath("3-2", "ttyUSB41"), "add");
    QTRY_COMPARE(opened, QStringList({QStringLiteral("/dev/ttyUSB41")}));
    Unplug(TtyPath("3-2", "ttyUSB41"));
}

QTEST_MAIN(UdevTest)
#include "tst_udev.moc"
