/*
 * Extracts plottable numbers from a line of text, either by scanning for every number or by taking
 * the capture groups of a pattern. Parse picks the way by whether a pattern is set and drops a
 * result made up only of NaNs. Both ways share one small lexer: StartsNumber must hold at a
 * position before NumberEnd is asked for the end, and NumberValue converts what lies between. The
 * scan also looks backwards from each number for its name.
 */
#include "text/plotline.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace text {

namespace {

constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// ASCII digits only, so the characters of a lexed number can be narrowed to char without loss.
bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsWord(QChar c) {
    return IsDigit(c) || c == QLatin1Char('_') ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c.unicode() >= 0x80 && c.isLetter());
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool StartsNumber(QStringView s, qsizetype i) {
    const qsizetype n = s.size();
    // A sign right after a digit is a separator here: 2024-05 reads as 2024 and 5, not -5. The
    // caller must pass an i inside s.
    if (i > 0 && (IsWord(s[i - 1]) || s[i - 1] == QLatin1Char('.')))
        return false;
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))
        ++i;
    if (i < n && IsDigit(s[i]))
        return true;
    return i + 1 < n && s[i] == QLatin1Char('.') && IsDigit(s[i + 1]);
}

// The end of the number that starts at i (StartsNumber holds there): sign, digits, point,
// digits, and an exponent when digits follow its letter and sign.
qsizetype NumberEnd(QStringView s, qsizetype i) {
    const qsizetype n = s.size();
    if (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))
        ++i;
    while (i < n && IsDigit(s[i]))
        ++i;
    if (i < n && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && IsDigit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        // Looks ahead with j and commits only once a digit is found, so in 2em the number ends
        // before the e.
        qsizetype j = i + 1;
        if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            ++j;
        if (j < n && IsDigit(s[j])) {
            while (j < n && IsDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// The value of a lexed number, or NaN when it is too long or beyond a double's range. A value
// too small for a double is 0.
double NumberValue(QStringView token) {
    if (token.size() > PlotLineParser::kMaxNumberChars)
        return kNoNumber;
    char buffer[PlotLineParser::kMaxNumberChars] = {};
    qsizetype length = 0;
    bool negativeExponent = false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        const char c = char(token[i].unicode());
        // std::from_chars accepts a leading minus but no leading plus.
        if (c == '+' && i == 0)
            continue;
        // A lexed token can hold a minus past its first character only as the exponent's sign.
        if (c == '-' && i > 0)
            negativeExponent = true;
        buffer[length++] = c;
    }
    double value = 0;
    const auto result = std::from_chars(buffer, buffer + length, value);
    // One error code covers both overflow and underflow, so the exponent's sign tells them apart:
    // 1e-999 becomes 0, 1e999 NaN.
    if (result.ec == std::errc::result_out_of_range)
        return negativeExponent ? 0.0 : kNoNumber;
    if (result.ec != std::errc() || result.ptr != buffer + length || !std::isfinite(value))
        return kNoNumber;
    return value;
}

// The name before a number that starts at i: a word, then ':' or '=', blanks allowed around it.
QString NameBefore(QStringView s, qsizetype i) {
    qsizetype j = i;
    while (j > 0 && IsBlank(s[j - 1]))
        --j;
    if (j == 0 || (s[j - 1] != QLatin1Char(':') && s[j - 1] != QLatin1Char('=')))
        return {};
    --j;
    while (j > 0 && IsBlank(s[j - 1]))
        --j;
    const qsizetype end = j;
    // May step one character past the limit, so that an overlong name is seen as such and rejected
    // below instead of being cut to its last 64 characters.
    while (j > 0 && IsWord(s[j - 1]) && end - j <= PlotLineParser::kMaxNameChars)
        --j;
    // A word that starts with a digit is no name: in 12:30 the 30 stays unnamed.
    if (j == end || end - j > PlotLineParser::kMaxNameChars || IsDigit(s[j]))
        return {};
    return s.sliced(j, end - j).toString();
}

bool AnyNumber(const QList<PlotValue>& values) {
    for (const PlotValue& value : values)
        if (!std::isnan(value.value))
            return true;
    return false;
}

}  // namespace

double ParsePlotNumber(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty() || !StartsNumber(text, 0))
        return kNoNumber;
    // Anything left after the number makes the whole text unusable: 0x1F ends after its 0, and "1
    // 2" after its 1.
    if (NumberEnd(text, 0) != text.size())
        return kNoNumber;
    return NumberValue(text);
}

QString PlotLineParser::SetPattern(const QString& pattern) {
    if (pattern.isEmpty()) {
        pattern_.clear();
        regex_ = QRegularExpression();
        return {};
    }
    // Built in a local and stored only after both checks, so a rejected pattern leaves pattern_
    // and regex_ as they were and still matching each other.
    QRegularExpression regex(pattern);
    if (!regex.isValid())
        return QStringLiteral("The pattern does not compile at character %1: %2")
            .arg(regex.patternErrorOffset() + 1)
            .arg(regex.errorString());
    if (regex.captureCount() == 0)
        return QStringLiteral("The pattern has no capture group: put each value in ( )");
    pattern_ = pattern;
    regex_ = regex;
    return {};
}

QList<PlotValue> PlotLineParser::Parse(QStringView line) const {
    QList<PlotValue> values = pattern_.isEmpty() ? ParseNumbers(line) : ParsePattern(line);
    // A partly usable line keeps its NaNs: "1e999 5" gives NaN and 5, so 5 stays the second value.
    if (!AnyNumber(values))
        values.clear();
    return values;
}

QList<PlotValue> PlotLineParser::ParseNumbers(QStringView line) const {
    QList<PlotValue> values;
    qsizetype i = 0;
    while (i < line.size() && values.size() < kMaxValues) {
        if (!StartsNumber(line, i)) {
            ++i;
            continue;
        }
        const qsizetype end = NumberEnd(line, i);
        // An unusable number is appended as NaN too, and so counts towards kMaxValues.
        values.append({NameBefore(line, i), NumberValue(line.sliced(i, end - i))});
        i = end;
        // Digits glued to a number's end (1.2.3, 1e5.5) belong to no other number.
        while (i < line.size() && (IsWord(line[i]) || line[i] == QLatin1Char('.')) &&
               !(line[i] == QLatin1Char('.') && i + 1 < line.size() && !IsDigit(line[i + 1])))
            ++i;
    }
    return values;
}

QList<PlotValue> PlotLineParser::ParsePattern(QStringView line) const {
    QList<PlotValue> values;
    const QRegularExpressionMatch match = regex_.match(line);
    if (!match.hasMatch())
        return values;
    const QStringList names = regex_.namedCaptureGroups();
    const int groups = std::min(regex_.captureCount(), kMaxValues);
    // Group 0 is the whole match, so values start at 1. A group that took no part in the match has
    // empty text and becomes NaN, which keeps later groups in their places; an unnamed one gets an
    // empty name.
    for (int group = 1; group <= groups; ++group)
        values.append({names.value(group), ParsePlotNumber(match.capturedView(group))});
    return values;
}

}  // namespace text
