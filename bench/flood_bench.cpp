// Floods the receive pane of the real window through a pseudo-terminal and prints what a user
// would feel: MB/s drained into the pane (overall, first and last tenth), the longest stall of
// the window's event loop, memory per byte held, and, at 115200 baud, the delay from a byte's
// write to the first repaint that shows it. With "gutter" the panes show their arrival times; with
// "record" every byte is also recorded into a file, and the delay run measures the time from a
// byte's write to its being in the file.
//
//   flood_bench lines|nobreak <megabytes> [gutter|record]
//   flood_bench delay <seconds> [record]
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/mainwindow.h"
#include "app/recording.h"
#include "benchdata.h"
#include "pane/textpane.h"
#include "platform/application.h"

namespace {

void WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count > 0) {
            data += count;
            size -= count;
        } else if (errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, 100);
        } else if (errno != EINTR) {
            return;
        }
    }
}

// The window over a temporary folder whose settings map COM1 to the slave of a pty.
struct Setup {
    Setup() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        platform::SetProgramPath(folder.path() + QStringLiteral("/comterm"));
        QFile settings(folder.path() + QStringLiteral("/comterm.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write(
                QByteArray("[serial port]\r\nBaud=12\r\nDataBits=4\r\n[port devices]\r\nCOM1=") +
                ::ptsname(master) + "\r\n");
        settings.close();
        form = std::make_unique<TMainForm>();
        form->show();
        form->ConfigPort->click();
        if (form->PortHandle < 0) {
            std::fprintf(stderr, "the port did not open\n");
            std::exit(1);
        }
    }
    ~Setup() { ::close(master); }
    // The arrival times shown, or a recording of the line's bytes running, as a user would have.
    void Add(const QByteArray& option) {
        if (option == "gutter")
            form->ShowArrivalTimes->trigger();
        if (option == "record") {
            QString reason;
            form->Recording =
                Recorder::Start(RecordingPath(), Recorder::Form::LineBytes, false, {}, &reason);
            if (!form->Recording) {
                std::fprintf(stderr, "no recording: %s\n", qPrintable(reason));
                std::exit(1);
            }
        }
    }
    QString RecordingPath() const { return folder.path() + QStringLiteral("/recording.ser"); }
    QTemporaryDir folder;
    int master = -1;
    std::unique_ptr<TMainForm> form;
};

// Records the longest gap between turns of the event loop, from a 1 ms timer.
struct StallMeter {
    StallMeter() {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(1);
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

int Flood(bool lines, qint64 target, const QByteArray& option) {
    Setup setup;
    setup.Add(option);
    pane::TextPane* receive = setup.form->Receive;
    const qint64 base = bench::MemoryField("VmRSS:");
    const QByteArray pattern = bench::Pattern(lines);
    std::thread device([&] {
        for (qint64 sent = 0; sent < target;) {
            const qint64 size = std::min<qint64>(pattern.size(), target - sent);
            WriteAll(setup.master, pattern.constData(), size);
            sent += size;
        }
    });
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> tenthEnds;
    while (qint64(receive->Length()) < target) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        while (qint64(tenthEnds.size()) < 10 &&
               qint64(receive->Length()) >= target * qint64(tenthEnds.size() + 1) / 10)
            tenthEnds.push_back(clock.nsecsElapsed() / 1e9);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    device.join();
    const double megabytes = target / 1048576.0;
    const double firstTenth = tenthEnds[0];
    const double lastTenth = tenthEnds[9] - tenthEnds[8];
    std::printf(
        "flood %s%s%s: %.0f MB drained into the pane in %.2f s: %.1f MB/s; first tenth %.1f "
        "MB/s, last tenth %.1f MB/s; longest event-loop stall %.1f ms; memory %.2f bytes "
        "per byte held\n",
        lines ? "lines" : "nobreak", option.isEmpty() ? "" : " with ", option.constData(),
        megabytes, seconds, megabytes / seconds, megabytes / 10 / firstTenth,
        megabytes / 10 / lastTenth, stalls.longest / 1e6,
        double(bench::MemoryField("VmHWM:") - base) / target);
    QElapsedTimer closing;
    closing.start();
    setup.form->close();
    std::printf("  closing the window with the port open: %.1f ms\n", closing.nsecsElapsed() / 1e6);
    return 0;
}

// Paced like a 115200-baud line (11520 bytes a second); the delay of every byte is the time
// from its write to the first repaint of the pane after it was appended.
int Delay(double seconds, const QByteArray& option) {
    Setup setup;
    setup.Add(option);
    const bool recording = option == "record";
    const QByteArray recordingPath = QFile::encodeName(setup.RecordingPath());
    pane::TextPane* receive = setup.form->Receive;
    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    std::vector<qint64> written;  // the time each byte was written
    std::atomic<bool> running{true};
    std::thread device([&] {
        const QByteArray pattern = bench::Pattern(true);
        for (qint64 i = 0; running; ++i) {
            const qint64 due = i * 1000000000LL / 11520;
            while (clock.nsecsElapsed() < due)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            {
                std::lock_guard<std::mutex> lock(mutex);
                written.push_back(clock.nsecsElapsed());
            }
            WriteAll(setup.master, pattern.constData() + i % pattern.size(), 1);
        }
    });
    std::vector<double> delays;
    qint64 shown = 0;
    // With a recording, the delay is to the first look at the file that finds the byte in it.
    std::vector<double> fileDelays;
    std::thread fileWatch([&] {
        qint64 inFile = 0;
        while (recording && running) {
            struct stat status {};
            if (::stat(recordingPath.constData(), &status) == 0 && status.st_size > inFile) {
                const qint64 now = clock.nsecsElapsed();
                std::lock_guard<std::mutex> lock(mutex);
                for (; inFile < status.st_size && inFile < qint64(written.size()); ++inFile)
                    fileDelays.push_back((now - written[inFile]) / 1e6);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 length = receive->Length();
        std::lock_guard<std::mutex> lock(mutex);
        for (; shown < length && shown < qint64(written.size()); ++shown)
            delays.push_back((now - written[shown]) / 1e6);
    };
    receive->viewport()->installEventFilter(&watch);
    StallMeter stalls;
    while (clock.nsecsElapsed() < seconds * 1e9)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    running = false;
    device.join();
    fileWatch.join();
    std::sort(delays.begin(), delays.end());
    std::sort(fileDelays.begin(), fileDelays.end());
    if (!fileDelays.empty())
        std::printf(
            "write to file at 115200 baud: %zu bytes, median %.2f ms, 99th percentile %.2f "
            "ms, longest %.2f ms\n",
            fileDelays.size(), fileDelays[fileDelays.size() / 2],
            fileDelays[fileDelays.size() * 99 / 100], fileDelays.back());
    if (delays.empty()) {
        std::printf("delay: nothing was shown\n");
        return 1;
    }
    std::printf(
        "delay at 115200 baud: %zu bytes, write to display median %.1f ms, 99th "
        "percentile %.1f ms, longest %.1f ms; longest event-loop stall %.1f ms\n",
        delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back(),
        stalls.longest / 1e6);
    setup.form->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s lines|nobreak MB [gutter|record] | delay seconds [record]\n",
                     argv[0]);
        return 2;
    }
    const QByteArray mode = argv[1];
    const QByteArray option = argc == 4 ? QByteArray(argv[3]) : QByteArray();
    if (mode == "delay")
        return Delay(QByteArray(argv[2]).toDouble(), option);
    return Flood(mode == "lines", QByteArray(argv[2]).toLongLong() << 20, option);
}
