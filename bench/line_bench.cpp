// The line's figures in the window, offscreen, on a pty as the device with the test's stand-in
// for a driver's modem lines (tests/support/linedriver.h), which records each request with its
// time:
//
// "pulse": a DTR pulse of each length given, as the driver sees it (from the TIOCMSET that starts
// it to the one that ends it), and a break of the same lengths (TIOCSBRK to TIOCCBRK).
// "lamps": how soon the lamps show a change of CTS, DSR, DCD and RI the device makes, with a
// driver that waits for its lines (TIOCMIWAIT) and with one that must be polled.
// "idle": a pty without the stand-in, which has no modem lines: the threads of the process (from
// /proc/self/task) and the timers active before and after the open, against the same with lines.
//
//   line_bench pulse [runs] [milliseconds...]   (default 20 runs of 50 100 250)
//   line_bench lamps [changes]                  (default 200)
//   line_bench idle
#include <sys/ioctl.h>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/modemlamps.h"
#include "linedriver.h"
#include "platform/modemlines.h"
#include "portfixture.h"
#include "session/linecontroller.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void Stats(const QString& what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("%-36s median %8.3f ms  min %8.3f  p90 %8.3f  max %8.3f  (%zu runs)\n",
                qPrintable(what), at(0.5), ms.front(), at(0.9), ms.back(), ms.size());
}

// Until the controller's pulse, reset or break is over, on the event loop as the window runs it.
void RunWhileBusy(const LineController& lines) {
    while (lines.Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int Pulses(int runs, const std::vector<int>& lengths) {
    LineDriver driver;
    PortFixture port;
    TMainForm& form = port.form;
    form.ConfigPort->click();
    LineController& lines = form.Session.Lines;
    if (!lines.Open()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    for (const int length : lengths) {
        std::vector<double> pulses;
        std::vector<double> breaks;
        for (int run = 0; run < runs; ++run) {
            const std::size_t before = driver.CallsOf(TIOCMSET).size();
            lines.Pulse(LineController::Line::Dtr, length);
            RunWhileBusy(lines);
            const std::vector<LineDriver::Call> sets = driver.CallsOf(TIOCMSET);
            if (sets.size() != before + 2) {
                std::fprintf(stderr, "a pulse made %zu line changes\n", sets.size() - before);
                return 1;
            }
            pulses.push_back(Milliseconds(sets[before].time, sets[before + 1].time));

            const std::size_t started = driver.CallsOf(TIOCSBRK).size();
            lines.SendBreak(length);
            RunWhileBusy(lines);
            const std::vector<LineDriver::Call> on = driver.CallsOf(TIOCSBRK);
            const std::vector<LineDriver::Call> off = driver.CallsOf(TIOCCBRK);
            if (on.size() != started + 1 || off.size() != on.size()) {
                std::fprintf(stderr, "a break was not one start and one stop\n");
                return 1;
            }
            breaks.push_back(Milliseconds(on.back().time, off.back().time));
        }
        Stats(QStringLiteral("DTR pulse of %1 ms").arg(length), pulses);
        Stats(QStringLiteral("break of %1 ms").arg(length), breaks);
        double worst = 0;
        for (const std::vector<double>* lasted : {&pulses, &breaks})
            for (const double ms : *lasted)
                worst = std::max(worst, std::abs(ms - length));
        std::printf("%-36s %8.3f ms off %d ms at most (target 5 ms)\n", "", worst, length);
    }
    form.ReleasePort->click();
    return 0;
}

// Each change the device makes, from the driver's lines changing to the lamps lit so; the lamps
// are set by the window's own handler, which runs before the bench's.
int LampsOf(bool waits, int changes) {
    LineDriver::Options options;
    options.waits = waits;
    LineDriver driver(options);
    PortFixture port;
    TMainForm& form = port.form;
    form.ConfigPort->click();
    LineController& lines = form.Session.Lines;
    const LineController::Watch watch =
        waits ? LineController::Watch::Waiting : LineController::Watch::Polling;
    while (lines.Watching() != watch && lines.Open())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    int wanted = -1;
    Clock::time_point shown;
    QObject::connect(&lines, &LineController::Changed, &lines, [&] {
        if (form.Lamps->Lit() == wanted && form.Lamps->isVisible())
            shown = Clock::now();
    });
    static constexpr int kInputs[] = {platform::kLineCts, platform::kLineDsr, platform::kLineDcd,
                                      platform::kLineRi};
    std::vector<double> follow;
    int lit = 0;
    for (int change = 0; change < changes; ++change) {
        lit ^= kInputs[change % 4];
        wanted = lit;
        shown = {};
        // The device changes its line at some moment of the poll's period, not in step with it.
        const int period = waits ? 20 : LineController::kPollMilliseconds;
        QThread::usleep(1000 + (change * 7919) % (1000 * period));
        const Clock::time_point made = Clock::now();
        driver.DriveInputs(lit);
        while (shown == Clock::time_point{})
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        follow.push_back(Milliseconds(made, shown));
    }
    Stats(waits ? QStringLiteral("lamps, driver that waits (TIOCMIWAIT)")
                : QStringLiteral("lamps, driver polled every %1 ms")
                      .arg(LineController::kPollMilliseconds),
          follow);
    form.ReleasePort->click();
    return 0;
}

QStringList Threads() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                 : task);
    }
    names.sort();
    return names;
}

