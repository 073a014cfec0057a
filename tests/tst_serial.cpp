// The serial link over pseudo-terminals: opening with the chosen line settings, raw mode, bytes
// both ways, the locks on the controls, refusals and failures, the workers' single pending slot,
// hang-ups, release and re-open, and closing under load.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "formfixture.h"
#include "linedriver.h"
#include "pane/textpane.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portcalls.h"
#include "portfixture.h"
#include "serial/workers.h"

namespace {

using Bench = PortFixture;

const QList<QWidget*> PortControls(TMainForm& form) {
    return {form.ConfigPort, form.Port, form.Baud, form.Parity, form.DataBits, form.StopBits};
}

void VerifyClosedState(TMainForm& form) {
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(!form.WriteThread);
    QVERIFY(!form.ReadThread);
    for (QWidget* control : PortControls(form))
        QVERIFY(control->isEnabled());
    QVERIFY(!form.ReleasePort->isEnabled());
}

// Fills the line: the transmitter holds the rest of a text far larger than the pty takes, and
// waits for room, because the test reads nothing.
QByteArray StallLine(Bench& bench) {
    const QByteArray big(4 << 20, 'z');
    bench.form.WriteThread->Send(big);
    pollfd readable{bench.pty.Master(), POLLIN, 0};
    while (::poll(&readable, 1, 10) == 0) {
    }
    return big;
}

}  // namespace

class SerialTest : public QObject {
    Q_OBJECT
private slots:
    void opensAndLocksControls();
    void portButtonsByKeyAndMouse_data();
    void portButtonsByKeyAndMouse();
    void baudRates();
    void stopBitsAndParityOnTheLine_data();
    void stopBitsAndParityOnTheLine();
    void lineSettingsHandedToTheDevice_data();
    void lineSettingsHandedToTheDevice();
    void lineSettingsOnTermios_data();
    void lineSettingsOnTermios();
    void flowControlOnTermios_data();
    void flowControlOnTermios();
    void flowControlAtOpen_data();
    void flowControlAtOpen();
    void ratesNotInTheList_data();
    void ratesNotInTheList();
    void rateTakenDifferently_data();
    void rateTakenDifferently();
    void rawModeAndBytesBothWays();
    void longTextsWhole();
    void lineFeedBringsFocusToCommand();
    void chineseSplitAcrossReads();
    void portDeviceTooltip();
    void secondOpenRefused();
    void openFailures_data();
    void openFailures();
    void emptyBaudOrDataBits_data();
    void emptyBaudOrDataBits();
    void unsetParityStopBitsAndFourDataBitsOpen();
    void newerSendReplacesPending();
    void stalledWriteStillReleases();
    void hangUpReportedOnceThenReopen();
    void writeFailureReported();
    void writingRecoversAfterOneFailedWrite();
    void hangUpsAPtyNeverShows_data();
    void hangUpsAPtyNeverShows();
    void releaseDeliversWhatWasReadBeforeClosing();
    void releaseThenReopenAtOnce();
    void releaseGivesTheTerminalBackAsFound();
    void closeDuringFlood();
};

void SerialTest::opensAndLocksControls() {
    Bench bench;
    TMainForm& form = bench.form;
    form.TransPrefix->setFocus();
    bench.Open();
    for (QWidget* control : PortControls(form))
        QVERIFY(!control->isEnabled());
    QVERIFY(form.ReleasePort->isEnabled());
    QVERIFY(form.WriteThread);
    QVERIFY(form.ReadThread);
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    // The fields of the strip stay editable while the port is open.
    for (QWidget* field :
         {(QWidget*)form.TransPrefix, (QWidget*)form.TransSuffix, (QWidget*)form.Wait})
        QVERIFY(field->isEnabled());

    form.TransSuffix->setFocus();
    form.ReleasePort->click();
    VerifyClosedState(form);
    QCOMPARE(QApplication::focusWidget(), form.TransSuffix);  // the focus is not moved
}

void SerialTest::portButtonsByKeyAndMouse_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");  // 0: a click with the mouse
    QTest::addColumn<int>("modifiers");
    for (const char* button : {"ConfigPort", "ReleasePort"}) {
        QTest::addRow("Enter on %s", button) << button << int(Qt::Key_Return) << 0;
        QTest::addRow("keypad Enter on %s", button)
            << button << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::addRow("Space on %s", button) << button << int(Qt::Key_Space) << 0;
        QTest::addRow("mouse on %s", button) << button << 0 << 0;
    }
}

