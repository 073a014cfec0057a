// The menu "Line" and the lamps of the input lines in the window, driven by keys and clicks: a pty
// as the device, with the stand-in for a driver for the lines a pty does not have.
#include <sys/ioctl.h>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <chrono>

#include "app/modemlamps.h"
#include "linedriver.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "session/linecontroller.h"
#include "session/statusboard.h"
#include "settings/linecontrol.h"

namespace {

// The keys as the user presses them in the command box.
void Press(TMainForm& form, Qt::Key key) {
    QTest::keyClick(form.Command->Edit(), key, Qt::ControlModifier | Qt::ShiftModifier);
}

qint64 Between(const LineDriver::Call& first, const LineDriver::Call& second) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(second.time - first.time).count();
}

constexpr qint64 kGenerous = 2000;

}  // namespace

class LineMenuTest : public QObject {
    Q_OBJECT
private slots:
    void menuAfterCommandList();
    void aPtyGetsANoteAndNoLamps();
    void linesFromTheKeys();
    void pulseAndBreakOfTheSettingsLengths();
    void lampsFollowTheInputs();
};

void LineMenuTest::menuAfterCommandList() {
    PortFixture port;
    TMainForm& form = port.form;
    const QList<QAction*> menus = form.MainMenu1->actions();
    QCOMPARE(menus.indexOf(form.LineMenu->menuAction()),
             menus.indexOf(form.CommandList->menuAction()) + 1);
    QCOMPARE(form.LineMenu->title(), QStringLiteral("Line"));
    QStringList entries;
    for (QAction* action : form.LineMenu->actions())
        if (!action->isSeparator())
            entries << action->text() + QLatin1Char(' ') + action->shortcut().toString();
    QCOMPARE(entries, (QStringList{"DTR Ctrl+Shift+D", "RTS Ctrl+Shift+R", "Pulse DTR Ctrl+Shift+P",
                                   "Pulse RTS Ctrl+Shift+O", "Reset Device Ctrl+Shift+X",
                                   "Send Break Ctrl+Shift+B"}));
    QVERIFY(form.LineDtr->isCheckable() && form.LineRts->isCheckable());
    // No other action of the window has one of these.
    QList<QKeySequence> others;
    for (QAction* menu : menus)
        if (menu != form.LineMenu->menuAction())
            for (QAction* action : menu->menu()->actions())
                others << action->shortcuts();
    for (QAction* action : form.LineMenu->actions())
        if (!action->isSeparator())
            QVERIFY2(!others.contains(action->shortcut()), qPrintable(action->text()));

    for (QAction* action : form.LineMenu->actions())
        QVERIFY(!action->isEnabled());
    port.Open();
    for (QAction* action : form.LineMenu->actions())
        QVERIFY(action->isEnabled());
    QTest::mouseClick(form.ReleasePort, Qt::LeftButton);
    for (QAction* action : form.LineMenu->actions())
        QVERIFY(!action->isEnabled());
}

// A pty has no lines: a note in the status label, no box, the port open, no lamps and no watch.
void LineMenuTest::aPtyGetsANoteAndNoLamps() {
    PortFixture port;
    TMainForm& form = port.form;
    port.Open();
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
    QVERIFY(!form.Lamps->isVisible());
    QVERIFY(form.LineDtr->isChecked());
    Press(form, Qt::Key_D);
    // The check the port did not take goes back.
    QVERIFY(form.LineDtr->isChecked());
    QVERIFY(form.StatusLabel->isVisible());
    QCOMPARE(form.StatusLabel->text(), QStringLiteral("COM1 has no modem lines"));
    QVERIFY(port.fixture.boxes.boxes.isEmpty());
    QVERIFY(form.PortHandle != INVALID_HANDLE_VALUE);
    QVERIFY(!form.Lamps->isVisible());
    // The port still carries bytes.
    form.TransPrefix->clear();
    form.TransSuffix->clear();
    form.Command->Edit()->setText(QStringLiteral("hi"));
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QCOMPARE(port.pty.Read(2), QByteArray("hi"));
    QTest::mouseClick(form.ReleasePort, Qt::LeftButton);
    QVERIFY(!form.StatusLabel->isVisible());
}

