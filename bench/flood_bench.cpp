// Floods the receive pane of the real window through a pseudo-terminal and prints what a user
// would feel, beside a plain reader of the same kind of line (a thread that reads and drops the
// bytes): MB/s drained into the pane as a share of the plain reader's (overall, first and last
// tenth), the longest stall of the window's event loop, and memory per byte held. At 115200 baud
// in small writes: the process's CPU, the delay from a byte's write to the first paint of the pane
// that paints it, and, once the line is quiet, the timers that still run; then the floor under that
// CPU figure: what waking the threads for each read and frame alone costs on this machine, and what
// Qt's drawing of the painted text alone costs.
//
// With "hidden" the trickle goes into a window that is not shown, which paints nothing: the cost of
// receiving and storing alone. With "gutter" the panes show their arrival times; with "record"
// every byte is also recorded into a file, and the trickle measures the time from a byte's write to
// its being in the file.
//
// "net" floods the window through ser2net, started on loopback to serve the pty raw or with telnet
// and the COM-PORT option, and prints its MB/s as a share of the same flood straight from a pty and
// of what ser2net's raw stream gives a plain reader, in the same run, and the longest event-loop
// stall of each window. ser2net moves 64 bytes at a time unless given a buffer size.
//
// "coloured" floods coloured log lines (bench::ColouredLog, about 30 % of the bytes in SGR
// sequences) into the window with ViewOptions / ANSI Colours off and on, in turn, a number of
// times, and prints the medians and spreads of the MB/s drained and of the longest stall.
//
//   flood_bench lines|nobreak <megabytes> [gutter|record]
//   flood_bench coloured <megabytes> [runs]
//   flood_bench trickle <seconds> [record|hidden]
//   flood_bench net lines|nobreak <megabytes> raw|rfc2217 [ser2net's buffer size]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/mainwindow.h"
#include "benchdata.h"
#include "pane/textpane.h"
#include "platform/application.h"
#include "platform/serialport.h"
#include "platform/thread.h"
#include "ser2net.h"
#include "serial/workers.h"
#include "session/recorder.h"

