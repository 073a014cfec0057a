// The pane's byte store and index, without widgets: every byte kept exactly in any split, the
// GB18030 units and line breaks as the pane shows them, and row layout that gives the same rows
// whichever way it is walked; what an append reports, and snapshots read on another thread.
#include <QRandomGenerator>
#include <QTest>
#include <array>
#include <atomic>
#include <thread>

#include "pane/bytestore.h"

using pane::ByteStore;
using Offset = ByteStore::Offset;

namespace {

// Random device output: ASCII, controls, CR, LF, CR LF, byte 0, GB18030 characters of two and
// four bytes, stray lead bytes and bytes of any value, sometimes in long runs without a break.
QByteArray RandomText(QRandomGenerator& random, int pieces) {
    QByteArray out;
    auto byte = [&](int low, int high) { return char(random.bounded(low, high + 1)); };
    for (int i = 0; i < pieces; ++i) {
        switch (random.bounded(12)) {
            case 0:
                out += '\n';
                break;
            case 1:
                out += '\r';
                break;
            case 2:
                out += "\r\n";
                break;
            case 3:
                out += '\0';
                break;
            case 4:
                out += byte(0x81, 0xFE);
                out += random.bounded(2) ? byte(0x40, 0x7E) : byte(0x80, 0xFE);
                break;
            case 5:
                out += byte(0x81, 0xFE);
                out += byte(0x30, 0x39);
                out += byte(0x81, 0xFE);
                out += byte(0x30, 0x39);
                break;
            case 6:
                out += byte(0, 255);
                break;
            case 7:
                out += byte(1, 31);
                break;
            case 8:
                out += byte(0x81, 0xFE);  // a lead byte that may find no trail byte
                break;
            case 9:
                out += QByteArray(random.bounded(1, 300), byte(0x20, 0x7E));
                break;
            default:
                for (int n = random.bounded(1, 20); n > 0; --n)
                    out += byte(0x20, 0x7E);
        }
    }
    return out;
}

QByteArray WithoutZeros(QByteArray bytes) {
    return bytes.replace(QByteArray(1, '\0'), QByteArray());
}

void AppendInPieces(ByteStore& text, const QByteArray& bytes, QRandomGenerator& random) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = std::min<qsizetype>(
            bytes.size() - at,
            random.bounded(1, 9) == 1 ? random.bounded(1, 5000) : random.bounded(1, 5));
        text.Append(QByteArrayView(bytes).sliced(at, length));
        at += length;
    }
}

// Every row from the first, forward.
std::vector<ByteStore::Row> ForwardRows(const ByteStore& text, int width) {
    std::vector<ByteStore::Row> rows;
    for (Offset start = 0; start != ByteStore::kNoRow;) {
        rows.push_back(text.RowAt(start, width));
        start = rows.back().next;
    }
    return rows;
}

// What a pane shows, row by row: the units of each row as their bytes, "|" between rows.
QByteArray Shown(const ByteStore& text, int width) {
    QByteArray shown;
    for (const ByteStore::Row& row : ForwardRows(text, width))
        shown += text.Slice(row.begin, row.end) + '|';
    return shown;
}

}  // namespace

class ByteStoreTest : public QObject {
    Q_OBJECT
private slots:
    void keepsEveryByteInAnySplit();
    void lineBreaks_data();
    void lineBreaks();
    void units_data();
    void units();
    void characterSplitAcrossAppends();
    void wrapping_data();
    void wrapping();
    void rowsAgreeWhicheverWayWalked();
    void rowsAskedForWhileTheBytesCome();
    void anchorsBoundLongLines();
    void columns();
    void clear();
    void manyLines();
    void appendResult_data();
    void appendResult();
    void snapshotsOnAnotherThread();
    void snapshotOutlivesChanges();
    void hiddenBytes_data();
    void hiddenBytes();
    void textLaidOutAsWithoutHiddenBytes();
    void textPositions_data();
    void textPositions();
};

