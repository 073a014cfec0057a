// Device text in the port's encoding: the store's units, columns and rows in each encoding against
// a plain walk of the bytes, the pane reading what it holds anew, and the window with a pty as a
// device that writes UTF-8: shown whole, found, copied, recorded as it came, and what is typed or
// listed sent in UTF-8.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTest>

#include "app/findwindow.h"
#include "pane/hexview.h"
#include "pane/search.h"
#include "pane/textpane.h"
#include "plainwalk.h"
#include "platform/simplecombo.h"
#include "portfixture.h"
#include "scripteddialog.h"
#include "session/listrunner.h"
#include "text/encoding.h"

using encoding::Encoding;
using pane::ByteStore;
using Offset = ByteStore::Offset;

Q_DECLARE_METATYPE(Encoding)

namespace {

constexpr Encoding kEncodings[] = {Encoding::Gb18030, Encoding::Utf8, Encoding::Latin1};

using plainwalk::Walk;
using plainwalk::WalkBytes;

// Bytes where the three encodings part often: ASCII, line breaks, GB18030 digits, UTF-8 leads and
// continuations, C1 controls, overlong and invalid forms.
QByteArray MixedBytes(QRandomGenerator& random, int count) {
    static const char* const kPieces[] = {
        "a",        "Z ",           "\n",           "\r",       "\r\n",     "\t",
        "\x81",     "\x30",         "\x81\x30\x81", "\xE6\xB8", "\xA9",     "\xE5\xBA\xA6",
        "\xC3\xA9", "\xF0\x9F\x98", "\x80",         "\xFF",     "\xC2\x85", "\xC0\xAF",
        "\xE0\x80", "\xD6\xD0",     "\xED\xA0\x80", "\xF4\x90", "\x5C",     "\xBF"};
    QByteArray bytes;
    while (bytes.size() < count)
        bytes += kPieces[random.bounded(int(std::size(kPieces)))];
    return bytes;
}

// Appends the bytes in pieces of random length.
void AppendInPieces(ByteStore& store, const QByteArray& bytes, QRandomGenerator& random) {
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype take = std::min<qsizetype>(1 + random.bounded(7), bytes.size() - at);
        store.Append(QByteArrayView(bytes).sliced(at, take));
        at += take;
    }
}

// The row starts of the whole store at a width.
std::vector<Offset> RowStarts(const ByteStore& store, int width) {
    std::vector<Offset> starts;
    for (Offset row = 0; row != ByteStore::kNoRow; row = store.RowAt(row, width).next)
        starts.push_back(row);
    return starts;
}

// The rows of the walk at a width, as the store lays them out: a line starts a row, and so does
// an anchor, at the first unit that stands the spacing or more past the line start or the last
// anchor; within that, as many units as fit, a unit wider than the row alone in one.
std::vector<Offset> WalkRowStarts(const Walk& walk, Offset spacing, int width) {
    std::vector<Offset> starts;
    for (std::size_t line = 0; line < walk.lines.size(); ++line) {
        starts.push_back(walk.lineStarts[line]);
        Offset blockStart = walk.lineStarts[line];
        int cells = 0;
        for (const Walk::Unit& unit : walk.lines[line]) {
            if (unit.start - blockStart >= spacing) {
                blockStart = unit.start;
                if (width > 0) {
                    if (starts.back() != unit.start)
                        starts.push_back(unit.start);
                    cells = 0;
                }
            }
            if (width > 0 && cells > 0 && unit.cells > 0 && cells + unit.cells > width) {
                starts.push_back(unit.start);
                cells = 0;
            }
            cells += unit.cells;
        }
    }
    return starts;
}

// A shown pane, as the window gives its panes.
struct ShownPane {
    ShownPane() {
        pane.resize(400, 200);
        pane.show();
        (void)QTest::qWaitForWindowExposed(&pane);
    }
    pane::TextPane pane;
};

