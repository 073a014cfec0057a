// Floods the receive pane of the real window through a pseudo-terminal and prints what a user
// would feel, beside a plain reader of the same kind of line (a thread that reads and drops the
// bytes): MB/s drained into the pane as a share of the plain reader's (overall, first and last
// tenth), the longest stall of the window's event loop, and memory per byte held. At 115200 baud
// in small writes: the process's CPU, the delay from a byte's write to the first paint of the pane
// that paints it, and, once the line is quiet, the timers that still run.
//
// With "gutter" the panes show their arrival times; with "record" every byte is also recorded into
// a file, and the trickle measures the time from a byte's write to its being in the file.
//
//   flood_bench lines|nobreak <megabytes> [gutter|record]
//   flood_bench trickle <seconds> [record]
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/mainwindow.h"
#include "app/recording.h"
#include "benchdata.h"
#include "pane/textpane.h"
#include "platform/application.h"
#include "platform/serialport.h"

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

// A pty whose slave end is opened as the program opens a port, for the plain reader.
struct PlainLine {
    PlainLine() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        slave =
            platform::OpenSerialDevice(QString::fromLocal8Bit(::ptsname(master)), {115200, 0, 8, 0})
                .fd;
    }
    ~PlainLine() {
        platform::CloseSerialDevice(slave);
        ::close(master);
    }
    int master = -1;
    int slave = -1;
};

// The device's side of a flood: the pattern over and over until the target is written.
void SendPattern(int master, const QByteArray& pattern, qint64 target) {
    for (qint64 sent = 0; sent < target;) {
        const qint64 size = std::min<qint64>(pattern.size(), target - sent);
        WriteAll(master, pattern.constData(), size);
        sent += size;
    }
}