// Whatever arrives in whatever pieces: the whole equals the input, zero bytes included, and its
// text the input without them; every slice the matching slice, and the index and layout equal
// those of the input appended at once.
void ByteStoreTest::keepsEveryByteInAnySplit() {
    QRandomGenerator random(20261215);
    for (int round = 0; round < 60; ++round) {
        const QByteArray input = RandomText(random, random.bounded(1, 400));
        const QByteArray expected = input;
        const Offset spacing = random.bounded(1, 3) == 1 ? random.bounded(1, 200) : 1 << 16;
        ByteStore whole(spacing);
        whole.Append(input);
        ByteStore split(spacing);
        AppendInPieces(split, input, random);

        QCOMPARE(split.Size(), Offset(expected.size()));
        QCOMPARE(split.Slice(0, split.Size()), expected);
        QByteArray pieces;
        split.ForEachPiece(0, split.Size(),
                           [&](const char* data, std::size_t n) { pieces.append(data, n); });
        QCOMPARE(pieces, expected);
        QCOMPARE(split.TextSlice(0, split.Size()), WithoutZeros(input));
        for (int i = 0; i < 20; ++i) {
            const Offset a = random.bounded(expected.size() + 1);
            const Offset b = random.bounded(expected.size() + 1);
            QCOMPARE(split.Slice(std::min(a, b), std::max(a, b)),
                     expected.mid(std::min(a, b), std::max(a, b) - std::min(a, b)));
        }
        QCOMPARE(split.Complete(), whole.Complete());
        QCOMPARE(split.LineCount(), whole.LineCount());
        for (Offset line = 0; line < split.LineCount(); ++line)
            QCOMPARE(split.LineStart(line), whole.LineStart(line));
        QCOMPARE(split.MaxLineCells(), whole.MaxLineCells());
        for (int width : {0, 1, 5, 80})
            QCOMPARE(Shown(split, width), Shown(whole, width));
    }
}

void ByteStoreTest::lineBreaks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("empty") << QByteArray() << QByteArray("|");
    QTest::newRow("no break") << QByteArray("abc") << QByteArray("abc|");
    QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a|b|");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArray("a|b|");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QByteArray("a|b|");
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a||b|");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArray("a||b|");
    QTest::newRow("final LF leaves an empty last row") << QByteArray("a\n") << QByteArray("a||");
    QTest::newRow("blank lines") << QByteArray("\n\n") << QByteArray("|||");
    // A final CR waits for the byte after it: it may be half of CR LF.
    QTest::newRow("final CR waits") << QByteArray("a\r") << QByteArray("a|");
}

void ByteStoreTest::lineBreaks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, shown);
    ByteStore text;
    text.Append(input);
    QCOMPARE(Shown(text, 0), shown);
    QCOMPARE(Shown(text, 80), shown);
    QCOMPARE(text.Slice(0, text.Size()), input);
}

void ByteStoreTest::units_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QList<int>>("cells");
    QTest::newRow("ascii") << QByteArray("aZ~ ") << QList<int>{1, 1, 1, 1}
                           << QList<int>{1, 1, 1, 1};
    QTest::newRow("controls") << QByteArray("\x1b\x7f\t") << QList<int>{1, 1, 1}
                              << QList<int>{2, 2, 2};
    QTest::newRow("two-byte") << QByteArray("\xD6\xD0\xBF\x5C") << QList<int>{2, 2}
                              << QList<int>{2, 2};
    QTest::newRow("four-byte") << QByteArray("\x81\x30\x81\x30x") << QList<int>{4, 1}
                               << QList<int>{2, 1};
    QTest::newRow("stray bytes") << QByteArray("\x80\xFF") << QList<int>{1, 1} << QList<int>{1, 1};
    // A lead byte before a byte that cannot follow it is a mark of its own; the next byte counts
    // afresh.
    QTest::newRow("lead before blank")
        << QByteArray("\xD6 ") << QList<int>{1, 1} << QList<int>{1, 1};
    QTest::newRow("lead, digit, bad third")
        << QByteArray("\x81\x30zz") << QList<int>{1, 1, 1, 1} << QList<int>{1, 1, 1, 1};
    QTest::newRow("lead, digit, lead, bad fourth")
        << QByteArray("\x81\x30\x81x") << QList<int>{1, 1, 2} << QList<int>{1, 1, 2};
    // A lead byte followed by ASCII 0x40 to 0x7E is a two-byte character, as GB18030 has it.
    QTest::newRow("lead before letter") << QByteArray("\xD6@") << QList<int>{2} << QList<int>{2};
}

void ByteStoreTest::units() {
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, lengths);
    QFETCH(QList<int>, cells);
    ByteStore text;
    text.Append(input);
    QCOMPARE(text.Complete(), Offset(input.size()));
    QList<int> gotLengths, gotCells;
    for (Offset at = 0; at < text.Complete();) {
        const ByteStore::Unit unit = text.UnitAt(at);
        gotLengths << unit.length;
        gotCells << unit.cells;
        at += unit.length;
    }
    QCOMPARE(gotLengths, lengths);
    QCOMPARE(gotCells, cells);
}