QString Gb18030Reading(const QByteArray& bytes) {
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

QWidget* Focus() {
    return QApplication::focusWidget();
}

// Types into the focus as a user does; a character beyond ASCII comes as a key event carrying its
// text, as an input method's commit of one character does.
void Type(const QString& text) {
    for (QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClicks(Focus(), QString(character));
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(Focus(), &press);
    }
}

// What the device wrote in UTF-8: "café 温度".
const QByteArray kCafe = "caf\xC3\xA9 \xE6\xB8\xA9\xE5\xBA\xA6";

}  // namespace

class TextEncodingTest : public QObject {
    Q_OBJECT
private slots:
    void decoderJoinsPieces_data();
    void decoderJoinsPieces();
    void storeAgreesWithAPlainWalk_data();
    void storeAgreesWithAPlainWalk();
    void scanEdgesAgreeWithAPlainWalk_data();
    void scanEdgesAgreeWithAPlainWalk();
    void paneShowsTheEncodingsReading_data();
    void paneShowsTheEncodingsReading();
    void hexCharactersInTheEncoding_data();
    void hexCharactersInTheEncoding();
    void switchingKeepsCaretOnACharacterStart();
    void findMatchesOnlyAtTheEncodingsCharacterStarts_data();
    void findMatchesOnlyAtTheEncodingsCharacterStarts();
    void typedTextInTheEncoding_data();
    void typedTextInTheEncoding();
    void stampedRecordingKeepsTheBytes();
    void windowReadsAUtf8Device();
    void commandListSentInUtf8();
};

void TextEncodingTest::decoderJoinsPieces_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<Encoding>("chosen");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8 cut inside a character")
        << QList<QByteArray>{"caf\xC3", "\xA9 \xE6", "\xB8", "\xA9"} << Encoding::Utf8
        << QStringLiteral("café 温");
    QTest::newRow("UTF-8 cut, then a byte that breaks it")
        << QList<QByteArray>{"\xE6\xB8", "A\xF0\x9F", "\x98\x80"} << Encoding::Utf8
        << QStringLiteral("\uFFFD\uFFFDA\U0001F600");
    QTest::newRow("UTF-8 cut by the end") << QList<QByteArray>{"x\xF0\x9F\x98"} << Encoding::Utf8
                                          << QStringLiteral("x\uFFFD\uFFFD\uFFFD");
    QTest::newRow("GB18030 cut inside a character") << QList<QByteArray>{"\xCE", "\xC2\xB6", "\xC8"}
                                                    << Encoding::Gb18030 << QStringLiteral("温度");
    QTest::newRow("Latin-1") << QList<QByteArray>{"caf", "\xE9\x85"} << Encoding::Latin1
                             << QStringLiteral("café\u0085");
}

// Copy as text decodes the store's pieces one after the other: a character cut between two is
// decoded whole, one cut by the end is a mark for each byte.
void TextEncodingTest::decoderJoinsPieces() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(Encoding, chosen);
    QFETCH(QString, text);
    encoding::Decoder decoder(chosen);
    QString decoded;
    for (const QByteArray& piece : pieces)
        decoded += decoder.Decode(piece);
    decoded += decoder.Finish();
    QCOMPARE(decoded, text);
    // What the encoding holds goes out as the bytes that read back as it.
    if (!text.contains(QChar(0xFFFD)))
        QCOMPARE(encoding::Decode(chosen, encoding::Encode(chosen, text)), text);
}

void TextEncodingTest::storeAgreesWithAPlainWalk_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        QTest::addRow("seed %u", seed) << seed;
}

