// The line beyond the strip's four settings: what the settings file's section of a port reads as,
// the Line Settings dialog driven by keys and clicks, and an open that applies the line to a pty;
// the reset sequence as text, set in the dialog and run by "Reset Device" through the stand-in
// driver.
#include <fcntl.h>
#include <sys/ioctl.h>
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
#include <chrono>
#include <functional>

#include "app/linedialog.h"
#include "linedriver.h"
#include "platform/inifile.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "serial/workers.h"
#include "session/linecontroller.h"
#include "session/statusboard.h"
#include "settings/linecontrol.h"

namespace {

using platform::FlowControl;

// Runs the script while the line dialog is up, then makes sure it is gone.
void WithLineDialog(TMainForm& form, const std::function<void(LineDialog&)>& script) {
    // The trigger below returns only once the modal dialog has closed, so the script has to be
    // queued first; the zero timer fires inside the dialog's own event loop. That also keeps the
    // captured references valid, since this function is still running then.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<LineDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QFAIL("no line dialog");
            return;
        }
        script(*dialog);
        // A failed check returns early from the script and leaves the dialog open. Unless it is
        // closed here, the trigger would not return and the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
    form.LineSettings->trigger();
}

// Picks the item with the keys, from the first one down.
void Choose(QComboBox* box, const QString& item) {
    box->setFocus();
    // Home gives a known starting point, so the item's index is also the number of Down presses.
    QTest::keyClick(box, Qt::Key_Home);
    const int index = box->findText(item);
    // findText gives -1 for an item that is not in the list.
    QVERIFY(index >= 0);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    // Shows that the keys really reached the box and that none was swallowed or skipped an item.
    QCOMPARE(box->currentText(), item);
}

// Goes through key events and not setText, so whatever the dialog ties to editing by the user
// takes part. An empty text just clears the field, which resetStepsFromTheDialog makes use of.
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
    // Stays so when the optional is unset. That is a third state beside on and off: the settings
    // say nothing about RS-485.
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

// There is no init or cleanup: each test builds its own form, settings file and device, so nothing
// passes from one to the next.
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
    void whatTheDriverCannotDoIsNoted_data();
    void whatTheDriverCannotDoIsNoted();
    void resetSequenceReadsAs_data();
    void resetSequenceReadsAs();
    void resetStepsFromTheDialog();
    void resetStepsTheFileCannotRun();
};