void ByteStoreTest::characterSplitAcrossAppends() {
    ByteStore text;
    text.Append("A\xD6");
    QCOMPARE(text.Complete(), Offset(1));  // the lead byte waits for its partner
    QCOMPARE(Shown(text, 0), QByteArray("A|"));
    text.Append("\xD0");
    QCOMPARE(text.Complete(), Offset(3));
    QCOMPARE(text.UnitAt(1).length, 2);
    text.Append("\x81\x30\x81");
    QCOMPARE(text.Complete(), Offset(3));
    text.Append("\x30\r");
    QCOMPARE(text.Complete(), Offset(7));
    QCOMPARE(text.LineCount(), Offset(1));
    text.Append("\n");
    QCOMPARE(text.LineCount(), Offset(2));
    QCOMPARE(text.LineStart(1), Offset(9));
    QCOMPARE(Shown(text, 0), QByteArray("A\xD6\xD0\x81\x30\x81\x30||"));
}

void ByteStoreTest::wrapping_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("exact fit") << QByteArray("abcdef") << 3 << QByteArray("abc|def|");
    QTest::newRow("remainder") << QByteArray("abcdefg") << 3 << QByteArray("abc|def|g|");
    // A two-cell character never straddles the right edge.
    QTest::newRow("wide at the edge")
        << QByteArray("ab\xD6\xD0") << 3 << QByteArray("ab|\xD6\xD0|");
    QTest::newRow("wide fits") << QByteArray("a\xD6\xD0") << 3 << QByteArray("a\xD6\xD0|");
    QTest::newRow("wider than the pane")
        << QByteArray("\xD6\xD0\xD6\xD0") << 1 << QByteArray("\xD6\xD0|\xD6\xD0|");
    QTest::newRow("control mark takes two") << QByteArray("a\x1b") << 2 << QByteArray("a|\x1b|");
    QTest::newRow("lines wrap apart") << QByteArray("abcd\nef") << 3 << QByteArray("abc|d|ef|");
    QTest::newRow("no wrap") << QByteArray("abcd\nef") << 0 << QByteArray("abcd|ef|");
}

void ByteStoreTest::wrapping() {
    QFETCH(QByteArray, input);
    QFETCH(int, width);
    QFETCH(QByteArray, shown);
    ByteStore text;
    text.Append(input);
    QCOMPARE(Shown(text, width), shown);
}

// Forward by next, backward by PreviousRowStart, and from any position by RowStartOf: the same
// rows, whatever the width, with anchors close together.
void ByteStoreTest::rowsAgreeWhicheverWayWalked() {
    QRandomGenerator random(7);
    for (int round = 0; round < 25; ++round) {
        ByteStore text(random.bounded(8, 120));
        AppendInPieces(text, RandomText(random, random.bounded(1, 150)), random);
        for (int width : {0, 1, 2, 3, 8, 40}) {
            const std::vector<ByteStore::Row> rows = ForwardRows(text, width);
            std::vector<Offset> starts;
            for (const ByteStore::Row& row : rows)
                starts.push_back(row.begin);
            QCOMPARE(text.LastRowStart(width), starts.back());

            std::vector<Offset> backward{text.LastRowStart(width)};
            while (backward.size() <= starts.size()) {
                const Offset previous = text.PreviousRowStart(backward.back(), width);
                if (previous == ByteStore::kNoRow)
                    break;
                backward.push_back(previous);
            }
            std::reverse(backward.begin(), backward.end());
            QCOMPARE(backward, starts);
            // Many rows at once, either way.
            for (Offset step : {Offset(1), Offset(3), Offset(17), Offset(starts.size())}) {
                for (size_t i = 0; i < starts.size(); i += 1 + starts.size() / 7) {
                    QCOMPARE(text.RowsBack(starts[i], step, width),
                             starts[i >= step ? i - step : 0]);
                    QCOMPARE(text.RowsForward(starts[i], step, width),
                             starts[std::min(starts.size() - 1, i + step)]);
                }
            }

            for (size_t i = 0; i < rows.size(); ++i) {
                const Offset until = i + 1 < rows.size() ? rows[i + 1].begin : text.Complete() + 1;
                for (Offset p = rows[i].begin; p < until; ++p)
                    QCOMPARE(text.RowStartOf(p, width), rows[i].begin);
                // A row holds at most its width, unless one unit alone is wider (hidden bytes,
                // which take no cell, beside it).
                int units = 0;
                for (Offset p = rows[i].begin; p < rows[i].end; p += text.UnitAt(p).length)
                    units += text.UnitAt(p).cells > 0 ? 1 : 0;
                if (width > 0 && units > 1)
                    QVERIFY(text.ColumnInRow(rows[i].begin, rows[i].end, width) <= Offset(width));
            }
        }
    }
}

