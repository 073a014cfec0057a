// How a shown receive pane holding a large history answers while the slow things run beside it:
// a pane::TextPane with the arrival-time gutter (pane::Gutter, labelled as the main window labels
// its receive pane), filled with 80-column lines stamped with read times, the history budget as
// the program sets it. A 1 ms precise timer on the event loop measures its own lateness, and the
// longest lateness is the longest stall of the window. Printed, each as a median with the lowest
// and highest over the repeats:
// - the longest stall while the find window (FindWindow, the program's own) searches the whole
//   pane for a text that is only in its last line, until it has been through the pane;
// - the longest stall while Copy (as text) of a selection of the largest size the pane copies
//   (64 MB) runs, until the clipboard holds the text;
// - with its repaint: switching the gutter on and off, a resize, Page Down, Ctrl+End, Ctrl+Home,
//   and each step of a drag of the vertical scroll bar's handle.
//
//   gaps_bench [megabytes, default 256] [repeats, default 5]
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app/findwindow.h"
#include "benchdata.h"
#include "pane/arrivaltimes.h"
#include "pane/gutter.h"
#include "pane/spill.h"
#include "pane/textpane.h"

namespace gapsbench {

constexpr int kLineBytes = bench::kNumberedLineBytes;
constexpr int kLinesPerBatch = 8192;
constexpr int kGutterCells = 12;  // as wide as the main window's receive gutter
const char kEndMark[] = "ONLY-AT-THE-END";

struct Figures {
    double median, low, high;
};
Figures SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}
void PrintFigures(const char* what, const std::vector<double>& ms, const char* limit) {
    const Figures f = SpreadOf(ms);
    std::printf("  %-44s median %8.2f ms  (%.2f to %.2f over %zu)  [%s]\n", what, f.median, f.low,
                f.high, ms.size(), limit);
}

// A 1 ms precise timer that notes how late each of its turns comes: the longest lateness is the
// longest time the event loop was kept from its work.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = clock_.nsecsElapsed() / 1e6;
            longest_ = std::max(longest_, now - last_ - 1.0);
            last_ = now;
            ++turns_;
        });
    }
    void Start() {
        longest_ = 0;
        turns_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest stall since Start(), counting the time since the last turn.
    double Stop() {
        timer_.stop();
        return std::max(longest_, clock_.nsecsElapsed() / 1e6 - last_ - 1.0);
    }
    long Turns() const { return turns_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
    long turns_ = 0;
};

// Runs the event loop until `done` holds (checked every millisecond) or the time is up.
bool RunUntil(const std::function<bool()>& done, int milliseconds = 120000) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

void SendKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The handle of a vertical scroll bar, where the style draws it.
QRect HandleOf(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = false;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        bar);
}

}  // namespace gapsbench

