// Appends device-like data to a shown pane in 4000-byte chunks, with repaints as a user sees them,
// and prints the rate, how it holds as the pane grows, the memory per byte held, and how long the
// operations a user does on a full pane take. The same data goes to QPlainTextEdit for scale.
//
// The hex view is the same pane showing hex rows; on a full pane the bench also times switching
// between the views and a find over the whole store, as the find window runs it beside the window.
//
// The data may be UTF-8 (shapes lines-utf8, nobreak-utf8), read by a pane set to UTF-8, or the
// GB18030 data read by a pane set to Latin-1 (lines-latin1, nobreak-latin1). On a full pane the
// bench also times switching the encoding and back, with the repaint, ten times each.
//
// The shape "zeros" is a device that sends nothing but byte 0 (a line held low): the text view
// shows nothing of it, the hex view all of it.
//
// "colours" appends coloured log lines (bench::ColouredLog) to the text pane with ANSI colours off
// and on, in turn, a number of times, and prints the medians and spreads of the rates and of the
// longest stall (one append with the event loop's work after it, paints included), and the time
// of turning the colours on and off on the full pane.
//
//   pane_bench textpane|hexpane|plaintextedit lines|nobreak[-utf8|-latin1]|zeros <megabytes>
//              [seconds]
//   pane_bench colours <megabytes> [runs] [long]
//
// With "long", the coloured log comes in lines of some hundreds of KiB, unwrapped, the view
// scrolled to the middle of the last line, and the bench also times switching the encoding on
// the full pane with colours on.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "benchdata.h"
#include "pane/search.h"
#include "pane/textpane.h"