// Each port button clicks on Enter, keypad Enter, Space and the mouse. Opening takes the focus to
// the command box; releasing leaves it on ConfigPort, never in an edit field, and the key that
// clicked goes nowhere else.
void SerialTest::portButtonsByKeyAndMouse() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Bench bench;
    TMainForm& form = bench.form;
    const bool release = button == QLatin1String("ReleasePort");
    if (release)
        bench.Open();
    QPushButton* target = release ? form.ReleasePort : form.ConfigPort;
    if (key != 0) {
        target->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
    } else {
        form.Command->setFocus();
        QTest::mousePress(target, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), target);  // the press takes the focus
        QTest::mouseRelease(target, Qt::LeftButton);
    }

    if (release) {
        VerifyClosedState(form);
        QTRY_COMPARE(QApplication::focusWidget(), form.ConfigPort);
    } else {
        QVERIFY(form.ReleasePort->isEnabled());
        QVERIFY(form.WriteThread);
        QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    }
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    QCOMPARE(form.Trans->Bytes(), QByteArray());
}

void SerialTest::baudRates() {
    Bench bench;
    const int rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int i = 0; i < 15; ++i) {
        bench.form.Baud->setCurrentIndex(i);
        bench.Open();
        QCOMPARE(platform::BaudRateOf(bench.pty.Master()), rates[i]);
        bench.form.ReleasePort->click();
    }
}

void SerialTest::stopBitsAndParityOnTheLine_data() {
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("cstopb");
    QTest::addColumn<bool>("parodd");
    QTest::addColumn<bool>("cmspar");
    QTest::newRow("1, none") << 0 << 0 << false << false << false;
    QTest::newRow("1.5, odd") << 1 << 1 << true << true << false;
    QTest::newRow("2, even") << 2 << 2 << true << false << false;
    QTest::newRow("1, mark") << 0 << 3 << false << true << true;
    QTest::newRow("2, space") << 2 << 4 << true << false << true;
}

// A pty keeps CSTOPB, PARODD and CMSPAR (it forces 8 data bits and no parity enable).
void SerialTest::stopBitsAndParityOnTheLine() {
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(bool, cstopb);
    QFETCH(bool, parodd);
    QFETCH(bool, cmspar);
    Bench bench;
    bench.form.StopBits->setCurrentIndex(stopBits);
    bench.form.Parity->setCurrentIndex(parity);
    bench.Open();
    termios attributes{};
    QCOMPARE(::tcgetattr(bench.pty.Master(), &attributes), 0);
    QCOMPARE(bool(attributes.c_cflag & CSTOPB), cstopb);
    QCOMPARE(bool(attributes.c_cflag & PARODD), parodd);
    QCOMPARE(bool(attributes.c_cflag & CMSPAR), cmspar);
    QVERIFY(attributes.c_cflag & CLOCAL);
    QVERIFY(attributes.c_cflag & CREAD);
}

void SerialTest::lineSettingsHandedToTheDevice_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("byteSize");
    QTest::newRow("110, none, 4, 1") << 0 << 0 << 0 << 0 << 110 << 4;
    QTest::newRow("9600, odd, 5, 1.5") << 6 << 1 << 1 << 1 << 9600 << 5;
    QTest::newRow("19200, even, 6, 2") << 8 << 2 << 2 << 2 << 19200 << 6;
    QTest::newRow("57600, mark, 7, 1") << 11 << 3 << 3 << 0 << 57600 << 7;
    QTest::newRow("256000, space, 8, 2") << 14 << 4 << 4 << 2 << 256000 << 8;
}

// What the lists show reaches the device layer as chosen. A pty forces 8 data bits and no parity,
// so the settings are seen where they are handed over.
void SerialTest::lineSettingsHandedToTheDevice() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, rate);
    QFETCH(int, byteSize);
    Bench bench;
    QList<QPair<QString, platform::LineSettings>> opened;
    struct Observing {
        platform::OpenObserver previous;
        ~Observing() { platform::SetOpenObserver(previous); }
    } observing{
        platform::SetOpenObserver([&](const QString& path, const platform::LineSettings& settings) {
            opened.append({path, settings});
        })};
    bench.form.Baud->setCurrentIndex(baud);
    bench.form.Parity->setCurrentIndex(parity);
    bench.form.DataBits->setCurrentIndex(dataBits);
    bench.form.StopBits->setCurrentIndex(stopBits);
    bench.Open();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].first, bench.pty.SlavePath());
    QCOMPARE(opened[0].second.baudRate, rate);
    QCOMPARE(int(opened[0].second.parityCode), parity);
    QCOMPARE(int(opened[0].second.byteSize), byteSize);
    QCOMPARE(int(opened[0].second.stopBitsCode), stopBits);
}

