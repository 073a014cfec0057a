// The menu "Line" and the lamps of the input lines in the window, driven by keys and clicks: a pty
// as the device, with the stand-in for a driver for the lines a pty does not have.
#include <sys/ioctl.h>
#include <unistd.h>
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
#include <mutex>

#include "app/modemlamps.h"
#include "linedriver.h"
#include "platform/serialport.h"
#include "platform/simplecombo.h"
#include "portcalls.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "session/linecontroller.h"
#include "session/statusboard.h"
#include "settings/linecontrol.h"

namespace {

// The keys as the user presses them in the command box.
void Press(TMainForm& form, Qt::Key key) {
    // The chord goes to the edit inside the combo, where the focus would be, so the menu's
    // shortcuts have to work while the user is typing.
    QTest::keyClick(form.Command->Edit(), key, Qt::ControlModifier | Qt::ShiftModifier);
}

// The cast drops the fraction of a millisecond: a pulse of 119.9 ms counts as 119 and fails a
// lower bound of 120.
qint64 Between(const LineDriver::Call& first, const LineDriver::Call& second) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(second.time - first.time).count();
}

// Slack for the upper bounds only, in milliseconds: a pulse of 120 passes from 120 to 2120, and
// one that ends early still fails.
constexpr qint64 kGenerous = 2000;

// What the transmitter writes, each write with its time.
struct Writes {
    // The hook forwards to the real write and hands its result back unchanged, so the transmitter
    // sees short writes and errors as they are. It captures this, so the object has to stay where
    // it was built.
    Writes()
        : calls({}, [this](int fd, const void* buffer, std::size_t size) {
              const ssize_t written = ::write(fd, buffer, size);
              // A failed write leaves no record, and a short one is noted with just the bytes that
              // went out.
              if (written > 0) {
                  std::lock_guard<std::mutex> hold(lock);
                  // The time is taken after the write has returned, so a line call with a later
                  // time came when those bytes had already been handed over.
                  writes.push_back({std::chrono::steady_clock::now(),
                                    QByteArray(static_cast<const char*>(buffer), written)});
              }
              return written;
          }) {}
    // When the first write holding the text came.
    std::chrono::steady_clock::time_point Of(const QByteArray& text) {
        // The hook may run on the transmitter's thread while the test searches here, so both sides
        // take the lock.
        std::lock_guard<std::mutex> hold(lock);
        // The text has to lie within a single write; one split over two writes is not found.
        for (const auto& [time, bytes] : writes)
            if (bytes.contains(text))
                return time;
        // A text that was not found gives the clock's epoch, so a check that it came after some
        // call fails.
        return {};
    }
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, QByteArray>> writes;
    // Declared last, so the hook is in place only once the lock and the list exist, and is gone
    // before they are.
    PortCalls calls;
};

// A window on a pty, its port open, without prefix or suffix, and a list to run from the menu.
struct ListBench {
    // The reference binds to the fixture's window, so port has to be declared before form.
    ListBench() : form(port.form) {
        port.Open();
        // With both empty the pty receives the bare commands, which lets a test compare its bytes
        // with a plain string such as A1B2C3.
        form.TransPrefix->clear();
        form.TransSuffix->clear();
    }
    // Starts the list as a user would, through the menu action and a file dialog that answers with
    // the path. It returns while the list may still be running, so callers wait until Running() is
    // false.
    void Run(const QByteArray& list) {
        const QString path = port.fixture.Folder() + QStringLiteral("/list.txt");
        QFile file(path);
        // On failure QVERIFY leaves only this helper; the calling test goes on without a list
        // started.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(list);
        // Closing flushes the text to disk before the action below has the file read.
        file.close();
        openDialog.choose = path;
        form.RunCommandList->trigger();
    }
    bool Running() const { return form.Session.ListRunner->Running(); }
    PortFixture port;
    TMainForm& form;
    ScriptedOpenDialog openDialog;
};

}  // namespace

// Each test builds its own window and pty. Where a LineDriver is used it is declared before the
// window, so it is in place when the port opens and outlives everything that calls it.
class LineMenuTest : public QObject {
    Q_OBJECT
private slots:
    void menuAfterCommandList();
    void aPtyGetsANoteAndNoLamps();
    void linesFromTheKeys();
    void pulseAndBreakOfTheSettingsLengths();
    void lampsFollowTheInputs();
    void lampsFollowAPolledDriver();
    void listActsOnTheLineInOrder();
    void listChangesTheRate();
    void aRefusedRateStopsTheList();
};

