#include "text/commandlist.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <limits>
#include <optional>

namespace {

constexpr int kMostMilliseconds = 24 * 60 * 60 * 1000;
// The port takes its rate as an int.
constexpr int kMostBaudRate = std::numeric_limits<int>::max();

bool IsUtf8(QByteArrayView bytes) {
    // Stateless: a character cut off at the end is an error, not a character still to come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return !utf8.hasError();
}

bool IsGb18030(QByteArrayView bytes) {
    QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
    const QString text = gb18030.decode(bytes);
    return !gb18030.hasError();
}

// Judges line after line with one converter, which costs far less than one for each line: an
// invalid sequence shows as U+FFFD. A line with U+FFFD (which GB18030 can also encode) and a last
// line without its line feed (where a character cut off shows as nothing) are judged on their own.
class Gb18030Lines {
public:
    bool Valid(QByteArrayView line) {
        const QString text = decoder_.decode(line);
        if (!text.contains(QChar::ReplacementCharacter) && line.endsWith('\n'))
            return true;
        return IsGb18030(line);
    }

private:
    QStringDecoder decoder_{"GB18030", QStringConverter::Flag::Stateless};
};

bool IsAscii(QByteArrayView bytes) {
    for (char byte : bytes)
        if (uchar(byte) >= 0x80)
            return false;
    return true;
}

// The first line that no text file holds, with what is wrong with it. A line feed never lies inside
// a UTF-8 or GB18030 character, so each line can be judged on its own.
void FindBadLine(QByteArrayView file, CommandListContent& list) {
    int lineNumber = 0;
    int firstNotGb18030 = 0;
    Gb18030Lines gb18030Lines;
    for (qsizetype start = 0; start < file.size();) {
        ++lineNumber;
        qsizetype end = file.indexOf('\n', start);
        end = end < 0 ? file.size() : end + 1;
        const QByteArrayView line = file.sliced(start, end - start);
        start = end;
        if (line.contains('\0')) {
            list.errorLine = lineNumber;
            list.error = QStringLiteral("a byte 0, which no text file holds");
            return;
        }
        if (IsAscii(line))
            continue;
        const bool utf8 = IsUtf8(line);
        const bool gb18030 = gb18030Lines.Valid(line);
        if (!utf8 && !gb18030) {
            list.errorLine = lineNumber;
            list.error = QStringLiteral("bytes that are neither UTF-8 nor GB18030 text");
            return;
        }
        if (!gb18030 && firstNotGb18030 == 0)
            firstNotGb18030 = lineNumber;
    }
    // Each line is text, but some only in UTF-8 and others only in GB18030.
    list.errorLine = firstNotGb18030;
    list.error = QStringLiteral(
        "UTF-8 text, where other lines are GB18030: a list is one or the "
        "other");
}

// The file's text, or nothing when it holds what no text file does: then the list names the first
// such line. Whatever is sent comes from the file's own bytes, never from a replacement character.
std::optional<QString> DecodeFile(QByteArrayView file, CommandListContent& list) {
    std::optional<QString> text;
    if (!file.contains('\0')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(file);
        if (utf8.hasError()) {
            QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
            text = gb18030.decode(file);
            if (gb18030.hasError())
                text.reset();
        }
    }
    if (!text) {
        FindBadLine(file, list);
        return text;
    }
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    return text;
}

bool IsSpaceOrTab(QChar character) {
    return character == u' ' || character == u'\t';
}

bool IsBlank(QStringView line) {
    for (QChar character : line)
        if (!IsSpaceOrTab(character))
            return false;
    return true;
}

// A whole number from least to most, digits only, spaces and tabs around it allowed.
bool ReadNumber(QStringView argument, qint64 least, qint64 most, qint64& number) {
    argument = argument.trimmed();
    if (argument.isEmpty() || argument.size() > 18)  // more digits could overflow
        return false;
    qint64 value = 0;
    for (QChar digit : argument) {
        if (digit < u'0' || digit > u'9')
            return false;
        value = value * 10 + (digit.unicode() - u'0');
    }
    if (value < least || value > most)
        return false;
    number = value;
    return true;
}

// A whole number of milliseconds, from least to a day.
bool ReadMilliseconds(QStringView argument, int least, int& milliseconds) {
    qint64 value = 0;
    if (!ReadNumber(argument, least, kMostMilliseconds, value))
        return false;
    milliseconds = int(value);
    return true;
}

// "on" or "off", in any case, spaces and tabs around it allowed.
bool ReadOnOff(QStringView argument, bool& on) {
    argument = argument.trimmed();
    if (argument.compare(u"on", Qt::CaseInsensitive) == 0)
        on = true;
    else if (argument.compare(u"off", Qt::CaseInsensitive) == 0)
        on = false;
    else
        return false;
    return true;
}

// Reads the directive into the item, or says what is wrong with it.
QString ReadDirective(QStringView line, CommandListItem& item) {
    qsizetype nameEnd = 1;
    while (nameEnd < line.size() && !IsSpaceOrTab(line[nameEnd]))
        ++nameEnd;
    const QStringView name = line.first(nameEnd);
    qsizetype argumentStart = nameEnd;
    while (argumentStart < line.size() && IsSpaceOrTab(line[argumentStart]))
        ++argumentStart;
    const QStringView argument = line.sliced(argumentStart);
    if (name.compare(u"@pause", Qt::CaseInsensitive) == 0 ||
        name.compare(u"@timeout", Qt::CaseInsensitive) == 0) {
        item.kind =
            name.size() == 6 ? CommandListItem::Kind::Pause : CommandListItem::Kind::Timeout;
        if (!ReadMilliseconds(argument, 0, item.milliseconds))
            return QStringLiteral("%1 needs a time in milliseconds, 0 to %2")
                .arg(name.toString())
                .arg(kMostMilliseconds);
        return QString();
    }
    if (name.compare(u"@dtr", Qt::CaseInsensitive) == 0 ||
        name.compare(u"@rts", Qt::CaseInsensitive) == 0) {
        item.kind = name.compare(u"@dtr", Qt::CaseInsensitive) == 0 ? CommandListItem::Kind::Dtr
                                                                    : CommandListItem::Kind::Rts;
        if (!ReadOnOff(argument, item.on))
            return QStringLiteral("%1 needs on or off").arg(name.toString());
        return QString();
    }
    // A break of no time sends none.
    if (name.compare(u"@break", Qt::CaseInsensitive) == 0) {
        item.kind = CommandListItem::Kind::Break;
        if (!ReadMilliseconds(argument, 1, item.milliseconds))
            return QStringLiteral("%1 needs a time in milliseconds, 1 to %2")
                .arg(name.toString())
                .arg(kMostMilliseconds);
        return QString();
    }
    if (name.compare(u"@baud", Qt::CaseInsensitive) == 0) {
        item.kind = CommandListItem::Kind::Baud;
        qint64 rate = 0;
        if (!ReadNumber(argument, 1, kMostBaudRate, rate))
            return QStringLiteral("%1 needs a rate in bits per second, 1 to %2")
                .arg(name.toString())
                .arg(kMostBaudRate);
        item.baudRate = int(rate);
        return QString();
    }
    if (name.compare(u"@ending", Qt::CaseInsensitive) == 0) {
        item.kind = CommandListItem::Kind::Ending;
        item.text = argument.toString();
        return QString();
    }
    return QStringLiteral("unknown directive %1").arg(name.toString());
}

}  // namespace