// The Qt timers registered on the window's objects, the line controller's and the lamps' among
// them (the controller's own timers are members: Busy() says whether one runs), by class.
QStringList QtTimers(TMainForm& form) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QStringList timers;
    QList<QObject*> objects = form.findChildren<QObject*>();
    objects << &form << &form.Session.Lines;
    for (QObject* object : objects)
        for (qsizetype i = dispatcher->registeredTimers(object).size(); i > 0; --i)
            timers << QString::fromLatin1(object->metaObject()->className());
    return timers;
}

int Idle() {
    for (const bool lines : {false, true}) {
        std::unique_ptr<LineDriver> driver;
        if (lines)
            driver = std::make_unique<LineDriver>();
        PortFixture port;
        TMainForm& form = port.form;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        const QStringList closed = Threads();
        const QStringList timersClosed = QtTimers(form);
        form.ConfigPort->click();
        // What the open starts comes at once or not at all; let the loop run a while.
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        const QStringList open = Threads();
        const QStringList timers = QtTimers(form);
        const LineController& controller = form.Session.Lines;
        std::printf(
            "%s:\n  threads %lld closed, %lld open (%lld more)\n  Qt timers on the window's "
            "objects %lld closed, %lld open "
            "(%s)\n  lamps %s, watch %s, line timer active %s\n",
            lines ? "with modem lines (stand-in)" : "pty, no modem lines",
            static_cast<long long>(closed.size()), static_cast<long long>(open.size()),
            static_cast<long long>(open.size() - closed.size()),
            static_cast<long long>(timersClosed.size()), static_cast<long long>(timers.size()),
            qPrintable(timers.join(' ')), form.Lamps->isVisible() ? "shown" : "hidden",
            controller.Watching() == LineController::Watch::None      ? "none"
            : controller.Watching() == LineController::Watch::Waiting ? "thread waiting"
                                                                      : "other",
            controller.Busy() ? "yes" : "no");
        form.ReleasePort->click();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("pulse")) {
        const int runs = arguments.value(2, QStringLiteral("20")).toInt();
        std::vector<int> lengths;
        for (qsizetype i = 3; i < arguments.size(); ++i)
            lengths.push_back(arguments[i].toInt());
        if (lengths.empty())
            lengths = {50, 100, 250};
        return Pulses(std::max(runs, 1), lengths);
    }
    if (mode == QLatin1String("lamps")) {
        const int changes = std::max(arguments.value(2, QStringLiteral("200")).toInt(), 4);
        return LampsOf(true, changes) || LampsOf(false, changes / 4);
    }
    if (mode == QLatin1String("idle"))
        return Idle();
    std::fprintf(stderr, "line_bench pulse [runs] [ms...] | lamps [changes] | idle\n");
    return 2;
}