void LineMenuTest::menuAfterCommandList() {
    PortFixture port;
    TMainForm& form = port.form;
    const QList<QAction*> menus = form.MainMenu1->actions();
    QCOMPARE(menus.indexOf(form.LineMenu->menuAction()),
             menus.indexOf(form.CommandList->menuAction()) + 1);
    QCOMPARE(form.LineMenu->title(), QStringLiteral("Line"));
    QStringList entries;
    // Text and shortcut are joined to one string, so a single comparison covers wording, keys and
    // order. toString() gives the portable form, which does not change with the language.
    for (QAction* action : form.LineMenu->actions())
        if (!action->isSeparator())
            entries << action->text() + QLatin1Char(' ') + action->shortcut().toString();
    QCOMPARE(entries, (QStringList{"DTR Ctrl+Shift+D", "RTS Ctrl+Shift+R", "Pulse DTR Ctrl+Shift+P",
                                   "Pulse RTS Ctrl+Shift+O", "Reset Device Ctrl+Shift+X",
                                   "Send Break Ctrl+Shift+B"}));
    QVERIFY(form.LineDtr->isCheckable() && form.LineRts->isCheckable());
    // No other action of the window has one of these.
    QList<QKeySequence> others;
    // Gathers the direct entries of the other menus, with their secondary shortcuts; submenus are
    // not searched. Every entry of the menu bar has to own a menu, since it is dereferenced here.
    for (QAction* menu : menus)
        if (menu != form.LineMenu->menuAction())
            for (QAction* action : menu->menu()->actions())
                others << action->shortcuts();
    for (QAction* action : form.LineMenu->actions())
        if (!action->isSeparator())
            QVERIFY2(!others.contains(action->shortcut()), qPrintable(action->text()));

    // Separators are included in these three loops, so whatever is added to the menu has to follow
    // the port's state as well.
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
    // No LineDriver here: the requests for the lines reach the pty itself, which refuses them.
    PortFixture port;
    TMainForm& form = port.form;
    port.Open();
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
    QVERIFY(!form.Lamps->isVisible());
    QVERIFY(form.LineDtr->isChecked());
    // Qt flips a checkable action before it reports the trigger, so the window has to set the
    // check back when the port refuses.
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
    // Without a suffix the two bytes read below are the whole of what was sent.
    form.TransSuffix->clear();
    form.Command->Edit()->setText(QStringLiteral("hi"));
    QTest::keyClick(form.Command->Edit(), Qt::Key_Return);
    QCOMPARE(port.pty.Read(2), QByteArray("hi"));
    // Closing the port also takes its note off the board, which hides the label.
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
    // Lines() holds the inputs too, so the mask leaves just DTR and RTS to compare.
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
    // The three key presses before the reset left no TIOCMSET in the record: single lines are
    // switched by other requests, and only the two steps of the reset are counted here.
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
    // Both lengths are stored under COM1, the name the fixture's port has, before the port opens.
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
    // Each TIOCMSET carries the state of both outputs. Starting with both high, the DTR pulse sets
    // RTS alone and then both again.
    QCOMPARE(sets[0].lines, int(platform::kLineRts));
    QCOMPARE(sets[1].lines, platform::kOutputLines);
    qint64 lasted = Between(sets[0], sets[1]);
    QVERIFY2(lasted >= 120 && lasted <= 120 + kGenerous, qPrintable(QString::number(lasted)));

    Press(form, Qt::Key_O);
    QTRY_VERIFY_WITH_TIMEOUT(!form.Session.Lines.Busy(), 10000);
    // The record keeps growing: entries 0 and 1 belong to the DTR pulse, 2 and 3 to this one.
    sets = driver.CallsOf(TIOCMSET);
    QCOMPARE(sets.size(), std::size_t(4));
    QCOMPARE(sets[2].lines, int(platform::kLineDtr));
    lasted = Between(sets[2], sets[3]);
    QVERIFY2(lasted >= 120 && lasted <= 120 + kGenerous, qPrintable(QString::number(lasted)));

    Press(form, Qt::Key_B);
    // The break has begun by the time the key press returns; its end comes later from the event
    // loop, so that is waited for.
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
    // The lamps are a child of the strip, so their right edge can be compared directly with the
    // strip's width.
    QCOMPARE(form.Lamps->parentWidget(), form.TrReLables);
    QVERIFY(form.Lamps->geometry().left() > form.ReceiveLable->geometry().right());
    QVERIFY(form.Lamps->geometry().right() < form.TrReLables->width());
    driver.DriveInputs(platform::kLineCts | platform::kLineDsr);
    // The change is noticed by the waiting thread and reaches the window through the event loop,
    // hence the retry.
    QTRY_COMPARE(form.Lamps->Lit(), platform::kLineCts | platform::kLineDsr);
    QCOMPARE(form.Lamps->toolTip(), QStringLiteral("CTS on, DSR on, DCD off, RI off"));
    // DriveInputs replaces the whole set: CTS and DSR go dark as RI lights up.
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
    // Checked without a retry: the click that closes the port has to end the waiting thread before
    // it returns.
    QCOMPARE(driver.Waiting(), 0);
}

// A driver that cannot wait for its lines is read every kPollMilliseconds instead.
void LineMenuTest::lampsFollowAPolledDriver() {
    LineDriver::Options options;
    options.waits = false;
    LineDriver driver(options);
    PortFixture port;
    TMainForm& form = port.form;
    port.Open();
    QVERIFY(form.Lamps->isVisible());
    // The lamps are there at once, but the change to polling may come a moment later, so it is
    // waited for.
    QTRY_COMPARE(form.Session.Lines.Watching(), LineController::Watch::Polling);
    driver.DriveInputs(platform::kLineDcd);
    QTRY_COMPARE(form.Lamps->Lit(), int(platform::kLineDcd));
    QTest::mouseClick(form.ReleasePort, Qt::LeftButton);
    QVERIFY(!form.Lamps->isVisible());
    QCOMPARE(form.Session.Lines.Watching(), LineController::Watch::None);
}