CommandListContent ReadCommandList(QByteArrayView file) {
    CommandListContent list;
    const std::optional<QString> text = DecodeFile(file, list);
    if (!text)
        return list;
    int lineNumber = 0;
    for (QStringView line : QStringView(*text).split(u'\n')) {
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (IsBlank(line) || line.startsWith(u'#'))
            continue;
        CommandListItem item;
        item.line = lineNumber;
        if (line.startsWith(u'@')) {
            const QString error = ReadDirective(line, item);
            if (!error.isEmpty()) {
                list.errorLine = lineNumber;
                list.error = error;
                return list;
            }
        } else {
            item.text = line.toString();
        }
        list.items.push_back(std::move(item));
    }
    return list;
}

namespace {

QString HexEscapes(QStringView character, encoding::Encoding chosen) {
    QString escapes;
    for (char byte : encoding::Encode(chosen, character))
        escapes += QString::asprintf("\\x%02X", unsigned(uchar(byte)));
    return escapes;
}

}  // namespace

QByteArray WriteCommandList(const QStringList& commands, encoding::Encoding chosen) {
    QString text;
    for (const QString& command : commands) {
        QString line;
        qsizetype from = 0;
        if (command.isEmpty()) {
            text += QStringLiteral("\\x00\n");  // nothing, where an empty line would be skipped
            continue;
        }
        const bool readsAsSomethingElse = IsBlank(command) || command.startsWith(u'#') ||
                                          command.startsWith(u'@') ||
                                          (text.isEmpty() && command.startsWith(QChar(0xFEFF)));
        if (readsAsSomethingElse) {
            from = command.front().isHighSurrogate() && command.size() > 1 ? 2 : 1;
            line += HexEscapes(QStringView(command).first(from), chosen);
        }
        for (QChar character : QStringView(command).sliced(from)) {
            if (character == u'\r')
                line += QStringLiteral("\\x0D");
            else if (character == u'\n')
                line += QStringLiteral("\\x0A");
            else
                line += character;
        }
        text += line + u'\n';
    }
    return text.toUtf8();
}
