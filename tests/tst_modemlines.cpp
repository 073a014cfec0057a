// The modem lines, break and RS-485: what a pty answers (it has none of them), the requests through
// a stand-in for a driver (their order and times, a wait woken by a line or stopped), and what the
// open does with DTR, RTS and RS-485.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <future>
#include <thread>

#include "linedriver.h"
#include "platform/modemlines.h"
#include "platform/serialport.h"
#include "pty.h"

using namespace std::chrono_literals;
using platform::LineResult;
using platform::LineStatus;

namespace {

enum class Request { Get, Set, Raise, Lower, Wait, StartBreak, StopBreak, GetRs485, SetRs485 };

LineResult Make(Request request, int fd) {
    int lines = 0;
    platform::Rs485Settings rs485;
    rs485.enabled = true;
    switch (request) {
        case Request::Get:
            return platform::GetModemLines(fd, lines);
        case Request::Set:
            return platform::SetModemLines(fd, platform::kLineDtr);
        case Request::Raise:
            return platform::RaiseModemLines(fd, platform::kLineRts);
        case Request::Lower:
            return platform::LowerModemLines(fd, platform::kOutputLines);
        case Request::Wait:
            return platform::WaitForModemLines(fd, platform::kInputLines, std::stop_token());
        case Request::StartBreak:
            return platform::StartBreak(fd);
        case Request::StopBreak:
            return platform::StopBreak(fd);
        case Request::GetRs485:
            return platform::GetRs485(fd, rs485);
        case Request::SetRs485:
            return platform::SetRs485(fd, rs485);
    }
    return {LineStatus::Failed, 0};
}

// An open port on a fresh pty, closed at the end.
struct OpenPort {
    // The pty's termios can be set first through the master.
    explicit OpenPort(const platform::LineSettings& settings = {9600, 0, 8, 0},
                      const platform::LineControl& control = {}, tcflag_t setFirst = 0) {
        termios first{};
        ::tcgetattr(pty.Master(), &first);
        first.c_cflag |= setFirst;
        ::tcsetattr(pty.Master(), TCSANOW, &first);
        result = platform::OpenSerialDevice(pty.SlavePath(), settings, control);
    }
    ~OpenPort() { platform::CloseSerialDevice(result.fd); }
    PtyPair pty;
    platform::SerialOpenResult result;
};

// The port passes bytes both ways.
bool PassesBytes(OpenPort& port) {
    port.pty.Write("in");
    char buffer[2] = {};
    QElapsedTimer waited;
    waited.start();
    ssize_t got = 0;
    while (got < 2 && waited.elapsed() < 5000) {
        const ssize_t count = ::read(port.result.fd, buffer + got, 2 - got);
        if (count > 0)
            got += count;
        else
            std::this_thread::sleep_for(1ms);
    }
    return got == 2 && QByteArray(buffer, 2) == "in" && ::write(port.result.fd, "out", 3) == 3 &&
           port.pty.Read(3) == "out";
}

using Note = platform::OpenNote::Kind;

QList<int> Kinds(const QList<platform::OpenNote>& notes) {
    QList<int> kinds;
    for (const platform::OpenNote& note : notes)
        kinds.append(int(note.kind));
    return kinds;
}

QList<int> Kinds(std::initializer_list<Note> notes) {
    QList<int> kinds;
    for (Note note : notes)
        kinds.append(int(note));
    return kinds;
}

// The request's calls, in order, with what lines they carried.
QList<int> LinesOf(const std::vector<LineDriver::Call>& calls) {
    QList<int> lines;
    for (const LineDriver::Call& call : calls)
        lines.append(call.lines);
    return lines;
}

// The position of the first call of the request in the record, -1 if none.
int IndexOf(const std::vector<LineDriver::Call>& calls, unsigned long request, int from = 0) {
    for (int i = from; i < int(calls.size()); ++i)
        if (calls[i].request == request)
            return i;
    return -1;
}

}  // namespace

Q_DECLARE_METATYPE(Request)

