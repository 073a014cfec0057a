#pragma once

// What the benchmarks share: device-like data and this process's memory.
#include <poll.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bench {

// Writes all the bytes to a descriptor, blocking or not (waiting for room when it is full); false
// when a write fails.
inline bool WriteAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, static_cast<std::size_t>(size));
        if (count > 0) {
            data += count;
            size -= count;
        } else if (errno == EAGAIN) {
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, 100);
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Resident ("VmRSS:") or peak resident ("VmHWM:") memory of this process, in bytes.
inline qint64 MemoryField(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Numbered 80-column lines (78 characters and CR LF), `count` of them from `firstLine` into the
// batch: the line's number in 12 digits, then letters whose phase follows the number; the mark
// written over line `markLine` alone (from column 20).
constexpr int kNumberedLineBytes = 80;
inline void NumberedLines(QByteArray& batch, unsigned long long firstLine, int count,
                          unsigned long long markLine, const char* mark) {
    batch.resize(qsizetype(count) * kNumberedLineBytes);
    char* out = batch.data();
    for (int i = 0; i < count; ++i, out += kNumberedLineBytes) {
        const unsigned long long line = firstLine + i;
        int n = std::snprintf(out, kNumberedLineBytes, "%012llu ", line);
        for (; n < kNumberedLineBytes - 2; ++n)
            out[n] = char('a' + (line + n) % 26);
        out[kNumberedLineBytes - 2] = '\r';
        out[kNumberedLineBytes - 1] = '\n';
        if (line == markLine)
            std::memcpy(out + 20, mark, std::strlen(mark));
    }
}

// 80 columns of text with a counter, some Chinese, CR LF; or the same without any line break. The
// Chinese in GB18030, or in UTF-8 (then its four characters take twelve bytes, not eight).
inline QByteArray Pattern(bool lines, bool utf8 = false) {
    const QByteArray chinese = utf8 ? "\xE6\xB8\xA9\xE5\xBA\xA6\xE6\xAD\xA3\xE5\xB8\xB8"
                                    : "\xCE\xC2\xB6\xC8\xD5\xFD\xB3\xA3";
    QByteArray pattern;
    for (int i = 0; i < 500; ++i) {
        QByteArray line =
            QByteArray::number(i).rightJustified(6, '0') + " T=25.3C " + chinese + " status OK ";
        while (line.size() < 80)
            line += char('a' + line.size() % 26);
        line.truncate(80);
        pattern += line;
        if (lines)
            pattern += "\r\n";
    }
    return pattern;
}

// Coloured log lines as an ESP-IDF device writes them: the level's colour, the tag in bold, the
// colour reset at the end; info, warning and error lines in turn. About 30 % of the bytes are in
// the SGR sequences.
inline QByteArray ColouredLog() {
    QByteArray log;
    const char* levels[3][2] = {{"0;32", "I"}, {"0;33", "W"}, {"0;31", "E"}};
    const char* tags[4] = {"wifi", "heap", "boot", "mqtt"};
    for (int i = 0; i < 600; ++i) {
        const auto& level = levels[i % 7 == 0 ? 2 : i % 3 == 0 ? 1 : 0];
        log += QByteArray("\x1B[") + level[0] + "m" + level[1] + " (" +
               QByteArray::number(100000 + i * 37) + ") \x1B[1m" + tags[i % 4] +
               "\x1B[22m: event " + QByteArray::number(i) + " from sta 3, rssi -45" + "\x1B[0m\r\n";
    }
    return log;
}

}  // namespace bench