// A view at the end asks for the last rows after every append, in whichever encoding is read,
// also after the store was emptied and filled with other bytes: the rows are always those of the
// bytes stored so far laid out afresh.
void ByteStoreTest::rowsAskedForWhileTheBytesCome() {
    QRandomGenerator random(20270102);
    const encoding::Encoding encodings[] = {encoding::Encoding::Gb18030, encoding::Encoding::Utf8,
                                            encoding::Encoding::Latin1};
    for (int round = 0; round < 24; ++round) {
        const Offset spacing = random.bounded(1, 3) == 1 ? random.bounded(8, 120) : 1 << 16;
        // One view for the round, as a pane keeps its width.
        const int width = std::array{1, 3, 8, 40}[random.bounded(4)];
        const Offset rowsInView = random.bounded(1, 40);
        ByteStore growing(spacing, 64);
        // Long lines: most pieces without a break.
        QByteArray input;
        while (input.size() < 3000)
            input += random.bounded(6) == 0 ? RandomText(random, 3)
                                            : QByteArray(random.bounded(1, 90), 'a' + round);
        for (int filling = 0; filling < 2; ++filling) {
            // Filled again, the rows start where they started before, but others are other: some
            // letters are controls now, which take two cells.
            if (filling == 1)
                for (char& byte : input)
                    if (byte == 'a' + round && random.bounded(3) == 0)
                        byte = '\x01';
            for (qsizetype at = 0; at < input.size();) {
                const qsizetype length =
                    std::min<qsizetype>(input.size() - at, random.bounded(1, 40));
                growing.Append(QByteArrayView(input).sliced(at, length));
                at += length;
                ByteStore fresh(spacing);
                fresh.Append(QByteArrayView(input).first(at));
                const encoding::Encoding chosen = encodings[random.bounded(3)];
                growing.SetEncoding(chosen);
                fresh.SetEncoding(chosen);
                const Offset last = growing.LastRowStart(width);
                QCOMPARE(last, fresh.LastRowStart(width));
                QCOMPARE(growing.RowsBack(last, rowsInView, width),
                         fresh.RowsBack(last, rowsInView, width));
                QCOMPARE(growing.PreviousRowStart(last, width),
                         fresh.PreviousRowStart(last, width));
                // The unit starts near the end, found from the rows laid out for the view.
                for (int i = 0; i < 4; ++i) {
                    const Offset near = at - std::min<qsizetype>(at, random.bounded(200));
                    QCOMPARE(growing.RowStartOf(near, 1), fresh.RowStartOf(near, 1));
                }
            }
            for (const encoding::Encoding chosen : encodings) {
                growing.SetEncoding(chosen);
                ByteStore whole(spacing);
                whole.Append(input);
                whole.SetEncoding(chosen);
                for (int width : {1, 3, 8, 40})
                    QCOMPARE(Shown(growing, width), Shown(whole, width));
            }
            // Scrolled to the top: the first rows were asked for last before the store is emptied.
            QCOMPARE(growing.RowsBack(growing.LastRowStart(width), growing.Size(), width),
                     Offset(0));
            growing.Clear();
        }
    }
}

void ByteStoreTest::anchorsBoundLongLines() {
    // A line of 300000 bytes, with Chinese characters across the anchor points.
    QByteArray line;
    while (line.size() < 300000)
        line += "0123456789\xD6\xD0";
    ByteStore text;
    text.Append(line);
    QCOMPARE(text.LineCount(), Offset(1));
    QCOMPARE(text.MaxLineCells(), Offset(line.size()));
    // Rows end at the anchors, which are unit starts; the rows put back together give the line.
    QByteArray joined;
    Offset rows = 0;
    for (const ByteStore::Row& row : ForwardRows(text, 100)) {
        joined += text.Slice(row.begin, row.end);
        ++rows;
    }
    QCOMPARE(joined, line);
    QVERIFY(rows >= Offset(line.size()) / 100);
    QVERIFY(rows <= Offset(line.size()) / 100 + 1 + line.size() / ByteStore::kDefaultAnchorSpacing);
    // The row that holds the last byte is found from near it.
    const Offset last = text.LastRowStart(100);
    QVERIFY(Offset(line.size()) - last <= 100);
}

