// The control sequences of device text: the runs the parser cuts from the bytes, whole and split at
// every place, its bound on a sequence's length and its restart.
#include <QStringList>
#include <QTest>

#include "attributenames.h"
#include "text/ansi.h"

namespace {

using ansi::Attributes;
using ansi::Colour;
using ansi::Parser;
using ansi::Run;
using attributenames::Describe;

// Makes bytes readable in a failure message. The cast keeps bytes from 0x80 up from comparing as
// negative. A backslash in the input is not doubled, so ESC and a backslash show as "\e\".
QString Shown(QByteArrayView bytes) {
    QString shown;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1B)
            shown += QStringLiteral("\\e");
        else if (byte == '\n')
            shown += QStringLiteral("\\n");
        else if (byte == '\r')
            shown += QStringLiteral("\\r");
        else if (byte < 0x20 || byte >= 0x7F)
            shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
        else
            shown += QChar(byte);
    }
    return shown;
}

// Text runs split by the batches are joined, as the pane would keep them.
void Append(std::vector<Run>* all, const std::vector<Run>& runs) {
    // Hidden runs are never joined, so two sequences in a row stay two entries. Text "abc" fed as
    // "a" and "bc" arrives as lengths 1 and 2 and becomes one run of 3.
    for (const Run& run : runs) {
        if (!all->empty() && !run.hidden && !all->back().hidden &&
            all->back().attributes == run.attributes)
            all->back().length += run.length;
        else
            all->push_back(run);
    }
}

// The runs over the input, each as "hide: bytes" or "attributes: bytes", and "wait: bytes" for
// what is still pending.
QStringList Describe(const QByteArray& input, const std::vector<Run>& runs, std::size_t pending) {
    // A run carries a length but no position, so the place in the input is the sum of the lengths
    // before it.
    QStringList described;
    qsizetype at = 0;
    for (const Run& run : runs) {
        const QByteArrayView bytes = QByteArrayView(input).sliced(at, qsizetype(run.length));
        described << (run.hidden ? QStringLiteral("hide") : Describe(run.attributes)) +
                         QStringLiteral(": ") + Shown(bytes);
        at += qsizetype(run.length);
    }
    if (pending > 0)
        described << QStringLiteral("wait: ") + Shown(QByteArrayView(input).sliced(at));
    // Runs and pending bytes together must cover the input exactly. If they don't, the extra entry
    // makes the comparison with the expected list fail.
    if (at + qsizetype(pending) != input.size())
        described << QStringLiteral("runs and pending bytes cover %1 of %2 bytes")
                         .arg(at + qsizetype(pending))
                         .arg(input.size());
    return described;
}

// The input fed in pieces cut at the places.
QStringList FeedCut(const QByteArray& input, const QList<qsizetype>& cuts) {
    // The cuts must be in ascending order. The input's size is added as the last one so that the
    // rest is fed too; a cut at 0 or at the end gives an empty feed, which must change nothing.
    Parser parser;
    std::vector<Run> all;
    qsizetype from = 0;
    for (qsizetype cut : cuts + QList<qsizetype>{input.size()}) {
        std::vector<Run> runs;
        parser.Feed(input.constData() + from, std::size_t(cut - from), &runs);
        Append(&all, runs);
        from = cut;
    }
    return Describe(input, all, parser.Pending());
}

}  // namespace

// Qt Test runs each slot once per row of the slot with the same name and "_data".
class AnsiTest : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void longSequences_data();
    void longSequences();
    void megabyteString();
    void restart();
};