namespace {

void WriteAll(int fd, const char* data, qsizetype size) {
    bench::WriteAll(fd, data, size);
}

// Serves the event loop, sleeping while there is nothing to do, for the time given.
void RunEventLoopFor(double milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(int(milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves the event loop until the condition holds; false when the time ran out first.
bool ServeEventsUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        RunEventLoopFor(10);
    }
    return true;
}

// How the window reaches the pty that stands for the device.
enum class Route { Direct, Ser2netRaw, Ser2netRfc2217 };

// The master of a new pty, without blocking: the bench is the device on it.
int OpenPtyMaster() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

// Reads from the descriptor until the text has come, serving the event loop meanwhile; ends the
// benchmark if it does not come within 20 s.
void AwaitText(int fd, const QByteArray& text, const char* failure) {
    QByteArray arrived;
    if (!ServeEventsUntil(
            [&] {
                char buffer[64];
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count > 0)
                    arrived.append(buffer, count);
                return arrived.contains(text);
            },
            20000)) {
        std::fprintf(stderr, "%s\n", failure);
        std::exit(1);
    }
}

// The window over a temporary folder whose settings map COM1 to the slave of a pty, or to
// ser2net serving that slave on loopback; the port is open and the line is ready for a flood.
struct Setup {
    explicit Setup(Route route = Route::Direct, int serverBufferSize = 0) {
        master = OpenPtyMaster();
        QByteArray device = ::ptsname(master);
        if (route != Route::Direct) {
            server = std::make_unique<bench::Ser2net>(device, route == Route::Ser2netRfc2217,
                                                      serverBufferSize);
            device = server->Address();
        }
        platform::SetProgramPath(folder.path() + QStringLiteral("/comterm"));
        QFile settings(folder.path() + QStringLiteral("/comterm.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[serial port]\r\nBaud=12\r\nDataBits=4\r\n[port devices]\r\nCOM1=" +
                           device + "\r\n");
        settings.close();
        form = std::make_unique<TMainForm>();
        form->show();
        form->ConfigPort->click();
        // A network port connects in the background.
        if (!ServeEventsUntil([this] { return form->PortHandle >= 0; }, 20000)) {
            std::fprintf(stderr, "the port did not open\n");
            std::exit(1);
        }
        if (route == Route::Ser2netRfc2217 &&
            !ServeEventsUntil(
                [this] {
                    const QString farPort =
                        form->Port->toolTip().section(QLatin1String("far port: "), 1);
                    return !farPort.isEmpty() && !farPort.contains('?');
                },
                20000)) {
            std::fprintf(stderr, "the far port did not answer\n");
            std::exit(1);
        }
        // ser2net opens the device only for a connection, and may drop what the device sent
        // before: a few bytes from the window through to the pty show that the line is up.
        if (route != Route::Direct) {
            form->WriteThread->Send("ready");
            AwaitText(master, "ready", "nothing went through ser2net");
        }
    }
    // The window goes before ser2net, which goes before the device: no connection is lost
    // while the window could still report it.
    ~Setup() {
        form.reset();
        server.reset();
        ::close(master);
    }
    // The arrival times shown, or a recording of the line's bytes running, as a user would have.
    void Add(const QByteArray& option) {
        if (option == "gutter")
            form->ShowArrivalTimes->trigger();
        if (option == "hidden")
            form->hide();
        if (option == "record") {
            QString reason;
            form->Session.Recording =
                Recorder::Start(RecordingPath(), Recorder::Form::LineBytes, false, {}, &reason);
            if (!form->Session.Recording) {
                std::fprintf(stderr, "no recording: %s\n", qPrintable(reason));
                std::exit(1);
            }
        }
    }
    QString RecordingPath() const { return folder.path() + QStringLiteral("/recording.ser"); }
    QTemporaryDir folder;
    int master = -1;
    std::unique_ptr<bench::Ser2net> server;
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
        master = OpenPtyMaster();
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

// MB/s of a thread that only reads ser2net's raw stream of a pty and drops the bytes: what the
// server itself delivers on this machine.
double Ser2netReaderRate(const QByteArray& pattern, qint64 target, int bufferSize) {
    const int master = OpenPtyMaster();
    double rate = 0;
    {
        bench::Ser2net server(::ptsname(master), false, bufferSize);
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server.Port());
        if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "no connection to ser2net\n");
            std::exit(1);
        }
        WriteAll(socket, "ready", 5);
        AwaitText(master, "ready", "nothing went through ser2net");
        QElapsedTimer clock;
        clock.start();
        std::thread device([&] { SendPattern(master, pattern, target); });
        std::vector<char> buffer(256 * 1024);
        for (qint64 got = 0; got < target;) {
            pollfd readable{socket, POLLIN, 0};
            if (::poll(&readable, 1, 30000) == 0) {
                std::fprintf(stderr, "ser2net stopped at %lld of %lld bytes\n",
                             static_cast<long long>(got), static_cast<long long>(target));
                std::exit(1);
            }
            const ssize_t count = ::read(socket, buffer.data(), buffer.size());
            if (count > 0) {
                got += count;
            } else if (count == 0 || errno != EINTR) {
                std::fprintf(stderr, "ser2net ended the connection\n");
                std::exit(1);
            }
        }
        rate = target / 1048576.0 / (clock.nsecsElapsed() / 1e9);
        device.join();
        ::close(socket);
    }
    ::close(master);
    return rate;
}

// How the window drained one flood.
struct Drained {
    double seconds = 0;
    double firstTenthSeconds = 0;
    double lastTenthSeconds = 0;
    qint64 longestStall = 0;  // nanoseconds
};

