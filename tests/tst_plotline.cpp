// The numbers of a line to plot: the default reading, names, a pattern, and input that is no
// number or too much of one.
#include <QTest>
#include <cmath>
#include <limits>

#include "text/plotline.h"

using text::PlotLineParser;
using text::PlotValue;

namespace {

// A line's values written as "name=value" or "value", NaN as "-", joined by blanks: a table's
// expectation in one readable string.
QString Show(const QList<PlotValue>& values) {
    // An empty list gives an empty string, so a row that expects "" says that Parse returned no
    // values at all; a list holding just one NaN would show as "-".
    QStringList parts;
    for (const PlotValue& value : values) {
        // NaN is caught first so that it shows as "-". Other values take the fewest digits that
        // still read back as the same double, so "3." is expected as 3 and "2.5E-2" as 0.025.
        const QString number =
            std::isnan(value.value)
                ? QStringLiteral("-")
                : QString::number(value.value, 'g', QLocale::FloatingPointShortest);
        // A value without a name stands bare, so only its position in the string tells which one
        // it is.
        parts << (value.name.isEmpty() ? number : value.name + QLatin1Char('=') + number);
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Qt Test runs the private slots as tests. Where a slot has a partner ending in _data, that
// partner fills a table first and the slot then runs once for each row, fetching the columns by
// name with QFETCH. The slots without a partner run once.
class PlotLineTest : public QObject {
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void pattern_data();
    void pattern();
    void badPattern_data();
    void badPattern();
    void badPatternKeepsTheReading();
    void number_data();
    void number();
    void megabyteOfDigits();
    void megabyteOfValues();
};

void PlotLineTest::numbers_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("values");
    QTest::newRow("commas") << "1,2,3"
                            << "1 2 3";
    QTest::newRow("semicolons") << "1;2;3"
                                << "1 2 3";
    QTest::newRow("blanks and tabs") << "1 2\t3  4"
                                     << "1 2 3 4";
    // The carriage return left at the end of the line adds no value.
    QTest::newRow("comma and blank") << "1, 2, 3\r"
                                     << "1 2 3";
    QTest::newRow("decimals") << "21.5,0.25,3."
                              << "21.5 0.25 3";
    QTest::newRow("leading point") << ".5 -.5"
                                   << "0.5 -0.5";
    QTest::newRow("signs") << "-1 +2 -0"
                           << "-1 2 0";
    QTest::newRow("exponents") << "1e3 2.5E-2 -1e+2"
                               << "1000 0.025 -100";
    // An exponent counts only when digits follow it; otherwise the number ends before the e, and
    // what is left gives no value.
    QTest::newRow("e without digits") << "5e 6E+"
                                      << "5 6";
    QTest::newRow("units") << "3.3V 12mA 40%"
                           << "3.3 12 40";
    QTest::newRow("names with colon") << "temp:21.5 hum:40"
                                      << "temp=21.5 hum=40";
    QTest::newRow("names with equals") << "temp=21.5,hum=40"
                                       << "temp=21.5 hum=40";
    QTest::newRow("blanks around the sign") << "a : 1 b= -2"
                                            << "a=1 b=-2";
    QTest::newRow("name with digits") << "adc1:512"
                                      << "adc1=512";
    QTest::newRow("names and positions") << "x=1 7 y=2"
                                         << "x=1 7 y=2";
    QTest::newRow("chinese name") << QString::fromUtf8("温度:21") << QString::fromUtf8("温度=21");
    // A name can hold digits, as adc1 does above, but not digits alone: 12 and 34 stay values of
    // their own instead of naming what follows the colon.
    QTest::newRow("digits before the colon are no name") << "12:34:56 5"
                                                         << "12 34 56 5";
    // Digits that follow a letter belong to the word, so x1 and y2z give nothing and only 7 is
    // read.
    QTest::newRow("number inside a word") << "x1 y2z 7"
                                          << "7";
    // The number ends at the x, which leaves 0; the rest, x1F, is a word like those in the row
    // above.
    QTest::newRow("hex") << "0x1F 3"
                         << "0 3";
    // 1.2 is read and the .3 stuck to it is dropped, although a leading point after a blank does
    // start a number, as in ".5".
    QTest::newRow("version") << "v 1.2.3 9"
                             << "1.2 9";
    // A dash right after a number separates, so the second value is 20 and not -20.
    QTest::newRow("dash between numbers") << "10-20"
                                          << "10 20";
    QTest::newRow("label text") << "T=25 C, P=1013 hPa"
                                << "T=25 P=1013";
    QTest::newRow("no number") << "hello, world"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("lone sign and point") << "- + . -."
                                         << "";
    // A number beyond a double is no value, but keeps its place; alone, the line is skipped.
    QTest::newRow("overflow keeps the place") << "1 1e999 3"
                                              << "1 - 3";
    // With no finite number in the line the list is empty, not "- -": places are kept only when at
    // least one value could be read.
    QTest::newRow("only overflow") << "1e400 -1e400"
                                   << "";
    // Too small a number is still a value, unlike one too large, which becomes NaN.
    QTest::newRow("underflow is 0") << "1e-400"
                                    << "0";
    QTest::newRow("largest double") << "1.7976931348623157e308"
                                    << "1.7976931348623157e+308";
    QTest::newRow("nan and inf are words") << "nan inf 2 -inf NaN"
                                           << "2";
    // A name may have 64 characters. One more and the name is dropped, while its number stays as a
    // value without a name.
    QTest::newRow("long name is none") << QString(65, QLatin1Char('n')) + ":1"
                                       << "1";
    QTest::newRow("longest name") << QString(64, QLatin1Char('n')) + ":1"
                                  << QString(64, QLatin1Char('n')) + "=1";
    QTest::newRow("longest number")
        << QString(64, QLatin1Char('1')).prepend("x ") << "1.1111111111111112e+63";
    // The limit for a number is also 64 characters. The 65 digits would fit a double, yet they
    // give NaN, and 2 keeps the second place.
    QTest::newRow("too long a number") << QString(65, QLatin1Char('1')) + " 2"
                                       << "- 2";
}

void PlotLineTest::numbers() {
    QFETCH(QString, line);
    QFETCH(QString, values);
    // A new parser for each row starts with the default reading, so no row depends on another.
    PlotLineParser parser;
    QCOMPARE(Show(parser.Parse(line)), values);
}

void PlotLineTest::pattern_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("values");
    QTest::newRow("groups by position") << "T(\\S+) H(\\S+)"
                                        << "T21.5 H40"
                                        << "21.5 40";
    QTest::newRow("named groups") << "T(?<temp>\\S+) H(?<hum>\\S+)"
                                  << "T21.5 H40"
                                  << "temp=21.5 hum=40";
    QTest::newRow("a group that is no number") << "(\\w+),(\\w+)"
                                               << "abc,7"
                                               << "- 7";
    QTest::newRow("a group that took nothing") << "(\\d*);(\\d+)"
                                               << ";5"
                                               << "- 5";
    // A group that took no part in the match still holds its place, so the value of the second
    // group does not move into the first.
    QTest::newRow("an optional group left out") << "a(\\d)?b(\\d)"
                                                << "ab4"
                                                << "- 4";
    QTest::newRow("no match") << "V=(\\d+)"
                              << "nothing here"
                              << "";
    QTest::newRow("first match only") << "(\\d+)"
                                      << "1 2 3"
                                      << "1";
    QTest::newRow("numbers in a group with blanks") << "\\[(.*)\\]"
                                                    << "[ 42 ]"
                                                    << "42";
    // A group must hold one number, blanks around it aside. "1 2" is none, and as it is the only
    // group, the line has no value.
    QTest::newRow("two numbers in a group") << "\\[(.*)\\]"
                                            << "[1 2]"
                                            << "";
    QTest::newRow("overflow in a group") << "(\\S+) (\\S+)"
                                         << "1e999 2"
                                         << "- 2";
    QTest::newRow("nan in a group") << "(\\S+) (\\S+)"
                                    << "nan 2"
                                    << "- 2";
}

void PlotLineTest::pattern() {
    QFETCH(QString, pattern);
    QFETCH(QString, line);
    QFETCH(QString, values);
    PlotLineParser parser;
    // SetPattern returns an empty string on success and the error text otherwise.
    QCOMPARE(parser.SetPattern(pattern), QString());
    QCOMPARE(Show(parser.Parse(line)), values);
}

// The rows pin the exact wording. The character is counted from 1 and can lie just past the end:
// the four characters of the first pattern give 5.
void PlotLineTest::badPattern_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("error");
    QTest::newRow("open group") << "(\\d+"
                                << "The pattern does not compile at character 5: missing closing "
                                   "parenthesis";
    QTest::newRow("lone bracket") << "a[b"
                                  << "The pattern does not compile at character 4: missing "
                                     "terminating ] for character class";
    // This pattern compiles, but without a group there would be nothing to take a value from, so
    // it is refused too.
    QTest::newRow("no group") << "\\d+"
                              << "The pattern has no capture group: put each value in ( )";
}