// Each row lists the complete cover of its input, hidden sequences included. Every row starts with
// a fresh parser, so attributes do not carry over from one to the next.
void AnsiTest::runs_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("runs");
    auto row = [](const char* name, const QByteArray& bytes, const QStringList& runs) {
        QTest::newRow(name) << bytes << runs;
    };
    // What devices write.
    row("ESP-IDF info line", "\x1b[0;32mI (123) wifi: connected\x1b[0m\n",
        {"hide: \\e[0;32m", "fg2: I (123) wifi: connected", "hide: \\e[0m", "plain: \\n"});
    row("ESP-IDF warning then error",
        "\x1b[0;33mW (5) boot: slow\x1b[0m\r\n\x1b[0;31mE (9) app: lost\x1b[0m\r\n",
        {"hide: \\e[0;33m", "fg3: W (5) boot: slow", "hide: \\e[0m", "plain: \\r\\n",
         "hide: \\e[0;31m", "fg1: E (9) app: lost", "hide: \\e[0m", "plain: \\r\\n"});
    row("Zephyr error", "[00:00:00.010,000] \x1b[1;31m<err> main: failed\x1b[0m\r\n",
        {"plain: [00:00:00.010,000] ", "hide: \\e[1;31m", "fg1 bold: <err> main: failed",
         "hide: \\e[0m", "plain: \\r\\n"});
    // A sequence without parameters, "\e[m", resets as 0 does. The cursor and erase sequences are
    // hidden without any effect on the attributes.
    row("Zephyr shell prompt and line editing", "\x1b[1;32muart:~$ \x1b[m\x1b[8D\x1b[Jhelp",
        {"hide: \\e[1;32m", "fg2 bold: uart:~$ ", "hide: \\e[m", "hide: \\e[8D", "hide: \\e[J",
         "plain: help"});
    row("dmesg --color",
        "\x1b[32m[    1.234567] \x1b[0m\x1b[33musb 1-1: \x1b[0m\x1b[1mnew device\x1b[0m\n",
        {"hide: \\e[32m", "fg2: [    1.234567] ", "hide: \\e[0m", "hide: \\e[33m", "fg3: usb 1-1: ",
         "hide: \\e[0m", "hide: \\e[1m", "bold: new device", "hide: \\e[0m", "plain: \\n"});
    row("dmesg alert", "\x1b[7m\x1b[31mpanic\x1b[0m",
        {"hide: \\e[7m", "hide: \\e[31m", "fg1 rev: panic", "hide: \\e[0m"});
    // The colours.
    row("bright colours", "\x1b[91;102mX", {"hide: \\e[91;102m", "fg9 bg10: X"});
    row("256 colours", "\x1b[38;5;208;48;5;17mX", {"hide: \\e[38;5;208;48;5;17m", "fg208 bg17: X"});
    // 255, 128, 0 is ff8000 and 10, 20, 30 is 0a141e.
    row("24-bit colours", "\x1b[38;2;255;128;0;48;2;10;20;30mX",
        {"hide: \\e[38;2;255;128;0;48;2;10;20;30m", "fg#ff8000 bg#0a141e: X"});
    // The colon form is taken with the empty colour space field (48:2::10:20:30) and without it
    // (38:2:1:2:3). Each sequence changes one side only, so the 196 and later the background
    // persist.
    row("colon forms", "\x1b[38:5:196mA\x1b[48:2::10:20:30mB\x1b[38:2:1:2:3mC",
        {"hide: \\e[38:5:196m", "fg196: A", "hide: \\e[48:2::10:20:30m", "fg196 bg#0a141e: B",
         "hide: \\e[38:2:1:2:3m", "fg#010203 bg#0a141e: C"});
    // Any style but 0 counts as the one underline flag; 4:0 ends it.
    row("underline sub-parameters", "\x1b[4:3mA\x1b[4:0mB",
        {"hide: \\e[4:3m", "under: A", "hide: \\e[4:0m", "plain: B"});
    // The 5 and 1 belong to the 38 and are not read as codes of their own, or X would be bold. The
    // 32 after them replaces the colour.
    row("a colour after another", "\x1b[38;5;1;32mX", {"hide: \\e[38;5;1;32m", "fg2: X"});
    // 300 and 256 are above 255, so the whole colour is dropped and the red from before stays.
    row("colour out of range", "\x1b[31m\x1b[38;5;300mA\x1b[38;2;1;256;3mB",
        {"hide: \\e[31m", "hide: \\e[38;5;300m", "fg1: A", "hide: \\e[38;2;1;256;3m", "fg1: B"});
    // 38;5 lacks its index and 38;9 has an unknown form. Reading stops there: the 1 after the 9
    // does not turn on bold.
    row("colour cut short ends the reading", "\x1b[31;38;5mA\x1b[38;9;1mB",
        {"hide: \\e[31;38;5m", "fg1: A", "hide: \\e[38;9;1m", "fg1: B"});
    // 58;5;3 is consumed as one unit without effect, and reading goes on with the 1.
    row("underline colour read past", "\x1b[58;5;3;1mX", {"hide: \\e[58;5;3;1m", "bold: X"});
    // Flags and their ends.
    row("each end", "\x1b[1;4;7;31;42mA\x1b[22mB\x1b[24mC\x1b[27mD\x1b[39mE\x1b[49mF",
        {"hide: \\e[1;4;7;31;42m", "fg1 bg2 bold under rev: A", "hide: \\e[22m",
         "fg1 bg2 under rev: B", "hide: \\e[24m", "fg1 bg2 rev: C", "hide: \\e[27m", "fg1 bg2: D",
         "hide: \\e[39m", "bg2: E", "hide: \\e[49m", "plain: F"});
    // "1;" is 1 and then 0, so bold is set and cleared again; ";4" is 0 and then 4.
    row("empty parameters are 0", "\x1b[1;mA\x1b[;4mB",
        {"hide: \\e[1;m", "plain: A", "hide: \\e[;4m", "under: B"});
    // The oversized number must not wrap round to some valid code, and the parameter after it
    // still counts.
    row("values that overflow", "\x1b[99999999999999999999;1mX",
        {"hide: \\e[99999999999999999999;1m", "bold: X"});
    // The 32 zeros use up the places, so the 31 is the 33rd parameter and sets no colour.
    row("parameters past the 32nd ignored", "\x1b[" + QByteArray("0;").repeated(32) + "31mX",
        {"hide: \\e[" + QString("0;").repeated(32) + "31m", "plain: X"});
    // Sequences that set nothing.
    row("private CSI", "\x1b[?25l\x1b[?1049h\x1b[>4;2mX",
        {"hide: \\e[?25l", "hide: \\e[?1049h", "hide: \\e[>4;2m", "plain: X"});
    // The space before the final byte makes it another function, so "1 m" does not set bold.
    row("CSI with an intermediate", "\x1b[1 q\x1b[1 mX",
        {"hide: \\e[1 q", "hide: \\e[1 m", "plain: X"});
    row("marker after a parameter", "\x1b[1?mX", {"hide: \\e[1?m", "plain: X"});
    row("OSC ended by BEL", "\x1b]0;title\x07X", {"hide: \\e]0;title\\x07", "plain: X"});
    row("OSC hyperlink ended by ST", "\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\",
        {"hide: \\e]8;;http://x/\\e\\", "plain: link", "hide: \\e]8;;\\e\\"});
    // Bytes from 0x80 up are allowed inside a string, whereas they break a CSI.
    row("OSC holding UTF-8", "\x1b]2;\xe4\xb8\xad\x07X",
        {"hide: \\e]2;\\xe4\\xb8\\xad\\x07", "plain: X"});
    row("DCS, SOS, PM, APC", "\x1bPq#0\x1b\\\x1bXa\x07\x1b^b\x07\x1b_c\x1b\\",
        {"hide: \\eP"
         "q#0\\e\\",
         "hide: \\eXa\\x07", "hide: \\e^b\\x07", "hide: \\e_c\\e\\"});
    // The literals are split because a \x escape takes every hex digit that follows: "\x1b7A"
    // would be a single character.
    row("ESC and one byte",
        "\x1b"
        "7A\x1b"
        "8\x1b=\x1b"
        "cB",
        {"hide: \\e7", "plain: A", "hide: \\e8", "hide: \\e=", "hide: \\ec", "plain: B"});
    row("ESC, intermediates and a final byte", "\x1b(B\x1b#8\x1b%GX",
        {"hide: \\e(B", "hide: \\e#8", "hide: \\e%G", "plain: X"});
    // Broken sequences are text; the byte that broke one is read afresh.
    row("ESC ESC", "\x1b\x1b[1mX", {"plain: \\e", "hide: \\e[1m", "bold: X"});
    row("ESC before a line feed", "\x1b\nX", {"plain: \\e\\nX"});
    row("ESC before DEL and a high byte", "\x1b\x7f\x1b\xc3\xa9", {"plain: \\e\\x7f\\e\\xc3\\xa9"});
    row("CSI cut by a line end", "\x1b[0;3\r\nX", {"plain: \\e[0;3\\r\\nX"});
    row("CSI cut by a high byte", "\x1b[3\xe4\xb8\xadm", {"plain: \\e[3\\xe4\\xb8\\xadm"});
    // The text before the second ESC is released as it stands, and that ESC starts a sequence of
    // its own.
    row("CSI cut by ESC", "\x1b[31\x1b[32mX", {"plain: \\e[31", "hide: \\e[32m", "fg2: X"});
    row("intermediate cut", "\x1b(\tX", {"plain: \\e(\\x09X"});
    row("OSC cut by a line feed", "\x1b]0;tit\nX", {"plain: \\e]0;tit\\nX"});
    row("OSC cut by another sequence", "\x1b]0;t\x1b[31mX",
        {"plain: \\e]0;t", "hide: \\e[31m", "fg1: X"});
    // The first ESC after the string could have begun ST, but the second one breaks that. The
    // second then forms a complete two-byte sequence with the backslash and is hidden.
    row("OSC cut by ESC ESC", "\x1b]0;t\x1b\x1b\\", {"plain: \\e]0;t\\e", "hide: \\e\\"});
    // C2 9B is U+009B in UTF-8, the one-character form of CSI. Only ESC and a bracket open a
    // sequence here.
    row("9B is no CSI",
        "\xc2\x9b"
        "31mX",
        {"plain: \\xc2\\x9b31mX"});
    // The end of the input: what may still be a sequence waits.
    row("ESC at the end", "abc\x1b", {"plain: abc", "wait: \\e"});
    row("CSI at the end", "abc\x1b[0;3", {"plain: abc", "wait: \\e[0;3"});
    row("OSC at the end", "\x1b]0;tit", {"wait: \\e]0;tit"});
    // The last ESC may be the first half of ST, so the string is neither hidden nor released yet.
    row("ST half there", "\x1b]0;t\x1b", {"wait: \\e]0;t\\e"});
    // No input gives no run at all, not one of length 0.
    row("empty", "", {});
}