void ByteStoreTest::columns() {
    QRandomGenerator random(99);
    for (int round = 0; round < 20; ++round) {
        ByteStore text(random.bounded(5, 60));
        AppendInPieces(text, RandomText(random, random.bounded(1, 120)), random);
        for (Offset line = 0; line < text.LineCount(); ++line) {
            const Offset start = text.LineStart(line);
            const Offset end = text.LineContentEnd(line);
            // The naive answer: every unit from the line start.
            std::vector<std::pair<Offset, Offset>> units;  // start, column
            Offset column = 0;
            for (Offset at = start; at < end; at += text.UnitAt(at).length) {
                units.push_back({at, column});
                column += text.UnitAt(at).cells;
            }
            for (const auto& [at, col] : units)
                QCOMPARE(text.ColumnInRow(start, at, 0), col);
            for (Offset wanted = 0; wanted <= column + 1; ++wanted) {
                Offset expected = end, expectedColumn = column;
                for (const auto& [at, col] : units) {
                    // Units of no cell at the column (hidden bytes) stand before the unit there.
                    const Offset cells = text.UnitAt(at).cells;
                    if (col + cells > wanted || (cells == 0 && col == wanted)) {
                        expected = at;
                        expectedColumn = col;
                        break;
                    }
                }
                Offset got = 0;
                QCOMPARE(text.OffsetAtColumn(start, wanted, &got), expected);
                QCOMPARE(got, expectedColumn);
            }
        }
    }
}

void ByteStoreTest::clear() {
    ByteStore text;
    text.Append(QByteArray(3 << 20, 'x') + "\nabc");
    text.Clear();
    QCOMPARE(text.Size(), Offset(0));
    QCOMPARE(text.LineCount(), Offset(1));
    QCOMPARE(Shown(text, 10), QByteArray("|"));
    text.Append("\n\xD6\xD0");
    QCOMPARE(Shown(text, 10), QByteArray("|\xD6\xD0|"));
}

// Hundreds of thousands of lines, in pieces: every line start is kept and found, across the blocks
// the index is kept in, also once the store was emptied and filled again.
void ByteStoreTest::manyLines() {
    QRandomGenerator random(8);
    QByteArray bytes;
    std::vector<Offset> starts{0};
    for (int i = 0; i < 200000; ++i) {
        bytes += QByteArray(random.bounded(12), 'x');
        bytes += random.bounded(2) ? "\r\n" : "\n";
        starts.push_back(Offset(bytes.size()));
    }
    ByteStore text;
    for (int filling = 0; filling < 2; ++filling) {
        AppendInPieces(text, bytes, random);
        QCOMPARE(text.LineCount(), Offset(starts.size()));
        for (std::size_t line = 0; line < starts.size(); ++line) {
            QCOMPARE(text.LineStart(line), starts[line]);
            QCOMPARE(text.LineOf(starts[line]), Offset(line));
            if (line > 0)
                QCOMPARE(text.LineOf(starts[line] - 1), Offset(line - 1));
        }
        text.Clear();
        QCOMPARE(text.LineCount(), Offset(1));
        QCOMPARE(text.LineOf(0), Offset(0));
    }
}

void ByteStoreTest::appendResult_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<qint64>("begin");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("afterLastLineFeed");
    QTest::newRow("no line feed") << QByteArray("ab") << QByteArray("cd") << 2ll << 4ll << -1ll;
    QTest::newRow("line feed last") << QByteArray("ab") << QByteArray("c\n") << 2ll << 4ll << 4ll;
    QTest::newRow("the last of two") << QByteArray() << QByteArray("a\nb\nc") << 0ll << 5ll << 4ll;
    QTest::newRow("CR LF") << QByteArray("x") << QByteArray("\r\n") << 1ll << 3ll << 3ll;
    QTest::newRow("a lone CR is no line feed")
        << QByteArray() << QByteArray("a\r") << 0ll << 2ll << -1ll;
    // A byte 0 is stored like any other.
    QTest::newRow("zeros before it")
        << QByteArray("ab") << QByteArray("\0\0c\n", 4) << 2ll << 6ll << 6ll;
    QTest::newRow("zeros after it")
        << QByteArray("ab") << QByteArray("\n\0\0", 3) << 2ll << 5ll << 3ll;
    QTest::newRow("zeros between")
        << QByteArray() << QByteArray("\n\0\n\0x", 5) << 0ll << 5ll << 3ll;
    QTest::newRow("zeros only") << QByteArray("ab") << QByteArray("\0\0", 2) << 2ll << 4ll << -1ll;
    QTest::newRow("over a chunk's end")
        << QByteArray(14, 'a') << QByteArray("b\0\nc\nd", 6) << 14ll << 20ll << 19ll;
    QTest::newRow("zeros first and last")
        << QByteArray("ab") << QByteArray("\0x\0\0y\0", 6) << 2ll << 8ll << -1ll;
}