int main(int argc, char** argv) {
    using namespace gapsbench;
    QApplication application(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 256;
    const int repeats = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const unsigned long long batches =
        static_cast<unsigned long long>(megabytes * 1048576.0 / (kLinesPerBatch * kLineBytes)) + 1;
    const unsigned long long lastLine = batches * kLinesPerBatch - 1;

    pane::TextPane pane;
    pane.setObjectName(QStringLiteral("Receive"));
    pane.resize(900, 600);
    pane.SetWordWrap(true);
    pane::Gutter gutter(&pane);
    gutter.SetLabeller([&pane](pane::TextPane::Offset line) {
        return pane::FormatTime(pane::TimeFormat::TimeOfDay, pane.Times().At(line), 0);
    });
    pane.show();
    QCoreApplication::processEvents();

    QByteArray batch;
    std::vector<pane::TextPane::Offset> places;
    std::vector<std::int64_t> times;
    std::int64_t now = 1'700'000'000'000'000;
    QElapsedTimer clock;
    clock.start();
    for (unsigned long long b = 0; b < batches; ++b) {
        bench::NumberedLines(batch, b * kLinesPerBatch, kLinesPerBatch, lastLine, kEndMark);
        places.clear();
        times.clear();
        for (qsizetype at = 0; at < batch.size(); at += 4096) {
            places.push_back(pane::TextPane::Offset(at));
            times.push_back(now++);
        }
        pane.Append(batch, places, times);
        pane.CaretToEnd();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    std::printf(
        "gaps_bench: a shown pane::TextPane (900x600, wrapped, with the arrival-time gutter) "
        "holding %.1f MB of 80-column lines in %.1f s; history budget %llu MB, %.1f MB of it on "
        "disk; platform %s; %d repeats\n",
        double(pane.Length()) / 1048576.0, clock.elapsed() / 1e3,
        static_cast<unsigned long long>(pane::history::Budget() >> 20),
        double(pane.Text().BytesOnDisk()) / 1048576.0,
        QGuiApplication::platformName().toUtf8().constData(), repeats);
    std::fflush(stdout);

    StallProbe probe;
    // The probe's own resolution with nothing else to do.
    std::vector<double> idle;
    for (int run = 0; run < repeats; ++run) {
        probe.Start();
        QElapsedTimer wait;
        wait.start();
        RunUntil([&] { return wait.elapsed() >= 500; });
        idle.push_back(probe.Stop());
    }

    // (a) The find window through the whole pane for a text only in its last line.
    FindWindow find(nullptr, &pane, [](const QString& text) { return text.toUtf8(); });
    find.show();
    QCoreApplication::processEvents();
    std::vector<double> findStalls, findTimes;
    bool foundAtEnd = true;
    for (int run = 0; run < repeats; ++run) {
        find.PatternEdit()->clear();
        RunUntil([&] { return find.Finished(); });
        probe.Start();
        clock.restart();
        find.PatternEdit()->setText(QString::fromLatin1(kEndMark));
        const bool finished = RunUntil([&] { return find.Finished(); });
        findTimes.push_back(clock.nsecsElapsed() / 1e6);
        findStalls.push_back(probe.Stop());
        foundAtEnd = foundAtEnd && finished && find.Matches().size() == 1 &&
                     find.Matches().front() > pane.Text().Size() - kLineBytes;
    }
    find.close();
    QCoreApplication::processEvents();

    // (b) Copy as text of the last 64 MB, until the clipboard holds it.
    QClipboard* clipboard = QApplication::clipboard();
    const pane::TextPane::Offset copyBytes =
        std::min<pane::TextPane::Offset>(pane::TextPane::kMaxCopyBytes, pane.Length());
    std::vector<double> copyStalls, copyTimes;
    bool copied = true;
    for (int run = 0; run < repeats; ++run) {
        clipboard->setText(QStringLiteral("before"));
        pane.Select(pane.Length() - copyBytes, pane.Length());
        QCoreApplication::processEvents();
        probe.Start();
        clock.restart();
        const bool accepted = pane.CopySelection(pane::TextPane::CopyAs::Text);
        const bool arrived =
            RunUntil([&] { return clipboard->text().size() >= qsizetype(copyBytes); });
        copyTimes.push_back(clock.nsecsElapsed() / 1e6);
        copyStalls.push_back(probe.Stop());
        copied = copied && accepted && arrived && clipboard->text().size() == qsizetype(copyBytes);
    }
    clipboard->setText(QString());
    pane.CaretToEnd();
    QCoreApplication::processEvents();

    // (c) What a user does on the full pane, each with its repaint.
    auto timed = [&](const std::function<void()>& operation) {
        QElapsedTimer step;
        step.start();
        operation();
        QCoreApplication::processEvents();
        pane.viewport()->repaint();
        if (gutter.isVisible())
            gutter.repaint();
        return step.nsecsElapsed() / 1e6;
    };
    std::vector<double> gutterOn, gutterOff, resize, pageDown, toEnd, toHome, drag;
    QScrollBar* bar = pane.verticalScrollBar();
    int dragMoved = 0;  // moves of the handle that moved the view
    for (int run = 0; run < repeats; ++run) {
        gutterOn.push_back(timed([&] { gutter.SetCells(kGutterCells); }));
        gutterOff.push_back(timed([&] { gutter.SetCells(0); }));
        gutter.SetCells(kGutterCells);  // the rest with the gutter shown, as the harder case
        QCoreApplication::processEvents();
        resize.push_back(timed([&] { pane.resize(run % 2 ? 900 : 760, 600); }));
        toHome.push_back(timed([&] { SendKey(&pane, Qt::Key_Home, Qt::ControlModifier); }));
        pageDown.push_back(timed([&] { SendKey(&pane, Qt::Key_PageDown, Qt::NoModifier); }));
        toEnd.push_back(timed([&] { SendKey(&pane, Qt::Key_End, Qt::ControlModifier); }));
        // A drag of the handle from the end up to the top in ten moves, and back down.
        const QRect handle = HandleOf(bar);
        QPoint at = handle.center();
        SendMouse(bar, QEvent::MouseButtonPress, at);
        const int travel = handle.center().y() - handle.height() / 2;
        for (int move = 0; move < 20; ++move) {
            at.setY(at.y() + (move < 10 ? -travel / 10 : travel / 10));
            const pane::TextPane::Offset top = pane.TopRow();
            drag.push_back(timed([&] { SendMouse(bar, QEvent::MouseMove, at); }));
            dragMoved += pane.TopRow() != top;
        }
        SendMouse(bar, QEvent::MouseButtonRelease, at);
        SendKey(&pane, Qt::Key_End, Qt::ControlModifier);
        gutter.SetCells(0);
        QCoreApplication::processEvents();
    }

    std::printf("(a) find window, the whole pane, the text only in its last line (%s):\n",
                foundAtEnd ? "found once, at the end" : "NOT found as expected");
    PrintFigures("longest stall of the event loop", findStalls, "at most 16 ms");
    PrintFigures("time to the end of the search", findTimes, "beside the window");
    std::printf("(b) Copy as text of %.0f MB (%s):\n", double(copyBytes) / 1048576.0,
                copied ? "the clipboard holds all of it" : "NOT all in the clipboard");
    PrintFigures("longest stall of the event loop", copyStalls, "at most 100 ms");
    PrintFigures("time until the clipboard holds it", copyTimes, "beside the window");
    std::printf("(c) with the repaint, at %.0f MB:\n", double(pane.Length()) / 1048576.0);
    PrintFigures("arrival-time gutter on", gutterOn, "at most 16 ms");
    PrintFigures("arrival-time gutter off", gutterOff, "at most 16 ms");
    PrintFigures("resize (760 <-> 900 wide)", resize, "at most 16 ms");
    PrintFigures("Page Down", pageDown, "at most 16 ms");
    PrintFigures("Ctrl+End", toEnd, "at most 16 ms");
    PrintFigures("Ctrl+Home", toHome, "at most 16 ms");
    PrintFigures("scroll-bar drag, each move", drag, "at most 16 ms");
    std::printf("  (%d of the %zu moves of the drag moved the view)\n", dragMoved, drag.size());
    PrintFigures("(the probe idle, 0.5 s: its own noise)", idle, "for scale");
    // Printed before the sanitizers' checks at exit, which leave without flushing.
    std::fflush(stdout);
    return foundAtEnd && copied ? 0 : 1;
}