void SerialTest::lineSettingsOnTermios_data() {
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("parityFlags");
    QTest::addColumn<bool>("cstopb");
    // The structure starts as 7 data bits, even parity, two stop bits.
    QTest::newRow("5 none 1") << 5 << 0 << 0 << uint(CS5) << 0u << false;
    QTest::newRow("6 odd 1.5") << 6 << 1 << 1 << uint(CS6) << uint(PARENB | PARODD) << true;
    QTest::newRow("7 even 2") << 7 << 2 << 2 << uint(CS7) << uint(PARENB) << true;
    QTest::newRow("8 mark 1") << 8 << 3 << 0 << uint(CS8) << uint(PARENB | PARODD | CMSPAR)
                              << false;
    QTest::newRow("8 space 1") << 8 << 4 << 0 << uint(CS8) << uint(PARENB | CMSPAR) << false;
    // What the driver is not given stays as it was.
    QTest::newRow("4 data bits, nothing selected")
        << 4 << 255 << 255 << uint(CS7) << uint(PARENB) << true;
}

void SerialTest::lineSettingsOnTermios() {
    QFETCH(int, byteSize);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(uint, size);
    QFETCH(uint, parityFlags);
    QFETCH(bool, cstopb);
    termios attributes{};
    attributes.c_cflag = CS7 | PARENB | CSTOPB | CREAD;
    platform::ApplyLineSettings(
        attributes, {9600, std::uint8_t(parity), std::uint8_t(byteSize), std::uint8_t(stopBits)});
    QCOMPARE(uint(attributes.c_cflag & CSIZE), size);
    QCOMPARE(uint(attributes.c_cflag & (PARENB | PARODD | CMSPAR)), parityFlags);
    QCOMPARE(bool(attributes.c_cflag & CSTOPB), cstopb);
}

Q_DECLARE_METATYPE(platform::FlowControl)

void SerialTest::flowControlOnTermios_data() {
    QTest::addColumn<platform::FlowControl>("flow");
    QTest::addColumn<bool>("leftOn");  // every flow control flag set before, or none
    QTest::addColumn<bool>("crtscts");
    QTest::addColumn<bool>("xonXoff");
    using platform::FlowControl;
    for (bool leftOn : {true, false}) {
        const char* before = leftOn ? "all left on" : "none left on";
        QTest::addRow("none, %s", before) << FlowControl::None << leftOn << false << false;
        QTest::addRow("RTS/CTS, %s", before) << FlowControl::RtsCts << leftOn << true << false;
        QTest::addRow("XON/XOFF, %s", before) << FlowControl::XonXoff << leftOn << false << true;
    }
}

// Each choice sets its flags and clears the others' whatever was left; IXANY is always cleared,
// and XON/XOFF uses DC1 and DC3 whatever start and stop characters were left. The rest of the
// structure is not touched.
void SerialTest::flowControlOnTermios() {
    QFETCH(platform::FlowControl, flow);
    QFETCH(bool, leftOn);
    QFETCH(bool, crtscts);
    QFETCH(bool, xonXoff);
    termios attributes{};
    attributes.c_cflag = CS7 | CREAD | (leftOn ? CRTSCTS : 0);
    attributes.c_iflag = ICRNL | (leftOn ? IXON | IXOFF | IXANY : 0);
    attributes.c_cc[VSTART] = 'q';
    attributes.c_cc[VSTOP] = 's';
    platform::ApplyFlowControl(attributes, flow);
    QCOMPARE(bool(attributes.c_cflag & CRTSCTS), crtscts);
    QCOMPARE(uint(attributes.c_iflag & (IXON | IXOFF)), xonXoff ? uint(IXON | IXOFF) : 0u);
    QVERIFY(!(attributes.c_iflag & IXANY));
    QCOMPARE(attributes.c_cflag & ~CRTSCTS, tcflag_t(CS7 | CREAD));
    QCOMPARE(attributes.c_iflag & ~(IXON | IXOFF), tcflag_t(ICRNL));
    QCOMPARE(int(attributes.c_cc[VSTART]), xonXoff ? 0x11 : int('q'));
    QCOMPARE(int(attributes.c_cc[VSTOP]), xonXoff ? 0x13 : int('s'));
}