// What an append reports: the stored bytes' span, and where the stored bytes stand right after
// the batch's last line feed.
void ByteStoreTest::appendResult() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, batch);
    QFETCH(qint64, begin);
    QFETCH(qint64, end);
    QFETCH(qint64, afterLastLineFeed);
    ByteStore text(ByteStore::kDefaultAnchorSpacing, 16);
    text.Append(before);
    // Every offset of the batch, its end included, as a place to be found in the store.
    std::vector<Offset> places;
    for (qsizetype offset = 0; offset <= batch.size(); ++offset)
        places.push_back(Offset(offset));
    const ByteStore::AppendResult result = text.Append(batch, &places);
    QCOMPARE(qint64(result.begin), begin);
    QCOMPARE(qint64(result.end), end);
    QCOMPARE(qint64(result.afterLastLineFeed), afterLastLineFeed);
    QCOMPARE(text.Slice(result.begin, result.end), batch);
    QCOMPARE(text.TextSlice(result.begin, result.end), WithoutZeros(batch));
    // Each place is where the byte at its offset stands: the bytes from there to the end are the
    // batch's from the offset on.
    for (qsizetype offset = 0; offset <= batch.size(); ++offset) {
        QVERIFY(places[offset] >= result.begin && places[offset] <= result.end);
        QCOMPARE(text.Slice(places[offset], result.end), batch.mid(offset));
    }
}

namespace {

// The bytes a store holds in one filling: its first byte names the filling, the others follow
// from it and their place, so a byte from another filling or another place shows.
char FillingByte(int filling, Offset position) {
    if (position == 0)
        return char('A' + filling % 26);
    return char(1 + (position * 7 + Offset(filling) * 13) % 250);
}

QByteArray FillingBytes(int filling, Offset begin, Offset end) {
    QByteArray bytes;
    for (Offset position = begin; position < end; ++position)
        bytes += FillingByte(filling, position);
    return bytes;
}

}  // namespace

// A reader on another thread takes snapshots while the owner appends in pieces over many chunk
// ends and now and then empties the store: every snapshot is a whole prefix of one filling, never
// growing bytes, a mix of two fillings or a torn chunk list (ThreadSanitizer watches the rest).
void ByteStoreTest::snapshotsOnAnotherThread() {
    ByteStore text(ByteStore::kDefaultAnchorSpacing, 64);
    std::atomic<bool> done{false};
    std::atomic<int> checked{0};
    std::atomic<int> failures{0};
    QByteArray failure;
    // Each snapshot is checked when taken and again later, after the owner went on.
    auto check = [&](const ByteStore::StoredBytes& snapshot) {
        const int filling = snapshot.At(0) - 'A';
        const QByteArray bytes = snapshot.Slice(0, snapshot.Size());
        if (bytes != FillingBytes(filling, 0, snapshot.Size()) && failures.fetch_add(1) == 0)
            failure = bytes;
        checked.fetch_add(1);
    };
    std::thread reader([&] {
        ByteStore::StoredBytes held;
        while (!done.load()) {
            const ByteStore::StoredBytes snapshot = text.Snapshot();
            if (snapshot.Size() == 0)
                continue;
            check(snapshot);
            if (held.Size() > 0)
                check(held);
            if (held.Size() == 0 || checked.load() % 256 == 0)
                held = snapshot;
        }
    });
    QRandomGenerator random(99);
    int filling = 0;
    Offset size = 0;
    // Goes on until the reader has looked often, so that the two surely overlapped.
    for (int round = 0; round < 1000000 && (round < 50000 || checked.load() < 5000); ++round) {
        if (size > 3000 && random.bounded(40) == 0) {
            text.Clear();
            size = 0;
            filling = (filling + 1) % 26;
        }
        const Offset length = random.bounded(1, 100);
        text.Append(FillingBytes(filling, size, size + length));
        size += length;
    }
    done.store(true);
    reader.join();
    QVERIFY2(failures.load() == 0, failure.toHex(' ').left(600).constData());
    QVERIFY(checked.load() >= 5000);
}