// Units, cells, columns through the anchors and the widest line, for every encoding of one store
// appended to in pieces; the rows the same as those of the bytes appended at once.
void TextEncodingTest::storeAgreesWithAPlainWalk() {
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QByteArray bytes = MixedBytes(random, 600);
    ByteStore store(/*anchorSpacing=*/8, /*chunkSize=*/64);
    AppendInPieces(store, bytes, random);
    for (Encoding chosen : kEncodings) {
        store.SetEncoding(chosen);
        const Walk walk = WalkBytes(bytes, chosen);
        QCOMPARE(store.Complete(), walk.complete);
        QCOMPARE(store.LineCount(), Offset(walk.lineStarts.size()));
        QCOMPARE(store.MaxLineCells(), walk.maxCells);
        for (std::size_t line = 0; line < walk.lines.size(); ++line) {
            const Offset lineStart = walk.lineStarts[line];
            QCOMPARE(store.LineStart(line), lineStart);
            Offset column = 0;
            for (const Walk::Unit& unit : walk.lines[line]) {
                QCOMPARE(store.UnitAt(unit.start).cells, unit.cells);
                QCOMPARE(store.ColumnInRow(lineStart, unit.start, 0), column);
                for (int cell = 0; cell < unit.cells; ++cell) {
                    Offset unitColumn = 0;
                    QCOMPARE(store.OffsetAtColumn(lineStart, column + cell, &unitColumn),
                             unit.start);
                    QCOMPARE(unitColumn, column);
                }
                column += unit.cells;
            }
        }
        ByteStore whole(8, 64);
        whole.SetEncoding(chosen);
        whole.Append(bytes);
        for (int width : {0, 1, 3, 5})
            QCOMPARE(RowStarts(store, width), RowStarts(whole, width));
    }
}

// Where the scan takes bytes many at a time: a run of printable ASCII (sixteen at a time) that ends
// just before a character of each encoding, a control, DEL or a line break; a run of bytes 80-FF
// (Latin-1 takes it at once) with C1 controls in it, across an anchor; an ESC sequence inside a
// run; bytes 1F, 20, 7E, 7F, 80, 9F, A0 at the edges. Appended at once, split in two at every
// offset, and byte by byte, with chunks small enough that runs cross them and anchors close
// together or far apart. The units, columns, rows and widest line are those of a plain walk in each
// encoding; with zeros put in (also inside runs, characters and CR LF), those of the bytes without
// them.
void TextEncodingTest::scanEdgesAgreeWithAPlainWalk_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray run(37, 'a');
    const QByteArray high =
        "\xC0\xE9\x80\x9F\xA0\xFF\x85\xD6\xD0\xE6\xB8\xA9\xBF\xC3\xA9\x9B"
        "\xF0\x9F\x98\x80\xCE\xC2";
    auto row = [](const char* name, const QByteArray& bytes) { QTest::newRow(name) << bytes; };
    row("ASCII to a UTF-8 character", run + "\xE6\xB8\xA9" + run);
    row("ASCII to a GB18030 character, ASCII trail", run + "\x81\x40" + run);
    row("ASCII to a four-byte GB18030 character", run + "\x81\x30\x81\x30z");
    row("ASCII to a lone lead at the end", run + "\xE6");
    row("sixteen then a character", QByteArray(16, 'b') + "\xC3\xA9" + QByteArray(15, 'c'));
    row("ASCII to controls, DEL, line breaks",
        run + "\x01" + run + "\x7F" + run + "\t\x1F \x7E" + run + "\r\n" + run + "\n" + run + "\r");
    row("an ESC sequence inside a run", run + "\x1B[0;32m" + run + "\x1B[0m\r\n");
    row("a high run with C1 bytes", "x" + high + high + high + "y" + run);
    row("high runs in lines", high + "\r\n" + high + "\n" + high + "\r" + high);
    row("a long line of both", (run + high).repeated(12));
    QRandomGenerator random(20270102);
    static const char* const kPieces[] = {
        "\x1B[1;31m", "\r\n",     "\n",           "\r",       "\t",
        "\x7F",       "\x1F",     "\xE6\xB8\xA9", "\xD6\xD0", "\x81\x30\x81\x30",
        "\x81",       "\x9F\xA0", "\xC3"};
    for (int seed = 0; seed < 6; ++seed) {
        QByteArray bytes;
        while (bytes.size() < 300) {
            if (random.bounded(2))
                bytes += QByteArray(random.bounded(1, 40), char(random.bounded(0x20, 0x7F)));
            else
                bytes += kPieces[random.bounded(int(std::size(kPieces)))];
        }
        QTest::addRow("random %d", seed) << bytes;
    }
}