class ModemLinesTest : public QObject {
    Q_OBJECT
private slots:
    void aPtyHasNoLinesAndNoRs485_data();
    void aPtyHasNoLinesAndNoRs485();
    void linesThroughTheDriver();
    void waitEndsOnAWatchedLine_data();
    void waitEndsOnAWatchedLine();
    void stopEndsAWait_data();
    void stopEndsAWait();
    void breakOfAGivenLength_data();
    void breakOfAGivenLength();
    void rs485Settings_data();
    void rs485Settings();
    void openHoldsLinesLow_data();
    void openHoldsLinesLow();
    void openSetsRs485_data();
    void openSetsRs485();
    void openNotesWhatTheDriverDidNotDo_data();
    void openNotesWhatTheDriverDidNotDo();
    void openOnAPtyNotesWhatItCannotDo();
};

void ModemLinesTest::aPtyHasNoLinesAndNoRs485_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("status");
    const int notSupported = int(LineStatus::NotSupported);
    QTest::newRow("get the lines") << Request::Get << notSupported;
    QTest::newRow("set the lines") << Request::Set << notSupported;
    QTest::newRow("raise RTS") << Request::Raise << notSupported;
    QTest::newRow("lower DTR and RTS") << Request::Lower << notSupported;
    QTest::newRow("wait for a change") << Request::Wait << notSupported;
    QTest::newRow("get RS-485") << Request::GetRs485 << notSupported;
    QTest::newRow("set RS-485") << Request::SetRs485 << notSupported;
    // The kernel takes a break on a terminal without one and does nothing.
    QTest::newRow("start a break") << Request::StartBreak << int(LineStatus::Done);
    QTest::newRow("stop a break") << Request::StopBreak << int(LineStatus::Done);
}

// A pty answers ENOTTY: no lines, no RS-485, not a failure; the port goes on working. The wait
// answers at once rather than blocking.
void ModemLinesTest::aPtyHasNoLinesAndNoRs485() {
    QFETCH(Request, request);
    QFETCH(int, status);
    OpenPort port;
    QVERIFY(port.result.fd >= 0);
    const LineResult result = Make(request, port.result.fd);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.error, status == int(LineStatus::Done) ? 0 : ENOTTY);
    QVERIFY(PassesBytes(port));
}

// Get, set, raise and lower reach the driver as the kernel's bits; only the output lines are
// asked for, and the inputs read back as the device drives them.
void ModemLinesTest::linesThroughTheDriver() {
    LineDriver driver;
    const int fd = 7;  // the stand-in answers any descriptor
    int lines = -1;
    QVERIFY(platform::GetModemLines(fd, lines).done());
    QCOMPARE(lines, platform::kOutputLines);  // a driver raises both at the open
    QVERIFY(platform::LowerModemLines(fd, platform::kLineDtr | platform::kLineCts).done());
    QCOMPARE(driver.Lines(), int(platform::kLineRts));
    QVERIFY(platform::RaiseModemLines(fd, platform::kLineDtr).done());
    QCOMPARE(driver.Lines(), platform::kOutputLines);
    QVERIFY(platform::SetModemLines(fd, platform::kLineRts | platform::kLineDsr).done());
    QCOMPARE(driver.Lines(), int(platform::kLineRts));
    driver.DriveInputs(platform::kLineCts | platform::kLineDcd | platform::kLineDtr);
    QVERIFY(platform::GetModemLines(fd, lines).done());
    QCOMPARE(lines, platform::kLineRts | platform::kLineCts | platform::kLineDcd);
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMBIC)), QList<int>{platform::kLineDtr});
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMBIS)), QList<int>{platform::kLineDtr});
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMSET)), QList<int>{platform::kLineRts});
    QCOMPARE(driver.CallsOf(TIOCMGET).size(), std::size_t(2));
}

