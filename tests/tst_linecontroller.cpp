// The open port's line through the session, without a window: DTR and RTS, a pulse, the reset
// sequence and a break through a stand-in for a driver (their order and lengths, the main thread
// never held up), a pty that has no lines (a note, the port open, no watch), and the input lines
// followed by a waiting thread or by a slow poll, stopped before the port closes.
#include <sys/ioctl.h>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <memory>

#include "linedriver.h"
#include "linkhost.h"
#include "platform/modemlines.h"
#include "pty.h"
#include "serial/link.h"
#include "serial/workers.h"
#include "session/linecontroller.h"
#include "session/portlink.h"
#include "session/statusboard.h"

using namespace std::chrono_literals;
using Line = LineController::Line;

namespace {

// A link without a window on a fresh pty as COM1, and the line controller that follows it, as the
// session wires them.
struct Bench {
    Bench() : link({fd, writer, reader}, status, host), lines(link, status) {
        QObject::connect(&link, &PortLink::Opened, &lines, &LineController::Attach);
        QObject::connect(&link, &PortLink::Closing, &lines, &LineController::Detach);
    }
    ~Bench() { link.Close(); }
    bool Open() {
        Information port;
        port.PortName = QStringLiteral("COM1");
        port.BaudRate = 9600;
        port.ByteSize = 8;
        link.Open(pty.SlavePath(), port, QString());
        return fd != INVALID_HANDLE_VALUE;
    }

    PtyPair pty;
    int fd = INVALID_HANDLE_VALUE;
    std::unique_ptr<TFileWriteThread> writer;
    std::unique_ptr<TFileReadThread> reader;
    StatusBoard status;
    NotingLinkHost host;
    PortLink link;
    LineController lines;
};

// The milliseconds between two recorded calls.
qint64 Between(const LineDriver::Call& first, const LineDriver::Call& second) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(second.time - first.time).count();
}

// The lines of each TIOCMSET, in order.
QList<int> Settings(const LineDriver& driver) {
    QList<int> lines;
    for (const LineDriver::Call& call : driver.CallsOf(TIOCMSET))
        lines << call.lines;
    return lines;
}

// A slow machine may take long; a wait never ends early.
constexpr qint64 kGenerous = 2000;

}  // namespace

class LineControllerTest : public QObject {
    Q_OBJECT
private slots:
    void dtrAndRtsThroughTheDriver();
    void pulseLastsItsLength_data();
    void pulseLastsItsLength();
    void resetSequence();
    void resetStepsOfItsOwn();
    void breakLastsItsLength();
    void aNewRequestEndsABreak();
    void aPtyHasNoModemLines();
    void aFailingDriverIsAttention();
    void inputsFollowedByAWaitingThread();
    void inputsPolledWhereTheDriverCannotWait();
    void baudRateChanged();
    void closedPortTakesNothing();
};

void LineControllerTest::dtrAndRtsThroughTheDriver() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    QVERIFY(bench.lines.Dtr());
    QVERIFY(bench.lines.Rts());
    QVERIFY(bench.lines.SetDtr(false));
    QCOMPARE(driver.Lines() & platform::kOutputLines, int(platform::kLineRts));
    QVERIFY(!bench.lines.Dtr());
    QVERIFY(bench.lines.SetRts(false));
    QCOMPARE(driver.Lines() & platform::kOutputLines, 0);
    QVERIFY(bench.lines.SetDtr(true));
    QCOMPARE(driver.Lines() & platform::kOutputLines, int(platform::kLineDtr));
    QVERIFY(bench.lines.Dtr());
    QVERIFY(!bench.lines.Rts());
    QVERIFY(bench.status.IsEmpty());
    QCOMPARE(bench.fd != INVALID_HANDLE_VALUE, true);
}

void LineControllerTest::pulseLastsItsLength_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("DTR 150 ms") << int(Line::Dtr) << 150;
    QTest::newRow("RTS 30 ms") << int(Line::Rts) << 30;
}

// The line goes to its other state for the time and back; the call returns at once.
void LineControllerTest::pulseLastsItsLength() {
    QFETCH(int, line);
    QFETCH(int, milliseconds);
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    const int bit = Line(line) == Line::Dtr ? platform::kLineDtr : platform::kLineRts;
    QElapsedTimer returned;
    returned.start();
    QVERIFY(bench.lines.Pulse(Line(line), milliseconds));
    QVERIFY(returned.elapsed() < milliseconds);
    QVERIFY(bench.lines.Busy());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.lines.Busy(), 10000);
    const std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
    QCOMPARE(Settings(driver), (QList<int>{platform::kOutputLines & ~bit, platform::kOutputLines}));
    const qint64 lasted = Between(sets[0], sets[1]);
    QVERIFY2(lasted >= milliseconds && lasted <= milliseconds + kGenerous,
             qPrintable(QString::number(lasted)));
    QVERIFY(bench.lines.Dtr() && bench.lines.Rts());
}