// Whole, cut at every place, and byte by byte: the same runs.
void AnsiTest::runs() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, runs);
    QCOMPARE(FeedCut(bytes, {}), runs);
    // The cuts at 0 and at the end are included for their empty feeds. The comparison covers the
    // waiting bytes too, so a cut must not change what is pending at the end.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        QCOMPARE(FeedCut(bytes, {cut}), runs);
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        everyByte << cut;
    QCOMPARE(FeedCut(bytes, everyByte), runs);
}

// The rows sit on both sides of the bound, which is 256 bytes with the ESC and the ending counted:
// 2 + 253 + 1 for the longest CSI.
void AnsiTest::longSequences_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("runs");
    const QString longest = QStringLiteral("\\e[") + QString(253, '1') + 'm';
    QTest::newRow("CSI of the longest length")
        << "\x1b[" + QByteArray(253, '1') + "mX" << QStringList{"hide: " + longest, "plain: X"};
    // ESC, bracket and 254 digits already make 256 bytes with no final byte, so all of it turns
    // into text and the m joins the same run.
    QTest::newRow("CSI a byte longer") << "\x1b[" + QByteArray(254, '1') + "mX"
                                       << QStringList{"plain: \\e[" + QString(254, '1') + "mX"};
    QTest::newRow("OSC ended by the last byte it may have")
        << "\x1b]" + QByteArray(253, 'a') + "\x07"
        << QStringList{"hide: \\e]" + QString(253, 'a') + "\\x07"};
    // 2 + 253 + 2 would be 257. The 255 bytes before the ST become text, and ESC with its
    // backslash is then read afresh as a sequence.
    QTest::newRow("OSC whose ST would pass the bound")
        << "\x1b]" + QByteArray(253, 'a') + "\x1b\\\x1b[1mX"
        << QStringList{"plain: \\e]" + QString(253, 'a'), "hide: \\e\\", "hide: \\e[1m", "bold: X"};
    // 2 + 252 + 2 is exactly 256.
    QTest::newRow("the longest OSC ended by ST")
        << "\x1b]" + QByteArray(252, 'a') + "\x1b\\"
        << QStringList{"hide: \\e]" + QString(252, 'a') + "\\e\\"};
    QTest::newRow("long intermediates") << "\x1b" + QByteArray(300, '(') + "B"
                                        << QStringList{"plain: \\e" + QString(300, '(') + "B"};
}