void TextEncodingTest::scanEdgesAgreeWithAPlainWalk() {
    QFETCH(QByteArray, bytes);
    // Zeros before and after every sixth byte, and a run of them inside the first CR LF.
    QByteArray zeroed;
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        if (at % 6 == 5)
            zeroed += at % 12 == 5 ? QByteArray(1, '\0') : QByteArray(3, '\0');
        zeroed += bytes[at];
        if (bytes[at] == '\r' && !zeroed.contains(QByteArray("\r\0\0", 3)))
            zeroed += QByteArray(2, '\0');
    }
    for (Offset spacing : {Offset(7), Offset(1) << 16}) {
        for (Offset chunk : {Offset(16), Offset(64)}) {
            std::vector<std::unique_ptr<ByteStore>> stores;
            auto store = [&] {
                return stores.emplace_back(std::make_unique<ByteStore>(spacing, chunk)).get();
            };
            store()->Append(bytes);
            for (qsizetype split = 1; split < bytes.size(); ++split) {
                ByteStore* two = store();
                two->Append(bytes.left(split));
                two->Append(bytes.mid(split));
            }
            ByteStore* single = store();
            for (char byte : bytes)
                single->Append(QByteArray(1, byte));
            ByteStore withZeros(spacing, chunk);
            for (qsizetype at = 0; at < zeroed.size(); at += 5)
                withZeros.Append(zeroed.mid(at, 5));
            for (Encoding chosen : kEncodings) {
                const Walk walk = WalkBytes(bytes, chosen);
                for (const auto& each : stores) {
                    ByteStore& got = *each;
                    got.SetEncoding(chosen);
                    QCOMPARE(got.Complete(), walk.complete);
                    QCOMPARE(got.LineCount(), Offset(walk.lineStarts.size()));
                    QCOMPARE(got.MaxLineCells(), walk.maxCells);
                    for (std::size_t line = 0; line < walk.lines.size(); ++line) {
                        Offset column = 0;
                        for (const Walk::Unit& unit : walk.lines[line]) {
                            QCOMPARE(got.UnitAt(unit.start).cells, unit.cells);
                            QCOMPARE(got.ColumnInRow(walk.lineStarts[line], unit.start, 0), column);
                            column += unit.cells;
                        }
                    }
                    for (int width : {0, 1, 3, 10})
                        QCOMPARE(RowStarts(got, width), WalkRowStarts(walk, spacing, width));
                }
                withZeros.SetEncoding(chosen);
                const ByteStore& plain = *stores.front();
                QCOMPARE(withZeros.TextPosition(withZeros.Complete()), plain.Complete());
                QCOMPARE(withZeros.LineCount(), plain.LineCount());
                QCOMPARE(withZeros.MaxLineCells(), plain.MaxLineCells());
                for (int width : {0, 3, 10}) {
                    std::vector<Offset> rows;
                    for (Offset row : RowStarts(withZeros, width))
                        rows.push_back(withZeros.TextPosition(row));
                    QCOMPARE(rows, RowStarts(plain, width));
                }
            }
        }
    }
}