// DTR low and RTS high for the reset's time, then both low.
void LineControllerTest::resetSequence() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    QCOMPARE(bench.lines.ResetSteps(), LineController::DefaultResetSteps());
    QVERIFY(bench.lines.Reset());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.lines.Busy(), 10000);
    QCOMPARE(Settings(driver), (QList<int>{platform::kLineRts, 0}));
    const std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
    const qint64 held = Between(sets[0], sets[1]);
    QVERIFY2(held >= LineController::kResetMilliseconds &&
                 held <= LineController::kResetMilliseconds + kGenerous,
             qPrintable(QString::number(held)));
    QVERIFY(!bench.lines.Dtr() && !bench.lines.Rts());
}

void LineControllerTest::resetStepsOfItsOwn() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    bench.lines.SetResetSteps({{true, false, 40}, {false, false, 60}, {true, true, 0}});
    QVERIFY(bench.lines.Reset());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.lines.Busy(), 10000);
    QCOMPARE(Settings(driver),
             (QList<int>{platform::kLineDtr, 0, platform::kLineDtr | platform::kLineRts}));
    const std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
    QVERIFY(Between(sets[0], sets[1]) >= 40);
    QVERIFY(Between(sets[1], sets[2]) >= 60);
    QVERIFY(Between(sets[0], sets[2]) <= 100 + kGenerous);
}

// Started and stopped on the main thread's timer, never a sleep on it.
void LineControllerTest::breakLastsItsLength() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    int ended = 0;
    QElapsedTimer returned;
    returned.start();
    QVERIFY(bench.lines.SendBreak(200, [&ended] { ++ended; }));
    QVERIFY(returned.elapsed() < 200);
    QVERIFY(driver.InBreak());
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 10000);
    QVERIFY(!driver.InBreak());
    const std::vector<LineDriver::Call> started = driver.CallsOf(TIOCSBRK);
    const std::vector<LineDriver::Call> stopped = driver.CallsOf(TIOCCBRK);
    QCOMPARE(started.size(), std::size_t(1));
    QCOMPARE(stopped.size(), std::size_t(1));
    const qint64 lasted = Between(started[0], stopped[0]);
    QVERIFY2(lasted >= 200 && lasted <= 200 + kGenerous, qPrintable(QString::number(lasted)));
}

void LineControllerTest::aNewRequestEndsABreak() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    int ended = 0;
    QVERIFY(bench.lines.SendBreak(60000, [&ended] { ++ended; }));
    QVERIFY(driver.InBreak());
    QVERIFY(bench.lines.SetRts(false));
    QVERIFY(!driver.InBreak());
    QCOMPARE(ended, 1);
    QVERIFY(!bench.lines.Busy());
    // A break under way when the port closes ends before the descriptor does.
    QVERIFY(bench.lines.SendBreak(60000));
    bench.link.Close();
    QVERIFY(!driver.InBreak());
    QCOMPARE(driver.CallsOf(TIOCCBRK).size(), std::size_t(2));
}

// A note on the board, no box, the port open; no watch of any kind.
void LineControllerTest::aPtyHasNoModemLines() {
    Bench bench;
    QVERIFY(bench.Open());
    QCOMPARE(bench.lines.Watching(), LineController::Watch::None);
    QVERIFY(!bench.lines.Inputs());
    QVERIFY(bench.lines.LacksModemLines());
    QVERIFY(!bench.lines.SetDtr(false));
    QCOMPARE(bench.status.Details(), QStringLiteral("COM1 has no modem lines"));
    QVERIFY(!bench.lines.Pulse(Line::Rts, 10));
    QVERIFY(!bench.lines.Busy());
    QVERIFY(!bench.lines.Reset());
    QVERIFY(bench.host.told.isEmpty());
    QVERIFY(bench.fd != INVALID_HANDLE_VALUE);
    QVERIFY(bench.writer);
    // A pty takes a break, and does nothing with it.
    int ended = 0;
    QVERIFY(bench.lines.SendBreak(20, [&ended] { ++ended; }));
    QTRY_COMPARE(ended, 1);
    QVERIFY(bench.status.IsEmpty());
    bench.link.Close();
    QVERIFY(bench.status.IsEmpty());
}

