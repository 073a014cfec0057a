// The plot window's figures, offscreen.
//
// "rate": a device on a pty sends lines of 16 named channels at 1000 lines a second (the lines due
// every 10 ms, as a device's reads come) into the real window, first without the plot window, then
// with it open and following, for the seconds given each. For each part, in slices of a few
// seconds: the process's CPU (the device thread's own CPU taken off), and the window's answer time:
// the gaps between the ticks of a 1 ms probe timer on its event loop (median, 99th percentile,
// greatest, how many over 16 ms). The CPU the plot adds is the difference of the two parts'
// medians. Then the plot's redraws (each timed; the five slowest with when they came and whether
// the step of a column grew in them), when the answers over 16 ms came, what opening the window
// on the lines already received cost, and whether every line sent became a sample.
//
// "view": the given count of samples of one channel (10 million by default), or of each of the
// channels given, in the window shown: a redraw from scratch (summing up every column again) of
// all of them, of a 1 % zoom and of the newest 1000; then zooming with the wheel and panning with a
// drag, each step timed from its event to the end of its repaint; then 50 lines more and a redraw,
// as each frame of following all of them (which sums up and draws only the newest columns):
// median, least, 90th percentile and greatest of the runs; then more lines until the step of a
// column (all of them shown) has grown for each run, the frames it grew in apart. Beside it one
// draw of every sample of the first channel as a polyline.
//
//   plot_bench rate <seconds of each part> [seconds a slice]
//   plot_bench view [samples a channel] [channels] [runs]
//   plot_bench picture <file.png>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/mainwindow.h"
#include "app/plotwindow.h"
#include "benchdata.h"
#include "pane/textpane.h"
#include "platform/application.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A line of 16 named channels, as a board logs them.
QByteArray Line(int i) {
    QByteArray line;
    for (int c = 0; c < 16; ++c) {
        line += "ch" + QByteArray::number(c) + ':' +
                QByteArray::number(std::sin(i * 0.01 + c) * 100 + c, 'f', 3);
        line += c < 15 ? " " : "\r\n";
    }
    return line;
}

double At(const std::vector<double>& sorted, double q) {
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

void Stats(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-40s (no runs)\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %7.3f ms  min %7.3f  p90 %7.3f  max %7.3f  (%zu runs)\n", what,
                At(ms, 0.5), ms.front(), At(ms, 0.9), ms.back(), ms.size());
}

void RunEventLoopFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Times each paint of a widget, from its paint event to the next turn of the loop.
// The slowest ones are kept with when they came (seconds since the timer was made) and whether
// the step of a column changed since the paint before.
struct PaintTimer : QObject {
    struct Slow {
        double ms, at;
        bool stepChanged;
    };
    std::vector<double> ms;
    std::vector<Slow> slowest;
    QElapsedTimer started, clock;
    std::int64_t step = 0;
    PaintTimer() { clock.start(); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            started.start();
            const auto* view = static_cast<PlotView*>(object);
            const std::int64_t now =
                (view->To() - view->From()) / std::max(1, view->PlotArea().width());
            const bool changed = now != step;
            step = now;
            QTimer::singleShot(0, this, [this, changed] {
                const double took = started.nsecsElapsed() / 1e6;
                ms.push_back(took);
                slowest.push_back({took, clock.nsecsElapsed() / 1e9, changed});
                std::sort(slowest.begin(), slowest.end(),
                          [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
                if (slowest.size() > 5)
                    slowest.pop_back();
            });
        }
        return false;
    }
};

// The gaps between the ticks of a 1 ms timer: how long the event loop keeps a user waiting.
struct Probe {
    Probe() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last > 0 && recording) {
                gaps.push_back((now - last) / 1e6);
                if (gaps.back() > 16)
                    slowAt.push_back((now - since) / 1e9);
            }
            last = now;
        });
        clock.start();
        timer.start(1);
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    bool recording = false;
    std::vector<double> gaps;
    qint64 since = 0;            // when recording began
    std::vector<double> slowAt;  // seconds since then of each gap over 16 ms
};