void ModemLinesTest::waitEndsOnAWatchedLine_data() {
    QTest::addColumn<int>("watched");
    QTest::addColumn<int>("initial");  // the inputs before the wait
    QTest::addColumn<int>("first");    // then: no watched line changes
    QTest::addColumn<int>("second");   // then: a watched line changes
    using namespace platform;
    QTest::newRow("CTS rises") << int(kLineCts) << 0 << 0 << int(kLineCts);
    QTest::newRow("DSR or DCD, DCD rises")
        << (kLineDsr | kLineDcd) << 0 << int(kLineRi) << (kLineRi | kLineDcd);
    QTest::newRow("RI, after CTS rose")
        << int(kLineRi) << 0 << int(kLineCts) << (kLineCts | kLineRi);
    QTest::newRow("CTS falls") << int(kLineCts) << (kLineCts | kLineDsr)
                               << (kLineCts | kLineDsr | kLineRi) << (kLineDsr | kLineRi);
}

void ModemLinesTest::waitEndsOnAWatchedLine() {
    QFETCH(int, watched);
    QFETCH(int, initial);
    QFETCH(int, first);
    QFETCH(int, second);
    LineDriver driver;
    driver.DriveInputs(initial);
    std::promise<LineResult> ended;
    std::future<LineResult> result = ended.get_future();
    std::jthread waiter([&](std::stop_token stop) {
        ended.set_value(platform::WaitForModemLines(7, watched, stop));
    });
    QTRY_COMPARE(driver.Waiting(), 1);
    driver.DriveInputs(first);
    // A change of a line not watched leaves the wait as it is.
    QCOMPARE(result.wait_for(50ms), std::future_status::timeout);
    driver.DriveInputs(second);
    QCOMPARE(result.wait_for(10s), std::future_status::ready);
    QCOMPARE(int(result.get().status), int(LineStatus::Done));
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMIWAIT)), QList<int>{watched});
}

void ModemLinesTest::stopEndsAWait_data() {
    QTest::addColumn<bool>("inASystemCall");
    QTest::addColumn<bool>("stopAtOnce");
    QTest::newRow("the driver's wait, stopped once waiting") << false << false;
    QTest::newRow("the driver's wait, stopped as it begins") << false << true;
    QTest::newRow("a blocking system call, stopped once blocked") << true << false;
    QTest::newRow("a blocking system call, stopped as it begins") << true << true;
}

// The stop ends the wait, whether it comes while the call blocks or as it begins (the signal
// that wakes a system call can come before the call blocks). A system call that knows nothing of
// the stop token, as TIOCMIWAIT, is woken by the signal; the stand-in's wait by the token.
void ModemLinesTest::stopEndsAWait() {
    QFETCH(bool, inASystemCall);
    QFETCH(bool, stopAtOnce);
    LineDriver driver;
    int never[2];
    QCOMPARE(::pipe(never), 0);
    std::atomic<int> blocking{0};
    platform::LineWaitCall previous;
    if (inASystemCall)
        previous = platform::SetLineWaitCall([&](int, int, std::stop_token) {
            pollfd readable{never[0], POLLIN, 0};
            ++blocking;
            return ::poll(&readable, 1, -1) > 0 ? 0 : -1;
        });
    for (int round = 0; round < (stopAtOnce ? 50 : 3); ++round) {
        std::promise<LineResult> ended;
        std::future<LineResult> result = ended.get_future();
        std::jthread waiter([&](std::stop_token stop) {
            ended.set_value(platform::WaitForModemLines(7, platform::kLineCts, stop));
        });
        if (!stopAtOnce) {
            if (inASystemCall)
                QTRY_COMPARE(blocking.load(), round + 1);
            else
                QTRY_COMPARE(driver.Waiting(), 1);
        }
        waiter.request_stop();
        QCOMPARE(result.wait_for(10s), std::future_status::ready);
        QCOMPARE(int(result.get().status), int(LineStatus::Stopped));
        if (!inASystemCall)
            QCOMPARE(driver.Waiting(), 0);
    }
    if (inASystemCall)
        platform::SetLineWaitCall(previous);
    ::close(never[0]);
    ::close(never[1]);
}

void ModemLinesTest::breakOfAGivenLength_data() {
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("20 ms") << 20;
    QTest::newRow("250 ms") << 250;
}

