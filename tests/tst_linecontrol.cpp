// The line beyond the strip's four settings: what the settings file's section of a port reads as,
// the Line Settings dialog driven by keys and clicks, and an open that applies the line to a pty.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/linedialog.h"
#include "platform/inifile.h"
#include "platform/serialport.h"
#include "portfixture.h"
#include "serial/workers.h"
#include "settings/linecontrol.h"

namespace {

using platform::FlowControl;

// Runs the script while the line dialog is up, then makes sure it is gone.
void WithLineDialog(TMainForm& form, const std::function<void(LineDialog&)>& script) {
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<LineDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QFAIL("no line dialog");
            return;
        }
        script(*dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
    form.LineSettings->trigger();
}

// Picks the item with the keys, from the first one down.
void Choose(QComboBox* box, const QString& item) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    const int index = box->findText(item);
    QVERIFY(index >= 0);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), item);
}

void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void ClickOk(LineDialog& dialog) {
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
}

// What the open would apply, in words, to compare in a table.
QString Describe(const platform::LineControl& control) {
    QString rs485 = QStringLiteral("driver's");
    if (control.rs485)
        rs485 = QStringLiteral("%1 %2 %3/%4")
                    .arg(control.rs485->enabled ? "on" : "off")
                    .arg(control.rs485->rtsHighOnSend ? "high" : "low")
                    .arg(control.rs485->delayBeforeSendMs)
                    .arg(control.rs485->delayAfterSendMs);
    return QStringLiteral("rate %1, %2, dtr %3, rts %4, rs485 %5")
        .arg(control.customBaudRate)
        .arg(settings::FlowControlName(control.flow))
        .arg(control.dtr ? "on" : "off")
        .arg(control.rts ? "on" : "off")
        .arg(rs485);
}

}  // namespace

class LineControlTest : public QObject {
    Q_OBJECT
private slots:
    void sectionReadsAs_data();
    void sectionReadsAs();
    void dialogWritesWhatChanged();
    void badRateRefused_data();
    void badRateRefused();
    void openAppliesTheLine();
    void lineHeldLowOnAPtyIsNoted();
};

void LineControlTest::sectionReadsAs_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("control");
    QTest::newRow("no section") << QByteArray() << "rate 0, none, dtr on, rts on, rs485 driver's";
    QTest::newRow("all set") << QByteArray(
                                    "Baud rate=921600\r\nFlow control=RTS/CTS\r\nDTR at "
                                    "open=0\r\nRTS at open=0\r\nRS-485=1\r\nRS-485 RTS on "
                                    "send=0\r\nRS-485 delay before send=2\r\nRS-485 delay "
                                    "after send=3\r\n")
                             << "rate 921600, rts/cts, dtr off, rts off, rs485 on low 2/3";
    QTest::newRow("xon/xoff, RS-485 off") << QByteArray("Flow control= xon/xoff \r\nRS-485=0\r\n")
                                          << "rate 0, xon/xoff, dtr on, rts on, rs485 off high 0/0";
    QTest::newRow("what is no value reads as the default")
        << QByteArray("Baud rate=fast\r\nFlow control=both\r\nRS-485=yes\r\n")
        << "rate 0, none, dtr on, rts on, rs485 driver's";
    QTest::newRow("out of range") << QByteArray(
                                         "Baud rate=-9600\r\nRS-485=1\r\nRS-485 delay "
                                         "before send=70000\r\n")
                                  << "rate 0, none, dtr on, rts on, rs485 on high 0/0";
}

void LineControlTest::sectionReadsAs() {
    QFETCH(QByteArray, section);
    QFETCH(QString, control);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("comterm.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[line COM2]\r\n" + section);
    file.close();
    platform::IniFile ini(path);
    QCOMPARE(Describe(settings::ReadLineControl(&ini, QStringLiteral("COM2"))), control);
    // Written back, it reads the same.
    settings::WriteLineControl(ini, QStringLiteral("COM3"),
                               settings::ReadLineControl(&ini, QStringLiteral("COM2")));
    QCOMPARE(Describe(settings::ReadLineControl(&ini, QStringLiteral("COM3"))), control);
}

