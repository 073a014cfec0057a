#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace text {

// One value of a line to plot: its channel's name when the line gave one (temp:21.5, temp=21.5, a
// named group of a pattern), else empty; its value, NaN when the line had something in that place
// that is no usable number (1e999, nan, a group that captured no number). A NaN keeps the places of
// the values after it, so that a line's third number stays channel 3 whatever the second is.
struct PlotValue {
    QString name;
    double value = 0;
    bool operator==(const PlotValue&) const = default;
};

// Reads the numbers of lines of text, already decoded (the pane's encoding is the window's
// business; a pattern matches characters, not bytes).
//
// By default every number in the line is a value, in order: integers, decimals, exponents, signs
// (-1, +2.5, .5, 3., 1e-3), whatever stands between them (commas, semicolons, blanks, units). A
// number directly after a letter, digit or underscore is part of a word (x1, 0x1F's 1F), not a
// value. A name and ':' or '=' directly before a number (blanks around the sign allowed) name it.
//
// With a pattern, its first match in the line gives the values: each capture group one, named by
// the group's name if it has one; a group's text must be one number and nothing else.
//
// Bounded on any input: a run of number characters longer than kMaxNumberChars is no number, a
// name longer than kMaxNameChars no name, and a line gives at most kMaxValues values (the rest
// are dropped). Time is linear in the line's length (a pattern's under PCRE's match limit).
class PlotLineParser {
public:
    static constexpr int kMaxNumberChars = 64;
    static constexpr int kMaxNameChars = 64;
    static constexpr int kMaxValues = 256;

    // Sets the pattern (an empty one goes back to the default reading). Returns an empty string,
    // or why the pattern does not compile; then the parser keeps its previous reading.
    QString SetPattern(const QString& pattern);
    const QString& Pattern() const { return pattern_; }

    // The values of a line; empty when it holds no usable number (only NaNs count as none).
    QList<PlotValue> Parse(QStringView line) const;

private:
    QList<PlotValue> ParseNumbers(QStringView line) const;
    QList<PlotValue> ParsePattern(QStringView line) const;

    QString pattern_;
    QRegularExpression regex_;
};

// The number of the whole text (blanks around it allowed), or NaN: none, more than
// kMaxNumberChars characters, out of a double's range, nan or inf.
double ParsePlotNumber(QStringView text);

}  // namespace text