// A break is TIOCSBRK, then TIOCCBRK no sooner than its length after (and not much later).
void ModemLinesTest::breakOfAGivenLength() {
    QFETCH(int, milliseconds);
    LineDriver driver;
    QVERIFY(platform::SendBreak(7, std::chrono::milliseconds(milliseconds)).done());
    QVERIFY(!driver.InBreak());
    const std::vector<LineDriver::Call> calls = driver.Calls();
    QCOMPARE(calls.size(), std::size_t(2));
    QCOMPARE(calls[0].request, (unsigned long)TIOCSBRK);
    QCOMPARE(calls[1].request, (unsigned long)TIOCCBRK);
    const auto length = calls[1].time - calls[0].time;
    QVERIFY(length >= std::chrono::milliseconds(milliseconds));
    QVERIFY(length < std::chrono::milliseconds(milliseconds) + 5s);

    // Started and stopped apart, the line stays in break between.
    QVERIFY(platform::StartBreak(7).done());
    QVERIFY(driver.InBreak());
    QVERIFY(platform::StopBreak(7).done());
    QVERIFY(!driver.InBreak());
}

void ModemLinesTest::rs485Settings_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("rtsHigh");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<uint>("flags");  // the driver's flags after, with its bus termination kept
    QTest::addColumn<int>("beforeTaken");
    QTest::addColumn<int>("afterTaken");
    const uint kept = SER_RS485_TERMINATE_BUS;
    QTest::newRow("on, RTS high on send")
        << true << true << 0 << 0 << (kept | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND) << 0 << 0;
    QTest::newRow("on, RTS low on send, delays")
        << true << false << 5 << 10 << (kept | SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND) << 5
        << 10;
    QTest::newRow("on, a delay beyond the driver's limit")
        << true << true << 500 << 1 << (kept | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND) << 100
        << 1;
    QTest::newRow("off") << false << true << 0 << 0 << (kept | SER_RS485_RTS_ON_SEND) << 0 << 0;
}

// The settings reach the driver as its flags and delays, its other flags kept; what it took
// comes back, and reads back the same.
void ModemLinesTest::rs485Settings() {
    QFETCH(bool, enabled);
    QFETCH(bool, rtsHigh);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(uint, flags);
    QFETCH(int, beforeTaken);
    QFETCH(int, afterTaken);
    LineDriver driver;
    driver.SetRs485Flags(SER_RS485_TERMINATE_BUS | SER_RS485_ENABLED | SER_RS485_RTS_AFTER_SEND);
    platform::Rs485Settings wanted;
    wanted.enabled = enabled;
    wanted.rtsHighOnSend = rtsHigh;
    wanted.delayBeforeSendMs = before;
    wanted.delayAfterSendMs = after;
    platform::Rs485Settings taken;
    QVERIFY(platform::SetRs485(7, wanted, &taken).done());
    QCOMPARE(driver.Rs485Flags(), flags);
    QCOMPARE(int(driver.Rs485DelayBefore()), beforeTaken);
    QCOMPARE(int(driver.Rs485DelayAfter()), afterTaken);
    QCOMPARE(taken.enabled, enabled);
    QCOMPARE(taken.rtsHighOnSend, rtsHigh);
    QCOMPARE(taken.delayBeforeSendMs, beforeTaken);
    QCOMPARE(taken.delayAfterSendMs, afterTaken);
    platform::Rs485Settings read;
    QVERIFY(platform::GetRs485(7, read).done());
    QVERIFY(read == taken);
}

void ModemLinesTest::openHoldsLinesLow_data() {
    QTest::addColumn<bool>("dtr");
    QTest::addColumn<bool>("rts");
    QTest::addColumn<int>("low");
    QTest::newRow("both on") << true << true << 0;
    QTest::newRow("DTR low") << false << true << int(platform::kLineDtr);
    QTest::newRow("RTS low") << true << false << int(platform::kLineRts);
    QTest::newRow("both low") << false << false << platform::kOutputLines;
}