// The device: the lines due by now, every 10 ms, until stopped.
struct Device {
    explicit Device(int fd) : master(fd) {
        for (int i = 0; i < 5000; ++i)
            lines.push_back(Line(i));
        thread = std::thread([this] { Run(); });
    }
    ~Device() {
        stop = true;
        thread.join();
    }
    void Run() {
        QElapsedTimer clock;
        clock.start();
        while (!stop) {
            const qint64 due = clock.nsecsElapsed() / 1000000;
            QByteArray burst;
            for (; sent < due; ++sent)
                burst += lines[std::size_t(sent % qint64(lines.size()))];
            for (qsizetype done = 0; done < burst.size();) {
                const ssize_t count =
                    ::write(master, burst.constData() + done, size_t(burst.size() - done));
                if (count > 0)
                    done += count;
                else if (errno == EAGAIN)
                    ::usleep(1000);
                else if (errno != EINTR)
                    break;
            }
            cpu = ThreadCpuSeconds();
            ::usleep(10000);
        }
    }
    int master;
    std::vector<QByteArray> lines;
    std::atomic<bool> stop{false};
    std::atomic<qint64> sent{0};
    std::atomic<double> cpu{0};
    std::thread thread;
};

struct Part {
    std::vector<double> cpu;  // percent of one core, per slice
    std::vector<double> gaps;
    std::vector<double> slowAt;
};

// Runs the window for the seconds given, in slices, and measures each.
Part Measure(Probe& probe, Device& device, int seconds, int slice) {
    Part part;
    probe.gaps.clear();
    probe.slowAt.clear();
    probe.since = probe.clock.nsecsElapsed();
    probe.recording = true;
    for (int done = 0; done < seconds; done += slice) {
        const double cpu = CpuSeconds() - device.cpu;
        QElapsedTimer wall;
        wall.start();
        RunEventLoopFor(slice * 1000);
        part.cpu.push_back(100 * (CpuSeconds() - device.cpu - cpu) / (wall.nsecsElapsed() / 1e9));
    }
    probe.recording = false;
    part.gaps = probe.gaps;
    part.slowAt = probe.slowAt;
    return part;
}

void Report(const char* what, Part part) {
    std::sort(part.cpu.begin(), part.cpu.end());
    std::sort(part.gaps.begin(), part.gaps.end());
    const auto over =
        std::count_if(part.gaps.begin(), part.gaps.end(), [](double g) { return g > 16; });
    std::printf(
        "  %-18s CPU median %5.1f%% of one core (min %5.1f, max %5.1f, %zu slices); "
        "answer: median %.2f ms, p99 %.2f, p99.9 %.2f, max %.1f, %lld of %zu over 16 ms\n",
        what, At(part.cpu, 0.5), part.cpu.front(), part.cpu.back(), part.cpu.size(),
        At(part.gaps, 0.5), At(part.gaps, 0.99), At(part.gaps, 0.999), part.gaps.back(),
        static_cast<long long>(over), part.gaps.size());
}