namespace {

double Now(const QElapsedTimer& clock) {
    return clock.nsecsElapsed() / 1e9;
}

// One pane under test, whichever it is.
class Target {
public:
    // The run holds its pane through a std::unique_ptr<Target>, so this must stay virtual for the
    // derived widget to be destroyed properly.
    virtual ~Target() = default;
    virtual QWidget* Widget() = 0;
    virtual void Append(const QByteArray& chunk) = 0;
    virtual void FollowEnd() = 0;
    virtual void ScrollTo(double fraction) = 0;
    virtual void SelectAll() = 0;
    virtual void Clear() = 0;
    // Null means the target has no hex view or byte store; main then leaves out the view switching
    // and the find.
    virtual pane::TextPane* Pane() { return nullptr; }
};

class PaneTarget : public Target {
public:
    explicit PaneTarget(bool hex) {
        pane_.SetWordWrap(true);
        pane_.SetHexView(hex);
    }
    pane::TextPane* Pane() override { return &pane_; }
    QWidget* Widget() override { return &pane_; }
    void Append(const QByteArray& chunk) override { pane_.Append(chunk); }
    void FollowEnd() override { pane_.CaretToEnd(); }
    void ScrollTo(double fraction) override {
        QScrollBar* bar = pane_.verticalScrollBar();
        // The fraction runs from 0 to 1 over the scroll range and is cut to a whole step: with a
        // maximum of 1000, 0.25 gives 250.
        bar->setValue(int(bar->maximum() * fraction));
    }
    void SelectAll() override { pane_.SelectAll(); }
    void Clear() override { pane_.Clear(); }

private:
    pane::TextPane pane_;
};

class PlainTextTarget : public Target {
public:
    PlainTextTarget() {
        edit_.setReadOnly(true);
        // Wraps at the widget's width, so that both kinds of target have wrapping work to do on
        // append and resize.
        edit_.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    }
    QWidget* Widget() override { return &edit_; }
    void Append(const QByteArray& chunk) override {
        // A cursor of its own on the document inserts at the end whatever the widget's visible
        // cursor or selection is; read-only mode stops only the user's edits. The view itself
        // moves in FollowEnd.
        QTextCursor cursor(edit_.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(decoder_.decode(chunk));
    }
    void FollowEnd() override { edit_.moveCursor(QTextCursor::End); }
    void ScrollTo(double fraction) override {
        QScrollBar* bar = edit_.verticalScrollBar();
        bar->setValue(int(bar->maximum() * fraction));
    }
    void SelectAll() override { edit_.selectAll(); }
    void Clear() override { edit_.clear(); }

private:
    QPlainTextEdit edit_;
    // Kept as a member because decoding carries state: a multi-byte character cut by a chunk
    // boundary is completed by the next Append. A new decoder for each chunk would break such
    // characters.
    QStringDecoder decoder_{"GB18030"};
};

// How long one operation takes, with the repaint it causes, in milliseconds.
template <class Operation>
double Timed(QWidget* widget, Operation operation) {
    QElapsedTimer clock;
    clock.start();
    operation();
    // Events the operation posted are handled first, then repaint() paints at once instead of
    // queueing, so both costs fall inside the measured time.
    QCoreApplication::processEvents();
    widget->repaint();
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

// Appends the data to a shown pane until it holds the size; the MB/s and the longest stall in ms.
struct Drain {
    double rate;
    double stall;
};
Drain DrainInto(pane::TextPane& pane, const QByteArray& data, qint64 target) {
    QElapsedTimer clock;
    clock.start();
    qint64 appended = 0;
    qint64 offset = 0;
    double stall = 0;
    while (appended < target) {
        const double before = Now(clock);
        const qint64 size = std::min<qint64>(4000, target - appended);
        QByteArray chunk;
        while (chunk.size() < size) {
            const qint64 take = std::min<qint64>(size - chunk.size(), data.size() - offset);
            chunk += data.mid(offset, take);
            offset = (offset + take) % data.size();
        }
        pane.Append(chunk);
        pane.CaretToEnd();
        appended += size;
        QCoreApplication::processEvents();
        stall = std::max(stall, (Now(clock) - before) * 1e3);
    }
    QCoreApplication::processEvents();
    return {appended / 1048576.0 / Now(clock), stall};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::pair<double, double> Spread(const std::vector<double>& values) {
    return {*std::min_element(values.begin(), values.end()),
            *std::max_element(values.begin(), values.end())};
}

// Long lines of the coloured log: eight times the log to a line, its line breaks become runs of
// byte 0, so that each line runs on past several anchors.
QByteArray LongColouredLines() {
    QByteArray line = bench::ColouredLog().replace("\r\n", QByteArray("\0\0\0 ", 4));
    QByteArray lines;
    for (int i = 0; i < 8; ++i)
        lines += line;
    return lines + "\r\n";
}

int Colours(qint64 target, int runs, bool longLines) {
    const QByteArray log = longLines ? LongColouredLines() : bench::ColouredLog();
    qint64 inSequences = 0;
    for (qsizetype at = log.indexOf('\x1B'); at >= 0; at = log.indexOf('\x1B', at + 1))
        inSequences += log.indexOf('m', at) - at + 1;
    std::printf("coloured log lines: %.0f %% of the bytes in SGR sequences, %lld MB a run\n",
                100.0 * inSequences / log.size(), static_cast<long long>(target >> 20));
    {
        // The index alone, as the pane feeds it: a store filled in batches, the index timed.
        pane::ByteStore store;
        pane::ColourIndex index;
        QElapsedTimer feeding;
        qint64 nanoseconds = 0;
        for (qint64 appended = 0; appended < target; appended += log.size()) {
            for (qsizetype at = 0; at < log.size(); at += 4000) {
                const pane::ByteStore::AppendResult stored = store.Append(log.mid(at, 4000));
                feeding.start();
                index.Feed(store, stored.begin, stored.end);
                nanoseconds += feeding.nsecsElapsed();
            }
        }
        std::printf("  the colour index alone reads %.0f MB/s\n",
                    store.Size() / 1048576.0 / (nanoseconds / 1e9));
    }
    std::vector<double> rates[2];
    std::vector<double> stalls[2];
    std::vector<double> ratios;
    std::vector<double> switchOn;
    std::vector<double> switchOff;
    std::vector<double> empty;
    std::vector<double> encodings;
    double indexBytes = 0;
    for (int run = 0; run < runs; ++run) {
        for (int on = 0; on < 2; ++on) {
            pane::TextPane pane;
            pane.SetWordWrap(!longLines);
            pane.SetAnsiColours(on == 1);
            pane.resize(640, 400);
            pane.show();
            QCoreApplication::processEvents();
            const Drain drain = DrainInto(pane, log, target);
            rates[on].push_back(drain.rate);
            stalls[on].push_back(drain.stall);
            if (on == 1) {
                if (longLines) {
                    // In view: the middle of the last line's columns, past its anchors.
                    QScrollBar* bar = pane.horizontalScrollBar();
                    bar->setValue(bar->maximum() / 2);
                    for (const auto chosen : {encoding::Encoding::Utf8, encoding::Encoding::Latin1,
                                              encoding::Encoding::Gb18030})
                        encodings.push_back(Timed(&pane, [&] { pane.SetEncoding(chosen); }));
                }
                switchOff.push_back(Timed(&pane, [&] { pane.SetAnsiColours(false); }));
                switchOn.push_back(Timed(&pane, [&] { pane.SetAnsiColours(true); }));
                indexBytes = double(pane.Colouring().MemoryBytes()) / double(pane.Length());
                empty.push_back(Timed(&pane, [&] { pane.Clear(); }));
            }
        }
        ratios.push_back(rates[1].back() / rates[0].back());
    }
    const char* names[2] = {"colours off", "colours on "};
    for (int on = 0; on < 2; ++on) {
        const auto [low, high] = Spread(rates[on]);
        const auto [stallLow, stallHigh] = Spread(stalls[on]);
        std::printf(
            "  %s: %.1f MB/s median (%.1f-%.1f over %d runs); longest stall %.1f ms median "
            "(%.1f-%.1f)\n",
            names[on], Median(rates[on]), low, high, runs, Median(stalls[on]), stallLow, stallHigh);
    }
    const auto [ratioLow, ratioHigh] = Spread(ratios);
    std::printf("  on / off: %.0f %% median (%.0f-%.0f %%)\n", 100 * Median(ratios), 100 * ratioLow,
                100 * ratioHigh);
    const auto [onLow, onHigh] = Spread(switchOn);
    const auto [offLow, offHigh] = Spread(switchOff);
    std::printf(
        "  on the full pane, with repaint: colours off %.1f ms median (%.1f-%.1f), on again "
        "%.1f ms median (%.1f-%.1f)\n",
        Median(switchOff), offLow, offHigh, Median(switchOn), onLow, onHigh);
    if (!encodings.empty()) {
        const auto [low, high] = Spread(encodings);
        std::printf("  switching the encoding, colours on: %.1f ms median (%.1f-%.1f over %zu)\n",
                    Median(encodings), low, high, encodings.size());
    }
    const auto [emptyLow, emptyHigh] = Spread(empty);
    std::printf(
        "  emptying the full coloured pane %.1f ms median (%.1f-%.1f); the colour index "
        "holds %.2f bytes per byte\n",
        Median(empty), emptyLow, emptyHigh, indexBytes);
    return 0;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "colours")
        return Colours(QByteArray(argv[2]).toLongLong() << 20,
                       argc > 3 ? QByteArray(argv[3]).toInt() : 5,
                       argc > 4 && QByteArray(argv[4]) == "long");
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s textpane|plaintextedit lines|nobreak MB [seconds]\n",
                     argv[0]);
        return 2;
    }
    const QByteArray kind = argv[1];
    const bool lines = QByteArray(argv[2]).startsWith("lines");
    const bool utf8 = QByteArray(argv[2]).endsWith("-utf8");
    const bool latin1 = QByteArray(argv[2]).endsWith("-latin1");
    const qint64 target = QByteArray(argv[3]).toLongLong() << 20;
    const double limit = argc > 4 ? QByteArray(argv[4]).toDouble() : 1e9;