void TextEncodingTest::paneShowsTheEncodingsReading_data() {
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<Encoding>("chosen");
    QTest::addColumn<QString>("shown");
    const QString cafe = QStringLiteral("café 温度");
    QTest::newRow("UTF-8 whole") << QList<QByteArray>{kCafe} << Encoding::Utf8 << cafe;
    QTest::newRow("UTF-8 split inside a character")
        << QList<QByteArray>{kCafe.left(7), kCafe.mid(7)} << Encoding::Utf8 << cafe;
    QTest::newRow("UTF-8 split byte by byte")
        << QList<QByteArray>{"\xE6", "\xB8", "\xA9", "\xE5\xBA", "\xA6"} << Encoding::Utf8
        << QStringLiteral("温度");
    QTest::newRow("UTF-8 invalid: one mark a byte")
        << QList<QByteArray>{"a\xFF" "b\x80" "c\xE6\xB8" "d\xF5"} << Encoding::Utf8
        << QStringLiteral("a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD");
    QTest::newRow("UTF-8 overlong, surrogate, above U+10FFFF")
        << QList<QByteArray>{"\xC0\xAF|\xE0\x80\xAF|\xED\xA0\x80|\xF4\x90\x80\x80"}
        << Encoding::Utf8
        << QStringLiteral(
               "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|"
               "\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("UTF-8 controls")
        << QList<QByteArray>{"\x01x\xC2\x85y\x7F"} << Encoding::Utf8 << QStringLiteral("^Ax85y^?");
    QTest::newRow("UTF-8 beyond the BMP") << QList<QByteArray>{"\xF0\x9F\x98", "\x80!"}
                                          << Encoding::Utf8 << QStringLiteral("\U0001F600!");
    QTest::newRow("GB18030 reading of UTF-8")
        << QList<QByteArray>{kCafe} << Encoding::Gb18030 << QStringLiteral("caf茅 娓╁害");
    QTest::newRow("Latin-1") << QList<QByteArray>{"caf\xE9 \x85\xFF"} << Encoding::Latin1
                             << QStringLiteral("café 85ÿ");
}

// What the pane shows after it is told the encoding, the bytes having come before.
void TextEncodingTest::paneShowsTheEncodingsReading() {
    QFETCH(QList<QByteArray>, writes);
    QFETCH(Encoding, chosen);
    QFETCH(QString, shown);
    ShownPane shownPane;
    pane::TextPane& pane = shownPane.pane;
    QByteArray all;
    for (const QByteArray& write : writes) {
        pane.Append(write);
        all += write;
    }
    // Read first the other way, so that the change is what the pane shows.
    pane.SetEncoding(chosen == Encoding::Utf8 ? Encoding::Gb18030 : Encoding::Utf8);
    pane.SetEncoding(chosen);
    QCOMPARE(pane.VisibleRows().value(0), shown);
    QCOMPARE(pane.Text().Complete(), Offset(all.size()));
    QCOMPARE(pane.VisibleText(), shown);
}

// The hex view's character column: a character under its first byte and nothing under the rest,
// a dot for a control or an invalid byte, in the encoding the store is read in.
void TextEncodingTest::hexCharactersInTheEncoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("chosen");
    QTest::addColumn<QStringList>("glyphs");
    const QString none;
    QTest::newRow("UTF-8") << (kCafe + "\xFF\xC2\x85") << Encoding::Utf8
                           << QStringList{"c",  "a",  "f",  "é",  none, " ", "温", none,
                                          none, "度", none, none, ".",  ".", "."};
    QTest::newRow("GB18030") << kCafe << Encoding::Gb18030
                             << QStringList{"c",  "a",  "f", "茅", none, " ",
                                            "娓", none, "╁", none, "害", none};
    QTest::newRow("Latin-1") << QByteArray(
                                    "\xE9\x85"
                                    "a")
                             << Encoding::Latin1 << QStringList{"é", ".", "a"};
}

void TextEncodingTest::hexCharactersInTheEncoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, chosen);
    QFETCH(QStringList, glyphs);
    ByteStore store;
    store.Append(bytes);
    store.SetEncoding(chosen);
    Offset unit = 0;
    QCOMPARE(pane::FormatHexRow(store, 0, &unit).glyphs, glyphs);
}