void LineControlTest::sectionReadsAs_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("control");
    // The section's header is there but has no keys, so this row shows the defaults: no rate of
    // its own, no flow control, both lines on.
    QTest::newRow("no section") << QByteArray() << "rate 0, none, dtr on, rts on, rs485 driver's";
    QTest::newRow("all set") << QByteArray(
                                    "Baud rate=921600\r\nFlow control=RTS/CTS\r\nDTR at "
                                    "open=0\r\nRTS at open=0\r\nRS-485=1\r\nRS-485 RTS on "
                                    "send=0\r\nRS-485 delay before send=2\r\nRS-485 delay "
                                    "after send=3\r\n")
                             << "rate 921600, rts/cts, dtr off, rts off, rs485 on low 2/3";
    // RS-485=0 reads as "off", which is not the same as leaving the key out. The blanks round the
    // flow control's name are dropped, and RTS on send is high unless the file says otherwise.
    QTest::newRow("xon/xoff, RS-485 off") << QByteArray("Flow control= xon/xoff \r\nRS-485=0\r\n")
                                          << "rate 0, xon/xoff, dtr on, rts on, rs485 off high 0/0";
    QTest::newRow("what is no value reads as the default")
        << QByteArray("Baud rate=fast\r\nFlow control=both\r\nRS-485=yes\r\n")
        << "rate 0, none, dtr on, rts on, rs485 driver's";
    // Each value falls back by itself: the rate and the delay become 0, while RS-485=1 beside them
    // still counts.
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
    // Closed before the IniFile reads it, so that no bytes are still waiting in the QFile's
    // buffer.
    file.close();
    platform::IniFile ini(path);
    QCOMPARE(Describe(settings::ReadLineControl(&ini, QStringLiteral("COM2"))), control);
    // Written back, it reads the same.
    settings::WriteLineControl(ini, QStringLiteral("COM3"),
                               settings::ReadLineControl(&ini, QStringLiteral("COM2")));
    // Written to another port's section, so the read cannot pass by finding the old keys of COM2.
    // An unset RS-485 has to come back as unset, not as off.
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
        // The delays mean something only with RS-485 on, so the field stays disabled until "On" is
        // chosen.
        QVERIFY(!dialog.Rs485DelayBefore->isEnabled());
        Choose(dialog.Rs485, QStringLiteral("On"));
        QVERIFY(dialog.Rs485DelayBefore->isEnabled());
        dialog.Rs485DelayAfter->setFocus();
        // One step up, from 0 to 1 ms; the other delay is left at 0 to show that the two are not
        // mixed up.
        QTest::keyClick(dialog.Rs485DelayAfter, Qt::Key_Up);
        // COM3 shows an empty rate of its own, and going back brings up the rate typed for COM2,
        // though nothing has been saved yet.
        Choose(dialog.ForPort, QStringLiteral("COM3"));
        QCOMPARE(dialog.BaudRate->text(), QString());
        Choose(dialog.ForPort, QStringLiteral("COM2"));
        QCOMPARE(dialog.BaudRate->text(), QStringLiteral("921600"));
        ClickOk(dialog);
    });
    QVERIFY(bench.fixture.boxes.boxes.isEmpty());
    const QByteArray after = bench.fixture.IniBytes();
    // The new section is added behind the old content, which must stay byte for byte.
    QVERIFY(after.startsWith(before));
    // A changed port gets all eight line keys, the untouched "RTS at open" among them. COM1 and
    // COM3, which were only shown, get no section, and the unchanged reset sequence is not
    // written.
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
        // A value is changed just before the cancel, so an unchanged file shows that the change
        // was dropped and not that there was none.
        dialog.reject();
    });
    QCOMPARE(bench.fixture.IniBytes(), after);
}