    std::unique_ptr<Target> pane;
    if (kind == "textpane" || kind == "hexpane")
        pane = std::make_unique<PaneTarget>(kind == "hexpane");
    else
        pane = std::make_unique<PlainTextTarget>();
    if (utf8 && pane->Pane())
        pane->Pane()->SetEncoding(encoding::Encoding::Utf8);
    if (latin1 && pane->Pane())
        pane->Pane()->SetEncoding(encoding::Encoding::Latin1);
    QWidget* widget = pane->Widget();
    widget->resize(640, 400);
    widget->show();
    QCoreApplication::processEvents();

    const QByteArray pattern =
        QByteArray(argv[2]) == "zeros" ? QByteArray(4096, '\0') : bench::Pattern(lines, utf8);
    const qint64 base = bench::MemoryField("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    qint64 appended = 0;
    qint64 offset = 0;
    double tenthStart = 0;
    std::vector<double> tenths;  // seconds each tenth of the data took
    while (appended < target && Now(clock) < limit) {
        const qint64 size = std::min<qint64>(4000, target - appended);
        QByteArray chunk;
        while (chunk.size() < size) {
            const qint64 take = std::min<qint64>(size - chunk.size(), pattern.size() - offset);
            chunk += pattern.mid(offset, take);
            offset = (offset + take) % pattern.size();
        }
        pane->Append(chunk);
        pane->FollowEnd();
        appended += size;
        // Serve the event loop as a running program does: timers, repaints.
        QCoreApplication::processEvents();
        if (appended * 10 / target != (appended - size) * 10 / target) {
            tenths.push_back(Now(clock) - tenthStart);
            tenthStart = Now(clock);
        }
    }
    QCoreApplication::processEvents();
    const double seconds = Now(clock);
    const qint64 peak = bench::MemoryField("VmHWM:");
    const double megabytes = appended / 1048576.0;

    std::printf("%s %s: %.1f MB in %.2f s: %.1f MB/s", kind.constData(), argv[2], megabytes,
                seconds, megabytes / seconds);
    if (tenths.size() == 10)
        std::printf("; first tenth %.1f MB/s, last tenth %.1f MB/s (%.0f%%)",
                    megabytes / 10 / tenths.front(), megabytes / 10 / tenths.back(),
                    100.0 * tenths.front() / tenths.back());
    else
        std::printf("; stopped at the time limit");
    std::printf("; memory %.2f bytes per byte held (peak %.0f MB over a base of %.0f MB)\n",
                double(peak - base) / appended, peak / 1048576.0, base / 1048576.0);

    QRandomGenerator random(1);
    double scroll = 0;
    for (int i = 0; i < 20; ++i)
        scroll = std::max(scroll, Timed(widget, [&] { pane->ScrollTo(random.generateDouble()); }));
    double resize = 0;
    for (int width : {500, 800, 640})
        resize = std::max(resize, Timed(widget, [&] { widget->resize(width, 400); }));
    const double selectAll = Timed(widget, [&] { pane->SelectAll(); });
    std::unique_ptr<QByteArray> findTimes;
    if (pane::TextPane* textPane = pane->Pane()) {
        const bool hex = textPane->HexView();
        const double toOther = Timed(widget, [&] { textPane->SetHexView(!hex); });
        const double back = Timed(widget, [&] { textPane->SetHexView(hex); });
        findTimes = std::make_unique<QByteArray>(
            QString::asprintf("  switch to the %s view %.1f ms and back %.1f ms;",
                              hex ? "text" : "hex", toOther, back)
                .toUtf8());
        // Another encoding and back, at the end and in the middle of the pane.
        const encoding::Encoding own = textPane->TextEncoding();
        const encoding::Encoding other = own == encoding::Encoding::Gb18030
                                             ? encoding::Encoding::Utf8
                                             : encoding::Encoding::Gb18030;
        std::vector<double> switches;
        for (int i = 0; i < 10; ++i) {
            if (i == 5)
                pane->ScrollTo(0.5);
            switches.push_back(Timed(widget, [&] { textPane->SetEncoding(other); }));
            switches.push_back(Timed(widget, [&] { textPane->SetEncoding(own); }));
        }
        std::sort(switches.begin(), switches.end());
        *findTimes +=
            QString::asprintf(" switch the encoding: median %.2f ms (%.2f to %.2f ms over %zu);",
                              (switches[9] + switches[10]) / 2, switches.front(), switches.back(),
                              switches.size())
                .toUtf8();
        const pane::ByteStore::StoredBytes bytes = textPane->Text().Snapshot();
        for (const QByteArray& wanted : {QByteArray("\x1B[9z"), QByteArray("12")}) {
            QElapsedTimer findClock;
            findClock.start();
            std::uint64_t matches = 0;
            pane::FindMatches(
                bytes, 0, wanted, [&](pane::ByteStore::Offset) { ++matches; }, nullptr, own);
            *findTimes += QString::asprintf(" find \"%s\" over %.0f MB %.0f ms (%llu matches);",
                                            wanted.constData(), bytes.Size() / 1048576.0,
                                            findClock.nsecsElapsed() / 1e6,
                                            static_cast<unsigned long long>(matches))
                              .toUtf8();
        }
        *findTimes += " (the find runs beside the window)\n";
    }
    const double clear = Timed(widget, [&] { pane->Clear(); });
    std::printf(
        "  on the full pane, with repaint: scroll %.1f ms, resize %.1f ms, select all %.1f ms, "
        "empty %.1f ms (a frame is 16.7 ms)\n",
        scroll, resize, selectAll, clear);
    if (findTimes)
        std::printf("%s", findTimes->constData());
    return 0;
}
