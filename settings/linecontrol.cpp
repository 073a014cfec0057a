/*
 * Turns the per-port line options into text settings and back. Small functions give each option's
 * section, key and default; the readers fetch the text through one helper that also serves a
 * missing file, then check it and fall back to a default where it does not fit. The reset sequence
 * is the exception: its text goes through a parser that reports what is wrong instead of putting
 * the default in its place. Reader and writer share the same setting functions, so a key or
 * default is changed in one spot.
 */
#include "settings/linecontrol.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>

#include "platform/inifile.h"
#include "platform/modemlines.h"

namespace settings {
namespace {

Setting LineSetting(const QString& portName, const QString& key, const QString& fallback) {
    return {QStringLiteral("line ") + portName, key, fallback};
}

// The null check sits here alone, so the readers can pass on a null file and get each setting's
// default.
QString Value(const platform::IniFile* file, const Setting& setting) {
    return file ? Read(*file, setting) : setting.fallback;
}

// A whole number from `low` to `high`, or the setting's default.
int Number(const platform::IniFile* file, const Setting& setting, int low, int high) {
    // A value out of range is not clamped: with a high of 60000, "70000" gives the default, not
    // 60000. The default itself is not checked against the range, so it has to be a number that
    // fits.
    bool ok = false;
    const int value = Value(file, setting).trimmed().toInt(&ok);
    return ok && value >= low && value <= high ? value : setting.fallback.toInt();
}

QString OnOff(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

Setting LineBaudRate(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Baud rate"), QStringLiteral("0"));
}
Setting LineFlowControl(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Flow control"), QStringLiteral("none"));
}
Setting LineDtrAtOpen(const QString& portName) {
    return LineSetting(portName, QStringLiteral("DTR at open"), QStringLiteral("1"));
}
Setting LineRtsAtOpen(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RTS at open"), QStringLiteral("1"));
}
Setting LineRs485(const QString& portName) {
    // The empty default is a third state beside "1" and "0": ReadLineControl then fills in no
    // RS-485 mode.
    return LineSetting(portName, QStringLiteral("RS-485"), QString());
}
Setting LineRs485RtsOnSend(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 RTS on send"), QStringLiteral("1"));
}
Setting LineRs485DelayBefore(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 delay before send"), QStringLiteral("0"));
}
Setting LineRs485DelayAfter(const QString& portName) {
    return LineSetting(portName, QStringLiteral("RS-485 delay after send"), QStringLiteral("0"));
}
Setting LinePulse(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Pulse ms"), QStringLiteral("100"));
}
Setting LineBreak(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Break ms"), QStringLiteral("250"));
}

Setting LineEncoding(const QString& portName) {
    return LineSetting(portName, QStringLiteral("Encoding"), QStringLiteral("GB18030"));
}

encoding::Encoding ReadEncoding(const platform::IniFile* file, const QString& portName) {
    // An unknown name ends at the same encoding that LineEncoding has as its default; change the
    // two together.
    return encoding::FromName(Value(file, LineEncoding(portName)))
        .value_or(encoding::Encoding::Gb18030);
}

void WriteEncoding(platform::IniFile& file, const QString& portName, encoding::Encoding chosen) {
    Write(file, LineEncoding(portName), encoding::Name(chosen));
}

Setting LineResetSequence(const QString& portName) {
    // Built from the steps, the default text is "dtr=0 rts=1 100ms; dtr=0 rts=0", which the parser
    // takes like any text from the file.
    return LineSetting(portName, QStringLiteral("Reset sequence"),
                       FormatResetSequence(DefaultResetSequence()));
}

std::vector<LineStep> DefaultResetSequence() {
    return {{/*dtr=*/false, /*rts=*/true, kResetMilliseconds}, {false, false, 0}};
}

QString FormatResetSequence(const std::vector<LineStep>& steps) {
    QStringList words;
    for (const LineStep& step : steps) {
        QString word = QStringLiteral("dtr=%1 rts=%2").arg(OnOff(step.dtr), OnOff(step.rts));
        // A time of 0 is left out; the parser reads a missing time as 0, so the step comes back
        // the same.
        if (step.milliseconds > 0)
            word += QStringLiteral(" %1ms").arg(step.milliseconds);
        words << word;
    }
    return words.join(QStringLiteral("; "));
}

ParsedSteps ParseResetSequence(const QString& text) {
    ParsedSteps parsed;
    // Drops the steps read so far, so that a result with an error never carries half a sequence.
    const auto refuse = [&parsed](const QString& why) {
        parsed.steps.clear();
        parsed.error = why;
        return parsed;
    };
    QStringList pieces = text.split(QLatin1Char(';'));
    // Only one empty piece is forgiven: "a; b;" has two steps, while "a; b;;" keeps an empty third
    // one, which is refused below.
    if (pieces.size() > 1 && pieces.last().trimmed().isEmpty())
        pieces.removeLast();  // a `;` after the last step
    // Empty text splits into one empty piece, and a lone ";" comes down to the same after the
    // removal above.
    if (pieces.size() == 1 && pieces[0].trimmed().isEmpty())
        return refuse(QStringLiteral("it has no step"));
    if (pieces.size() > kMostResetSteps)
        return refuse(QStringLiteral("it has %1 steps, more than %2")
                          .arg(pieces.size())
                          .arg(kMostResetSteps));
    // A line's state, a time, or anything else up to the next space.
    static const QRegularExpression kWord(
        QStringLiteral(R"(\G\s*(?:(dtr|rts)\s*=\s*(?:(0|1|on|off)(?![^\s;])|([^\s;]*))|)"
                       R"(([+-]?\d+)\s*(ms\b)?|(\S+)))"),
        QRegularExpression::CaseInsensitiveOption);
    // In the pattern, \G makes each match start where the last one ended, so nothing between words
    // is skipped unseen. Group 1 is the line's name, 2 a valid state, 3 any other state, 4 a
    // number, 5 its unit and 6 any other word. "dtr=0 rts=1 100ms" gives three matches: dtr with
    // 0, rts with 1, then 100 with ms.
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QString piece = pieces[index].trimmed();
        const QString step = QStringLiteral("step %1").arg(index + 1);
        if (piece.isEmpty())
            return refuse(step + QStringLiteral(" is empty"));
        std::optional<bool> dtr;
        std::optional<bool> rts;
        std::optional<int> time;
        QString timeText;
        for (QRegularExpressionMatchIterator words = kWord.globalMatch(piece); words.hasNext();) {
            const QRegularExpressionMatch word = words.next();
            if (word.capturedLength(0) == 0)
                break;
            if (word.hasCaptured(1)) {
                const QString line = word.captured(1).toUpper();
                const QString value = word.captured(2).toLower();
                // A reference to the matching slot lets the checks below serve both lines; an
                // empty slot means the line has not been given in this step.
                std::optional<bool>& level = line == QLatin1String("DTR") ? dtr : rts;
                if (level)
                    return refuse(QStringLiteral("%1 gives %2 twice").arg(step, line));
                // The lookahead after the state keeps "dtr=10" from passing as 1: group 2 stays
                // unset and group 3 holds "10" for the message.
                if (!word.hasCaptured(2))
                    return refuse(QStringLiteral("%1: %2 is to be 0 or 1, not \"%3\"")
                                      .arg(step, line, word.captured(3)));
                level = value == QLatin1String("1") || value == QLatin1String("on");
            } else if (word.hasCaptured(4)) {
                // "100" and "100s" both end here, since the unit group takes only a whole "ms".
                if (!word.hasCaptured(5))
                    return refuse(QStringLiteral("%1: \"%2\" needs its unit, as in %2ms")
                                      .arg(step, word.captured(4)));
                if (time)
                    return refuse(QStringLiteral("%1 gives two times").arg(step));
                // The conversion fails on a number too large for an int, and the pattern allows a
                // sign, so "-5ms" also gets this message about the range.
                bool ok = false;
                const int milliseconds = word.captured(4).toInt(&ok);
                if (!ok || milliseconds < 0 || milliseconds > kMostLineMilliseconds)
                    return refuse(QStringLiteral("%1: %2 ms is not a time from 0 to %3 ms")
                                      .arg(step, word.captured(4))
                                      .arg(kMostLineMilliseconds));
                time = milliseconds;
                // Kept as typed, because a time in the last step can be refused only once the
                // whole step has been read.
                timeText = word.captured(0).trimmed();
            } else {
                return refuse(
                    QStringLiteral("%1: \"%2\" is neither dtr=0|1, rts=0|1 nor a time like 100ms")
                        .arg(step, word.captured(6)));
            }
        }
        // With both lines missing, the message names DTR.
        if (!dtr || !rts)
            return refuse(QStringLiteral("%1 does not give %2: every step sets both lines, as "
                                         "in dtr=0 rts=1 100ms")
                              .arg(step, dtr ? QStringLiteral("RTS") : QStringLiteral("DTR")));
        const bool last = index == pieces.size() - 1;
        // "0ms" in the last step passes and is stored just as no time would be.
        if (last && time.value_or(0) > 0)
            return refuse(QStringLiteral("the last step takes no time (the lines stay so until "
                                         "the next change): drop its %1")
                              .arg(timeText));
        parsed.steps.push_back({*dtr, *rts, time.value_or(0)});
    }
    return parsed;
}

ParsedSteps ReadResetSequence(const platform::IniFile* file, const QString& portName) {
    const Setting setting = LineResetSequence(portName);
    const QString text = Value(file, setting);
    return ParseResetSequence(text.trimmed().isEmpty() ? setting.fallback : text);
}

// No default label, so a compiler can warn when a flow control is added without a name here.
QString FlowControlName(platform::FlowControl flow) {
    switch (flow) {
        case platform::FlowControl::None:
            break;
        case platform::FlowControl::RtsCts:
            return QStringLiteral("rts/cts");
        case platform::FlowControl::XonXoff:
            return QStringLiteral("xon/xoff");
    }
    return QStringLiteral("none");
}

platform::LineControl ReadLineControl(const platform::IniFile* file, const QString& portName) {
    platform::LineControl control;
    control.customBaudRate = Number(file, LineBaudRate(portName), 0, kMostBaudRate);
    const QString flow = Value(file, LineFlowControl(portName)).trimmed().toLower();
    // Compares with the very words the writer uses. Other text leaves the flow control a new
    // LineControl starts with, and a choice missing from this list would be written but not read
    // back.
    for (platform::FlowControl choice :
         {platform::FlowControl::RtsCts, platform::FlowControl::XonXoff})
        if (flow == FlowControlName(choice))
            control.flow = choice;
    // Anything but "0" counts as on, even "off" or an empty value.
    control.dtr = Value(file, LineDtrAtOpen(portName)).trimmed() != QLatin1String("0");
    control.rts = Value(file, LineRtsAtOpen(portName)).trimmed() != QLatin1String("0");
    const QString rs485 = Value(file, LineRs485(portName)).trimmed();
    // Stricter than the two lines above: only an exact "0" or "1" sets a mode, and without one the
    // delays and the RTS level are not read at all.
    if (rs485 == QLatin1String("0") || rs485 == QLatin1String("1")) {
        platform::Rs485Settings mode;
        mode.enabled = rs485 == QLatin1String("1");
        mode.rtsHighOnSend =
            Value(file, LineRs485RtsOnSend(portName)).trimmed() != QLatin1String("0");
        mode.delayBeforeSendMs =
            Number(file, LineRs485DelayBefore(portName), 0, kMostLineMilliseconds);
        mode.delayAfterSendMs =
            Number(file, LineRs485DelayAfter(portName), 0, kMostLineMilliseconds);
        control.rs485 = mode;
    }
    return control;
}

void WriteLineControl(platform::IniFile& file, const QString& portName,
                      const platform::LineControl& control) {
    Write(file, LineBaudRate(portName), QString::number(control.customBaudRate));
    Write(file, LineFlowControl(portName), FlowControlName(control.flow));
    Write(file, LineDtrAtOpen(portName), OnOff(control.dtr));
    Write(file, LineRtsAtOpen(portName), OnOff(control.rts));
    // Without a mode the key is written empty rather than skipped, so that an earlier "1" or "0"
    // does not live on. The three detail keys are then not written, which does no harm as the
    // reader passes over them.
    Write(file, LineRs485(portName), control.rs485 ? OnOff(control.rs485->enabled) : QString());
    if (control.rs485) {
        Write(file, LineRs485RtsOnSend(portName), OnOff(control.rs485->rtsHighOnSend));
        Write(file, LineRs485DelayBefore(portName),
              QString::number(control.rs485->delayBeforeSendMs));
        Write(file, LineRs485DelayAfter(portName),
              QString::number(control.rs485->delayAfterSendMs));
    }
}

int ReadPulseMilliseconds(const platform::IniFile* file, const QString& portName) {
    // The low bound is 1, so "0" in the file gives the default of 100 ms.
    return Number(file, LinePulse(portName), 1, kMostLineMilliseconds);
}

int ReadBreakMilliseconds(const platform::IniFile* file, const QString& portName) {
    // Here "0" gives the default of 250 ms.
    return Number(file, LineBreak(portName), 1, kMostLineMilliseconds);
}

}  // namespace settings