void LineControlTest::badRateRefused_data() {
    QTest::addColumn<QString>("rate");
    QTest::newRow("letters") << "fast";
    QTest::newRow("negative") << "-9600";
    QTest::newRow("a fraction") << "9600.5";
    // One more than 100 million.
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
        // Down in the port list tries to leave COM1 with the bad rate still in the field. The list
        // has to stay on COM1 and the typed text remain, so that it can be corrected.
        QTest::keyClick(dialog.ForPort, Qt::Key_Down);
        QCOMPARE(dialog.ForPort->currentText(), QStringLiteral("COM1"));
        QCOMPARE(dialog.BaudRate->text(), rate);
        dialog.reject();
    });
    // One box for OK and one for the attempt to show another port; the cancel adds none.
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
    // Opens the device as another program would. O_NOCTTY keeps it from becoming the controlling
    // terminal of the test.
    const int other = ::open(QFile::encodeName(device.SlavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    QCOMPARE(::tcgetattr(other, &left), 0);
    // Both kinds of flow control are switched on, by hardware and by characters, so that the open
    // has something to clear.
    left.c_cflag |= CRTSCTS;
    left.c_iflag |= IXON | IXOFF | IXANY;
    // The settings belong to the terminal device and not to this descriptor, so they outlast the
    // close below.
    QCOMPARE(::tcsetattr(other, TCSANOW, &left), 0);
    ::close(other);
    // The section sets a rate but no flow control, which therefore reads as none.
    FormFixture fixture(SettingsWithDevice(device.SlavePath()) +
                        "[line COM1]\r\nBaud rate=921600\r\n");
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QCOMPARE(platform::BaudRateOf(form.PortHandle), 921600);
    termios now{};
    // The port's handle serves as the file descriptor, so the test can ask the system itself what
    // the open applied.
    QCOMPARE(::tcgetattr(form.PortHandle, &now), 0);
    QCOMPARE(now.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(now.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    // Waits in the event loop, since the label may appear only after the click has returned.
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(), QStringLiteral("COM1 at 921600 baud"));
    device.Write("fast");
    // The bytes travel from the pty through the program's reader to the view, so their arrival is
    // waited for.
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
    // The note must not be the sign of a half-open port: bytes still have to get through to the
    // device.
    form.WriteThread->Send("ping");
    QCOMPARE(device.Read(4), QByteArray("ping"));
    QVERIFY(fixture.boxes.boxes.isEmpty());
}

void LineControlTest::whatTheDriverCannotDoIsNoted_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("rs485");        // the driver has the mode
    QTest::addColumn<unsigned>("refused");  // a rate the driver refuses
    QTest::addColumn<QString>("note");
    // The note names both the refused rate and the one the line really runs at, so that the user
    // is not left guessing.
    QTest::newRow("a rate the driver refuses")
        << QByteArray("Baud rate=3000000\r\n") << true << 3000000u
        << "COM1: The driver refused 3000000 baud: the line runs at 9600";
    // A refused rate of 0 makes the driver take every rate, so the missing RS-485 mode is the only
    // thing to note.
    QTest::newRow("RS-485 on a driver without it")
        << QByteArray("RS-485=1\r\n") << false << 0u << "COM1: The driver has no RS-485 mode";
    // Both notes share one line, the RS-485 one first although the rate comes first in the
    // section.
    QTest::newRow("both") << QByteArray("Baud rate=3000000\r\nRS-485=1\r\n") << false << 3000000u
                          << "COM1: The driver has no RS-485 mode; The driver refused 3000000 "
                             "baud: the line runs at 9600";
}

// Set in the window, what the driver cannot do is said in the caption strip, never in a box; the
// port opens and works, and the settings stay as the user made them.
void LineControlTest::whatTheDriverCannotDoIsNoted() {
    QFETCH(QByteArray, section);
    QFETCH(bool, rs485);
    QFETCH(unsigned, refused);
    QFETCH(QString, note);
    LineDriver::Options options;
    options.rs485 = rs485;
    // Gives the rate the driver takes up, where 0 means that it refused. With 3000000 refused,
    // 9600 passes through unchanged.
    options.rateTaken = [refused](unsigned rate) { return rate == refused ? 0u : rate; };
    // Made before the form, so that it is in place when the port is opened.
    LineDriver driver(options);
    PtyPair device;
    FormFixture fixture(SettingsWithDevice(device.SlavePath()) + "[line COM1]\r\n" + section);
    const QByteArray before = fixture.IniBytes();
    TMainForm& form = fixture.Open();
    form.ConfigPort->click();
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->toolTip(), note);
    form.WriteThread->Send("ping");
    QCOMPARE(device.Read(4), QByteArray("ping"));
    device.Write("pong");
    QTRY_COMPARE(form.Receive->Bytes(), QByteArray("pong"));
    QVERIFY(fixture.boxes.boxes.isEmpty());
    form.ReleasePort->click();
    QVERIFY(!form.StatusLabel->isVisible());
    // What stands before the port's section is unchanged, and the next check finds the section as
    // the user wrote it: the rate is not lowered to the 9600 in use. Text added after the section
    // would be let through.
    QVERIFY(fixture.IniBytes().startsWith(before.left(before.indexOf("[line COM1]"))));
    QVERIFY(fixture.IniBytes().contains("[line COM1]\r\n" + section));
}