// Each directive after the command before it has been written, the break of its length before
// the command after it.
void LineMenuTest::listActsOnTheLineInOrder() {
    LineDriver driver;
    Writes writes;
    ListBench bench;
    // Three commands and four directives; the final message counts just the commands.
    bench.Run("A1\n@dtr off\n@rts off\n@break 150\nB2\n@dtr on\nC3\n");
    QVERIFY(bench.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    QCOMPARE(bench.port.pty.Read(6), QByteArray("A1B2C3"));
    QCOMPARE(bench.form.Session.Status.Details(), QStringLiteral("list.txt: done, 3 commands"));
    // A single line is cleared with TIOCMBIC and raised with TIOCMBIS, each naming only the bit it
    // changes, so the two requests tell off from on.
    const std::vector<LineDriver::Call> lowered = driver.CallsOf(TIOCMBIC);
    const std::vector<LineDriver::Call> raised = driver.CallsOf(TIOCMBIS);
    const std::vector<LineDriver::Call> started = driver.CallsOf(TIOCSBRK);
    const std::vector<LineDriver::Call> stopped = driver.CallsOf(TIOCCBRK);
    QCOMPARE(lowered.size(), std::size_t(2));
    QCOMPARE(lowered[0].lines, int(platform::kLineDtr));
    QCOMPARE(lowered[1].lines, int(platform::kLineRts));
    QCOMPARE(raised.size(), std::size_t(1));
    QCOMPARE(raised[0].lines, int(platform::kLineDtr));
    QCOMPARE(started.size(), std::size_t(1));
    QCOMPARE(stopped.size(), std::size_t(1));
    QVERIFY(writes.Of("A1") < lowered[0].time);
    // Two directives in a row may get the same clock reading, so equality is allowed here, while
    // the checks against a write are strict.
    QVERIFY(lowered[0].time <= lowered[1].time);
    QVERIFY(lowered[1].time <= started[0].time);
    const qint64 lasted = Between(started[0], stopped[0]);
    QVERIFY2(lasted >= 150 && lasted <= 150 + kGenerous, qPrintable(QString::number(lasted)));
    QVERIFY(stopped[0].time < writes.Of("B2"));
    QVERIFY(writes.Of("B2") < raised[0].time);
    QVERIFY(raised[0].time < writes.Of("C3"));
    QCOMPARE(driver.Lines() & platform::kOutputLines, int(platform::kLineDtr));
    // The menu's checks follow changes made by the list, not just those made by the keys.
    QVERIFY(bench.form.LineDtr->isChecked());
    QVERIFY(!bench.form.LineRts->isChecked());
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

// A pty takes any rate: read back from the descriptor.
void LineMenuTest::listChangesTheRate() {
    ListBench bench;
    QCOMPARE(platform::BaudRateOf(bench.form.PortHandle), 9600);
    // Neither rate is among the standard termios constants. The last directive has no command
    // after it and still has to take effect before the list ends.
    bench.Run("A\n@baud 250000\nB\n@baud 1234567\n");
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    QCOMPARE(bench.port.pty.Read(2), QByteArray("AB"));
    QCOMPARE(platform::BaudRateOf(bench.form.PortHandle), 1234567);
    QCOMPARE(bench.form.Session.Status.Details(), QStringLiteral("list.txt: done, 2 commands"));
}

void LineMenuTest::aRefusedRateStopsTheList() {
    LineDriver::Options options;
    // An answer of 0 stands for a refusal; any other rate is passed through as asked.
    options.rateTaken = [](unsigned rate) { return rate == 31250 ? 0u : rate; };
    LineDriver driver(options);
    ListBench bench;
    bench.Run("A\n@baud 31250\nB\n");
    QTRY_VERIFY_WITH_TIMEOUT(!bench.Running(), 20000);
    // Reads for half a second instead of stopping at the first byte, so a B sent after the refusal
    // would show up.
    QCOMPARE(bench.port.pty.ReadFor(500), QByteArray("A"));
    const QString details = bench.form.Session.Status.Details();
    QVERIFY2(details.contains(QStringLiteral("list.txt: stopped at line 2, 31250 baud refused")),
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("COM1: the driver refused 31250 baud")),
             qPrintable(details));
    QVERIFY(bench.form.PortHandle != INVALID_HANDLE_VALUE);
    // The refused request leaves the port open at the rate it had.
    QCOMPARE(platform::BaudRateOf(bench.form.PortHandle), 9600);
    QVERIFY(bench.port.fixture.boxes.boxes.isEmpty());
}

// These tests need widgets, so the main function has to create a QApplication.
QTEST_MAIN(LineMenuTest)
#include "tst_linemenu.moc"
