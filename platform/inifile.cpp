#include "platform/inifile.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <vector>

#include "platform/application.h"
#include "platform/encoding.h"
#include "platform/exceptions.h"
#include "platform/fileread.h"
#include "text/gb18030.h"

namespace platform {
namespace {

// One line of the file as it stands, its line end included, so that lines we do not touch are
// written back byte for byte.
struct Line {
    QByteArray bytes;

    QByteArrayView Content() const {
        QByteArrayView view(bytes);
        if (view.endsWith('\n'))
            view.chop(1);
        if (view.endsWith('\r'))
            view.chop(1);
        return view;
    }
    bool HasLineEnd() const { return bytes.endsWith('\n'); }
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView Trimmed(QByteArrayView view) {
    while (!view.isEmpty() && IsBlank(view.front()))
        view = view.sliced(1);
    while (!view.isEmpty() && IsBlank(view.back()))
        view.chop(1);
    return view;
}

// Names are compared without regard to the case of ASCII letters; other bytes compare exactly.
bool SameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::vector<Line> SplitLines(const QByteArray& data) {
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        lines.push_back({data.mid(start, end - start)});
        start = end;
    }
    return lines;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<QByteArrayView> SectionName(const Line& line) {
    QByteArrayView content = Trimmed(line.Content());
    if (!content.startsWith('['))
        return std::nullopt;
    content = content.sliced(1);
    const qsizetype close = content.indexOf(']');
    if (close >= 0)
        content.truncate(close);
    return Trimmed(content);
}

// Where a key stands in the file: the section's header line, the key's line and the last line of
// the section that is not blank.
struct Location {
    std::optional<size_t> section;
    std::optional<size_t> key;
    size_t lastFilled = 0;
};

Location Find(const std::vector<Line>& lines, QByteArrayView section, QByteArrayView key) {
    Location found;
    bool inSection = false;  // in any section of the name: its keys are read
    bool inFirst = false;    // in the first section of the name: only that one grows
    for (size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            inSection = SameName(*name, section);
            inFirst = inSection && !found.section;
            if (inFirst) {
                found.section = i;
                found.lastFilled = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        const QByteArrayView content = lines[i].Content();
        if (inFirst && !Trimmed(content).isEmpty())
            found.lastFilled = i;
        const qsizetype eq = content.indexOf('=');
        if (eq >= 0 && !found.key && SameName(Trimmed(content.first(eq)), key))
            found.key = i;
    }
    return found;
}

// Cuts a value to at most kMaxValueBytes bytes without splitting a GB18030 character.
QByteArrayView CutValue(QByteArrayView value) {
    if (value.size() <= IniFile::kMaxValueBytes)
        return value;
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    qsizetype end = 0;
    while (end < value.size()) {
        const gb18030::CharacterShape shape =
            gb18030::ShapeOf(bytes + end, static_cast<std::size_t>(value.size() - end));
        // A character left unfinished by the value's end counts byte by byte.
        const qsizetype length = shape.length == 0 ? 1 : shape.length;
        if (end + length > IniFile::kMaxValueBytes)
            break;
        end += length;
    }
    return value.first(end);
}

// Why what the path leads to is no file to read or write as settings; empty when it is a regular
// file within the bound, a folder, or nothing.
QString RefusalOf(const struct stat& status) {
    if (S_ISDIR(status.st_mode))
        return QString();
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("is not a regular file");
    if (status.st_size > IniFile::kMaxFileBytes)
        return QStringLiteral("is larger than 1 MB");
    return QString();
}

QString RefusalOf(const QString& fileName) {
    struct stat status {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return QString();
    return RefusalOf(status);
}

// Looked at before it is opened, since opening a serial device raises its DTR line; the reader
// then refuses what was put in its place meanwhile.
std::optional<QByteArray> ReadFile(const QString& fileName) {
    if (!RefusalOf(fileName).isEmpty())
        return std::nullopt;
    FileContent content = ReadRegularFile(fileName, IniFile::kMaxFileBytes);
    if (!content.error.isEmpty())
        return std::nullopt;
    return std::move(content.bytes);
}

}  // namespace

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

QString IniFile::Refusal() const {
    return RefusalOf(fileName_);
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const {
    if (leftAlone_)
        return defaultValue;
    const std::optional<QByteArray> data = ReadFile(fileName_);
    if (!data)
        return defaultValue;
    const std::vector<Line> lines = SplitLines(*data);
    const Location found = Find(lines, ToAnsi(section), ToAnsi(key));
    if (!found.key)
        return defaultValue;
    const QByteArrayView content = lines[*found.key].Content();
    QByteArrayView value = Trimmed(content.sliced(content.indexOf('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return FromAnsi(CutValue(value));
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (leftAlone_)
        return;
    const QString failure = QStringLiteral("Unable to write to %1").arg(fileName_);
    const QFileInfo info(fileName_);
    if (info.exists() &&
        (info.isDir() || platform::IsReadOnlyFile(fileName_) || !Refusal().isEmpty()))
        throw EIniFileException(failure);

    const QByteArray sectionBytes = ToAnsi(section);
    const QByteArray keyBytes = ToAnsi(key);
    const QByteArray keyLine = Trimmed(keyBytes).toByteArray() + '=' + ToAnsi(value);
    const std::optional<QByteArray> before = ReadFile(fileName_);
    std::vector<Line> lines = SplitLines(before.value_or(QByteArray()));
    const Location found = Find(lines, sectionBytes, keyBytes);

    // A last line without its line end gets one; a CR it ends with is the first half of it.
    auto endLine = [&](size_t index) {
        if (!lines[index].HasLineEnd())
            lines[index].bytes += lines[index].bytes.endsWith('\r') ? "\n" : "\r\n";
    };
    if (found.key) {
        Line& line = lines[*found.key];
        const QByteArrayView content = line.Content();
        const QByteArray name = Trimmed(content.first(content.indexOf('='))).toByteArray();
        line.bytes = name + '=' + ToAnsi(value) + line.bytes.sliced(content.size());
    } else if (found.section) {
        endLine(found.lastFilled);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.lastFilled) + 1,
                     Line{keyLine + "\r\n"});
    } else {
        if (!lines.empty())
            endLine(lines.size() - 1);
        lines.push_back({'[' + sectionBytes + "]\r\n"});
        lines.push_back({keyLine + "\r\n"});
    }

    QByteArray data;
    for (const Line& line : lines)
        data += line.bytes;
    // A file that already says so is left as it is: each rewrite waits for the disk, and a window
    // that saves its view at each change writes several keys of which one changed.
    if (before && data == *before)
        return;
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EIniFileException(failure);
}

}  // namespace platform