void LineControllerTest::aFailingDriverIsAttention() {
    LineDriver::Options options;
    options.linesFailWith = EIO;
    LineDriver driver(options);
    Bench bench;
    QVERIFY(bench.Open());
    QVERIFY(!bench.lines.SetRts(false));
    QVERIFY2(bench.status.Details().startsWith(QStringLiteral("COM1: RTS off failed: ")),
             qPrintable(bench.status.Details()));
    QCOMPARE(bench.status.Ordered().front().urgency, StatusBoard::Urgency::Attention);
    QVERIFY(bench.fd != INVALID_HANDLE_VALUE);
}

// The inputs as the device drives them, each change as it comes; the thread ends before the port
// closes.
void LineControllerTest::inputsFollowedByAWaitingThread() {
    LineDriver driver;
    Bench bench;
    QVERIFY(bench.Open());
    QVERIFY(!bench.lines.LacksModemLines());
    QCOMPARE(bench.lines.Watching(), LineController::Watch::Waiting);
    QCOMPARE(bench.lines.Inputs(), std::optional<int>(0));
    QTRY_COMPARE(driver.Waiting(), 1);
    int changes = 0;
    connect(&bench.lines, &LineController::Changed, this, [&changes] { ++changes; });
    driver.DriveInputs(platform::kLineCts | platform::kLineDcd);
    QTRY_COMPARE(bench.lines.Inputs(), std::optional<int>(platform::kLineCts | platform::kLineDcd));
    driver.DriveInputs(platform::kLineDsr | platform::kLineRi);
    QTRY_COMPARE(bench.lines.Inputs(), std::optional<int>(platform::kLineDsr | platform::kLineRi));
    QVERIFY(changes >= 2);
    QCOMPARE(driver.CallsOf(TIOCMIWAIT).front().lines, int(platform::kInputLines));
    bench.link.Close();
    QCOMPARE(driver.Waiting(), 0);
    QCOMPARE(bench.lines.Watching(), LineController::Watch::None);
    QVERIFY(!bench.lines.Inputs());
}

void LineControllerTest::inputsPolledWhereTheDriverCannotWait() {
    LineDriver::Options options;
    options.waits = false;
    LineDriver driver(options);
    Bench bench;
    QVERIFY(bench.Open());
    QTRY_COMPARE(bench.lines.Watching(), LineController::Watch::Polling);
    driver.DriveInputs(platform::kLineCts);
    QTRY_COMPARE(bench.lines.Inputs(), std::optional<int>(platform::kLineCts));
    // Slowly: a few readings a second, not a busy loop.
    const std::size_t before = driver.CallsOf(TIOCMGET).size();
    QTest::qWait(1000);
    const std::size_t readings = driver.CallsOf(TIOCMGET).size() - before;
    QVERIFY2(readings >= 1 && readings <= 1000 / LineController::kPollMilliseconds + 2,
             qPrintable(QString::number(readings)));
    bench.link.Close();
    const std::size_t afterClose = driver.CallsOf(TIOCMGET).size();
    QTest::qWait(3 * LineController::kPollMilliseconds);
    QCOMPARE(driver.CallsOf(TIOCMGET).size(), afterClose);
    QCOMPARE(bench.lines.Watching(), LineController::Watch::None);
}

// A pty takes any rate; one the driver refuses is a note and changes nothing.
void LineControllerTest::baudRateChanged() {
    Bench bench;
    QVERIFY(bench.Open());
    QVERIFY(bench.lines.SetBaudRate(250000));
    QCOMPARE(platform::BaudRateOf(bench.fd), 250000);
    LineDriver::Options options;
    options.rateTaken = [](unsigned rate) { return rate == 31250 ? 0u : rate; };
    LineDriver driver(options);
    QVERIFY(!bench.lines.SetBaudRate(31250));
    QCOMPARE(bench.status.Details(), QStringLiteral("COM1: the driver refused 31250 baud"));
    QCOMPARE(platform::BaudRateOf(bench.fd), 250000);
    QVERIFY(bench.fd != INVALID_HANDLE_VALUE);
}

void LineControllerTest::closedPortTakesNothing() {
    LineDriver driver;
    Bench bench;
    QVERIFY(!bench.lines.Open());
    QVERIFY(!bench.lines.SetDtr(false));
    QVERIFY(!bench.lines.SendBreak(10));
    QVERIFY(!bench.lines.SetBaudRate(9600));
    QVERIFY(driver.Calls().empty());
    QVERIFY(bench.status.IsEmpty());
}

QTEST_GUILESS_MAIN(LineControllerTest)
#include "tst_linecontroller.moc"
