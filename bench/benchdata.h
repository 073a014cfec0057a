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

}  // namespace bench