// The dialog opens on the strip's port; a port's changes are kept while another is shown, and
// only what changed is written, in the port's own section.
void LineControlTest::dialogWritesWhatChanged() {
    PortFixture bench;
    TMainForm& form = bench.form;
    const QByteArray before = bench.fixture.IniBytes();
    WithLineDialog(form, [](LineDialog& dialog) {
        QCOMPARE(dialog.ForPort->currentText(), QStringLiteral("COM1"));
        Choose(dialog.ForPort, QStringLiteral("COM2"));
        Type(dialog.BaudRate, QStringLiteral("921600"));
        Choose(dialog.FlowControl, QStringLiteral("RTS/CTS"));
        Choose(dialog.DtrAtOpen, QStringLiteral("Off"));
        QVERIFY(!dialog.Rs485DelayBefore->isEnabled());
        Choose(dialog.Rs485, QStringLiteral("On"));
        QVERIFY(dialog.Rs485DelayBefore->isEnabled());
        dialog.Rs485DelayAfter->setFocus();
        QTest::keyClick(dialog.Rs485DelayAfter, Qt::Key_Up);
        Choose(dialog.ForPort, QStringLiteral("COM3"));
        QCOMPARE(dialog.BaudRate->text(), QString());
        Choose(dialog.ForPort, QStringLiteral("COM2"));
        QCOMPARE(dialog.BaudRate->text(), QStringLiteral("921600"));
        ClickOk(dialog);
    });
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    const QByteArray after = bench.fixture.IniBytes();
    QVERIFY(after.startsWith(before));
    QCOMPARE(after.mid(before.size()),
             QByteArray("[line COM2]\r\nBaud rate=921600\r\nFlow control=rts/cts\r\nDTR at "
                        "open=0\r\nRTS at open=1\r\nRS-485=1\r\nRS-485 RTS on send=1\r\nRS-485 "
                        "delay before send=0\r\nRS-485 delay after send=1\r\n"));
    // Shown again as written; cancelled, nothing is written.
    WithLineDialog(form, [](LineDialog& dialog) {
        Choose(dialog.ForPort, QStringLiteral("COM2"));
        QCOMPARE(dialog.FlowControl->currentText(), QStringLiteral("RTS/CTS"));
        QCOMPARE(dialog.Rs485DelayAfter->value(), 1);
        Choose(dialog.FlowControl, QStringLiteral("None"));
        dialog.reject();
    });
    QCOMPARE(bench.fixture.IniBytes(), after);
}

void LineControlTest::badRateRefused_data() {
    QTest::addColumn<QString>("rate");
    QTest::newRow("letters") << "fast";
    QTest::newRow("negative") << "-9600";
    QTest::newRow("a fraction") << "9600.5";
    QTest::newRow("too high") << "100000001";
}

// A rate that is no rate is refused with a box, the dialog stays up, and nothing is written,
// neither by OK nor by showing another port.
void LineControlTest::badRateRefused() {
    QFETCH(QString, rate);
    PortFixture bench;
    const QByteArray before = bench.fixture.IniBytes();
    WithLineDialog(bench.form, [&](LineDialog& dialog) {
        Type(dialog.BaudRate, rate);
        ClickOk(dialog);
        QVERIFY(dialog.isVisible());
        QTest::keyClick(dialog.ForPort, Qt::Key_Down);
        QCOMPARE(dialog.ForPort->currentText(), QStringLiteral("COM1"));
        QCOMPARE(dialog.BaudRate->text(), rate);
        dialog.reject();
    });
    QCOMPARE(bench.fixture.boxes.boxes.size(), 2);
    QVERIFY(
        bench.fixture.boxes.boxes[0].text.startsWith(rate + QStringLiteral(" is no baud rate")));
    QCOMPARE(bench.fixture.IniBytes(), before);
}

// At the open the rate of its own overrides the list's and shows in the caption strip, and flow
// control none clears what another program left on the device; releasing clears the note.
void LineControlTest::openAppliesTheLine() {
    PtyPair device;
    termios left{};
    const int other = ::open(QFile::encodeName(device.SlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QCOMPARE(::tcgetattr(other, &left), 0);
    left.c_cflag |= CRTSCTS;
    left.c_iflag |= IXON | IXOFF | IXANY;
    QCOMPARE(::tcsetattr(other, TCSANOW, &left), 0);
    ::close(other);
    FormFixture fixture(SettingsWithDevice(device.SlavePath()) +
                        "[line COM1]\r\nBaud rate=921600\r\n");
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QCOMPARE(platform::BaudRateOf(form.PortHandle), 921600);
    termios now{};
    QCOMPARE(::tcgetattr(form.PortHandle, &now), 0);
    QCOMPARE(now.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(now.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 at 921600 baud"));
    device.Write("fast");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("fast"));
    form.ReleasePort->click();
    QVERIFY(!form.StatusLabel->isVisible());
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

// A pty has no modem lines: a line to be held low cannot be, the status label says so, and the
// port opens and works all the same.
void LineControlTest::lineHeldLowOnAPtyIsNoted() {
    PtyPair device;
    FormFixture fixture(SettingsWithDevice(device.SlavePath()) +
                        "[line COM1]\r\nDTR at open=0\r\n");
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(),
             QStringLiteral("COM1: The driver has no modem lines: DTR could not be held low"));
    form.WriteThread->Send("ping");
    QCOMPARE(device.Read(4), QByteArray("ping"));
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

QTEST_MAIN(LineControlTest)
#include "tst_linecontrol.moc"