void PlotLineTest::badPattern() {
    QFETCH(QString, pattern);
    QFETCH(QString, error);
    PlotLineParser parser;
    QCOMPARE(parser.SetPattern(pattern), error);
    // After a refusal no pattern is set, and the default reading still works.
    QCOMPARE(parser.Pattern(), QString());
    QCOMPARE(Show(parser.Parse(u"1,2")), QStringLiteral("1 2"));
}

void PlotLineTest::badPatternKeepsTheReading() {
    PlotLineParser parser;
    QCOMPARE(parser.SetPattern(QStringLiteral("x(\\d)")), QString());
    QVERIFY(!parser.SetPattern(QStringLiteral("(")).isEmpty());
    QCOMPARE(parser.Pattern(), QStringLiteral("x(\\d)"));
    // The line tells the two readings apart: the pattern takes 2 from x2, while the default
    // reading takes 1 and passes over x2 as a word. Getting 2 here shows that the failed call left
    // the earlier pattern in force.
    QCOMPARE(Show(parser.Parse(u"1 x2")), QStringLiteral("2"));
    // An empty pattern is no error; it brings back the default reading.
    QCOMPARE(parser.SetPattern(QString()), QString());
    QCOMPARE(Show(parser.Parse(u"1 x2")), QStringLiteral("1"));
}