void LineControlTest::resetSequenceReadsAs_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");  // the steps in the program's words, or "error: " and why
    QTest::newRow("the default") << "dtr=0 rts=1 100ms; dtr=0 rts=0"
                                 << "dtr=0 rts=1 100ms; dtr=0 rts=0";
    // The words may come in either order and case, with a blank before the unit. A time of 0 ms is
    // left out when the steps are written back, and the ";" after the last step does not begin
    // another.
    QTest::newRow("cases, spaces, on/off, a last ;")
        << "  DTR = on   RTS=OFF 250 ms ;rts=1 dtr=off 0ms;dtr=1 rts=1 ;"
        << "dtr=1 rts=0 250ms; dtr=0 rts=1; dtr=1 rts=1";
    QTest::newRow("the time first") << "5ms dtr=1 rts=1; dtr=0 rts=0"
                                    << "dtr=1 rts=1 5ms; dtr=0 rts=0";
    QTest::newRow("one step") << "dtr=1 rts=0"
                              << "dtr=1 rts=0";
    // The longest time allowed; the row "too long" has one millisecond more and is refused.
    QTest::newRow("longest time") << "dtr=1 rts=0 60000ms; dtr=0 rts=0"
                                  << "dtr=1 rts=0 60000ms; dtr=0 rts=0";
    QTest::newRow("nothing") << "  "
                             << "error: it has no step";
    // Only the ";" at the very end is forgiven. Between two others it leaves an empty step, which
    // is counted and named by its number.
    QTest::newRow("an empty step") << "dtr=0 rts=1 100ms;; dtr=0 rts=0"
                                   << "error: step 2 is empty";
    QTest::newRow("a line missing") << "dtr=0 100ms; dtr=0 rts=0"
                                    << "error: step 1 does not give RTS: every step sets both "
                                       "lines, as in dtr=0 rts=1 100ms";
    QTest::newRow("a line twice") << "dtr=0 rts=1 100ms; dtr=0 dtr=1 rts=0"
                                  << "error: step 2 gives DTR twice";
    QTest::newRow("no state") << "dtr=2 rts=1"
                              << "error: step 1: DTR is to be 0 or 1, not \"2\"";
    // Blanks after "=" are skipped, so the next word is taken for the state and quoted in the
    // error.
    QTest::newRow("an empty state") << "dtr= rts=1"
                                    << "error: step 1: DTR is to be 0 or 1, not \"rts=1\"";
    QTest::newRow("a time without unit") << "dtr=0 rts=1 100; dtr=0 rts=0"
                                         << "error: step 1: \"100\" needs its unit, as in 100ms";
    QTest::newRow("two times") << "dtr=0 rts=1 100ms 5ms; dtr=0 rts=0"
                               << "error: step 1 gives two times";
    // The sign is read as part of the number, so this fails for its range and not as an unknown
    // word.
    QTest::newRow("a negative time") << "dtr=0 rts=1 -5ms; dtr=0 rts=0"
                                     << "error: step 1: -5 ms is not a time from 0 to 60000 ms";
    QTest::newRow("too long") << "dtr=0 rts=1 60001ms; dtr=0 rts=0"
                              << "error: step 1: 60001 ms is not a time from 0 to 60000 ms";
    QTest::newRow("a word") << "dtr=0 rts=1 wait; dtr=0 rts=0"
                            << "error: step 1: \"wait\" is neither dtr=0|1, rts=0|1 nor a time "
                               "like 100ms";
    // The comma is split off from "100ms" and reported alone, which points straight at the wrong
    // sign.
    QTest::newRow("a comma for a ;") << "dtr=0 rts=1 100ms, dtr=0 rts=0"
                                     << "error: step 1: \",\" is neither dtr=0|1, rts=0|1 nor "
                                        "a time like 100ms";
    // No step follows to end the time, so it would have no effect; it is refused and not silently
    // dropped.
    QTest::newRow("a time on the last step")
        << "dtr=0 rts=1 100ms; dtr=0 rts=0 50 ms"
        << "error: the last step takes no time (the lines stay so until the next change): drop "
           "its 50 ms";
    QString many;
    // One step over the limit. The expected error spells out 33 and 32, so this row has to change
    // with kMostResetSteps. The last step has a time too, yet the count is what gets reported.
    for (int step = 0; step < settings::kMostResetSteps + 1; ++step)
        many += QStringLiteral("dtr=1 rts=1 1ms;");
    QTest::newRow("too many steps") << many << "error: it has 33 steps, more than 32";
}