void SerialTest::flowControlAtOpen_data() {
    QTest::addColumn<platform::FlowControl>("flow");
    QTest::addColumn<bool>("crtscts");
    QTest::addColumn<bool>("xonXoff");
    using platform::FlowControl;
    QTest::newRow("none") << FlowControl::None << false << false;
    QTest::newRow("RTS/CTS") << FlowControl::RtsCts << true << false;
    QTest::newRow("XON/XOFF") << FlowControl::XonXoff << false << true;
}

// Another program left every flow control flag on (as stty crtscts ixon ixoff ixany does): the
// open applies the choice, none included, and a pty keeps all four flags, so they read back as
// chosen. The close gives them back as they were.
void SerialTest::flowControlAtOpen() {
    QFETCH(platform::FlowControl, flow);
    QFETCH(bool, crtscts);
    QFETCH(bool, xonXoff);
    PtyPair pty;
    const int own =
        ::open(QFile::encodeName(pty.SlavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(own >= 0);
    termios left{};
    QCOMPARE(::tcgetattr(own, &left), 0);
    left.c_cflag |= CRTSCTS;
    left.c_iflag |= IXON | IXOFF | IXANY;
    QCOMPARE(::tcsetattr(own, TCSANOW, &left), 0);
    QCOMPARE(::tcgetattr(own, &left), 0);
    QVERIFY(left.c_cflag & CRTSCTS);
    QCOMPARE(left.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(IXON | IXOFF | IXANY));

    platform::LineControl control;
    control.flow = flow;
    const platform::SerialOpenResult opened =
        platform::OpenSerialDevice(pty.SlavePath(), {115200, 0, 8, 0}, control);
    QVERIFY(opened.fd >= 0);
    QVERIFY(opened.notes.isEmpty());
    termios now{};
    QCOMPARE(::tcgetattr(opened.fd, &now), 0);
    QCOMPARE(bool(now.c_cflag & CRTSCTS), crtscts);
    QCOMPARE(uint(now.c_iflag & (IXON | IXOFF)), xonXoff ? uint(IXON | IXOFF) : 0u);
    QVERIFY(!(now.c_iflag & IXANY));

    platform::CloseSerialDevice(opened.fd);
    termios after{};
    QCOMPARE(::tcgetattr(own, &after), 0);
    QCOMPARE(after.c_cflag, left.c_cflag);
    QCOMPARE(after.c_iflag, left.c_iflag);
    ::close(own);
}

void SerialTest::ratesNotInTheList_data() {
    QTest::addColumn<int>("rate");
    QTest::newRow("921600") << 921600;
    QTest::newRow("3000000") << 3000000;
    QTest::newRow("250000") << 250000;
    QTest::newRow("12345") << 12345;
}

// A rate of its own takes the place of the list's; a pty takes any rate, and the open says the
// rate the driver took.
void SerialTest::ratesNotInTheList() {
    QFETCH(int, rate);
    PtyPair pty;
    platform::LineControl control;
    control.customBaudRate = rate;
    const platform::SerialOpenResult opened =
        platform::OpenSerialDevice(pty.SlavePath(), {9600, 0, 8, 0}, control);
    QVERIFY(opened.fd >= 0);
    QCOMPARE(opened.baudRate, rate);
    QVERIFY(opened.notes.isEmpty());
    QCOMPARE(platform::BaudRateOf(pty.Master()), rate);
    platform::CloseSerialDevice(opened.fd);
}

void SerialTest::rateTakenDifferently_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("taken");  // 0: refused
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("note");
    QTest::newRow("taken as asked") << 250000 << 250000 << 250000 << QString();
    QTest::newRow("rounded") << 12345 << 12300 << 12300
                             << "The driver runs the line at 12300 baud, not 12345";
    // The line runs at the list's rate, not at the one it had (a new pty's 38400).
    QTest::newRow("refused") << 3000000 << 0 << 9600
                             << "The driver refused 3000000 baud: the line runs at 9600";
}

// A driver whose divisor cannot make the rate takes a near one, or refuses it: the open says so
// plainly, and the port is open all the same, at the list's rate when the rate was refused.
void SerialTest::rateTakenDifferently() {
    QFETCH(int, rate);
    QFETCH(int, taken);
    QFETCH(int, reported);
    QFETCH(QString, note);
    LineDriver::Options options;
    options.rateTaken = [rate, taken](unsigned asked) {
        return asked == unsigned(rate) ? unsigned(taken) : asked;
    };
    LineDriver driver(options);
    PtyPair pty;
    platform::LineControl control;
    control.customBaudRate = rate;
    const platform::SerialOpenResult opened =
        platform::OpenSerialDevice(pty.SlavePath(), {9600, 0, 8, 0}, control);
    QVERIFY(opened.fd >= 0);
    QCOMPARE(opened.baudRate, reported);
    if (note.isEmpty()) {
        QVERIFY(opened.notes.isEmpty());
    } else {
        QCOMPARE(opened.notes.size(), 1);
        QCOMPARE(opened.notes[0].kind, platform::OpenNote::Kind::RateTaken);
        QCOMPARE(opened.notes[0].text, note);
    }
    // The refused rate, then the list's.
    QCOMPARE(driver.CallsOf(LineDriver::RateRequest()).size(), std::size_t(taken == 0 ? 2 : 1));
    platform::CloseSerialDevice(opened.fd);
}

void SerialTest::rawModeAndBytesBothWays() {
    Bench bench;
    bench.Open();
    // What the device sends arrives exactly, CR as CR; a byte 0 is never shown; nothing echoes.
    bench.pty.Write(QByteArray("a\rb\nc\0\xff\x1b\x03\x11", 10));
    QTRY_COMPARE(bench.form.Receive->Bytes(), QByteArray("a\rb\nc\xff\x1b\x03\x11"));
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    // What the program sends arrives exactly, no CR or LF translated.
    bench.form.WriteThread->Send("x\r\ny\n\r\x11\x13\xff");
    QCOMPARE(bench.pty.Read(9), QByteArray("x\r\ny\n\r\x11\x13\xff"));
}

// Nothing is cut at 3999 bytes: texts of any length go out whole and in order.
void SerialTest::longTextsWhole() {
    Bench bench;
    bench.Open();
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i)
        text += QByteArray::number(i) + ',';
    bench.form.WriteThread->Send(text);
    QCOMPARE(bench.pty.Read(text.size()), text);
    bench.form.WriteThread->Send("next");
    QCOMPARE(bench.pty.Read(4), QByteArray("next"));
}