// NaN in the value column stands for text that is not a number.
void PlotLineTest::number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("integer") << "42" << 42.0;
    QTest::newRow("blanks around") << "  -7.5 " << -7.5;
    QTest::newRow("plus") << "+3e2" << 300.0;
    // The whole text must be the number, unlike in Parse, where "3.3V" gives 3.3.
    QTest::newRow("trailing text") << "3V" << none;
    QTest::newRow("two numbers") << "1 2" << none;
    QTest::newRow("empty") << "" << none;
    QTest::newRow("inf") << "inf" << none;
    QTest::newRow("nan") << "nan" << none;
    QTest::newRow("overflow") << "-1e309" << none;
}

void PlotLineTest::number() {
    QFETCH(QString, text);
    QFETCH(double, value);
    const double read = text::ParsePlotNumber(text);
    // NaN is not equal even to itself, so the rows expecting it are checked with isnan.
    if (std::isnan(value))
        QVERIFY2(std::isnan(read), qPrintable(QString::number(read)));
    else
        QCOMPARE(read, value);
}

// A megabyte of digits is one over-long number, read once: the line has no value, and the
// number after it still counts.
void PlotLineTest::megabyteOfDigits() {
    PlotLineParser parser;
    const QString digits(1 << 20, QLatin1Char('7'));
    QCOMPARE(parser.Parse(digits).size(), 0);
    QCOMPARE(Show(parser.Parse(digits + QStringLiteral(" 5"))), QStringLiteral("- 5"));
    // A name stays with its value even when the number is too long to read.
    QCOMPARE(Show(parser.Parse(QStringLiteral("a:") + digits + QStringLiteral(";b:1"))),
             QStringLiteral("a=- b=1"));
}

// A megabyte of short numbers gives the first kMaxValues of them.
void PlotLineTest::megabyteOfValues() {
    PlotLineParser parser;
    QString line;
    // Each pass adds a digit and a comma, so the line holds 524288 values; the test needs
    // kMaxValues to be no more than that.
    for (int i = 0; line.size() < (1 << 20); ++i)
        line += QString::number(i % 10) + QLatin1Char(',');
    const QList<PlotValue> values = parser.Parse(line);
    QCOMPARE(values.size(), PlotLineParser::kMaxValues);
    // The value at index i is i % 10, so the last one kept must be that of index kMaxValues - 1.
    QCOMPARE(values.back().value, double((PlotLineParser::kMaxValues - 1) % 10));
}

// This main creates no application object, so a test added here cannot count on an event loop or
// widgets.
QTEST_APPLESS_MAIN(PlotLineTest)
#include "tst_plotline.moc"