// The device sends the pattern until the target is written; the window's event loop runs until
// the receive pane holds it all.
Drained Drain(Setup& setup, const QByteArray& pattern, qint64 target) {
    pane::TextPane* receive = setup.form->Receive;
    std::thread device([&] { SendPattern(setup.master, pattern, target); });
    StallMeter stalls;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> tenthEnds;
    qint64 lastLength = 0;
    qint64 lastProgress = 0;
    while (qint64(receive->Length()) < target) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        while (qint64(tenthEnds.size()) < 10 &&
               qint64(receive->Length()) >= target * qint64(tenthEnds.size() + 1) / 10)
            tenthEnds.push_back(clock.nsecsElapsed() / 1e9);
        if (qint64(receive->Length()) != lastLength) {
            lastLength = qint64(receive->Length());
            lastProgress = clock.elapsed();
        } else if (clock.elapsed() - lastProgress > 30000) {
            std::fprintf(stderr, "the flood stopped at %lld of %lld bytes\n",
                         static_cast<long long>(lastLength), static_cast<long long>(target));
            std::exit(1);
        }
    }
    Drained drained;
    drained.seconds = clock.nsecsElapsed() / 1e9;
    device.join();
    drained.firstTenthSeconds = tenthEnds[0];
    drained.lastTenthSeconds = tenthEnds[9] - tenthEnds[8];
    drained.longestStall = stalls.longest;
    return drained;
}

int Flood(bool lines, qint64 target, const QByteArray& option) {
    const QByteArray pattern = bench::Pattern(lines);
    const double plain = PlainReaderRate(pattern, target);
    Setup setup;
    setup.Add(option);
    const qint64 base = bench::MemoryField("VmRSS:");
    const Drained drained = Drain(setup, pattern, target);
    const double megabytes = target / 1048576.0;
    const double rate = megabytes / drained.seconds;
    std::printf(
        "flood %s%s%s: %.0f MB drained into the pane in %.2f s: %.1f MB/s, %.0f %% of the plain "
        "reader's %.1f MB/s; first tenth %.1f MB/s, last tenth %.1f MB/s; longest event-loop "
        "stall %.1f ms; memory %.2f bytes per byte held\n",
        lines ? "lines" : "nobreak", option.isEmpty() ? "" : " with ", option.constData(),
        megabytes, drained.seconds, rate, 100 * rate / plain, plain,
        megabytes / 10 / drained.firstTenthSeconds, megabytes / 10 / drained.lastTenthSeconds,
        drained.longestStall / 1e6, double(bench::MemoryField("VmRSS:") - base) / target);
    QElapsedTimer closing;
    closing.start();
    setup.form->close();
    std::printf("  closing the window with the port open: %.1f ms\n", closing.nsecsElapsed() / 1e6);
    return 0;
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int ColouredFlood(qint64 target, int runs) {
    const QByteArray pattern = bench::ColouredLog();
    std::vector<double> rates[2];
    std::vector<double> stalls[2];
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        for (int on = 0; on < 2; ++on) {
            Setup setup;
            if (on)
                setup.form->AnsiColoursView->trigger();
            const Drained drained = Drain(setup, pattern, target);
            rates[on].push_back(target / 1048576.0 / drained.seconds);
            stalls[on].push_back(drained.longestStall / 1e6);
        }
        ratios.push_back(rates[1].back() / rates[0].back());
    }
    auto spread = [](const std::vector<double>& values) {
        return std::make_pair(*std::min_element(values.begin(), values.end()),
                              *std::max_element(values.begin(), values.end()));
    };
    const char* names[2] = {"colours off", "colours on "};
    std::printf("flood coloured log lines, %lld MB a run, %d runs:\n",
                static_cast<long long>(target >> 20), runs);
    for (int on = 0; on < 2; ++on) {
        const auto [low, high] = spread(rates[on]);
        const auto [stallLow, stallHigh] = spread(stalls[on]);
        std::printf(
            "  %s: %.1f MB/s median (%.1f-%.1f); longest event-loop stall %.1f ms median "
            "(%.1f-%.1f)\n",
            names[on], MedianOf(rates[on]), low, high, MedianOf(stalls[on]), stallLow, stallHigh);
    }
    const auto [low, high] = spread(ratios);
    std::printf("  on / off, run by run: %.0f %% median (%.0f-%.0f %%)\n", 100 * MedianOf(ratios),
                100 * low, 100 * high);
    return 0;
}