// A snapshot keeps what it showed, whatever the store does after.
void ByteStoreTest::snapshotOutlivesChanges() {
    ByteStore text(ByteStore::kDefaultAnchorSpacing, 16);
    text.Append(FillingBytes(0, 0, 40));
    const ByteStore::StoredBytes early = text.Snapshot();
    text.Append(FillingBytes(0, 40, 100));
    QCOMPARE(early.Size(), Offset(40));
    QCOMPARE(text.Snapshot().Size(), Offset(100));
    text.Clear();
    text.Append(FillingBytes(1, 0, 30));
    QCOMPARE(early.Slice(0, early.Size()), FillingBytes(0, 0, 40));
    QByteArray pieces;
    early.ForEachPiece(10, 50, [&](const char* data, std::size_t n) { pieces.append(data, n); });
    QCOMPARE(pieces, FillingBytes(0, 10, 40));
    QCOMPARE(text.Snapshot().Slice(0, 30), FillingBytes(1, 0, 30));
    QCOMPARE(ByteStore::StoredBytes().Size(), Offset(0));
}

namespace {

// What the text view shows, row by row: each row's text, "|" between rows.
QByteArray ShownText(const ByteStore& text, int width) {
    QByteArray shown;
    for (const ByteStore::Row& row : ForwardRows(text, width))
        shown += text.TextSlice(row.begin, row.end) + '|';
    return shown;
}

}  // namespace

// The rule for a byte 0: kept, but the text is laid out as if it had not come. A character and a
// CR LF read past it; it takes no cell wherever it stands.
void ByteStoreTest::hiddenBytes_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("shown");  // rows of width 3
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<qint64>("widest");  // cells
    auto row = [](const char* name, QByteArray input, const char* shown, qint64 lines,
                  qint64 widest) {
        QTest::newRow(name) << input << QByteArray(shown) << lines << widest;
    };
    row("a zero alone", QByteArray(1, '\0'), "|", 1, 0);
    row("zeros only", QByteArray(5, '\0'), "|", 1, 0);
    row("between letters", QByteArray("a\0b", 3), "ab|", 1, 2);
    row("no cell, so no wrap", QByteArray("abc\0\0\0d", 7), "abc|d|", 1, 4);
    row("inside a CR LF", QByteArray("a\r\0\nb", 5), "a|b|", 2, 1);
    row("zeros inside a CR LF", QByteArray("a\r\0\0\0\nb", 7), "a|b|", 2, 1);
    row("after a lone CR", QByteArray("a\r\0b", 4), "a|b|", 2, 1);
    row("before a LF", QByteArray("a\0\nb", 4), "a|b|", 2, 1);
    row("at a line's start", QByteArray("a\n\0b", 4), "a|b|", 2, 1);
    row("a CR, zeros, then the end", QByteArray("a\r\0\0", 4), "a|", 1, 1);
    row("inside a two-byte character", QByteArray("\xD6\0\xD0x", 4), "\xD6\xD0x|", 1, 3);
    row("inside a four-byte character", QByteArray("\x81\0\x30\0\0\x81\x30", 7),
        "\x81\x30\x81\x30|", 1, 2);
    row("a lead byte, a zero, an ASCII trail byte", QByteArray("\x81\0A", 3), "\x81\x41|", 1, 2);
    row("a lead byte, a zero, a control", QByteArray("\x81\0\x01", 3), "\x81\x01|", 1, 3);
    row("a control, zeros, a control", QByteArray("\x01\0\x02", 3), "\x01|\x02|", 1, 4);
}

void ByteStoreTest::hiddenBytes() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, shown);
    QFETCH(qint64, lines);
    QFETCH(qint64, widest);
    // At once and byte by byte: the same.
    ByteStore whole(ByteStore::kDefaultAnchorSpacing, 4);
    whole.Append(input);
    ByteStore bytes(ByteStore::kDefaultAnchorSpacing, 4);
    for (char byte : input)
        bytes.Append(QByteArray(1, byte));
    for (ByteStore* text : {&whole, &bytes}) {
        QCOMPARE(text->Size(), Offset(input.size()));
        QCOMPARE(text->Slice(0, text->Size()), input);
        QCOMPARE(ShownText(*text, 3), shown);
        QCOMPARE(qint64(text->LineCount()), lines);
        QCOMPARE(qint64(text->MaxLineCells()), widest);
    }
    // And as a store that never got the zeros.
    ByteStore plain;
    plain.Append(WithoutZeros(input));
    QCOMPARE(ShownText(plain, 3), shown);
    QCOMPARE(qint64(plain.MaxLineCells()), widest);
}