void SerialTest::lineFeedBringsFocusToCommand() {
    Bench bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.TransPrefix->setFocus();
    bench.pty.Write("abc\r");
    QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(4));
    QCOMPARE(QApplication::focusWidget(), form.TransPrefix);  // a CR moves nothing
    QCOMPARE(form.Receive->Caret(), pane::TextPane::Offset(0));

    bench.pty.Write(QByteArray("d\0\nef", 5));
    QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(8));
    QCOMPARE(QApplication::focusWidget(), form.Command->Edit());
    // The caret went to the end as it was right after the line feed.
    QCOMPARE(form.Receive->Caret(), pane::TextPane::Offset(6));
    // A byte 0 after the last line feed of a batch does not move it; one before does.
    bench.pty.Write(QByteArray("\0g\n\0h", 5));
    QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(11));
    QCOMPARE(form.Receive->Caret(), pane::TextPane::Offset(10));

    // Enough lines to scroll: the end comes into view.
    QByteArray lines;
    for (int i = 0; i < 500; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    bench.pty.Write(lines);
    QTRY_COMPARE(form.Receive->Caret(), form.Receive->Length());
    QTRY_COMPARE(form.Receive->VisibleRows().value(form.Receive->RowsInView() - 2),
                 QStringLiteral("line 499"));
}

void SerialTest::chineseSplitAcrossReads() {
    Bench bench;
    bench.Open();
    bench.pty.Write("\xD6");
    QTRY_COMPARE(bench.form.Receive->Length(), pane::TextPane::Offset(1));
    bench.pty.Write("\xD0\xCE\xC4");
    QTRY_COMPARE(bench.form.Receive->VisibleRows().constFirst(), QString::fromUtf8("中文"));
}

void SerialTest::portDeviceTooltip() {
    Bench bench;
    QCOMPARE(bench.form.Port->toolTip(), bench.pty.SlavePath());
    bench.form.Port->setCurrentIndex(2);
    QCOMPARE(bench.form.Port->toolTip(), QStringLiteral("/dev/ttyS2"));
}

void SerialTest::secondOpenRefused() {
    Bench bench;
    bench.Open();
    const platform::SerialOpenResult second =
        platform::OpenSerialDevice(bench.pty.SlavePath(), {9600, 0, 8, 0});
    QCOMPARE(second.fd, -1);
    QVERIFY(second.reason.contains(QStringLiteral("in use")));
}