// A caret between the bytes of a character in the new reading moves to the character's start, and
// Right steps over the character in the encoding; the view stays where it was.
void TextEncodingTest::switchingKeepsCaretOnACharacterStart() {
    ShownPane shownPane;
    pane::TextPane& pane = shownPane.pane;
    pane.Append("\xE6\xB8\xA9\xE5\xBA\xA6");
    // GB18030 reads E6B8 A9E5 BAA6: the caret after the first character.
    pane.PlaceCaret(2);
    pane.SetEncoding(Encoding::Utf8);
    QCOMPARE(pane.Caret(), Offset(0));
    pane.setFocus();
    QTest::keyClick(&pane, Qt::Key_Right);
    QCOMPARE(pane.Caret(), Offset(3));
    QTest::keyClick(&pane, Qt::Key_Right);
    QCOMPARE(pane.Caret(), Offset(6));

    // The view stays on the rows it showed, the caret out of view at the end.
    for (int i = 0; i < 200; ++i)
        pane.Append("\r\nline " + QByteArray::number(i) + " \xE6\xB8\xA9");
    pane.CaretToEnd();
    // The pane follows the caret; then the user scrolls half way up.
    QVERIFY(pane.TopRow() > pane.Text().LineStart(pane.Text().LineCount() - 50));
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    const Offset shown = pane.TopRow();
    QVERIFY(shown > 0 && shown < pane.Text().LineStart(pane.Text().LineCount() - 50));
    pane.SetEncoding(Encoding::Gb18030);
    QCOMPARE(pane.TopRow(), shown);
    pane.SetEncoding(Encoding::Utf8);
    QCOMPARE(pane.TopRow(), shown);
}

void TextEncodingTest::findMatchesOnlyAtTheEncodingsCharacterStarts_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<Encoding>("chosen");
    QTest::addColumn<QList<Offset>>("found");
    // 温 is E6 B8 A9; in GB18030 B8A9 is a character, so A9 starts none there.
    QTest::newRow("UTF-8 character")
        << QByteArray("x\xE6\xB8\xA9y\xE6\xB8\xA9") << QByteArray("\xE6\xB8\xA9") << Encoding::Utf8
        << QList<Offset>{1, 5};
    QTest::newRow("GB18030 pairs E6B8 A9y")
        << QByteArray("x\xE6\xB8\xA9y\xE6\xB8\xA9") << QByteArray("\xA9y") << Encoding::Gb18030
        << QList<Offset>{3};
    QTest::newRow("UTF-8: a continuation byte inside a character")
        << QByteArray("x\xE6\xB8\xA9y\xB8\xA9") << QByteArray("\xB8\xA9") << Encoding::Utf8
        << QList<Offset>{5};
    // GB18030 takes 96 5C as one character; in UTF-8 5C is a backslash of its own.
    QTest::newRow("backslash after a lead byte, UTF-8")
        << QByteArray("\x96\x5C") << QByteArray("\x5C") << Encoding::Utf8 << QList<Offset>{1};
    QTest::newRow("backslash after a lead byte, GB18030")
        << QByteArray("\x96\x5C") << QByteArray("\x5C") << Encoding::Gb18030 << QList<Offset>{};
    QTest::newRow("Latin-1: every byte")
        << QByteArray("\xE6\xB8\xA9") << QByteArray("\xB8") << Encoding::Latin1 << QList<Offset>{1};
}

void TextEncodingTest::findMatchesOnlyAtTheEncodingsCharacterStarts() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, pattern);
    QFETCH(Encoding, chosen);
    QFETCH(QList<Offset>, found);
    ByteStore store;
    store.Append(bytes);
    QList<Offset> matches;
    pane::FindMatches(
        store.Snapshot(), 0, pattern, [&](Offset start) { matches << start; }, nullptr, chosen);
    QCOMPARE(matches, found);
}

