// A soak of the receive pane: pushes gigabytes of 80-column lines, stamped with read times as the
// port stamps them, through a shown pane at full speed, with the history budget as the program
// sets it (256 MB unless given), and prints:
// - the rate, and anonymous resident memory (RssAnon of /proc/self/status) as it goes, its highest
//   and at the end; what the history holds in memory and on disk;
// - whether the bytes that Save Received Data writes of the whole pane (the same pieces, hashed
//   instead of written, so that the soak needs no second copy on disk) equal the input (SHA-1);
// - scrolling to the top (Ctrl+Home and the paint), a find of a text in the first MB (to the match
//   and its paint) and a switch to the hex view and back (with the paint), 5 times each: median,
//   lowest and highest;
// - the files left open in the history folder once the pane is gone.
//
//   history_bench <gigabytes> [budget in MB]
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchdata.h"
#include "pane/search.h"
#include "pane/spill.h"
#include "pane/textpane.h"
#include "platform/spillfile.h"

namespace {

constexpr int kLineBytes = bench::kNumberedLineBytes;
constexpr int kLinesPerBatch = 8192;
const char kMark[] = "FIRST-MB-MARK";  // line 5000 holds it, no other line

long Kilobytes(const char* field) {
    return long(bench::MemoryField(field) / 1024);
}

struct Spread {
    double median, low, high;
};
Spread Of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}
void PrintSpread(const char* what, const std::vector<double>& ms) {
    const Spread s = Of(ms);
    std::printf("%-34s median %7.2f ms  (lowest %.2f, highest %.2f; in order:", what, s.median,
                s.low, s.high);
    for (double value : ms)
        std::printf(" %.2f", value);
    std::printf(")\n");
}

void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

