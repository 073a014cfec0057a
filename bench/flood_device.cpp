// The processes of bench/flood beside the window: the device, which writes into the master of a
// pty of its own, and the plain reader, which opens a pty's slave as the program opens a port and
// reads and drops what comes. Times are wall-clock microseconds since the epoch, as the program's
// probe writes them.
//
//   flood_device write lines|nobreak BYTES      prints the slave's path, waits for a line on its
//       input, prints "start TIME", writes the pattern until BYTES are written, prints "end TIME",
//       and keeps the pty until its input ends
//   flood_device trickle SECONDS STAMPS          prints the slave's path, waits for a line, then
//       for SECONDS writes 1 to 64 bytes of the lines 100 times a second, each write's time and
//       size a line of the file STAMPS, and keeps the pty until its input ends
//   flood_device soak BYTES                      as write, with lines of their own: each line's
//       number, 80 columns and CR LF, the text SOAK-FIRST-MB-MARK in line 5000 alone; after "end
//       TIME" it prints "sha256 HEX" of what it wrote
//   flood_device read PATH BYTES                 opens the slave, prints "ready", reads until
//       BYTES have come and prints "end TIME" of the read that brought the last
//   flood_device read PATH 0                     the same, reading until its input ends
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "benchdata.h"
#include "platform/serialport.h"
#include "serial/workers.h"

namespace {

void WriteAll(int fd, const char* data, qsizetype size) {
    if (!bench::WriteAll(fd, data, size)) {
        std::fprintf(stderr, "flood_device: write failed: errno %d\n", errno);
        std::exit(1);
    }
}

int OpenMaster() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "flood_device: no pty\n");
        std::exit(1);
    }
    std::printf("%s\n", ::ptsname(master));
    std::fflush(stdout);
    return master;
}

void AwaitLine() {
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        std::exit(0);
}

// Keeps the master until the bench ends the input: the reader has read all and closes first.
void HoldUntilInputEnds() {
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
    }
}

int Write(bool lines, qint64 target) {
    const int master = OpenMaster();
    const QByteArray pattern = bench::Pattern(lines);
    AwaitLine();
    std::printf("start %lld\n", static_cast<long long>(MicrosecondsNow()));
    std::fflush(stdout);
    for (qint64 sent = 0; sent < target;) {
        const qint64 size = std::min<qint64>(pattern.size(), target - sent);
        WriteAll(master, pattern.constData(), size);
        sent += size;
    }
    std::printf("end %lld\n", static_cast<long long>(MicrosecondsNow()));
    std::fflush(stdout);
    HoldUntilInputEnds();
    ::close(master);
    return 0;
}

// The soak's lines, numbered from `first`: the number in 12 digits, 80 columns and CR LF, and the
// mark in line 5000 alone. Only the digits and the letters' phase (26 tails) change from line to
// line, so that the device outruns the window.
class SoakLines {
public:
    static constexpr int kColumns = 80;
    static constexpr int kLine = kColumns + 2;
    SoakLines() {
        for (int phase = 0; phase < 26; ++phase) {
            char* line = tails_[phase];
            std::memcpy(line, "000000000000 T=25.3C status OK ", kPrefix);
            for (int n = kPrefix; n < kColumns; ++n)
                line[n] = char('a' + (phase + n) % 26);
            line[kColumns] = '\r';
            line[kColumns + 1] = '\n';
        }
    }
    void Fill(QByteArray& batch, qint64 first, int count) const {
        batch.resize(qsizetype(count) * kLine);
        char* out = batch.data();
        for (int i = 0; i < count; ++i, out += kLine) {
            const qint64 line = first + i;
            std::memcpy(out, tails_[line % 26], kLine);
            for (qint64 rest = line, digit = 11; digit >= 0 && rest > 0; rest /= 10, --digit)
                out[digit] = char('0' + rest % 10);
            if (line == 5000)
                std::memcpy(out + 40, "SOAK-FIRST-MB-MARK", 18);
        }
    }

private:
    static constexpr int kPrefix = 31;
    char tails_[26][kLine];
};