void AnsiTest::longSequences() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, runs);
    QCOMPARE(FeedCut(bytes, {}), runs);
    // Two cuts five bytes apart, moved on in steps of 37, try places along the sequence without a
    // run for each byte. The second cut is held to the input's size.
    for (qsizetype cut = 1; cut < bytes.size(); cut += 37)
        QCOMPARE(FeedCut(bytes, {cut, std::min(bytes.size(), cut + 5)}), runs);
}

// A megabyte that opens a string and never ends it is shown, and never waits long.
void AnsiTest::megabyteString() {
    Parser parser;
    const QByteArray piece(4096, 'a');
    std::vector<Run> all;
    std::vector<Run> runs;
    parser.Feed("\x1b]0;", 4, &runs);
    Append(&all, runs);
    std::size_t fed = 4;
    for (int i = 0; i < 256; ++i) {
        runs.clear();
        parser.Feed(piece.constData(), std::size_t(piece.size()), &runs);
        Append(&all, runs);
        fed += std::size_t(piece.size());
        // Checked after each piece, as a parser that held the string back would show it here long
        // before the end.
        QVERIFY(parser.Pending() < Parser::kMaxSequence);
    }
    // Append joins neighbouring text of equal attributes, so one entry means that nothing was
    // hidden or coloured on the way.
    QCOMPARE(all.size(), std::size_t(1));
    QVERIFY(!all[0].hidden);
    // Fed are 4 + 256 * 4096 = 1048580 bytes, and none may be lost when the held ones are
    // released.
    QCOMPARE(all[0].length + parser.Pending(), fed);
    QCOMPARE(parser.Pending(), std::size_t(0));
}