void SerialTest::openFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("no such device") << "missing";
    QTest::newRow("held by another program") << "held";
    QTest::newRow("a regular file") << "file";
    QTest::newRow("no port selected") << "empty";
}

// One box, its informative line naming the device and the reason; nothing else changes.
void SerialTest::openFailures() {
    QFETCH(QString, kind);
    Bench bench;
    TMainForm& form = bench.form;
    QString device = bench.pty.SlavePath();
    int holder = -1;
    const QByteArray fileContent = "must stay as it is\n";
    if (kind == "missing") {
        device = bench.fixture.Folder() + QStringLiteral("/ttyNONE");
    } else if (kind == "held") {
        holder = platform::OpenSerialDevice(device, {9600, 0, 8, 0}).fd;
        QVERIFY(holder >= 0);
    } else if (kind == "file") {
        device = bench.fixture.Folder() + QStringLiteral("/notatty");
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    } else {
        form.Port->setCurrentIndex(-1);
    }
    bench.MapTo(device);

    form.ConfigPort->click();
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    const platform::BoxRequest& box = bench.fixture.boxes.boxes[0];
    QCOMPARE(box.text, QStringLiteral("串行口初始化错误"));
    QCOMPARE(box.caption, QStringLiteral("错误信息"));
    QCOMPARE(box.buttons, platform::Buttons::OkCancel);
    QCOMPARE(box.icon, platform::BoxIcon::None);
    if (kind != "empty")
        QVERIFY2(box.informative.startsWith(device), qPrintable(box.informative));
    if (kind == "held") {
        QVERIFY(box.informative.contains(QStringLiteral("in use")));
        // The holder by name and number, as the device list shows it: here, this very process.
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString holder = QStringLiteral("%1 (%2)")
                                   .arg(QString::fromLocal8Bit(comm.readAll()).trimmed())
                                   .arg(::getpid());
        QVERIFY2(box.informative.endsWith(QStringLiteral(" Held by %1.").arg(holder)),
                 qPrintable(box.informative));
    }
    if (kind == "file") {
        QVERIFY(box.informative.contains(QStringLiteral("not a serial port")));
        QFile file(device);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), fileContent);
    }
    VerifyClosedState(form);
    if (holder >= 0)
        platform::CloseSerialDevice(holder);
}

void SerialTest::emptyBaudOrDataBits_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("Baud") << "Baud";
    QTest::newRow("DataBits") << "DataBits";
}

void SerialTest::emptyBaudOrDataBits() {
    QFETCH(QString, list);
    Bench bench;
    bench.form.findChild<QComboBox*>(list)->setCurrentIndex(-1);
    bench.form.ConfigPort->click();
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("'' is not a valid integer value."));
    QCOMPARE(bench.fixture.boxes.boxes[0].caption, QStringLiteral("comterm"));
    QCOMPARE(bench.fixture.boxes.boxes[0].icon, platform::BoxIcon::Error);
    VerifyClosedState(bench.form);
    // The port was not opened: another program can have it.
    const int other = platform::OpenSerialDevice(bench.pty.SlavePath(), {9600, 0, 8, 0}).fd;
    QVERIFY(other >= 0);
    platform::CloseSerialDevice(other);
}

void SerialTest::unsetParityStopBitsAndFourDataBitsOpen() {
    Bench bench;
    bench.form.Parity->setCurrentIndex(-1);
    bench.form.StopBits->setCurrentIndex(-1);
    bench.form.DataBits->setCurrentIndex(0);  // "4"
    bench.Open();
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    bench.pty.Write("ok");
    QTRY_COMPARE(bench.form.Receive->Bytes(), QByteArray("ok"));
}

// The transmitter holds one pending text: a newer Send replaces one not yet taken, and an empty
// Send drops it.
void SerialTest::newerSendReplacesPending() {
    Bench bench;
    bench.Open();
    const QByteArray big = StallLine(bench);
    bench.form.WriteThread->Send("first");
    bench.form.WriteThread->Send("second");
    QCOMPARE(bench.pty.Read(big.size() + 6, 20000), big + "second");

    const QByteArray again = StallLine(bench);
    bench.form.WriteThread->Send("dropped");
    bench.form.WriteThread->Send(QByteArray());
    QCOMPARE(bench.pty.Read(again.size(), 20000), again);
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
}