// The same flood into the window twice in one run: straight from the pty, then from the pty
// through ser2net on loopback, raw or with telnet and the COM-PORT option; beside it, what
// ser2net's raw stream gives a plain reader.
int NetFlood(bool lines, qint64 target, bool telnet, int bufferSize) {
    const QByteArray pattern = bench::Pattern(lines);
    Drained direct;
    {
        Setup setup;
        direct = Drain(setup, pattern, target);
    }
    const double serverRate = Ser2netReaderRate(pattern, target, bufferSize);
    Setup setup(telnet ? Route::Ser2netRfc2217 : Route::Ser2netRaw, bufferSize);
    const Drained served = Drain(setup, pattern, target);
    const double megabytes = target / 1048576.0;
    const double rate = megabytes / served.seconds;
    const double directRate = megabytes / direct.seconds;
    const QByteArray buffer = bufferSize > 0
                                  ? "dev-to-net-bufsize " + QByteArray::number(bufferSize)
                                  : QByteArray("its default buffer of 64 bytes");
    std::printf(
        "flood %s through ser2net, %s, %s: %.0f MB drained into the pane in %.2f s: %.1f MB/s, "
        "%.0f %% of the %.1f MB/s straight from the pty and %.0f %% of the %.1f MB/s that "
        "ser2net's raw stream gives a plain reader, in this run; longest event-loop stall %.1f ms "
        "(straight from the pty %.1f ms)\n",
        lines ? "lines" : "nobreak", telnet ? "RFC 2217" : "raw TCP", buffer.constData(), megabytes,
        served.seconds, rate, 100 * rate / directRate, directRate, 100 * rate / serverRate,
        serverRate, served.longestStall / 1e6, direct.longestStall / 1e6);
    return 0;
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

// Writes like a 115200-baud UART (11520 bytes a second) handing over at most 64 bytes at a time,
// until told to stop; tells before each write how many bytes it writes. Returns its thread's CPU
// time, which is not the program's.
double PacedDevice(int master, const QElapsedTimer& clock, const std::atomic<bool>& running,
                   const std::function<void(qint64)>& beforeWrite) {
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
        beforeWrite(size);
        WriteAll(master, bytes.constData(), size);
        sent += size;
    }
    return ThreadCpuSeconds();
}