// A restart drops an unfinished sequence and the attributes.
void AnsiTest::restart() {
    // The bytes after would complete the sequence before if it were still remembered: "\e[3" and
    // "1m" would make a red B. In the last case only the underline may show, with neither bold nor
    // red.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
        QStringList runs;  // of the bytes after
    } cases[] = {
        {"unfinished CSI", "A\x1b[3", "1mB", {"plain: 1mB"}},
        {"unfinished OSC", "\x1b]0;ti", "tle\x07X", {"plain: tle\\x07X"}},
        {"half an ST", "\x1b]0;t\x1b", "\\X", {"plain: \\X"}},
        {"lone ESC", "\x1b", "[1mX", {"plain: [1mX"}},
        {"attributes", "\x1b[1;31mA", "B\x1b[4mC", {"plain: B", "hide: \\e[4m", "under: C"}},
    };
    for (const auto& c : cases) {
        Parser parser;
        std::vector<Run> runs;
        parser.Feed(c.before.constData(), std::size_t(c.before.size()), &runs);
        parser.Restart();
        QCOMPARE(parser.Pending(), std::size_t(0));
        QCOMPARE(parser.Current(), Attributes());
        // The runs from before the restart must go, since the description measures the runs
        // against the later bytes alone.
        runs.clear();
        parser.Feed(c.after.constData(), std::size_t(c.after.size()), &runs);
        // A plain comparison would not say which case failed, so the name is passed along.
        QVERIFY2(Describe(c.after, runs, parser.Pending()) == c.runs, c.name);
    }
}

// The parser needs no window, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(AnsiTest)
#include "tst_ansi.moc"