void TextEncodingTest::typedTextInTheEncoding_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Encoding>("chosen");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("echo");  // the first row of the transmit pane
    QTest::newRow("UTF-8") << QStringLiteral("温度 café") << Encoding::Utf8
                           << QByteArray("<1/\xE6\xB8\xA9\xE5\xBA\xA6 caf\xC3\xA9\r")
                           << QStringLiteral("<1/温度 café");
    // 中 is E4 B8 AD in UTF-8: the AD 5C that GB18030 would take as one character is a byte and a
    // backslash here.
    QTest::newRow("UTF-8 escape after a character")
        << QStringLiteral("中\\r\\xFF") << Encoding::Utf8 << QByteArray("<1/\xE4\xB8\xAD\r\xFF\r")
        << QStringLiteral("<1/中");
    QTest::newRow("GB18030") << QStringLiteral("温度") << Encoding::Gb18030
                             << QByteArray("<1/\xCE\xC2\xB6\xC8\r") << QStringLiteral("<1/温度");
    QTest::newRow("Latin-1") << QStringLiteral("café") << Encoding::Latin1
                             << QByteArray("<1/caf\xE9\r") << QStringLiteral("<1/café");
}

// The command box sends what is typed in the chosen encoding, its escapes as exact bytes, between
// the prefix and the suffix; the transmit pane reads its echo in the same encoding.
void TextEncodingTest::typedTextInTheEncoding() {
    QFETCH(QString, typed);
    QFETCH(Encoding, chosen);
    QFETCH(QByteArray, sent);
    QFETCH(QString, echo);
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    form.EncodingChoices[static_cast<int>(chosen)]->trigger();
    QCOMPARE(form.TextEncoding(), chosen);
    form.Command->setFocus();
    QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
    Type(typed);
    QTest::keyClick(Focus(), Qt::Key_Return);
    QCOMPARE(port.pty.Read(sent.size()), sent);
    QCOMPARE(port.pty.ReadFor(100), QByteArray());
    QTRY_COMPARE(form.Trans->VisibleRows().value(0), echo);
}

// The stamped recording keeps the bytes as they came and as they went: UTF-8 on both sides.
void TextEncodingTest::stampedRecordingKeepsTheBytes() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    form.EncodingChoices[static_cast<int>(Encoding::Utf8)]->trigger();
    const QString path = port.fixture.Folder() + QStringLiteral("/stamped.txt");
    {
        ScriptedSaveDialog dialog;
        dialog.script = ScriptedSaveDialog::Choose(path, 2);
        form.RecordReceivedData->trigger();
    }
    QVERIFY(form.Session.Recording);
    port.pty.Write(kCafe.left(7));
    QTRY_COMPARE(form.Receive->Length(), Offset(7));
    port.pty.Write(kCafe.mid(7) + "\r\n");
    QTRY_COMPARE(form.Receive->Length(), Offset(kCafe.size() + 2));
    form.Command->setFocus();
    QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
    Type(QStringLiteral("温度"));
    QTest::keyClick(Focus(), Qt::Key_Return);
    QCOMPARE(port.pty.Read(10), QByteArray("<1/\xE6\xB8\xA9\xE5\xBA\xA6\r"));
    QTRY_COMPARE(form.Session.Sent.Count(), size_t(1));
    form.ReleasePort->click();
    QVERIFY(!form.Session.Recording);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const QRegularExpression lines(QStringLiteral("^") + stamp + QStringLiteral("< café 温度\r\n") +
                                   stamp + QStringLiteral("> <1/温度\r\n$"));
    QVERIFY2(lines.match(text).hasMatch(), qPrintable(text));
}