// A line held low is lowered right after raw mode, HUPCL already cleared, before the line settings
// (two stop bits here) and the rate; and again after the rate, which raises the lines when it
// leaves 0. A line left on is not touched, nor is HUPCL.
void ModemLinesTest::openHoldsLinesLow() {
    QFETCH(bool, dtr);
    QFETCH(bool, rts);
    QFETCH(int, low);
    LineDriver driver;
    platform::LineControl control;
    control.dtr = dtr;
    control.rts = rts;
    const auto start = std::chrono::steady_clock::now();
    OpenPort port({9600, 0, 8, 2}, control, HUPCL);
    QVERIFY(port.result.fd >= 0);
    QCOMPARE(Kinds(port.result.notes), QList<int>());
    QCOMPARE(driver.Lines(), platform::kOutputLines & ~low);
    QVERIFY(driver.CallsOf(TIOCMBIS).empty());
    QVERIFY(driver.CallsOf(TIOCMSET).empty());
    termios now{};
    QCOMPARE(::tcgetattr(port.result.fd, &now), 0);
    QCOMPARE(bool(now.c_cflag & HUPCL), low == 0);
    QVERIFY(now.c_cflag & CSTOPB);
    const std::vector<LineDriver::Call> calls = driver.Calls();
    if (low == 0) {
        QVERIFY(driver.CallsOf(TIOCMBIC).empty());
        return;
    }
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMBIC)), (QList<int>{low, low}));
    const int lowered = IndexOf(calls, TIOCMBIC);
    const int rate = IndexOf(calls, LineDriver::RateRequest());
    const int again = IndexOf(calls, TIOCMBIC, lowered + 1);
    QVERIFY(lowered < rate && rate < again);
    QVERIFY(!(calls[lowered].lflag & (ICANON | ECHO)));
    QVERIFY(!(calls[lowered].cflag & HUPCL));
    QVERIFY(!(calls[lowered].cflag & CSTOPB));
    QCOMPARE(calls[lowered].rate, 38400u);  // a new pty's
    QCOMPARE(calls[again].rate, 9600u);
    qInfo("the lines lowered %lld us after the open began",
          (long long)std::chrono::duration_cast<std::chrono::microseconds>(calls[lowered].time -
                                                                           start)
              .count());
}

void ModemLinesTest::openSetsRs485_data() {
    QTest::addColumn<bool>("driverHasRs485");
    QTest::addColumn<bool>("given");  // false: the driver's mode is left as it is (on)
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("delayAfter");
    QTest::addColumn<QList<int>>("notes");
    QTest::newRow("on") << true << true << true << 2 << QList<int>();
    QTest::newRow("on, a delay cut by the driver")
        << true << true << true << 300 << Kinds({Note::Rs485Taken});
    QTest::newRow("off") << true << true << false << 0 << QList<int>();
    QTest::newRow("left on as the driver has it") << true << false << true << 0 << QList<int>();
    QTest::newRow("on, a driver without") << false << true << true << 0 << Kinds({Note::NoRs485});
    QTest::newRow("off, a driver without") << false << true << false << 0 << QList<int>();
}

// RS-485 is set right after raw mode, before the line settings, and the driver keeps RTS: with it
// on, as set or as the driver had it, RTS held low is not asked for (DTR still is). A driver
// without it is noted, and the port opens and works all the same.
void ModemLinesTest::openSetsRs485() {
    QFETCH(bool, driverHasRs485);
    QFETCH(bool, given);
    QFETCH(bool, enabled);
    QFETCH(int, delayAfter);
    QFETCH(QList<int>, notes);
    LineDriver::Options options;
    options.rs485 = driverHasRs485;
    LineDriver driver(options);
    if (!given)
        driver.SetRs485Flags(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND);
    platform::LineControl control;
    control.dtr = false;
    control.rts = false;
    if (given)
        control.rs485 = platform::Rs485Settings{enabled, true, 0, delayAfter};
    OpenPort port({9600, 0, 8, 2}, control);
    QVERIFY(port.result.fd >= 0);
    QCOMPARE(Kinds(port.result.notes), notes);
    QCOMPARE(driver.CallsOf(TIOCSRS485).size(), std::size_t(given && driverHasRs485));
    const std::vector<LineDriver::Call> calls = driver.Calls();
    const int rs485 = IndexOf(calls, TIOCGRS485);
    QVERIFY(rs485 >= 0);
    QVERIFY(!(calls[rs485].lflag & ICANON));
    QVERIFY(!(calls[rs485].cflag & CSTOPB));
    QVERIFY(rs485 < IndexOf(calls, TIOCMBIC));
    const int held = enabled && driverHasRs485 ? platform::kLineDtr : platform::kOutputLines;
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMBIC)), (QList<int>{held, held}));
    if (driverHasRs485)
        QCOMPARE(bool(driver.Rs485Flags() & SER_RS485_ENABLED), enabled);
    for (const platform::OpenNote& note : port.result.notes)
        QVERIFY2(note.text.contains(QStringLiteral("RS-485")), qPrintable(note.text));
    QVERIFY(PassesBytes(port));
}