// A write that cannot go on never holds up the release, and nothing is left running.
void SerialTest::stalledWriteStillReleases() {
    std::atomic<long long> written{0};
    PortCalls counting({}, CountingWrite(written));
    Bench bench;
    bench.Open();
    StallLine(bench);
    bench.form.ReleasePort->click();
    VerifyClosedState(bench.form);
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    // What the line still held was dropped at the release: the device reads less than was written
    // (only what its own side had already taken in).
    const QByteArray arrived = bench.pty.ReadFor(200);
    QVERIFY2(arrived.size() < written,
             qPrintable(QStringLiteral("%1 of %2 bytes").arg(arrived.size()).arg(written.load())));
}

void SerialTest::hangUpReportedOnceThenReopen() {
    Bench bench;
    TMainForm& form = bench.form;
    bench.Open();
    bench.pty.Write("before");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("before"));
    bench.pty.CloseMaster();
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QCOMPARE(bench.fixture.boxes.boxes[0].caption, QStringLiteral("Error Message"));
    QCOMPARE(bench.fixture.boxes.boxes[0].buttons, platform::Buttons::OkCancel);
    // Once, not a chain of boxes; and with the port hung up, no worker spins: the idle
    // transmitter waits on its wake event alone.
    const auto cpu = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpu();
    QTest::qWait(500);
    QVERIFY2(
        cpu() - cpuBefore < 0.15 * wall.elapsed(),
        qPrintable(
            QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu() - cpuBefore).arg(wall.elapsed())));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);

    // The device is back (another pty): release, and open it again.
    form.ReleasePort->click();
    VerifyClosedState(form);
    PtyPair back;
    bench.MapTo(back.SlavePath());
    bench.Open();
    back.Write("after");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("beforeafter"));
    form.WriteThread->Send("ping");
    QCOMPARE(back.Read(4), QByteArray("ping"));

    // And the window closes at once after such a box was answered.
    QVERIFY(bench.fixture.Close());
    QCOMPARE(form.PortHandle, INVALID_HANDLE_VALUE);
}

void SerialTest::writeFailureReported() {
    Bench bench;
    bench.Open();
    bench.pty.CloseMaster();
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);  // the receiver's
    bench.form.WriteThread->Send("lost");
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 2);
    QCOMPARE(bench.fixture.boxes.boxes[1].text, QStringLiteral("Error on write file 5"));
    QCOMPARE(bench.fixture.boxes.boxes[1].caption, QStringLiteral("Error Message"));
    // Each failed text is reported once; an idle transmitter reports nothing.
    QTest::qWait(200);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 2);
    bench.form.WriteThread->Send("lost again");
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 3);
}

// One write fails; the text is reported and dropped, and the next command goes out whole.
void SerialTest::writingRecoversAfterOneFailedWrite() {
    std::atomic<int> failuresLeft{1};
    PortCalls failingOnce({}, [&](int fd, const void* buffer, std::size_t size) -> ssize_t {
        if (failuresLeft.fetch_sub(1) > 0) {
            errno = EIO;
            return -1;
        }
        return ::write(fd, buffer, size);
    });
    Bench bench;
    TMainForm& form = bench.form;
    bench.Open();
    form.Command->setFocus();
    form.Command->SetText(QStringLiteral("first"));
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on write file 5"));
    form.Command->SetText(QStringLiteral("second"));
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QCOMPARE(bench.pty.Read(10), QByteArray("<1/second\r"));
    QCOMPARE(bench.pty.ReadFor(100), QByteArray());
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
}

void SerialTest::hangUpsAPtyNeverShows_data() {
    QTest::addColumn<bool>("readReturnsZero");
    QTest::newRow("a read returns 0") << true;
    QTest::newRow("poll reports a hang-up, nothing to read") << false;
}

// A pulled USB adapter: a read that returns 0, or a poll that reports a hang-up while a read finds
// nothing (a pty reports neither). Both are the end of the device: reported once, as EIO.
void SerialTest::hangUpsAPtyNeverShows() {
    QFETCH(bool, readReturnsZero);
    PortCalls pulled([readReturnsZero](int, void*, std::size_t) -> ssize_t {
        if (readReturnsZero)
            return 0;
        errno = EAGAIN;
        return -1;
    });
    Bench bench;
    bench.Open();
    if (readReturnsZero)
        bench.pty.Write("x");  // something to read, so that the receiver reads
    else
        bench.pty.CloseMaster();  // the poll reports the hang-up
    QTRY_COMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text, QStringLiteral("Error on read file 5"));
    QTest::qWait(100);
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.form.Receive->Length(), pane::TextPane::Offset(0));
    bench.form.ReleasePort->click();
    VerifyClosedState(bench.form);
}