// What the trickle costs a program that does nothing with the bytes: a thread that waits for the
// line and reads it as the receiver does, and hands each read to the main thread, which only
// starts a frame's timer as the pane does. The floor under the trickle's CPU figure: the cost of
// waking two threads for every read a device causes, on this machine.
void TrickleFloor(double seconds) {
    PlainLine line;
    QElapsedTimer clock;
    clock.start();
    std::atomic<bool> running{true};
    std::atomic<double> deviceCpu{0};
    std::thread device(
        [&] { deviceCpu = PacedDevice(line.master, clock, running, [](qint64) {}); });
    QTimer frame;
    frame.setSingleShot(true);
    QObject::connect(&frame, &QTimer::timeout, [] {});
    std::atomic<qint64> reads{0};
    std::thread reader([&] {
        std::vector<char> buffer(256 * 1024);
        while (running) {
            pollfd readable{line.slave, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            if (::read(line.slave, buffer.data(), buffer.size()) > 0) {
                ++reads;
                platform::PostToMainThread([&frame] {
                    if (!frame.isActive())
                        frame.start(16);
                });
            }
        }
    });
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    RunEventLoopFor(seconds * 1000);
    running = false;
    device.join();
    reader.join();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuBefore - deviceCpu;
    const double elapsed = clock.nsecsElapsed() / 1e9;
    std::printf(
        "  the floor under it: reading the same trickle (%.0f reads a second) and waking the main "
        "thread for each read and each frame, doing nothing else, costs %.2f %% of one core\n",
        reads / elapsed, 100 * cpu / elapsed);
    QCoreApplication::processEvents();
}

// What Qt's drawing of the text alone costs: the rows of the painted bytes, as wide as the pane's,
// drawn one call a row into an image of the pane's size, all at once. Less than the pane's own
// painting, which also moves the rows in view, draws a character wider than one cell on its own and
// hands every frame to the window system: a bound under the painting part of the trickle's CPU.
void TextDrawingAlone(const pane::TextPane& receive, qint64 bytes, double seconds) {
    const QByteArray pattern = bench::Pattern(true);
    QByteArray text;
    while (text.size() < bytes)
        text += pattern;
    text.truncate(bytes);
    const QStringList lines =
        QStringDecoder("GB18030").decode(text).operator QString().split(QStringLiteral("\r\n"));
    const int cells = receive.CellsInView();
    QStringList rows;
    for (const QString& line : lines)
        for (qsizetype at = 0; at == 0 || at < line.size(); at += cells)
            rows << line.mid(at, cells);
    QImage image(receive.viewport()->size(), QImage::Format_RGB32);
    const double before = ThreadCpuSeconds();
    {
        QPainter painter(&image);
        painter.setFont(receive.font());
        const int rowHeight = receive.RowHeight();
        const int rowsInView = std::max(1, image.height() / rowHeight);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const int y = int(i % rowsInView) * rowHeight;
            painter.fillRect(QRect(0, y, image.width(), rowHeight), Qt::white);
            painter.drawText(QPointF(0, y + rowHeight - 3), rows[i]);
        }
    }
    std::printf(
        "  Qt's drawing of that text alone, %lld rows of %d cells one call a row: %.2f %% of one "
        "core over the trickle's time\n",
        qint64(rows.size()), cells, 100 * (ThreadCpuSeconds() - before) / seconds);
}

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
        deviceCpu = PacedDevice(setup.master, clock, running, [&](qint64 size) {
            std::lock_guard<std::mutex> lock(mutex);
            written.insert(written.end(), size, clock.nsecsElapsed());
        });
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
    if (option == "hidden") {
        std::printf(
            "trickle at 115200 baud into a hidden window, %.0f s: %lld bytes received; process CPU "
            "%.2f %% of one core (the device's thread left out)\n",
            elapsed, qint64(receive->Length()), 100 * cpu / elapsed);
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
    TextDrawingAlone(*receive, shown, elapsed);
    setup.form->close();
    TrickleFloor(seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray kind = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const QByteArray route = argc > 4 ? QByteArray(argv[4]) : QByteArray();
    if (mode == "net" && (argc == 5 || argc == 6) && (kind == "lines" || kind == "nobreak") &&
        (route == "raw" || route == "rfc2217"))
        return NetFlood(kind == "lines", QByteArray(argv[3]).toLongLong() << 20, route == "rfc2217",
                        argc > 5 ? QByteArray(argv[5]).toInt() : 0);
    if (mode == "coloured" && (argc == 3 || argc == 4))
        return ColouredFlood(kind.toLongLong() << 20, argc > 3 ? QByteArray(argv[3]).toInt() : 5);
    if (mode == "net" || (argc != 3 && argc != 4)) {
        std::fprintf(
            stderr,
            "usage: %s lines|nobreak MB [gutter|record] | trickle seconds [record|hidden] | net "
            "lines|nobreak MB raw|rfc2217 [ser2net's buffer size] | coloured MB [runs]\n",
            argv[0]);
        return 2;
    }
    const QByteArray option = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    if (mode == "trickle")
        return Trickle(kind.toDouble(), option);
    return Flood(mode == "lines", kind.toLongLong() << 20, option);
}