int Soak(qint64 target) {
    const int master = OpenMaster();
    constexpr int kBatchLines = 4096;
    const SoakLines lines;
    // The hash is made of the same lines made again beside the writes, so that it never holds
    // them back.
    QByteArray digest;
    std::thread hasher([&] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray batch;
        qint64 line = 0;
        for (qint64 done = 0; done < target; line += kBatchLines) {
            lines.Fill(batch, line, kBatchLines);
            const qint64 size = std::min<qint64>(batch.size(), target - done);
            hash.addData(QByteArrayView(batch.constData(), size));
            done += size;
        }
        digest = hash.result().toHex();
    });
    AwaitLine();
    std::printf("start %lld\n", static_cast<long long>(MicrosecondsNow()));
    std::fflush(stdout);
    QByteArray batch;
    qint64 line = 0;
    for (qint64 sent = 0; sent < target; line += kBatchLines) {
        lines.Fill(batch, line, kBatchLines);
        const qint64 size = std::min<qint64>(batch.size(), target - sent);
        WriteAll(master, batch.constData(), size);
        sent += size;
    }
    std::printf("end %lld\n", static_cast<long long>(MicrosecondsNow()));
    std::fflush(stdout);
    hasher.join();
    std::printf("sha256 %s\n", digest.constData());
    std::fflush(stdout);
    HoldUntilInputEnds();
    ::close(master);
    return 0;
}

int Trickle(double seconds, const char* stampPath) {
    const int master = OpenMaster();
    const QByteArray pattern = bench::Pattern(true);
    FILE* stamps = std::fopen(stampPath, "w");
    if (!stamps)
        return 1;
    AwaitLine();
    QRandomGenerator random(5);
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    const qint64 writes = qint64(seconds * 100);
    qint64 sent = 0;
    for (qint64 i = 0; i < writes; ++i) {
        due.tv_nsec += 10000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            ++due.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        const qint64 size = 1 + random.bounded(64);
        QByteArray bytes;
        for (qint64 j = 0; j < size; ++j)
            bytes += pattern[(sent + j) % pattern.size()];
        const std::int64_t at = MicrosecondsNow();
        WriteAll(master, bytes.constData(), size);
        std::fprintf(stamps, "%lld %lld\n", static_cast<long long>(at),
                     static_cast<long long>(size));
        sent += size;
    }
    std::fclose(stamps);
    std::printf("end %lld\n", static_cast<long long>(MicrosecondsNow()));
    std::fflush(stdout);
    HoldUntilInputEnds();
    ::close(master);
    return 0;
}

int Read(const char* path, qint64 target) {
    const int slave =
        platform::OpenSerialDevice(QString::fromLocal8Bit(path), {115200, 0, 8, 0}).fd;
    if (slave < 0) {
        std::fprintf(stderr, "flood_device: cannot open %s\n", path);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<char> buffer(256 * 1024);
    qint64 got = 0;
    std::int64_t last = 0;
    pollfd waits[2] = {{slave, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    while (target == 0 || got < target) {
        if (::poll(waits, target == 0 ? 2 : 1, -1) < 0)
            continue;
        if (target == 0 && waits[1].revents)
            break;
        const ssize_t count = ::read(slave, buffer.data(), buffer.size());
        if (count > 0) {
            got += count;
            last = MicrosecondsNow();
        }
    }
    std::printf("end %lld\n", static_cast<long long>(last));
    std::fflush(stdout);
    platform::CloseSerialDevice(slave);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4)
        return Write(QByteArray(argv[2]) == "lines", QByteArray(argv[3]).toLongLong());
    if (mode == "soak" && argc == 3)
        return Soak(QByteArray(argv[2]).toLongLong());
    if (mode == "trickle" && argc == 4)
        return Trickle(QByteArray(argv[2]).toDouble(), argv[3]);
    if (mode == "read" && argc == 4)
        return Read(argv[2], QByteArray(argv[3]).toLongLong());
    std::fprintf(stderr,
                 "usage: flood_device write lines|nobreak BYTES | soak BYTES | trickle SECONDS "
                 "STAMPS | read "
                 "PATH BYTES\n");
    return 2;
}