// Bytes read but not yet handed over when the port is released are delivered while the descriptor
// is still open: the workers stop before it is closed.
void SerialTest::releaseDeliversWhatWasReadBeforeClosing() {
    std::atomic<long long> taken{0};
    PortCalls counting(CountingRead(taken));
    Bench bench;
    TMainForm& form = bench.form;
    bench.Open();
    const int descriptor = form.PortHandle;
    QByteArray delivered;
    bool openWhileDelivered = true;
    connect(form.Receive, &pane::TextPane::Appended, this, [&](const QByteArray& bytes) {
        delivered += bytes;
        openWhileDelivered = openWhileDelivered && ::fcntl(descriptor, F_GETFD) != -1;
    });
    bench.pty.Write("late");
    // The receiver has read bytes; the window serves no event meanwhile, so they are still pending.
    const QDeadlineTimer deadline(30000);
    while (taken == 0 && !deadline.hasExpired())
        std::this_thread::yield();
    QVERIFY(taken > 0);
    QCOMPARE(delivered, QByteArray());
    form.ReleasePort->click();
    QCOMPARE(delivered, QByteArray("late").left(taken));
    QVERIFY(openWhileDelivered);
    VerifyClosedState(form);
}

void SerialTest::releaseThenReopenAtOnce() {
    Bench bench;
    TMainForm& form = bench.form;
    bench.Open();
    bench.pty.Write("one ");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("one "));
    form.ReleasePort->click();
    // Another program can have the port at once.
    const int other = platform::OpenSerialDevice(bench.pty.SlavePath(), {9600, 0, 8, 0}).fd;
    QVERIFY(other >= 0);
    platform::CloseSerialDevice(other);
    for (int round = 0; round < 5; ++round) {
        bench.Open();
        bench.pty.Write("x");
        QTRY_COMPARE(form.Receive->Length(), pane::TextPane::Offset(5 + round));
        form.WriteThread->Send("y");
        QCOMPARE(bench.pty.Read(1), QByteArray("y"));
        form.ReleasePort->click();
        VerifyClosedState(form);
    }
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

// The window closes at once while the device floods it, and nothing is left running.
// A device is given back with the terminal settings it had when it was opened: a terminal left
// in cooked mode at 4800 baud with echo is so again after the release, and no longer exclusive.
void SerialTest::releaseGivesTheTerminalBackAsFound() {
    Bench bench;
    const int own =
        ::open(QFile::encodeName(bench.pty.SlavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(own >= 0);
    termios before{};
    QCOMPARE(::tcgetattr(own, &before), 0);
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    before.c_cflag |= CSTOPB;
    before.c_cc[VMIN] = 3;
    QCOMPARE(::cfsetspeed(&before, B4800), 0);
    QCOMPARE(::tcsetattr(own, TCSANOW, &before), 0);
    QCOMPARE(::tcgetattr(own, &before), 0);

    bench.Open();
    termios open{};
    QCOMPARE(::tcgetattr(own, &open), 0);
    QVERIFY(!(open.c_lflag & (ECHO | ICANON)));
    int exclusive = -1;
    QCOMPARE(::ioctl(own, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 1);

    bench.form.ReleasePort->click();
    VerifyClosedState(bench.form);
    termios after{};
    QCOMPARE(::tcgetattr(own, &after), 0);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(after.c_cc), NCCS),
             QByteArray(reinterpret_cast<const char*>(before.c_cc), NCCS));
    QCOMPARE(platform::BaudRateOf(own), 4800);
    QCOMPARE(::ioctl(own, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
    ::close(own);
}

void SerialTest::closeDuringFlood() {
    Bench bench;
    bench.Open();
    std::atomic<bool> flooding{true};
    const int master = bench.pty.Master();
    std::thread device([&] {
        const QByteArray line = QByteArray(78, 'f') + "\r\n";
        while (flooding) {
            if (::write(master, line.constData(), line.size()) < 0) {
                pollfd room{master, POLLOUT, 0};
                ::poll(&room, 1, 10);
            }
        }
    });
    QTRY_VERIFY(bench.form.Receive->Length() > 1000000);
    QVERIFY(bench.fixture.Close());
    QCOMPARE(bench.form.PortHandle, INVALID_HANDLE_VALUE);
    QVERIFY(!bench.form.ReadThread);
    flooding = false;
    device.join();
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
}

QTEST_MAIN(SerialTest)
#include "tst_serial.moc"