// MB/s of a thread that only reads the line and drops the bytes, in the receiver's way.
double PlainReaderRate(const QByteArray& pattern, qint64 target) {
    PlainLine line;
    QElapsedTimer clock;
    clock.start();
    std::thread device([&] { SendPattern(line.master, pattern, target); });
    std::vector<char> buffer(256 * 1024);
    for (qint64 got = 0; got < target;) {
        pollfd readable{line.slave, POLLIN, 0};
        ::poll(&readable, 1, -1);
        const ssize_t count = ::read(line.slave, buffer.data(), buffer.size());
        if (count > 0)
            got += count;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    device.join();
    return target / 1048576.0 / seconds;
}

int Flood(bool lines, qint64 target, const QByteArray& option) {
    const QByteArray pattern = bench::Pattern(lines);
    const double plain = PlainReaderRate(pattern, target);
    Setup setup;
    setup.Add(option);
    pane::TextPane* receive = setup.form->Receive;
    const qint64 base = bench::MemoryField("VmRSS:");
    std::thread device([&] { SendPattern(setup.master, pattern, target); });
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> tenthEnds;
    while (qint64(receive->Length()) < target) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        while (qint64(tenthEnds.size()) < 10 &&
               qint64(receive->Length()) >= target * qint64(tenthEnds.size() + 1) / 10)
            tenthEnds.push_back(clock.nsecsElapsed() / 1e9);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    device.join();
    const double megabytes = target / 1048576.0;
    const double rate = megabytes / seconds;
    const double firstTenth = tenthEnds[0];
    const double lastTenth = tenthEnds[9] - tenthEnds[8];
    std::printf(
        "flood %s%s%s: %.0f MB drained into the pane in %.2f s: %.1f MB/s, %.0f %% of the plain "
        "reader's %.1f MB/s; first tenth %.1f MB/s, last tenth %.1f MB/s; longest event-loop "
        "stall %.1f ms; memory %.2f bytes per byte held\n",
        lines ? "lines" : "nobreak", option.isEmpty() ? "" : " with ", option.constData(),
        megabytes, seconds, rate, 100 * rate / plain, plain, megabytes / 10 / firstTenth,
        megabytes / 10 / lastTenth, stalls.longest / 1e6,
        double(bench::MemoryField("VmRSS:") - base) / target);
    QElapsedTimer closing;
    closing.start();
    setup.form->close();
    std::printf("  closing the window with the port open: %.1f ms\n", closing.nsecsElapsed() / 1e6);
    return 0;
}

// Serves the event loop, sleeping while there is nothing to do, for the time given.
void RunEventLoopFor(double milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(int(milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Counts the timer events of the main thread, by the class of the object that gets them.
struct TimerCount : QObject {
    std::map<QByteArray, int> byClass;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            QByteArray name = object->metaObject()->className();
            if (!object->objectName().isEmpty())
                name += " " + object->objectName().toUtf8();
            if (object->parent())
                name += QByteArray(" in ") + object->parent()->metaObject()->className() + " " +
                        object->parent()->objectName().toUtf8();
            ++byClass[name];
        }
        return false;
    }
};

// Paced like a 115200-baud UART (11520 bytes a second) handing over at most 64 bytes at a time.
// The delay of every byte is the time from its write to the first paint of the pane that
// painted it. The device's own thread is not counted in the process's CPU.
int Trickle(double seconds, const QByteArray& option) {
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
    std::atomic<double> deviceCpu{0};
    std::thread device([&] {
        const QByteArray pattern = bench::Pattern(true);
        QRandomGenerator random(5);
        qint64 sent = 0;
        while (running) {
            const qint64 size = 1 + random.bounded(64);
            const qint64 due = (sent + size) * 1000000000LL / 11520;
            const qint64 wait = due - clock.nsecsElapsed();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            QByteArray bytes;
            for (qint64 i = 0; i < size; ++i)
                bytes += pattern[(sent + i) % pattern.size()];
            {
                std::lock_guard<std::mutex> lock(mutex);
                written.insert(written.end(), size, clock.nsecsElapsed());
            }
            WriteAll(setup.master, bytes.constData(), size);
            sent += size;
        }
        deviceCpu = ThreadCpuSeconds();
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
    QObject::connect(receive, &pane::TextPane::Painted, receive, [&](qint64 highest) {
        const qint64 now = clock.nsecsElapsed();
        std::lock_guard<std::mutex> lock(mutex);
        for (; shown < highest && shown < qint64(written.size()); ++shown)
            delays.push_back((now - written[shown]) / 1e6);
    });
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    RunEventLoopFor(seconds * 1000);
    running = false;
    device.join();
    fileWatch.join();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - deviceCpu;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    std::sort(delays.begin(), delays.end());
    std::sort(fileDelays.begin(), fileDelays.end());
    if (!fileDelays.empty()) {
        std::printf(
            "write to file at 115200 baud: %zu bytes, median %.2f ms, 99th percentile %.2f ms, "
            "longest %.2f ms\n",
            fileDelays.size(), fileDelays[fileDelays.size() / 2],
            fileDelays[fileDelays.size() * 99 / 100], fileDelays.back());
        setup.form->close();
        return 0;
    }
    if (delays.empty()) {
        std::printf("trickle: nothing was shown\n");
        return 1;
    }
    std::printf(
        "trickle at 115200 baud, writes of 1 to 64 bytes, %.0f s: %zu bytes painted; process CPU "
        "%.2f %% of one core (the device's thread left out); write to paint median %.1f ms, 99th "
        "percentile %.1f ms, longest %.1f ms\n",
        elapsed, delays.size(), 100 * cpu / elapsed, delays[delays.size() / 2],
        delays[delays.size() * 99 / 100], delays.back());

    // The line is quiet: which timers still run on the main thread.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    TimerCount timers;
    qApp->installEventFilter(&timers);
    const double idleCpuBefore = CpuSeconds(RUSAGE_SELF);
    RunEventLoopFor(3000);
    const double idleCpu = CpuSeconds(RUSAGE_SELF) - idleCpuBefore;
    qApp->removeEventFilter(&timers);
    std::printf("  idle with the port open, 3 s: process CPU %.2f %% of one core; timer events:",
                100 * idleCpu / 3);
    if (timers.byClass.empty())
        std::printf(" none");
    for (const auto& [className, count] : timers.byClass)
        std::printf(" [%s] %d", className.constData(), count);
    std::printf("\n");
    setup.form->close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: %s lines|nobreak MB [gutter|record] | trickle seconds [record]\n",
                     argv[0]);
        return 2;
    }
    const QByteArray mode = argv[1];
    const QByteArray option = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    if (mode == "trickle")
        return Trickle(QByteArray(argv[2]).toDouble(), option);
    return Flood(mode == "lines", QByteArray(argv[2]).toLongLong() << 20, option);
}