void LineMenuTest::linesFromTheKeys() {
    LineDriver driver;
    PortFixture port;
    TMainForm& form = port.form;
    port.Open();
    QVERIFY(form.LineDtr->isChecked() && form.LineRts->isChecked());
    Press(form, Qt::Key_D);
    QCOMPARE(driver.Lines() & platform::kOutputLines, int(platform::kLineRts));
    QVERIFY(!form.LineDtr->isChecked());
    Press(form, Qt::Key_R);
    QCOMPARE(driver.Lines() & platform::kOutputLines, 0);
    QVERIFY(!form.LineRts->isChecked());
    Press(form, Qt::Key_D);
    QCOMPARE(driver.Lines() & platform::kOutputLines, int(platform::kLineDtr));
    QVERIFY(form.LineDtr->isChecked());
    // The reset: DTR low and RTS high, then both low.
    Press(form, Qt::Key_X);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    QCOMPARE(driver.CallsOf(TIOCMSET).size(), std::size_t(2));
    QCOMPARE(driver.CallsOf(TIOCMSET)[0].lines, int(platform::kLineRts));
    QCOMPARE(driver.CallsOf(TIOCMSET)[1].lines, 0);
    QVERIFY(!form.LineDtr->isChecked() && !form.LineRts->isChecked());
    QVERIFY(port.fixture.boxes.boxes.isEmpty());
    QVERIFY(form.Session.Status.IsEmpty());
}

// The lengths of the port's section of the settings file.
void LineMenuTest::pulseAndBreakOfTheSettingsLengths() {
    LineDriver driver;
    PortFixture port;
    TMainForm& form = port.form;
    settings::Write(*form.IniFile, settings::LinePulse(QStringLiteral("COM1")),
                    QStringLiteral("120"));
    settings::Write(*form.IniFile, settings::LineBreak(QStringLiteral("COM1")),
                    QStringLiteral("180"));
    port.Open();
    Press(form, Qt::Key_P);
    QVERIFY(form.Session.Lines.Busy());
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
    QCOMPARE(sets.size(), std::size_t(2));
    QCOMPARE(sets[0].lines, int(platform::kLineRts));
    QCOMPARE(sets[1].lines, platform::kOutputLines);
    qint64 lasted = Between(sets[0], sets[1]);
    QVERIFY2(lasted >= 120 && lasted <= 120 + kGenerous, qPrintable(QString::number(lasted)));

    Press(form, Qt::Key_O);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    sets = driver.CallsOf(TIOCMSET);
    QCOMPARE(sets.size(), std::size_t(4));
    QCOMPARE(sets[2].lines, int(platform::kLineDtr));
    lasted = Between(sets[2], sets[3]);
    QVERIFY2(lasted >= 120 && lasted <= 120 + kGenerous, qPrintable(QString::number(lasted)));

    Press(form, Qt::Key_B);
    QVERIFY(driver.InBreak());
    QTRY_VERIFY_WITH_TIMEOUT(!driver.InBreak(), 10000);
    lasted = Between(driver.CallsOf(TIOCSBRK).at(0), driver.CallsOf(TIOCCBRK).at(0));
    QVERIFY2(lasted >= 180 && lasted <= 180 + kGenerous, qPrintable(QString::number(lasted)));
    QVERIFY(port.fixture.boxes.boxes.isEmpty());
}

// The lamps show while a port with lines is open, each change as the device makes it; the watch
// ends with the port.
void LineMenuTest::lampsFollowTheInputs() {
    LineDriver driver;
    PortFixture port;
    TMainForm& form = port.form;
    QVERIFY(!form.Lamps->isVisible());
    port.Open();
    QVERIFY(form.Lamps->isVisible());
    QCOMPARE(form.Lamps->Lit(), 0);
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::Waiting);
    QCOMPARE(form.Lamps->parentWidget(), form.TrReLables);
    QVERIFY(form.Lamps->geometry().left() > form.ReceiveLable->geometry().right());
    QVERIFY(form.Lamps->geometry().right() < form.TrReLables->width());
    driver.DriveInputs(platform::kLineCts | platform::kLineDsr);
    QTRY_COMPARE(form.Lamps->Lit(), platform::kLineCts | platform::kLineDsr);
    QCOMPARE(form.Lamps->toolTip(), QStringLiteral("CTS on, DSR on, DCD off, RI off"));
    driver.DriveInputs(platform::kLineRi);
    QTRY_COMPARE(form.Lamps->Lit(), int(platform::kLineRi));
    // The status label keeps clear of the lamps.
    form.Session.Status.Set(QStringLiteral("test"), StatusBoard::Urgency::Note,
                            QStringLiteral("a note long enough to reach the end of the strip"));
    QVERIFY(form.StatusLabel->isVisible());
    QVERIFY(form.StatusLabel->geometry().right() < form.Lamps->geometry().left());
    form.Session.Status.Clear(QStringLiteral("test"));
    QTest::mouseClick(form.ReleasePort, Qt::LeftButton);
    QVERIFY(!form.Lamps->isVisible());
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
    QCOMPARE(driver.Waiting(), 0);
}

QTEST_MAIN(LineMenuTest)
#include "tst_linemenu.moc"