int Rate(int seconds, int slice) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QTemporaryDir folder;
    platform::SetProgramPath(folder.path() + QStringLiteral("/comterm"));
    QFile settings(folder.path() + QStringLiteral("/comterm.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(
            QByteArray("[serial port]\r\nBaud=12\r\nDataBits=4\r\n[port devices]\r\nCOM1=") +
            ::ptsname(master) + "\r\n");
    settings.close();
    auto form = std::make_unique<TMainForm>();
    form->show();
    form->ConfigPort->click();
    RunEventLoopFor(200);
    if (form->PortHandle < 0) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    Probe probe;
    Part without, with;
    PaintTimer paints;
    double opening = 0, building = 0;
    qint64 lines = 0;
    {
        Device device(master);
        RunEventLoopFor(1000);
        without = Measure(probe, device, seconds, slice);
        // Opening catches up with the lines received so far.
        probe.gaps.clear();
        probe.recording = true;
        QElapsedTimer built;
        built.start();
        form->findChild<QAction*>(QStringLiteral("PlotAction"))->trigger();
        auto* window = form->findChild<PlotWindow*>();
        window->resize(1600, 700);
        building = built.nsecsElapsed() / 1e6;
        RunEventLoopFor(2000);
        probe.recording = false;
        opening = *std::max_element(probe.gaps.begin(), probe.gaps.end());
        window->View()->installEventFilter(&paints);
        paints.clock.start();
        with = Measure(probe, device, seconds, slice);
        window->View()->removeEventFilter(&paints);
        device.stop = true;
        device.thread.join();
        device.thread = std::thread([] {});
        lines = device.sent;
    }
    // Every line in the pane and through the plot; the last one is complete once a line follows.
    ::write(master, "\r\n", 2);
    RunEventLoopFor(1000);
    auto* window = form->findChild<PlotWindow*>();
    const auto& store = window->Store();
    std::printf(
        "16 channels at 1000 lines/s through the window, %d s without the plot window, then "
        "%d s with it open and following:\n",
        seconds, seconds);
    Report("without the plot", without);
    Report("with the plot", with);
    std::vector<double> a = without.cpu, b = with.cpu;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf(
        "  CPU added by the plot: %.1f%% of one core (median with - median without; the "
        "slices' extremes give %.1f to %.1f)\n",
        At(b, 0.5) - At(a, 0.5), b.front() - a.back(), b.back() - a.front());
    Stats("  redraws of the plot following", paints.ms);
    std::printf("  the slowest redraws:");
    for (const PaintTimer::Slow& slow : paints.slowest)
        std::printf(" %.1f ms at %.0f s%s;", slow.ms, slow.at,
                    slow.stepChanged ? " (the step grew)" : "");
    std::printf(" the answers over 16 ms at:");
    for (const double at : with.slowAt)
        std::printf(" %.0f s", at);
    std::printf(" (seconds into the part with the plot)\n");
    std::printf(
        "  opening the window on %d s of lines: longest answer %.1f ms (building and showing "
        "it %.1f ms of that)\n",
        seconds + 1, opening, building);
    std::printf(
        "  %lld lines sent, %lld stored in the plot, %zu samples (%s); store %.1f MB, %.2f "
        "bytes a sample\n",
        static_cast<long long>(lines), static_cast<long long>(store.Lines()), store.TotalSamples(),
        store.Lines() == lines ? "every one" : "NOT every one", store.MemoryBytes() / 1e6,
        double(store.MemoryBytes()) / double(store.TotalSamples()));
    form.reset();
    ::close(master);
    return 0;
}

// The time of a wheel step or a drag step: its event and the repaint it asks for.
double Timed(PlotView* view, QEvent* event) {
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(view, event);
    view->repaint();
    return timer.nsecsElapsed() / 1e6;
}