int FilesOpenIn(const std::string& folder) {
    int count = 0;
    const QString fds = QStringLiteral("/proc/self/fd");
    for (const QString& fd :
         QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        char target[4096];
        const ssize_t length =
            ::readlink((fds + '/' + fd).toLocal8Bit().constData(), target, sizeof target);
        if (length > 0 && std::string(target, length).rfind(folder + "/", 0) == 0)
            ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: history_bench <gigabytes> [budget in MB]\n");
        return 2;
    }
    QApplication application(argc, argv);
    const double gigabytes = std::atof(argv[1]);
    if (argc > 2)
        pane::history::SetBudget(std::uint64_t(std::atoll(argv[2])) << 20);
    const unsigned long long batches =
        static_cast<unsigned long long>(gigabytes * 1e9 / (kLinesPerBatch * kLineBytes)) + 1;
    std::printf("history_bench: %.2f GB of 80-column lines, budget %llu MB, folder %s\n",
                batches * double(kLinesPerBatch * kLineBytes) / 1e9,
                static_cast<unsigned long long>(pane::history::Budget() >> 20),
                platform::SpillFolder().c_str());

    auto pane = std::make_unique<pane::TextPane>();
    pane->resize(900, 600);
    pane->SetWordWrap(true);
    pane->show();
    QCoreApplication::processEvents();

    QCryptographicHash input(QCryptographicHash::Sha1);
    QByteArray batch;
    std::vector<pane::TextPane::Offset> places;
    std::vector<std::int64_t> times;
    std::int64_t now = 1'700'000'000'000'000;
    long highestRss = 0;
    QElapsedTimer clock;
    clock.start();
    for (unsigned long long b = 0; b < batches; ++b) {
        bench::NumberedLines(batch, b * kLinesPerBatch, kLinesPerBatch, 5000, kMark);
        input.addData(batch);
        // Reads of 4 KiB, as a flooded port returns them, a microsecond apart.
        places.clear();
        times.clear();
        for (qsizetype at = 0; at < batch.size(); at += 4096) {
            places.push_back(pane::TextPane::Offset(at));
            times.push_back(now++);
        }
        pane->Append(batch, places, times);
        pane->CaretToEnd();
        QCoreApplication::processEvents();
        if (b % 512 == 0) {
            const long rss = Kilobytes("RssAnon:");
            highestRss = std::max(highestRss, rss);
            std::printf("  %6.2f GB  %6.1f s  RssAnon %5ld MB  history in memory %5llu MB\n",
                        double(pane->Length()) / 1e9, clock.elapsed() / 1e3, rss / 1024,
                        static_cast<unsigned long long>(pane::history::Held() >> 20));
            std::fflush(stdout);
        }
    }
    const double seconds = clock.elapsed() / 1e3;
    const long endRss = Kilobytes("RssAnon:");
    highestRss = std::max(highestRss, endRss);
    const pane::ByteStore& text = pane->Text();
    std::printf("pushed %.2f GB in %.1f s: %.0f MB/s\n", double(pane->Length()) / 1e9, seconds,
                double(pane->Length()) / 1e6 / seconds);
    std::printf(
        "RssAnon at the end %ld MB, highest seen %ld MB (VmHWM %ld MB, file pages "
        "included)\n",
        endRss / 1024, highestRss / 1024, Kilobytes("VmHWM:") / 1024);
    std::printf(
        "history in memory %llu MB; bytes on disk %.2f GB; dropped %llu bytes; lines %llu\n",
        static_cast<unsigned long long>(pane::history::Held() >> 20),
        double(text.BytesOnDisk()) / 1e9, static_cast<unsigned long long>(text.DroppedBytes()),
        static_cast<unsigned long long>(text.LineCount()));

    // What Save Received Data writes of the whole pane.
    clock.restart();
    QCryptographicHash saved(QCryptographicHash::Sha1);
    text.ForEachPiece(0, text.Size(), [&saved](const char* data, std::size_t length) {
        saved.addData(QByteArrayView(data, qsizetype(length)));
    });
    const bool same = saved.result() == input.result();
    std::printf("save of the whole pane: sha1 %s, input sha1 %s: %s (%.1f s to read)\n",
                saved.result().toHex().left(16).constData(),
                input.result().toHex().left(16).constData(), same ? "equal" : "DIFFERENT",
                clock.elapsed() / 1e3);

    std::vector<double> top, find, hex, back;
    for (int run = 0; run < 5; ++run) {
        Key(pane.get(), Qt::Key_End, Qt::ControlModifier);
        pane->viewport()->repaint();
        QCoreApplication::processEvents();
        clock.restart();
        Key(pane.get(), Qt::Key_Home, Qt::ControlModifier);
        pane->viewport()->repaint();
        top.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();

        Key(pane.get(), Qt::Key_End, Qt::ControlModifier);
        pane->viewport()->repaint();
        QCoreApplication::processEvents();
        clock.restart();
        std::atomic<bool> found{false};
        pane::TextPane::Offset at = 0;
        pane::FindMatches(
            text.Snapshot(), 0, QByteArray(kMark),
            [&](pane::TextPane::Offset start) {
                if (!found.exchange(true))
                    at = start;
            },
            &found);
        pane->ShowSpan(at, at + sizeof kMark - 1);
        pane->viewport()->repaint();
        find.push_back(clock.nsecsElapsed() / 1e6);
        if (!found || pane->SelectedBytes() != QByteArray(kMark))
            std::printf("find: the mark was not found\n");
        QCoreApplication::processEvents();

        clock.restart();
        pane->SetHexView(true);
        pane->viewport()->repaint();
        hex.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        clock.restart();
        pane->SetHexView(false);
        pane->viewport()->repaint();
        back.push_back(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    PrintSpread("scroll to the top (Ctrl+Home)", top);
    PrintSpread("find a text in the first MB", find);
    PrintSpread("switch to hex", hex);
    PrintSpread("switch back to text", back);

    std::string folder = platform::SpillFolder();
    std::printf("files open in %s: %d with the pane, ", folder.c_str(), FilesOpenIn(folder));
    pane.reset();
    std::printf("%d after it is gone\n", FilesOpenIn(folder));
    return same ? 0 : 1;
}