// A device that writes UTF-8, split in the middle of a character and with invalid bytes: shown
// whole, found, copied; the setting is kept for the port name, and GB18030 reads the same bytes
// its own way.
void TextEncodingTest::windowReadsAUtf8Device() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    QCOMPARE(form.TextEncoding(), Encoding::Gb18030);
    form.EncodingChoices[static_cast<int>(Encoding::Utf8)]->trigger();
    QVERIFY(form.EncodingChoices[static_cast<int>(Encoding::Utf8)]->isChecked());

    const QByteArray bad = "\xC0\xAF\xFF";
    port.pty.Write(kCafe.left(7));
    QTRY_COMPARE(form.Receive->Length(), Offset(7));
    port.pty.Write(kCafe.mid(7) + bad + "\r\n");
    const Offset length = Offset(kCafe.size() + bad.size() + 2);
    QTRY_COMPARE(form.Receive->Length(), length);
    QTRY_COMPARE(form.Receive->VisibleRows().value(0),
                 QStringLiteral("café 温度\uFFFD\uFFFD\uFFFD"));

    // Find: the typed pattern in UTF-8.
    QTest::keyClick(Focus(), Qt::Key_F, Qt::ControlModifier);
    FindWindow* finder = form.Finder();
    QVERIFY(finder);
    QTRY_COMPARE(QApplication::activeWindow(), finder);
    finder->PatternEdit()->setFocus();
    Type(QStringLiteral("温度"));
    QTRY_VERIFY(finder->Finished());
    QCOMPARE(finder->Matches(), std::vector<Offset>{Offset(kCafe.indexOf("\xE6"))});
    QTest::keyClick(Focus(), Qt::Key_Escape);
    QTRY_VERIFY(!finder->isVisible());

    // Copy as text.
    form.Receive->Select(0, Offset(kCafe.size() + bad.size()));
    QApplication::clipboard()->clear();
    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    form.Command->setFocus();
    QTest::keyClick(Focus(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("café 温度\uFFFD\uFFFD\uFFFD"));

    // Kept per port name, in the port's own section.
    QVERIFY2(port.fixture.IniBytes().contains("[line COM1]\r\nEncoding=UTF-8\r\n"),
             port.fixture.IniBytes().constData());
    form.Port->setCurrentIndex(1);
    QCOMPARE(form.TextEncoding(), Encoding::Gb18030);
    form.Port->setCurrentIndex(0);
    QCOMPARE(form.TextEncoding(), Encoding::Utf8);

    // Back to GB18030: the same bytes, its reading, found its way.
    form.EncodingChoices[static_cast<int>(Encoding::Gb18030)]->trigger();
    QCOMPARE(form.Receive->VisibleRows().value(0), Gb18030Reading(kCafe + bad));
    QVERIFY(form.Receive->VisibleRows().value(0).startsWith(QStringLiteral("caf茅 娓╁害")));
    QCOMPARE(form.Receive->Length(), length);
    QVERIFY(port.fixture.IniBytes().contains("Encoding=GB18030\r\n"));
}

// A list's commands and its @ending go out in the port's encoding.
void TextEncodingTest::commandListSentInUtf8() {
    PortFixture port;
    port.Open();
    TMainForm& form = port.form;
    form.EncodingChoices[static_cast<int>(Encoding::Utf8)]->trigger();
    const QString path = port.fixture.Folder() + QStringLiteral("/list.txt");
    QFile list(path);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("@ending \xE5\xBA\xA6\n\xE6\xB8\xA9\xE5\xBA\xA6?\n");
    list.close();
    form.Wait->setChecked(true);
    ScriptedOpenDialog openDialog;
    openDialog.choose = path;
    form.RunCommandList->trigger();
    const QByteArray sent = "<1/\xE6\xB8\xA9\xE5\xBA\xA6?\r";
    QCOMPARE(port.pty.Read(sent.size()), sent);
    QVERIFY(form.Session.ListRunner->Running());
    // The reply ends in 度, as UTF-8 bytes; the list ends with it.
    port.pty.Write("= 25 \xE5\xBA\xA6\r\n");
    QTRY_VERIFY(!form.Session.ListRunner->Running());
    QCOMPARE(port.pty.ReadFor(100), QByteArray());
}

QTEST_MAIN(TextEncodingTest)
#include "tst_textencoding.moc"