// Read, and what reads is written back in words that read the same steps.
void LineControlTest::resetSequenceReadsAs() {
    QFETCH(QString, text);
    QFETCH(QString, read);
    const settings::ParsedSteps parsed = settings::ParseResetSequence(text);
    // An error row compares the reason and then asks for an empty list, so that no caller can run
    // the steps before the bad one.
    if (read.startsWith(QLatin1String("error: "))) {
        QCOMPARE(QStringLiteral("error: ") + parsed.error, read);
        QVERIFY(parsed.steps.empty());
        return;
    }
    QCOMPARE(parsed.error, QString());
    // Compared in the normal wording: DTR first, RTS next, then the time, with states as 0 or 1.
    QCOMPARE(settings::FormatResetSequence(parsed.steps), read);
    const settings::ParsedSteps again = settings::ParseResetSequence(read);
    QCOMPARE(again.error, QString());
    // Compares the steps themselves. Text alone would not show whether the formatted words still
    // mean the same.
    QVERIFY(again.steps == parsed.steps);
}

// The dialog refuses steps that cannot run, saying why, and keeps the text to be put right; the
// steps it takes are written in the port's section, and "Reset Device" runs them in order, each
// held its time.
void LineControlTest::resetStepsFromTheDialog() {
    LineDriver driver;
    PortFixture bench;
    TMainForm& form = bench.form;
    const QByteArray before = bench.fixture.IniBytes();
    // The second step gives no RTS; the first and third are right, so the error has to name step
    // 2.
    const QString wrong = QStringLiteral("dtr=1 rts=0 60ms; dtr=0 40ms; dtr=1 rts=1");
    WithLineDialog(form, [&](LineDialog& dialog) {
        // With no key in the file the field shows the default steps and is not empty.
        QCOMPARE(dialog.ResetSequence->text(), QStringLiteral("dtr=0 rts=1 100ms; dtr=0 rts=0"));
        Type(dialog.ResetSequence, wrong);
        ClickOk(dialog);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.ResetSequence->text(), wrong);
        // The focus goes back to the field at fault, so the user can type the correction at once.
        QCOMPARE(dialog.focusWidget(), dialog.ResetSequence);
        // Put right: a key more after "dtr=0".
        dialog.ResetSequence->setCursorPosition(int(wrong.indexOf(QLatin1String(" 40ms"))));
        // Typed at the cursor, before " 40ms", this makes the second step "dtr=0 rts=0 40ms".
        QTest::keyClicks(dialog.ResetSequence, QStringLiteral(" rts=0"));
        ClickOk(dialog);
        QVERIFY(!dialog.isVisible());
    });
    // The one box is from the first OK; the corrected text was taken without another.
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.boxes.boxes[0].text,
             QStringLiteral("COM1's Reset Device steps \"%1\" cannot be run: step 2 does not "
                            "give RTS: every step sets both lines, as in dtr=0 rts=1 100ms.\n\n"
                            "Each step sets both lines and holds them for its time, the steps "
                            "apart by \";\", as in: dtr=0 rts=1 100ms; dtr=0 rts=0")
                 .arg(wrong));
    const QByteArray after = bench.fixture.IniBytes();
    QVERIFY(after.startsWith(before));
    // Only the reset steps were changed, so the section holds that single key and none of the
    // line's other settings.
    QCOMPARE(after.mid(before.size()),
             QByteArray("[line COM1]\r\nReset sequence=dtr=1 rts=0 60ms; dtr=0 rts=0 40ms; "
                        "dtr=1 rts=1\r\n"));

    bench.Open();
    QTest::keyClick(form.Command->Edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    // Still busy when the key press returns: the steps are held by the event loop and do not block
    // the window.
    QVERIFY(form.Session.Lines.Busy());
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    const std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
    // One call for each step. Opening the port must not add any, or the indexes below would point
    // at the wrong calls.
    QCOMPARE(sets.size(), std::size_t(3));
    // Each call sets both lines together. "dtr=1 rts=0" is the DTR bit alone, the second step is
    // no bit at all, and the third is both.
    QCOMPARE(sets[0].lines, int(platform::kLineDtr));
    QCOMPARE(sets[1].lines, 0);
    QCOMPARE(sets[2].lines, platform::kOutputLines);
    // A step lasts until the next call, so this works for steps 0 and 1; the last has no end to
    // measure.
    const auto held = [&sets](std::size_t step) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(sets[step + 1].time -
                                                                     sets[step].time)
            .count();
    };
    // Only a lower bound is checked, because a busy machine may hold a step longer but must not
    // cut it short.
    QVERIFY2(held(0) >= 60, qPrintable(QString::number(held(0))));
    QVERIFY2(held(1) >= 40, qPrintable(QString::number(held(1))));
    // The window's two boxes must follow the last step, which leaves both lines on.
    QVERIFY(form.LineDtr->isChecked() && form.LineRts->isChecked());
    QVERIFY(form.Session.Status.IsEmpty());

    // Emptied, the field gives the default back, written as such.
    WithLineDialog(form, [&](LineDialog& dialog) {
        Type(dialog.ResetSequence, QString());
        ClickOk(dialog);
    });
    // An empty field is not refused and does not remove the key: the default steps are written out
    // in full.
    QVERIFY(bench.fixture.IniBytes().contains("Reset sequence=dtr=0 rts=1 100ms; dtr=0 rts=0\r\n"));
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
}

