/*
 * Appends timing lines to a file named in the environment. Install opens it once and hooks the
 * receive pane's Painted signal and, on request, a timer; Received adds a line per call. They
 * share probeFile, which is negative until the open succeeds, and Received does nothing until
 * then.
 */
#include "app/probe.h"

#include <fcntl.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/mainwindow.h"
#include "pane/textpane.h"
#include "serial/workers.h"

namespace probe {
namespace {

int probeFile = -1;

void Write(char kind, qint64 value) {
    char line[64];
    const int size =
        std::snprintf(line, sizeof line, "%c %lld %lld\n", kind,
                      static_cast<long long>(MicrosecondsNow()), static_cast<long long>(value));
    [[maybe_unused]] const ssize_t written = ::write(probeFile, line, size);
}

}  // namespace

void Install(TMainForm& form) {
    const char* path = std::getenv("COMTERM_PROBE");
    if (!path || !*path || probeFile >= 0)
        return;
    probeFile = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (probeFile < 0)
        return;
    QObject::connect(form.Receive, &pane::TextPane::Painted, form.Receive,
                     [](qint64 highest) { Write('p', highest); });
    if (qgetenv("COMTERM_PROBE_TIMER") != "1")
        return;
    auto* timer = new QTimer(form.Receive);
    timer->setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    // The lambda is mutable because its captured copies carry the state from one timeout to the
    // next. Timeouts at 1000, 2000 and 9000 microseconds make longest 7000, which is written once
    // 100000 have passed since the last report.
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [clock, last = qint64(0), longest = qint64(0), reported = qint64(0)]() mutable {
            const qint64 now = clock.nsecsElapsed() / 1000;
            longest = std::max(longest, now - last);
            last = now;
            if (now - reported >= 100000) {
                Write('l', longest);
                reported = now;
                longest = 0;
            }
        });
    timer->start(1);
}

void Received(qint64 length) {
    if (probeFile >= 0)
        Write('r', length);
}

}  // namespace probe