int View(std::int64_t samples, int channels, int runs) {
    PlotWindow window;
    window.Restart(PlotView::TimeAxis::SampleCount, 0);
    QElapsedTimer fill;
    fill.start();
    // Sines with noise, fed as lines would be: through the parser's values.
    QList<text::PlotValue> values(channels);
    auto& store = const_cast<session::SampleStore&>(window.Store());
    auto line = [&](std::int64_t i) {
        for (int c = 0; c < channels; ++c)
            values[c].value = std::sin(double(i) * 1e-5 + c) * 100 + double((i * 7919 + c) % 13);
        store.Append(values);
    };
    for (std::int64_t i = 0; i < samples; ++i)
        line(i);
    std::printf("%lld samples of each of %d channels stored in %.2f s, %.2f bytes a sample\n",
                (long long)samples, channels, fill.nsecsElapsed() / 1e9,
                double(store.MemoryBytes()) / double(store.TotalSamples()));
    window.resize(1600 + 300, 700);
    window.show();
    window.Refresh();
    RunEventLoopFor(100);
    PlotView* view = window.View();
    const QRect area = view->PlotArea();
    std::printf("  a plot area of %d x %d pixels\n", area.width(), area.height());
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    auto draw = [&](const char* what) {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            QPainter painter(&image);
            view->Draw(painter, view->rect());
            painter.end();
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        Stats(what, ms);
    };
    {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto columns = store.Summary(0, 0, samples, area.width());
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        Stats("summary of one channel, all samples", ms);
    }
    if (channels > 1) {
        // Every channel in turn, as a redraw sums them: their samples do not all stay in the
        // caches from one to the next.
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            for (int c = 0; c < channels; ++c)
                store.Summary(c, 0, samples, area.width());
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        Stats("summary of every channel, all samples", ms);
    }
    // Shown as the user's times, not in whole units a column, each draw sums up and draws all
    // its columns: redraws from scratch.
    const auto fromScratch = [&](std::int64_t from, std::int64_t to) {
        view->ShowTimes(from, (to - from) % area.width() == 0 ? to + 1 : to);
    };
    fromScratch(0, samples);
    draw("redraw from scratch, all samples");
    fromScratch(samples / 2, samples / 2 + samples / 100);
    draw("redraw from scratch, 1% of them");
    view->SetSpan(1000);
    view->Follow();
    draw("redraw from scratch, the newest 1000");

    // Zoom and pan over all of them, as a user does: the wheel over the middle, in and out, then
    // a drag across the area.
    view->SetSpan(0);
    view->Follow();
    view->repaint();
    std::vector<double> zoom, pan;
    const QPointF middle = area.center();
    for (int run = 0; run < 2 * runs; ++run) {
        const int delta = run % 8 < 4 ? 120 : -120;
        QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        zoom.push_back(Timed(view, &wheel));
    }
    Stats("zoom, a wheel step", zoom);
    {
        QPointF at = middle;
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        for (int run = 0; run < 2 * runs; ++run) {
            at += QPointF(run % 8 < 4 ? 20 : -20, 0);
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            pan.push_back(Timed(view, &move));
        }
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    Stats("pan, a drag step of 20 pixels", pan);

    // Following all of them while lines come: 50 lines (a frame's at 1000 a second), then the
    // window's refresh and its repaint.
    view->SetSpan(0);
    view->Follow();
    view->repaint();
    std::vector<double> follow;
    std::int64_t next = samples;
    const auto frame = [&] {
        for (int i = 0; i < 50; ++i)
            line(next++);
        QElapsedTimer timer;
        timer.start();
        window.Refresh();
        view->repaint();
        return timer.nsecsElapsed() / 1e6;
    };
    for (int run = 0; run < 2 * runs; ++run)
        follow.push_back(frame());
    Stats("following: 50 lines, then a frame", follow);
    // Following all of them until the step of a column has grown a few times: the frames it grew
    // in (every column changes) apart from the others.
    {
        std::vector<double> grown, others;
        const auto stepNow = [&] { return (view->To() - view->From()) / area.width(); };
        std::int64_t step = stepNow();
        for (int count = 0; count < 100000 && int(grown.size()) < runs; ++count) {
            const double ms = frame();
            (stepNow() != step ? grown : others).push_back(ms);
            step = stepNow();
        }
        Stats("following: a frame the step grows in", grown);
        Stats("following: the frames between", others);
    }

    // Every sample as one polyline, the way without a summary.
    QElapsedTimer naive;
    naive.start();
    {
        std::vector<QPointF> points(static_cast<std::size_t>(samples));
        const double dx = 1600.0 / double(samples);
        for (std::int64_t i = 0; i < samples; ++i)
            points[std::size_t(i)] = QPointF(double(i) * dx, 300 - store.At(0, i).value * 2);
        QPainter painter(&image);
        painter.setPen(Qt::red);
        painter.drawPolyline(points.data(), int(points.size()));
    }
    std::printf("%-40s %7.1f ms  (one run)\n", "every sample of one as a polyline",
                naive.nsecsElapsed() / 1e6);
    return 0;
}

// The window's picture of the rate run's lines, 16 channels (the last eight dashed), into a PNG:
// to look at what the figures are of.
int Picture(const QString& path) {
    PlotWindow window;
    window.Restart(PlotView::TimeAxis::SampleCount, 0);
    for (int i = 0; i < 3000; ++i)
        window.AddLine(QString::fromLatin1(Line(i)).trimmed(), 0);
    window.resize(1300, 600);
    window.show();
    window.Refresh();
    RunEventLoopFor(200);
    return window.ExportPng(path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("rate"))
        return Rate(argc > 2 ? std::atoi(argv[2]) : 60, argc > 3 ? std::atoi(argv[3]) : 5);
    if (mode == QStringLiteral("view"))
        return View(argc > 2 ? std::atoll(argv[2]) : 10000000, argc > 3 ? std::atoi(argv[3]) : 1,
                    argc > 4 ? std::atoi(argv[4]) : 15);
    if (mode == QStringLiteral("picture") && argc > 2)
        return Picture(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr,
                 "plot_bench picture <file.png> | rate <seconds> [slice seconds] | view [samples] "
                 "[channels] [runs]\n");
    return 2;
}