// Random device output in any split, zeros thick or thin, with anchors close together: lines,
// widths, rows and each row's text are those of the bytes without their zeros, at any width.
void ByteStoreTest::textLaidOutAsWithoutHiddenBytes() {
    QRandomGenerator random(20270101);
    for (int round = 0; round < 80; ++round) {
        QByteArray input = RandomText(random, random.bounded(1, 400));
        if (round % 2)  // zeros everywhere, also in runs
            for (qsizetype at = input.size(); at >= 0; --at)
                if (random.bounded(4) == 0)
                    input.insert(at, QByteArray(random.bounded(1, 4), '\0'));
        const Offset spacing = random.bounded(1, 3) == 1 ? random.bounded(1, 100) : 1 << 16;
        ByteStore split(spacing, 64);
        AppendInPieces(split, input, random);
        ByteStore plain(spacing);
        plain.Append(WithoutZeros(input));

        QCOMPARE(split.TextSlice(0, split.Size()), WithoutZeros(input));
        QCOMPARE(split.TextPosition(split.Complete()), plain.Complete());
        QCOMPARE(split.LineCount(), plain.LineCount());
        QCOMPARE(split.MaxLineCells(), plain.MaxLineCells());
        for (Offset line = 0; line < split.LineCount(); ++line) {
            QCOMPARE(split.TextPosition(split.LineStart(line)), plain.LineStart(line));
            QCOMPARE(split.TextPosition(split.LineContentEnd(line)), plain.LineContentEnd(line));
        }
        for (int width : {0, 1, 3, 80}) {
            QCOMPARE(ShownText(split, width), ShownText(plain, width));
            for (const ByteStore::Row& row : ForwardRows(split, width)) {
                QCOMPARE(split.RowStartOf(row.begin, width), row.begin);
                QCOMPARE(split.ColumnInRow(row.begin, row.end, width),
                         plain.ColumnInRow(split.TextPosition(row.begin),
                                           split.TextPosition(row.end), width));
            }
        }
    }
}

// The text's positions count the bytes before that are no zero; a text position goes back to the
// first place of the store with that many before it.
void ByteStoreTest::textPositions_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint64>>("textPositions");   // of each store position, the end too
    QTest::addColumn<QList<qint64>>("storePositions");  // of each text position, the end too
    QTest::newRow("no zero") << QByteArray("ab") << QList<qint64>{0, 1, 2}
                             << QList<qint64>{0, 1, 2};
    QTest::newRow("a zero first") << QByteArray("\0a", 2) << QList<qint64>{0, 0, 1}
                                  << QList<qint64>{0, 2};
    QTest::newRow("zeros between")
        << QByteArray("a\0\0b", 4) << QList<qint64>{0, 1, 1, 1, 2} << QList<qint64>{0, 1, 4};
    QTest::newRow("zeros last") << QByteArray("a\0\0", 3) << QList<qint64>{0, 1, 1, 1}
                                << QList<qint64>{0, 1};
    QTest::newRow("runs") << QByteArray("\0a\0b\0", 5) << QList<qint64>{0, 0, 1, 1, 2, 2}
                          << QList<qint64>{0, 2, 4};
}

void ByteStoreTest::textPositions() {
    QFETCH(QByteArray, input);
    QFETCH(QList<qint64>, textPositions);
    QFETCH(QList<qint64>, storePositions);
    ByteStore text;
    // A run split over two appends is one run.
    text.Append(input.left(input.size() / 2));
    text.Append(input.mid(input.size() / 2));
    QList<qint64> toText;
    for (Offset p = 0; p <= text.Size(); ++p)
        toText << qint64(text.TextPosition(p));
    QCOMPARE(toText, textPositions);
    QList<qint64> toStore;
    for (Offset t = 0; t <= Offset(WithoutZeros(input).size()); ++t)
        toStore << qint64(text.StorePosition(t));
    QCOMPARE(toStore, storePositions);
    text.Clear();
    QCOMPARE(text.TextPosition(0), Offset(0));
    text.Append("xy");
    QCOMPARE(text.StorePosition(2), Offset(2));
}

QTEST_GUILESS_MAIN(ByteStoreTest)
#include "tst_bytestore.moc"
