#pragma once

// What the benchmarks share: device-like data and this process's memory.
#include <QByteArray>
#include <QFile>

namespace bench {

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

// 80 columns of text with a counter, some Chinese, CR LF; or the same without any line break.
inline QByteArray Pattern(bool lines) {
    QByteArray pattern;
    for (int i = 0; i < 500; ++i) {
        QByteArray line = QByteArray::number(i).rightJustified(6, '0') +
                          " T=25.3C \xCE\xC2\xB6\xC8\xD5\xFD\xB3\xA3 status OK ";
        while (line.size() < 80)
            line += char('a' + line.size() % 26);
        line.truncate(80);
        pattern += line;
        if (lines)
            pattern += "\r\n";
    }
    return pattern;
}

}  // namespace bench