void ModemLinesTest::openNotesWhatTheDriverDidNotDo_data() {
    QTest::addColumn<bool>("modemLines");
    QTest::addColumn<int>("linesFailWith");
    QTest::addColumn<int>("rs485SetFailsWith");
    QTest::addColumn<QList<int>>("notes");
    QTest::addColumn<QString>("text");  // of the last note
    QTest::newRow("no modem lines")
        << false << 0 << 0 << Kinds({Note::NoModemLines})
        << "The driver has no modem lines: DTR and RTS could not be held low";
    QTest::newRow("lowering the lines fails")
        << true << EIO << 0 << Kinds({Note::ModemLinesFailed})
        << "DTR and RTS could not be held low: Input/output error";
    QTest::newRow("RS-485 settings refused")
        << true << 0 << EINVAL << Kinds({Note::Rs485Failed})
        << "The driver refused the RS-485 settings: Invalid argument";
}

// What the driver did not do is noted, distinctly for a driver without the lines and one that
// failed; the open never fails for it, and the port works.
void ModemLinesTest::openNotesWhatTheDriverDidNotDo() {
    QFETCH(bool, modemLines);
    QFETCH(int, linesFailWith);
    QFETCH(int, rs485SetFailsWith);
    QFETCH(QList<int>, notes);
    QFETCH(QString, text);
    LineDriver::Options options;
    options.modemLines = modemLines;
    options.linesFailWith = linesFailWith;
    options.rs485SetFailsWith = rs485SetFailsWith;
    LineDriver driver(options);
    platform::LineControl control;
    control.dtr = false;
    control.rts = false;
    if (rs485SetFailsWith != 0)
        control.rs485 = platform::Rs485Settings{true, true, 0, 0};
    OpenPort port({9600, 0, 8, 0}, control);
    QVERIFY(port.result.fd >= 0);
    QCOMPARE(Kinds(port.result.notes), notes);
    QCOMPARE(port.result.notes.last().text, text);
    // Lines the driver did not lower are not asked for again after the rate. With RS-485 refused,
    // the mode stays off, and RTS is held low with DTR.
    const bool lowered = modemLines && linesFailWith == 0;
    QCOMPARE(LinesOf(driver.CallsOf(TIOCMBIC)),
             QList<int>(lowered ? 2 : 1, platform::kOutputLines));
    QVERIFY(PassesBytes(port));
}

// On a pty, without a stand-in: DTR held low and RS-485 are what it cannot do, noted plainly; the
// port opens, runs at the rate asked, and works.
void ModemLinesTest::openOnAPtyNotesWhatItCannotDo() {
    platform::LineControl control;
    control.dtr = false;
    control.rs485 = platform::Rs485Settings{true, true, 0, 0};
    OpenPort port({115200, 0, 8, 0}, control);
    QVERIFY(port.result.fd >= 0);
    QCOMPARE(Kinds(port.result.notes), Kinds({Note::NoRs485, Note::NoModemLines}));
    QCOMPARE(port.result.notes[1].text,
             QStringLiteral("The driver has no modem lines: DTR could not be held low"));
    QCOMPARE(port.result.baudRate, 115200);
    QVERIFY(PassesBytes(port));
}

QTEST_GUILESS_MAIN(ModemLinesTest)
#include "tst_modemlines.moc"
