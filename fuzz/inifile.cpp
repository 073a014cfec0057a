// The settings file with any content: reading never fails; a value written reads back as written;
// every other key reads as before; the file keeps every line it had but the one replaced.
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

#include "platform/inifile.h"

namespace {

QString FilePath() {
    static const QString path =
        QDir::tempPath() + QStringLiteral("/comterm-fuzz-%1.ini").arg(::getpid());
    return path;
}

const char* const kKeys[] = {"Port", "Baud", "Transmit Prefix string", "port", "COM1", "x"};
const char* const kSections[] = {"serial port", "port devices", "SERIAL PORT", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the section and key to write; the rest is the file.
    const QString section = QLatin1String(kSections[data[0] % 4]);
    const QString key = QLatin1String(kKeys[data[1] % 6]);
    const QByteArray content(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    {
        QFile file(FilePath());
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(content);
    }
    platform::IniFile ini(FilePath());
    QStringList before;
    for (const char* other : kKeys)
        before << ini.ReadString(QStringLiteral("serial port"), QLatin1String(other),
                                 QStringLiteral("\x01"));

    const QString value = QStringLiteral("v%1").arg(size);
    ini.WriteString(section, key, value);
    if (ini.ReadString(section, key, QString()) != value)
        std::abort();
    for (int i = 0; i < 6; ++i) {
        const QString now = ini.ReadString(QStringLiteral("serial port"), QLatin1String(kKeys[i]),
                                           QStringLiteral("\x01"));
        const bool written =
            section.compare(QStringLiteral("serial port"), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String(kKeys[i]), Qt::CaseInsensitive) == 0;
        if (!written && now != before[i])
            std::abort();
    }
    // The file is the old one with at most one line changed (the key's line, or a last line that
    // gained its line end) and at most two lines added (the key, and its section), as split at
    // line feeds (a last line end leaves an empty piece after it).
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QList<QByteArray> oldLines = content.split('\n');
    const QList<QByteArray> newLines = file.readAll().split('\n');
    qsizetype prefix = 0;
    while (prefix < oldLines.size() && prefix < newLines.size() &&
           oldLines[prefix] == newLines[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldLines.size() - prefix && suffix < newLines.size() - prefix &&
           oldLines[oldLines.size() - 1 - suffix] == newLines[newLines.size() - 1 - suffix])
        ++suffix;
    if (oldLines.size() - prefix - suffix > 1 || newLines.size() - prefix - suffix > 4)
        std::abort();
    QFile::remove(FilePath());
    return 0;
}
