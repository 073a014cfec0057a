// The plot window's figures, offscreen.
//
// "rate": lines of 16 named channels at 1000 lines a second (ten every 10 ms, as a device's reads
// come), for the seconds given, into the shown window that follows them: the process's CPU share,
// the longest event-loop stall, the window's redraws (each timed) and the memory of the samples.
// Then the same lines flat out through the parser and the store alone: lines a second.
//
// "view": a channel of the given count of samples (10 million by default), drawn into a 1600 x 600
// image from the summary, all of it, a 1% zoom and the newest 1000 samples: median, least, 90th
// percentile and greatest of the runs; beside it one draw of every sample as a polyline.
//
//   plot_bench rate <seconds>
//   plot_bench view [samples] [runs]
#include <sys/resource.h>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/plotwindow.h"
#include "benchdata.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString Line(int i) {
    QString line;
    for (int c = 0; c < 16; ++c)
        line += QStringLiteral("ch%1:%2 ").arg(c).arg(std::sin(i * 0.01 + c) * 100 + c, 0, 'f', 3);
    return line;
}

void Stats(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("%-34s median %8.3f ms  min %8.3f  p90 %8.3f  max %8.3f  (%zu runs)\n", what,
                at(0.5), ms.front(), at(0.9), ms.back(), ms.size());
}

int Rate(int seconds) {
    PlotWindow window;
    window.resize(1600, 700);
    window.show();
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    qint64 lastTick = 0, stall = 0;
    std::vector<double> redraws;
    // Each redraw timed from its paint event to the next turn of the loop.
    struct PaintTimer : QObject {
        std::vector<double>* out;
        QElapsedTimer started;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                started.start();
                QTimer::singleShot(0, this,
                                   [this] { out->push_back(started.nsecsElapsed() / 1e6); });
            }
            return false;
        }
    } paintTimer;
    paintTimer.out = &redraws;
    window.View()->installEventFilter(&paintTimer);
    const double cpuBefore = CpuSeconds();
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick)
            stall = std::max(stall, now - lastTick);
        lastTick = now;
        // The lines due by now, so that the rate holds whatever the timer's lateness.
        const int due = int(now / 1000000);
        const std::int64_t micros = QDateTime::currentMSecsSinceEpoch() * 1000;
        for (; sent < due; ++sent)
            window.AddLine(Line(sent), micros);
        if (now >= qint64(seconds) * 1000000000)
            QCoreApplication::quit();
    });
    feed.start(10);
    QCoreApplication::exec();
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = clock.nsecsElapsed() / 1e9;
    const auto& store = window.Store();
    std::printf("16 channels, 1000 lines/s for %d s: %d lines, %zu samples\n", seconds, sent,
                store.TotalSamples());
    std::printf("  CPU %.1f%% of one core, longest event-loop stall %.1f ms\n", 100 * cpu / wall,
                stall / 1e6);
    std::printf("  store %.1f MB, %.2f bytes a sample; peak resident %.1f MB\n",
                store.MemoryBytes() / 1e6, double(store.MemoryBytes()) / store.TotalSamples(),
                bench::MemoryField("VmHWM:") / 1e6);
    if (!redraws.empty())
        Stats("  redraws of the window following", redraws);

    text::PlotLineParser parser;
    session::SampleStore alone;
    QElapsedTimer flat;
    flat.start();
    const int lines = 200000;
    for (int i = 0; i < lines; ++i)
        alone.Append(parser.Parse(Line(i)), i);
    std::printf("  parse and store alone: %.0f lines/s (%d lines of 16 channels)\n",
                lines / (flat.nsecsElapsed() / 1e9), lines);
    return 0;
}

int View(std::int64_t samples, int runs) {
    PlotWindow window;
    window.Restart(PlotView::TimeAxis::SampleCount, 0);
    QElapsedTimer fill;
    fill.start();
    // A sine with noise, fed as lines would be: through the parser's values.
    const QList<text::PlotValue> one{{QString(), 0}};
    auto& store = const_cast<session::SampleStore&>(window.Store());
    for (std::int64_t i = 0; i < samples; ++i) {
        QList<text::PlotValue> values = one;
        values[0].value = std::sin(double(i) * 1e-5) * 100 + double((i * 7919) % 13);
        store.Append(values);
    }
    std::printf("%lld samples of one channel stored in %.2f s, %.2f bytes a sample\n",
                (long long)samples, fill.nsecsElapsed() / 1e9,
                double(store.MemoryBytes()) / double(samples));
    PlotView* view = window.View();
    view->resize(1600, 600);
    QImage image(view->size(), QImage::Format_RGB32);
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
    view->Refresh();
    {
        std::vector<double> ms;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto columns = store.Summary(0, 0, samples, view->PlotArea().width());
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        Stats("summary alone, all samples", ms);
    }
    draw("redraw, all samples");
    view->ShowTimes(samples / 2, samples / 2 + samples / 100);
    draw("redraw, 1% of them");
    view->SetSpan(1000);
    view->Follow();
    draw("redraw, the newest 1000");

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
    std::printf("%-34s %8.1f ms  (one run)\n", "every sample as a polyline",
                naive.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("rate"))
        return Rate(argc > 2 ? std::atoi(argv[2]) : 60);
    if (mode == QStringLiteral("view"))
        return View(argc > 2 ? std::atoll(argv[2]) : 10000000, argc > 3 ? std::atoi(argv[3]) : 15);
    std::fprintf(stderr, "plot_bench rate <seconds> | view [samples] [runs]\n");
    return 2;
}