// Steps in the file that cannot run: "Reset Device" says why in the caption strip and leaves the
// line as it is; the dialog shows them as the file has them, and nothing is written unless
// they are put right.
void LineControlTest::resetStepsTheFileCannotRun() {
    LineDriver driver;
    PortFixture bench;
    TMainForm& form = bench.form;
    // Written straight into the settings, past the dialog's check, as a user editing the file by
    // hand might do. "100" lacks its unit.
    settings::Write(*form.IniFile, settings::LineResetSequence(QStringLiteral("COM1")),
                    QStringLiteral("dtr=0 rts=1 100; dtr=0 rts=0"));
    bench.Open();
    // Taken after the open, so that calls made while opening are not mistaken for steps of the
    // reset.
    const std::size_t setsBefore = driver.CallsOf(TIOCMSET).size();
    QTest::keyClick(form.Command->Edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    // Refused at once, before the first step, so there is no sequence under way to wait for.
    QVERIFY(!form.Session.Lines.Busy());
    QCOMPARE(driver.CallsOf(TIOCMSET).size(), setsBefore);
    QCOMPARE(form.Session.Status.Details(),
             QStringLiteral("COM1: the Reset Device steps of the settings cannot be run (step 1: "
                            "\"100\" needs its unit, as in 100ms): nothing was sent"));
    // The refusal goes to the caption strip, and the port stays open with both lines as they were.
    QTRY_VERIFY(form.StatusLabel->isVisible());
    QVERIFY(form.LineDtr->isChecked() && form.LineRts->isChecked());
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    const QByteArray before = bench.fixture.IniBytes();
    WithLineDialog(form, [](LineDialog& dialog) {
        QCOMPARE(dialog.ResetSequence->text(), QStringLiteral("dtr=0 rts=1 100; dtr=0 rts=0"));
        // OK checks the steps even though the user changed nothing, so the dialog stays up until
        // they are corrected or it is cancelled.
        ClickOk(dialog);
        QVERIFY(dialog.isVisible());
        dialog.reject();
    });
    // The box comes from the dialog's OK; "Reset Device" itself showed none.
    QCOMPARE(bench.fixture.boxes.boxes.size(), 1);
    QCOMPARE(bench.fixture.IniBytes(), before);
}

// Runs the tests with a QApplication, which the form and the dialog need for their widgets.
QTEST_MAIN(LineControlTest)
#include "tst_linecontrol.moc"
